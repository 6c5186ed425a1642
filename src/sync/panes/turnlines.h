#pragma once

#include "sync/panes/logpanes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace recebe {

class Clock;

// The lines of one PDV's turn while it runs on a thread of its own beside other turns: each is made as the panes
// would make it (stamped by the clock when it is written here, shown in the turn's display character set, control
// characters escaped) and kept, with the trims in their places, until the engine's thread writes them all into the
// panes at the turn's end (writeInto): a turn's lines stay together and in their order whatever the other turns write
// meanwhile. Used by one thread at a time.
class TurnLines final : public PaneWriter {
public:
    explicit TurnLines(const Clock& clock);

    void log(Pane pane, const QString& message) override;
    void logAtBottom(Pane pane, const QString& message) override;
    void trim() override { m_lines.append({Kind::Trim, Pane::RichEventos, {}}); }
    void setDisplayCharset(const QString& charset) override { m_charset = charset; }

    bool isEmpty() const { return m_lines.isEmpty(); }
    // Writes what was kept into the panes, in order, and forgets it.
    void writeInto(LogPanes& panes);

private:
    enum class Kind { Top, Bottom, Trim };
    struct Line {
        Kind kind;
        Pane pane;
        QStringList text; // one line at the top, or the lines appended at the bottom
    };

    const Clock& m_clock;
    QString m_charset;
    QList<Line> m_lines;
};

} // namespace recebe
