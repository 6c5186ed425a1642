#pragma once

#include "db/serverinfo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace recebe {

// How the sync cycle's last visit of a PDV ended, for the operator to tell a terminal switched off from a stopped
// database server, a refused password, a missing database file, a register row whose IP is no address, a turn cut
// short or rows that did not move.
struct PdvOutcome {
    enum class Kind {
        NotVisited,
        Synced, // the turn ran to its end: when, how many rows it moved and how many failed
        NoAddress, // an IP text with no digit: never probed
        InvalidAddress, // an IP text that is no host (empty, blanks or control characters inside): never probed
        NoEchoReply,
        PortUnreachable, // the host answered the echo, its database server's port refused or stayed silent
        LoginRefused,
        DatabaseNotFound,
        ServerError, // any other refusal of the PDV's server while connecting: its message
        TurnFailed, // the connection was open and a step failed: the step and the message
        Stopped, // the program was asked to stop during the turn: what it moved until then
    };

    // A row (or sale) that did not move as a whole in the turn: its table, its key as its line names it, and why.
    struct FailedRow {
        QString table;
        QString key;
        QString message;

        friend bool operator==(const FailedRow&, const FailedRow&) = default;
    };

    Kind kind = Kind::NotVisited;
    QDateTime at;
    qint64 atMonotonicMs = 0; // the same time on the engine clock's monotonic clock (Clock::monotonicMs)
    int rowsMoved = 0;
    int rowsFailed = 0; // rows (or sales) of the turn that did not move as a whole, each with its line in Eventos
    QString step;
    QString message; // the failure's own message, as the server (or the program) wrote it
    QString explanation; // the kind of that failure in plain words (fb::kindOf); empty for the program's own

    // What the history and the alerts read of a turn that reached the PDV's database.
    qint64 turnMs = 0; // from the connect to the end of the turn
    int salesMoved = 0; // sales stored centrally in the turn
    // Of each sale stored: its central commit's time minus its own DATA and HORA, on the engine's clock (the PDV
    // server's measured difference taken out), never below 0.
    QList<qint64> lagSeconds;
    int salesDatedAhead = 0; // sales stored whose own DATA and HORA lay ahead of their central commit even so
    QList<FailedRow> failedRows;
    int pendingSales = 0; // ready sales the turn left on the PDV
    QDateTime oldestPending; // DATA and HORA of the oldest of them; null when none
    int renumberedRows = 0; // rows stored as new though the ledger held their PDV keys for other rows
    // The PDV server's clock minus the engine's, in seconds, as the turn read it; none when it was not read.
    std::optional<qint64> pdvClockOffsetSeconds;
    fb::ServerInfo server; // what the turn's attach found of the PDV's server; empty when it did not attach

    // One line for the grid's tooltip and the status bar: the time, then the reason.
    QString text() const;
    // What the line says after its time.
    QString reason() const;
    // How far the PDV server's clock was from this computer's in the turn, for the tooltip; empty when not read.
    QString clockText() const;
    // The failure's kind, then its message.
    QString explained() const;
    bool offline() const { return kind == Kind::NoAddress || kind == Kind::NoEchoReply; }
    // A turn that ran to its end and moved every row it took.
    bool clean() const { return kind == Kind::Synced && rowsFailed == 0; }
    // A turn that opened the PDV's database, as opposed to a visit that did not reach it.
    bool reachedDatabase() const { return kind == Kind::Synced || kind == Kind::TurnFailed || kind == Kind::Stopped; }
    // A visit that went wrong: not clean, and neither unvisited nor cut short by a stop of the program.
    bool failed() const { return !clean() && kind != Kind::NotVisited && kind != Kind::Stopped; }
};

// The developer's trace of the turns, the category "recebe.turn": one line per PDV visit as its outcome is recorded
// (the reason the operator reads, the turn's time and what it moved). Silent unless enabled, as
// QT_LOGGING_RULES="recebe.turn.debug=true" (or "recebe.*=true") does.
Q_DECLARE_LOGGING_CATEGORY(turnLog)

// The last outcome of each PDV, by its CODIGO text.
class PdvOutcomes final {
public:
    // Null for a PDV not visited since the program started.
    const PdvOutcome* find(const QString& codigo) const;
    // The PDV's last visit that did not end clean, whatever came after it; null when none did.
    const PdvOutcome* lastFailure(const QString& codigo) const;
    // When the PDV's last turn that ran to its end ended; null when none did since the program started.
    QDateTime lastSync(const QString& codigo) const { return m_lastSyncs.value(codigo); }
    void record(const QString& codigo, const PdvOutcome& outcome);
    // Forgets the PDVs whose CODIGO is not among these (taken out of the register): a code given again later starts
    // with nothing.
    void keepOnly(const QStringList& codigos);
    // Told the CODIGO of every outcome recorded.
    void setChangedHook(std::function<void(const QString& codigo)> hook) { m_changed = std::move(hook); }

private:
    QHash<QString, PdvOutcome> m_byCodigo;
    QHash<QString, PdvOutcome> m_lastFailures;
    QHash<QString, QDateTime> m_lastSyncs;
    std::function<void(const QString&)> m_changed;
};

// What one cycle did, for the one line the headless runner prints per cycle.
struct CycleSummary {
    int synced = 0; // turns that ended with every row moved
    int offline = 0;
    int failed = 0; // turns cut short, refused connections, and turns with rows that did not move
    int invalidAddress = 0;
    int reached = 0; // turns that opened the PDV's database, whatever they moved
    qint64 rowsMoved = 0;
    qint64 rowsFailed = 0;
    qint64 durationMs = 0;
    bool interrupted = false; // the cycle guard ended the walk, or a turn lost the central connection
    fb::ServerInfo central; // the central database's server, as its attach found it
    bool stopped = false; // the program was asked to stop: the walk ended after the row or sale in hand

    void count(const PdvOutcome& outcome);
    QString text() const;
};

} // namespace recebe

Q_DECLARE_METATYPE(recebe::PdvOutcome)
Q_DECLARE_METATYPE(recebe::CycleSummary)
