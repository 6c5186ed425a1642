#pragma once

#include "db/threadowner.h"
#include "sync/cycle/platform.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <array>
#include <mutex>
#include <vector>

namespace recebe {

enum class Pane {
    RichEventos,
    RichVendas,
    RichItens,
    RichCaixa,
    RichContasReceber,
    RichContasRecebidas,
    RichInutilizadas
};
constexpr int kPaneCount = 7;

QString paneName(Pane pane);
QString paneCaption(Pane pane);

// Whoever shows the panes (window widgets, standard output) follows every change.
class LogListener {
public:
    virtual ~LogListener() = default;
    virtual void lineInserted(Pane pane, const QString& line) = 0; // at the top
    virtual void linesAppended(Pane pane, const QStringList& lines) = 0; // at the bottom
    virtual void paneCleared(Pane pane) = 0;
};

// Where the lines of a PDV's turn are written: the panes themselves, or, for a turn that runs beside others on a
// thread of its own, the turn's record of them (TurnLines), which the engine's thread writes into the panes in one
// piece when the turn has ended. Each line is stamped when it is written here, in the turn's display character set.
class PaneWriter {
public:
    virtual ~PaneWriter() = default;
    // A log line: date, " - ", time, then the message (which as a rule starts with " - " itself), at the top.
    virtual void log(Pane pane, const QString& message) = 0;
    // A log line appended at the bottom, its first line stamped as every line is (the failure lines of the cycle
    // guards); the server's own line breaks in it stay.
    virtual void logAtBottom(Pane pane, const QString& message) = 0;
    // Every trimmed pane holding more than 100 lines is emptied; RichInutilizadas is never trimmed.
    virtual void trim() = 0;
    // The character set the PDV text of the current turn is shown in; empty: as read. Only WIN1252 changes what is
    // shown: read byte for byte, its characters 0x80..0x9F arrive as U+0080..U+009F, control characters that the
    // program's own texts never hold, and each line shows them as the WIN1252 characters they stand for.
    virtual void setDisplayCharset(const QString& charset) = 0;
};

// The seven log panes. Each holds its lines newest first; the engine writes here, on its own thread, and listeners
// mirror it there (the window's through queued signals). A control character in a line is shown escaped, so a line is
// always one line, whatever values it carries.
class LogPanes final : public PaneWriter {
public:
    explicit LogPanes(const Clock& clock);

    void log(Pane pane, const QString& message) override;
    // A bare text appended at the bottom, one line per text line.
    void appendBottom(Pane pane, const QString& text);
    void logAtBottom(Pane pane, const QString& message) override { appendBottom(pane, timestamp() + message); }
    // Lines made elsewhere exactly as log() and logAtBottom() make them (stamped, shown, escaped), written as they are.
    void insertMade(Pane pane, const QString& line);
    void appendMade(Pane pane, const QStringList& lines);
    // A log line asked for on another thread while the engine's may be in the middle of a cycle (a stop asked for):
    // stamped now and shown in its place, before the engine's next line. Safe from any thread.
    void logFromAnyThread(Pane pane, const QString& message);
    // Shows what logFromAnyThread left waiting; the engine's thread calls it when it has nothing else to write.
    void showLinesFromOtherThreads();
    void clear(Pane pane);
    void trim() override;

    void setDisplayCharset(const QString& charset) override { m_displayCharset = charset; }
    const QString& displayCharset() const { return m_displayCharset; }
    // The line with U+0080..U+009F turned into the WIN1252 characters of those bytes (five undefined ones stay).
    static QString win1252Shown(const QString& line);
    // The text as a pane in that display character set shows it.
    static QString shownIn(const QString& charset, const QString& text);
    // A log line's text as log() writes it, and a bottom text's lines as appendBottom() writes them.
    static QString madeLine(const QString& charset, const QString& stampedMessage);
    static QStringList madeLines(const QString& charset, const QString& text);

    const QStringList& lines(Pane pane) const { return m_lines[size_t(pane)]; }
    int lineCount(Pane pane) const { return int(m_lines[size_t(pane)].size()); }
    QString timestamp() const;
    // "dd/MM/yyyy - HH:mm:ss", as every line starts.
    static QString stampOf(const QDateTime& at);

    void addListener(LogListener* listener);
    void removeListener(LogListener* listener);

    static constexpr int kTrimAbove = 100;

private:
    void insert(Pane pane, const QString& line);

    struct Waiting {
        Pane pane;
        QString line;
    };

    const Clock& m_clock;
    fb::ThreadOwner m_owner; // the engine's: its lines are written there, and listeners are told there
    std::mutex m_waitingLock;
    std::vector<Waiting> m_waiting;
    QString m_displayCharset;
    std::array<QStringList, kPaneCount> m_lines;
    std::vector<LogListener*> m_listeners;
};

} // namespace recebe

Q_DECLARE_METATYPE(recebe::Pane)
