/*
 * Paints the grid's cells directly and keeps track of the editor in use. For painting, paint lets
 * Qt fill in the style option and paintCell then draws from the model's colour, font, picture and
 * text roles. For editing, createEditor records the editor and links its first typed change to the
 * model's beginRowEdit, and destroyEditor clears the record that the grid consults through
 * openEditor.
 */
#include "pdvgriddelegate.h"

#include "pdvgridmodel.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <memory>

namespace recebe {

PdvGridDelegate::PdvGridDelegate(PdvGridModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

void PdvGridDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                bool rowSelection)
{
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, index.data(Qt::BackgroundRole).value<QBrush>());
    QFont font = option.font;
    // Only the slant comes from the model's font; family and size stay those of the option.
    if (const QVariant own = index.data(Qt::FontRole); own.isValid())
        font.setItalic(own.value<QFont>().italic());
    painter->setFont(font);
    const QColor textColour = index.data(Qt::ForegroundRole).value<QBrush>().color();
    painter->setPen(textColour);
    QRect textRect = r.adjusted(3, 0, -3, 0);
    // The state's picture before its word: a cue besides the colour.
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        // The picture is centred and leaves at least 2 pixels above and below: a cell 18 high
        // gives a side of 14, and the text then starts 18 pixels further right.
        const int side = std::min(r.height() - 4, 14);
        icon.paint(painter, QRect(textRect.left(), r.top() + (r.height() - side) / 2, side, side));
        textRect.setLeft(textRect.left() + side + 4);
    }
    const QString text
        = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);

    if (option.state & QStyle::State_Selected) {
        // A frame in the text colour: around the whole row in read-only mode, around the cell in edit mode.
        QPen pen(textColour, 1, Qt::DotLine);
        painter->setPen(pen);
        const QRect f = r.adjusted(0, 0, -1, -1);
        painter->drawLine(f.topLeft(), f.topRight());
        painter->drawLine(f.bottomLeft(), f.bottomRight());
        // With whole rows selected, inner cells draw only top and bottom lines, so the cells join
        // into one frame: of six columns, column 0 adds the left side and column 5 the right.
        const bool first = !rowSelection || index.column() == 0;
        const bool last = !rowSelection || index.column() == index.model()->columnCount() - 1;
        if (first)
            painter->drawLine(f.topLeft(), f.bottomLeft());
        if (last)
            painter->drawLine(f.topRight(), f.bottomRight());
    }
    painter->restore();
}

void PdvGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
    // An option without a view is painted as a single selected cell.
    const bool rowSelection = view && view->selectionBehavior() == QAbstractItemView::SelectRows;
    paintCell(painter, opt, index, rowSelection);
}

QWidget* PdvGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const int row = index.row();
        PdvGridModel* model = &m_model;
        // One flag for each editor, shared with the lambda, so beginRowEdit is called once however
        // much is typed. textEdited fires for the user's typing and not for setText, so loading
        // the cell's text does not start an edit.
        auto started = std::make_shared<bool>(false);
        connect(line, &QLineEdit::textEdited, line, [model, row, started] {
            if (*started)
                return;
            *started = true;
            model->beginRowEdit(row);
        });
    }
    m_editor = editor;
    return editor;
}

void PdvGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Cleared only if it is still the recorded one, so the late destruction of an old editor
    // cannot hide a newer one.
    if (m_editor == editor)
        m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

} // namespace recebe
