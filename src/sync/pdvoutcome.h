#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>

namespace recebe {

// How the sync cycle's last visit of a PDV ended, for the operator to tell a terminal switched off from a stopped
// database server, a refused password, a missing database file or a turn cut short.
struct PdvOutcome {
    enum class Kind {
        NotVisited,
        Synced, // the turn ran to its end: when, and how many rows it moved
        NoAddress, // an IP text that is empty or has no digit: never probed
        NoEchoReply,
        PortUnreachable, // the host answered the echo, its database server's port refused or stayed silent
        LoginRefused,
        DatabaseNotFound,
        ServerError, // any other refusal of the PDV's server while connecting: its message
        TurnFailed, // the connection was open and a step failed: the step and the message
    };

    Kind kind = Kind::NotVisited;
    QDateTime at;
    int rowsMoved = 0;
    QString step;
    QString message;

    // One line for the grid's tooltip and the status bar.
    QString text() const;
    bool offline() const { return kind == Kind::NoAddress || kind == Kind::NoEchoReply; }
};

// The last outcome of each PDV, by its CODIGO text.
class PdvOutcomes final {
public:
    // Null for a PDV not visited since the program started.
    const PdvOutcome* find(const QString& codigo) const;
    void record(const QString& codigo, const PdvOutcome& outcome);
    // Told the CODIGO of every outcome recorded.
    void setChangedHook(std::function<void(const QString& codigo)> hook) { m_changed = std::move(hook); }

private:
    QHash<QString, PdvOutcome> m_byCodigo;
    std::function<void(const QString&)> m_changed;
};

// What one cycle did, for the one line the headless runner prints per cycle.
struct CycleSummary {
    int synced = 0;
    int offline = 0;
    int failed = 0;
    qint64 rowsMoved = 0;
    qint64 durationMs = 0;
    bool interrupted = false; // the cycle guard ended the walk

    void count(const PdvOutcome& outcome);
    QString text() const;
};

} // namespace recebe
