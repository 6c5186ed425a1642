#pragma once

#include "sync/ledger/resend.h"
#include "sync/reports/reconciliation.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace recebe {

class EngineThread;

// The reconciliation view (Conferência): the PDVs down, the days across, each cell green when the PDV and the central
// database agree that day, amber while rows are only pending, red on a difference; a PDV that could not be checked is
// one red row that says why. A click on a cell lists what is behind it: the figures of each kind side by side and
// every difference by its keys. "Conferir agora" asks the engine for every PDV at once; the window never waits for
// it. The latest report of each PDV comes in as the engine makes it, after a turn or on demand.
class ReconciliationView final : public QWidget {
    Q_OBJECT
public:
    static const QColor kAgrees;
    static const QColor kPending;
    static const QColor kDiffers;

    explicit ReconciliationView(EngineThread& engine, QWidget* parent = nullptr);

    // Keeps the report in place of the PDV's last and redraws.
    void setReport(const Reconciliation& report);
    const QList<Reconciliation>& reports() const { return m_reports; }

    // "Conferir agora": every PDV of the register reconciled on the engine's thread, over the configured days.
    void reconcileNow();
    // Writes the reports shown as CSV; false, with the reason shown, when it could not.
    bool exportCsv(const QString& path);
    // Where the export button asks for the file (a save dialog unless told otherwise); empty: no export.
    void setFileChooser(std::function<QString()> chooser) { m_chooseFile = std::move(chooser); }

    // The cell of a PDV (by its row) and day, as a click on it would.
    void showCell(int row, int column);

    // "Reenviar ao servidor...": the row chosen among the shown cell's rows marked on the PDV and absent centrally is
    // sent again once the operator confirms the question that names it; the engine does the work, the window never
    // waits for it.
    void resendChosen();
    // Where the question is put (a message box unless told otherwise); true: go on.
    void setConfirmation(std::function<bool(const QString&)> confirm) { m_confirm = std::move(confirm); }

    QTableWidget* grid() const { return m_grid; }
    QPlainTextEdit* details() const { return m_details; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* reconcileButton() const { return m_reconcileButton; }
    QComboBox* resendChoice() const { return m_resendChoice; }
    QPushButton* resendButton() const { return m_resendButton; }

private:
    void rebuild();

    EngineThread& m_engine;
    QList<Reconciliation> m_reports;
    QList<QDate> m_dates; // the columns
    std::function<QString()> m_chooseFile;
    QTableWidget* m_grid = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_reconcileButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QComboBox* m_resendChoice = nullptr;
    QPushButton* m_resendButton = nullptr;
    QList<Resend::Request> m_resendable; // of the cell shown, in the order of the choice
    std::function<bool(const QString&)> m_confirm;
};

} // namespace recebe
