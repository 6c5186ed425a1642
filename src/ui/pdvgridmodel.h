#pragma once

#include "pdvstate.h"
#include "sync/cycle/registersnapshot.h"
#include "sync/cycle/syncpause.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <functional>

namespace recebe {

class PdvOutcomes;

// The PDV grid's data over the register as the engine last handed it out (RegisterSnapshot): the five columns of
// CAD_PDV (Código, Nome do PDV, Endereço IP, Data Sinc., Hora Sinc.) and Situação, the PDV's state in a word and a
// picture (PdvState). Every cell of a row is green when its ONLINE reads "1" and red otherwise (dark orange with an
// open alert, purple when the PDV answers the ping and its database refused), in black or white text, whichever reads
// better; the PDV's last outcome is the row's tooltip. The vertical header is the indicator column of the current
// row. The register itself lives on the engine's thread: in edit mode what the operator does to a row is
// handed on as signals (the window sends each to the engine), and shown at once in the model's own copy until the
// engine's next snapshot replaces it.
class PdvGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PdvGridModel(QObject* parent = nullptr);
    ~PdvGridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The register as the engine stands now.
    void setSnapshot(const RegisterSnapshot& snapshot);
    const RegisterSnapshot& snapshot() const { return m_snapshot; }

    void setEditable(bool editable);
    bool editable() const { return m_editable; }
    // Whether the register may be written now (false while a sync cycle walks it).
    void setWritingAllowed(std::function<bool()> allowed) { m_allowed = std::move(allowed); }
    // Where a typed value that is refused at once is reported (the application's error box).
    void setErrorHandler(std::function<void(const QString&)> handler) { m_error = std::move(handler); }
    // The outcomes the tooltips show; the model follows each one recorded.
    void setOutcomes(PdvOutcomes* outcomes);
    // The text of the row's last outcome.
    QString outcomeText(int row) const;
    // The open stale alerts of a PDV, by its CODIGO (none: an empty list): its row is painted kAlertColour and its
    // tooltip lists them under the outcome.
    void setAlerts(const QString& codigo, const QStringList& texts);
    QStringList alertsOf(int row) const;
    static constexpr QColor kAlertColour = PdvState::kAlertColour;
    // Whether the sync is held off: every PDV's state reads PARADO meanwhile, its tooltip says why.
    void setPause(const SyncPause& pause);
    const SyncPause& pause() const { return m_pause; }
    // The PDV's state in the row, as the Situação column shows it; without the pause, as its last visit left it.
    PdvState::Kind stateOf(int row, bool withPause = true) const;
    // Situação, after the register's columns.
    static constexpr int kStateColumn = 5;

    // The operator started typing in a cell of the row: the register's row goes to edit state, so that no sync
    // cycle starts under the operator's hands. False when that is not allowed now.
    bool beginRowEdit(int row);
    // The operator leaves the row being edited or inserted for another one (a new row left untouched is dropped, an
    // untouched edit ends, a changed row is posted by the engine, which tells a failure on its own).
    void leaveRow(int toRow);
    // Esc: the pending changes of the row being edited are dropped, a row being inserted goes away.
    void cancelRow();
    // The row being edited or inserted, -1 when none.
    int pendingRow() const { return m_snapshot.open ? m_snapshot.pendingRow() : -1; }
    // The row the indicator column marks.
    void setIndicatorRow(int row);
    int indicatorRow() const { return m_indicatorRow; }

    static const QStringList& fields();
    // The value a typed text stands for in a column: dates dd/mm/aaaa, times hh:mm[:ss], empty text null. Throws
    // InputError for a date or time that is not one.
    static QVariant valueFromText(const QString& field, const QString& text);

Q_SIGNALS:
    // What the operator did to the register, for the engine.
    void rowEditStarted(int row);
    void valueTyped(int row, const QString& field, const QVariant& value);
    void rowLeft(int toRow);
    void rowCancelled();

private:
    bool writingAllowed() const { return !m_allowed || m_allowed(); }
    void report(const QString& message) const;
    void rowChanged(int row);

    RegisterSnapshot m_snapshot;
    bool m_editable = false;
    int m_indicatorRow = -1;
    std::function<bool()> m_allowed;
    std::function<void(const QString&)> m_error;
    const PdvOutcome* outcomeOf(int row) const;
    QString toolTipOf(int row) const;
    // Data Sinc. and Hora Sinc. that the register leaves empty: this program's last sync of the PDV.
    QVariant lastSyncShown(int row, int column) const;

    PdvOutcomes* m_outcomes = nullptr;
    QHash<QString, QStringList> m_alerts; // by CODIGO
    SyncPause m_pause;
};

} // namespace recebe
