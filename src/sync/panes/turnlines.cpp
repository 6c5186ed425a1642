/*
 * Records a turn's pane writes as finished lines and replays them in order. Stamp and character
 * set are fixed at the time of each call, so setDisplayCharset() affects only later lines.
 */
#include "sync/panes/turnlines.h"

#include "sync/cycle/platform.h"

namespace recebe {

TurnLines::TurnLines(const Clock& clock)
    : m_clock(clock)
{
}

void TurnLines::log(Pane pane, const QString& message)
{
    m_lines.append({Kind::Top, pane, {LogPanes::madeLine(m_charset, LogPanes::stampOf(m_clock.now()) + message)}});
}

void TurnLines::logAtBottom(Pane pane, const QString& message)
{
    m_lines.append({Kind::Bottom, pane, LogPanes::madeLines(m_charset, LogPanes::stampOf(m_clock.now()) + message)});
}

void TurnLines::writeInto(LogPanes& panes)
{
    // The record is emptied before the replay, so a second call writes nothing twice.
    const QList<Line> lines = std::exchange(m_lines, {});
    for (const Line& line : lines) {
        switch (line.kind) {
        case Kind::Top:
            panes.insertMade(line.pane, line.text.value(0));
            break;
        case Kind::Bottom:
            panes.appendMade(line.pane, line.text);
            break;
        case Kind::Trim:
            // The line counts are judged now, on the real panes.
            panes.trim();
            break;
        }
    }
}

} // namespace recebe
