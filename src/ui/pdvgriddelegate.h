#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace recebe {

class PdvGridModel;

// Paints the PDV grid's cells and makes their editors. Each cell is filled with its row's colour and its text (after
// its picture, in the Situação column) drawn over it in the model's text colour; the selection is a frame, so the row
// keeps its colour and stays visible without focus. The first keystroke in an editor puts the register's row in edit
// state.
class PdvGridDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PdvGridDelegate(PdvGridModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // The editor open now, if any.
    QWidget* openEditor() const { return m_editor; }

    // DBGrid1DrawColumnCell: paints one cell in its row's colour.
    static void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                          bool rowSelection);

private:
    PdvGridModel& m_model;
    mutable QPointer<QWidget> m_editor;
};

} // namespace recebe
