#pragma once

#include "db/threadowner.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace fb {
class Connection;
}

namespace recebe {

struct RegisterSnapshot;

// TBLPDV: the PDV register (CAD_PDV) as the program holds it. Opened on "SELECT * FROM CAD_PDV" (rows in the order
// the server returns them), walked by the sync cycle, edited in the grid. A posted row is written at once through
// the register's insert, modify and delete statements, the last two keyed by the row's CODIGO before the edit.
class PdvRegister final {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    static const QStringList& columns(); // CODIGO, NOME, IP, ULT_SINC, HORA_ULT_SINC, ONLINE
    // What a command on the register says before the watchdog has read it (TBLPDV closed).
    static const QString kNotOpenMessage;

    void open(fb::Connection& connection); // throws fb::DbError
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // A row is being edited or inserted and not posted yet.
    bool editing() const { return m_state == State::Edit || m_state == State::Insert; }

    int recordCount() const { return int(m_rows.size()); }
    int recNo() const { return m_current; } // 0-based; recordCount() when past the last row
    bool eof() const { return m_current >= recordCount(); }
    void first();
    void next();
    void moveTo(int row); // posts a pending edit first, as a dataset does when the cursor leaves a row

    QVariant value(const QString& column) const; // current row
    QString text(const QString& column) const; // the value's text form ("" for null)
    QVariant valueAt(int row, const QString& column) const;
    QString textAt(int row, const QString& column) const;
    void setValue(const QString& column, const QVariant& value); // edit or insert state only
    bool isModified() const { return m_modified; }

    void edit();
    void append(); // a new empty row at the end, in insert state
    void post(); // throws fb::DbError; the row stays in edit/insert state when the write fails
    void cancel(); // drops the pending changes (and a row being inserted)

    // The cycle's record of the current row's probe: ONLINE alone, and only when it changed. Another copy of the
    // program on the same central database (another root folder, another machine) writes the same column of the same
    // rows; an operator or the shop's own programs edit the others. Neither is overwritten, and a row another
    // transaction holds is left to it: false then (its ONLINE here is the value given all the same). Throws
    // fb::DbError for any other failure; needs the register in browse state.
    bool recordOnline(const QString& value);
    void remove(); // deletes the current row from CAD_PDV at once

    // A copy of the rows and the state, the pending values of the row being edited or inserted in place.
    RegisterSnapshot snapshot() const;

    // Called after every change the window must repaint: the whole register (-1) or one row.
    void setChangedHook(std::function<void(int row)> hook) { m_changed = std::move(hook); }

private:
    void requireOpen() const;
    void requireRow() const;
    int columnIndex(const QString& column) const;
    void changed(int row)
    {
        if (m_changed)
            m_changed(row);
    }

    fb::ThreadOwner m_owner; // the engine's thread: the watchdog, the cycle and the register commands run there
    fb::Connection* m_connection = nullptr;
    State m_state = State::Inactive;
    QStringList m_columnNames; // as the select returned them
    QList<QVariantList> m_rows;
    QVariantList m_editBuffer;
    QVariant m_oldCodigo;
    int m_current = 0;
    bool m_modified = false;
    std::function<void(int)> m_changed;
};

} // namespace recebe
