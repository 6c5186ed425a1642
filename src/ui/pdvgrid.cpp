/*
 * Shows the PDV register as a table with two modes: whole-row reading and in-place editing of
 * cells. Whether a cell opens for typing depends on two flags, the edit mode and the writing
 * block, and both setters finish in applyEditTriggers so that the view follows them. Key presses
 * and moves of the current cell become model calls or signals. After a model reset the grid puts
 * the current cell back from the position it remembered.
 */
#include "pdvgrid.h"

#include "db/threadowner.h"
#include "pdvgriddelegate.h"
#include "pdvgridmodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

namespace recebe {

PdvGrid::PdvGrid(PdvGridModel& model, QWidget* parent)
    : QTableView(parent)
    , m_model(model)
    , m_delegate(new PdvGridDelegate(model, this))
{
    setModel(&m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultSectionSize(100);
    setColumnWidth(1, 200);
    // Situação, the last column, takes the rest of the grid's width: its words are not cut.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumWidth(14);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setHighlightSections(false);
    // Connected after setModel, so the view's own handling of the reset, which clears the current
    // index, runs before the row is restored.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &PdvGrid::restoreCurrentAfterReset);
    setEditMode(false);
}

void PdvGrid::applyEditTriggers()
{
    // Both flags must agree: leaving the block brings the editor back only if edit mode is still
    // on, and only when the grid has the focus.
    const bool editing = m_editMode && !m_blocked;
    setEditTriggers(editing ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    if (editing && hasFocus())
        openEditorOnCurrent();
}

void PdvGrid::openEditorOnCurrent()
{
    if (m_editMode && !m_blocked && currentIndex().isValid() && !m_delegate->openEditor())
        edit(currentIndex());
}

void PdvGrid::setEditMode(bool edit)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // Must come before the mode changes: the model's setData refuses every value once
    // setEditable(false) has run, and the typed text would be lost.
    if (!edit)
        commitOpenEditor();
    m_editMode = edit;
    m_model.setEditable(edit);
    setSelectionBehavior(edit ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    // Changing the selection behaviour does not redo an existing selection, so the current cell is
    // selected again as a cell or as a whole row.
    if (currentIndex().isValid())
        selectionModel()->select(currentIndex(),
                                 QItemSelectionModel::ClearAndSelect
                                     | (edit ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
    applyEditTriggers();
    viewport()->update();
}

void PdvGrid::setWritingBlocked(bool blocked)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (m_blocked == blocked)
        return;
    m_blocked = blocked;
    if (blocked) {
        // No keystroke reached the editor, or the register would be in edit state and no cycle would run.
        if (QWidget* editor = m_delegate->openEditor())
            closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    applyEditTriggers();
}

void PdvGrid::commitOpenEditor()
{
    if (QWidget* editor = m_delegate->openEditor()) {
        // The data goes to the model while the editor still exists; closing it first would leave
        // nothing to read from.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void PdvGrid::setCurrentRow(int row)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (row < 0 || row >= m_model.rowCount())
        return;
    // Keeps the operator's column. After a reset there is no current index, so the remembered
    // column is used.
    const int column
        = std::clamp(currentIndex().isValid() ? currentIndex().column() : m_lastColumn, 0, m_model.columnCount() - 1);
    setCurrentIndex(m_model.index(row, column));
}

void PdvGrid::keyPressEvent(QKeyEvent* event)
{
    if (m_editMode && event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        Q_EMIT deleteRequested();
        return;
    }
    // Esc is taken only when a row is pending; otherwise the base class gets it.
    if (event->key() == Qt::Key_Escape && !m_blocked && m_model.pendingRow() >= 0) {
        m_model.cancelRow();
        return;
    }
    QTableView::keyPressEvent(event);
}

void PdvGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // An invalid index leaves the remembered position alone, so a reset can still return to it.
    if (current.isValid()) {
        m_lastRow = current.row();
        m_lastColumn = current.column();
    }
    m_model.setIndicatorRow(current.isValid() ? current.row() : -1);
    if (current.row() != previous.row() && previous.isValid()) {
        // After the view has finished moving: posting or dropping the row it left may reset the model.
        QTimer::singleShot(0, this, &PdvGrid::leavePendingRow);
    }
}

void PdvGrid::leavePendingRow()
{
    if (!m_blocked)
        m_model.leaveRow(currentRow());
}

void PdvGrid::rowLeaveFailed(const QString& message)
{
    // The row is restored before the signal, so it is already current when the message is shown.
    setCurrentRow(m_model.pendingRow());
    Q_EMIT failed(message);
}

void PdvGrid::restoreCurrentAfterReset()
{
    const int pending = m_model.pendingRow();
    // A pending row wins. Otherwise the last row is fitted to the new count: last row 7 with 5
    // rows left gives 4, -1 gives 0, and an empty model gives -1, which setCurrentRow ignores.
    setCurrentRow(pending >= 0 ? pending : std::min(std::max(m_lastRow, 0), m_model.rowCount() - 1));
}

} // namespace recebe
