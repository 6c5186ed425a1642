#pragma once

#include <QTableView>

namespace recebe {

class PdvGridDelegate;
class PdvGridModel;

// DBGrid1: the grid over the PDV register in its two modes. Read-only: the whole current row selected. Edit: cells
// edited in place with the editor shown at once, the current cell selected. Leaving a row posts it (a new row left
// untouched is dropped); Ctrl+Del asks before deleting; Esc drops the pending changes of the row.
class PdvGrid final : public QTableView {
    Q_OBJECT
public:
    explicit PdvGrid(PdvGridModel& model, QWidget* parent = nullptr);

    void setEditMode(bool edit);
    bool editMode() const { return m_editMode; }
    // While a sync cycle walks the register, no cell can be edited.
    void setWritingBlocked(bool blocked);
    bool writingBlocked() const { return m_blocked; }

    // In edit mode: shows the cell editor on the current cell.
    void openEditorOnCurrent();
    // Writes the text of an open cell editor into the register's row and closes the editor.
    void commitOpenEditor();
    int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
    void setCurrentRow(int row);

    // The engine could not post the row the operator left: it stays the current one, as the operator left it.
    void rowLeaveFailed(const QString& message);

    PdvGridModel& gridModel() const { return m_model; }
    PdvGridDelegate& delegate() const { return *m_delegate; }

Q_SIGNALS:
    // Ctrl+Del in edit mode.
    void deleteRequested();
    // A write of the register failed: its message, for the application's error box.
    void failed(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void applyEditTriggers();
    void leavePendingRow();
    void restoreCurrentAfterReset();

    PdvGridModel& m_model;
    PdvGridDelegate* m_delegate;
    bool m_editMode = false;
    bool m_blocked = false;
    int m_lastRow = -1;
    int m_lastColumn = 0;
};

} // namespace recebe
