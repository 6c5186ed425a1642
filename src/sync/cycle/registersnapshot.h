#pragma once

#include "sync/cycle/pdvregister.h"

#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QVariant>

namespace recebe {

// The PDV register as it stood after a change, for the window: the engine's thread owns the register and hands out
// a copy after each change, which the grid shows. The row being edited or inserted shows its pending values.
struct RegisterSnapshot {
    bool open = false;
    PdvRegister::State state = PdvRegister::State::Inactive;
    int current = 0; // the register's current row (recordCount() past the last one)
    bool modified = false;
    QStringList columnNames;
    QList<QVariantList> rows;

    int recordCount() const { return int(rows.size()); }
    bool editing() const { return state == PdvRegister::State::Edit || state == PdvRegister::State::Insert; }
    // The row being edited or inserted, -1 when none.
    int pendingRow() const { return editing() ? current : -1; }
    QVariant valueAt(int row, const QString& column) const;
    QString textAt(int row, const QString& column) const;
    int columnIndex(const QString& column) const;
};

} // namespace recebe

Q_DECLARE_METATYPE(recebe::RegisterSnapshot)
