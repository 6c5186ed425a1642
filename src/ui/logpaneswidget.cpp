/*
 * Shows each log pane as a tab with a read-only editor and keeps it in step with the changes
 * reported to it: a line put on top, a block added at the end, or everything cleared. The detail
 * panes also get a heading built from a table of column widths, which must match the widths the
 * lines are filled to. Editors and headings sit in arrays indexed by the Pane value, so the tabs
 * stand in the order of that enumeration.
 */
#include "logpaneswidget.h"

#include "db/threadowner.h"
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace recebe {

namespace {

struct Column {
    const char* title;
    int width; // the minimum the transfer fills the column to; 0 for the free text at the end
};

// The columns of each detail pane's lines after their time stamp and " - ", with the widths the transfers fill them
// to (sales.cpp, items.cpp, cashbook.cpp, receivables.cpp, voidedranges.cpp).
std::vector<Column> columnsOf(Pane pane)
{
    // An empty list means a pane without a heading. There is no default label, so a compiler that
    // checks switches over enumerations can report a pane added without its columns.
    switch (pane) {
    case Pane::RichEventos:
        return {};
    case Pane::RichVendas:
        return {{"VENDA", 10}, {"CLIENTE", 80}, {"DATA", 12}, {"TOTAL", 13}};
    case Pane::RichItens:
        return {{"VENDA", 17}, {"PRODUTO", 15}, {"DESCRIÇÃO", 70}, {"SUBTOTAL", 13}};
    case Pane::RichCaixa:
        return {{"DATA", 15}, {"PLANO CONTAS", 15}, {"VALOR", 13}, {"   HISTÓRICO", 0}};
    case Pane::RichContasReceber:
        return {{"CHAVE", 10}, {"VENCIMENTO", 15}, {"CLIENTE", 80}, {"TOTAL", 13}};
    case Pane::RichContasRecebidas:
        return {{"VENDA", 10}, {"EMISSÃO", 15}, {"VENCIMENTO", 15}, {"VALOR", 13}, {"   CLIENTE", 0}};
    case Pane::RichInutilizadas:
        return {{"DATA", 12}, {"MOD", 3}, {"SR", 2}, {"INÍC.", 6}, {"FIM", 6}};
    }
    return {};
}

} // namespace

QString LogPanesWidget::headingText(Pane pane)
{
    const std::vector<Column> columns = columnsOf(pane);
    if (columns.empty())
        return QString();
    // Over "dd/MM/yyyy - HH:mm:ss - ".
    QString text = QStringLiteral("DATA E HORA").leftJustified(21) + QStringLiteral("   ");
    // The stamp takes 21 places and " - " three, so the first column starts at place 24, counted
    // from 0. Titles are padded after conversion from UTF-8: "DESCRIÇÃO" counts as 9 characters,
    // not as its 11 bytes.
    for (const Column& c : columns)
        text += c.width > 0 ? QString::fromUtf8(c.title).leftJustified(c.width) : QString::fromUtf8(c.title);
    // The text starts with a letter, so this cuts just the padding after the last title.
    return text.trimmed();
}

LogPanesWidget::LogPanesWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("PageControl1"));
    for (int i = 0; i < kPaneCount; ++i) {
        const Pane p = Pane(i);
        auto* page = new QWidget(this);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* edit = new QPlainTextEdit(page);
        edit->setObjectName(paneName(p));
        edit->setReadOnly(true);
        m_edits[size_t(i)] = edit;
        if (p == Pane::RichEventos) {
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        } else {
            // Columns line up only when every character is as wide as the next.
            QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            fixed.setPointSizeF(font().pointSizeF());
            edit->setFont(fixed);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            // The heading sits where the pane's text starts and moves with it when the pane scrolls sideways.
            auto* strip = new QWidget(page);
            auto* heading = new QLabel(headingText(p), strip);
            heading->setObjectName(paneName(p) + QLatin1String("Titulos"));
            heading->setFont(fixed);
            heading->adjustSize();
            strip->setFixedHeight(heading->height() + 2);
            // The text begins after the editor's frame and the document's margin, and the label
            // starts there too. Scrolled 40 pixels to the right, the text moves 40 to the left,
            // and so does the label.
            const auto follow = [edit, heading](int scrolled) {
                const int start = edit->frameWidth() + int(edit->document()->documentMargin());
                heading->move(start - scrolled, 1);
            };
            // Called once by hand, because the scroll bar signals nothing until its value changes.
            follow(0);
            connect(edit->horizontalScrollBar(), &QScrollBar::valueChanged, heading, follow);
            m_headings[size_t(i)] = heading;
            layout->addWidget(strip);
        }
        layout->addWidget(edit);
        addTab(page, paneCaption(p));
    }
}

// The first line goes in without a line break, which would leave a blank line at the bottom. Later
// lines are inserted through a cursor separate from the editor's own, so the operator's selection
// is not replaced.
void LogPanesWidget::lineInserted(Pane pane, const QString& line)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    QPlainTextEdit* edit = m_edits[size_t(pane)];
    if (edit->document()->isEmpty()) {
        edit->setPlainText(line);
        return;
    }
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(line + u'\n');
}

// The line break goes before the block instead of after it, so that the pane does not end in a
// blank line.
void LogPanesWidget::linesAppended(Pane pane, const QStringList& lines)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    QPlainTextEdit* edit = m_edits[size_t(pane)];
    const QString text = lines.join(u'\n');
    if (edit->document()->isEmpty()) {
        edit->setPlainText(text);
        return;
    }
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(u'\n' + text);
}

void LogPanesWidget::paneCleared(Pane pane)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_edits[size_t(pane)]->clear();
}

} // namespace recebe
