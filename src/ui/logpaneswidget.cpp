/*
 * Keeps one read-only, unwrapped text tab per log pane, made in the numeric order of Pane, so that
 * a pane's value is both its index in m_edits and its tab's position.
 */
#include "logpaneswidget.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace recebe {

LogPanesWidget::LogPanesWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("PageControl1"));
    for (int i = 0; i < kPaneCount; ++i) {
        const Pane p = Pane(i);
        auto* edit = new QPlainTextEdit(this);
        edit->setObjectName(paneName(p));
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_edits[size_t(i)] = edit;
        addTab(edit, paneCaption(p));
    }
}

void LogPanesWidget::lineInserted(Pane pane, const QString& line)
{
    QPlainTextEdit* edit = m_edits[size_t(pane)];
    if (edit->document()->isEmpty()) {
        edit->setPlainText(line);
        return;
    }
    // The newest line goes on top: with "a" shown, inserting "b" gives "b", then "a".
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(line + u'\n');
}

void LogPanesWidget::linesAppended(Pane pane, const QStringList& lines)
{
    QPlainTextEdit* edit = m_edits[size_t(pane)];
    const QString text = lines.join(u'\n');
    if (edit->document()->isEmpty()) {
        edit->setPlainText(text);
        return;
    }
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // The line break goes in front, so no empty line trails: "a" plus the list "b", "c" gives
    // three lines.
    cursor.insertText(u'\n' + text);
}

void LogPanesWidget::paneCleared(Pane pane)
{
    m_edits[size_t(pane)]->clear();
}

} // namespace recebe
