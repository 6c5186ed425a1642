#pragma once

#include "sync/cycle/pdvaddress.h"
#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/pdvturn.h"
#include "sync/cycle/platform.h"
#include "sync/cycle/serverfleet.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace recebe {

class Connections;
class LogPanes;
class PdvRegister;
class RunState;
struct SyncTimers;

// The sync cycle: one walk over the PDV register per tick of the sync timer.
class SyncCycle final {
public:
    // What the cycle works with: the register it walks, the two connections, what each PDV's turn is handed, the
    // timers it holds off while it runs, and the run state it keeps.
    struct Parts {
        Connections& connections;
        PdvRegister& pdvRegister;
        CentralTables tables;
        CentralWriting writing;
        LogPanes& panes;
        Platform platform;
        SyncTimers& timers;
        RunState& runState;
    };

    // The transfers of a PDV turn, in the order the turn runs them. The sales step runs each sale's items,
    // receivables, settlements and cheques itself. The journal step and the sales step give the central key of the
    // last sale they stored; the cash book takes the last key of the cycle. An empty step is skipped.
    struct Steps {
        std::function<std::optional<qint32>(PdvTurn&)> finishPending;
        std::function<std::optional<qint32>(PdvTurn&)> sales;
        std::function<void(PdvTurn&)> voidedRanges;
        std::function<void(PdvTurn&)> orphanReceivables;
        std::function<void(PdvTurn&, std::optional<qint32>)> cashBook;
    };

    // Stopped: a stop was asked for; the cycle ended after the row or sale in hand.
    enum class Outcome { NotRun, Skipped, Completed, Aborted, Stopped };

    explicit SyncCycle(Parts parts);

    // Each step, when it runs, becomes the step a failure of the turn is told at.
    void setSteps(Steps steps);
    const Steps& steps() const { return m_steps; }

    // One sync cycle. Never throws: the per-PDV guard and the cycle guard catch what the cycle raises.
    void run();
    // What the transfers of one PDV's turn work with.
    PdvTurn turnFor(PdvRow row);

    Outcome lastOutcome() const { return m_lastOutcome; }
    // The central sale key of the sale stored last in the current (or last) cycle, across its PDVs; empty until one
    // is stored.
    std::optional<qint32> lastCentralSaleKey() const { return m_lastCentralSaleKey; }

    // The steps of a PDV turn as failure lines and outcomes name them.
    static const QString kStepConnect;
    static const QString kStepPending;
    static const QString kStepSales;
    static const QString kStepVoidedRanges;
    static const QString kStepOrphanReceivables;
    static const QString kStepCashBook;

    // Each PDV's last outcome.
    PdvOutcomes& outcomes() { return m_outcomes; }
    // What the last cycle that walked the register did; the hook hears it at the end of every such cycle.
    const CycleSummary& lastSummary() const { return m_summary; }
    void setCycleEndHook(std::function<void(const CycleSummary&)> hook) { m_cycleEnd = std::move(hook); }
    // Told true when a cycle starts its work and false when it has ended, however it ended.
    void setRunningHook(std::function<void(bool running)> hook) { m_runningHook = std::move(hook); }
    // Told after each turn that ended well, with the PDV's database still open: reading work that belongs between
    // turns (the reconciliation) runs there. What it throws is its own to report; the cycle goes on regardless.
    void setTurnEndHook(std::function<void(PdvTurn&)> hook) { m_turnEnd = std::move(hook); }
    // Told when a PDV's ONLINE was held by another transaction (another copy of the program, most likely): the cycle
    // goes on without writing it.
    void setRegisterConflictHook(std::function<void()> hook) { m_registerConflict = std::move(hook); }

private:
    void walk();
    void walkRegister();
    void pdvTurn(const QString& host);

    // The register's IP text read by the one rule of the cycle; each text is read once per cycle.
    PdvAddress addressOf(const QString& ipText);
    // One probe round over every PDV of the register, before the walk.
    void probeRegister();
    ProbeTarget probeTarget(const PdvAddress& address) const;
    // The round's result for the address; a row the round did not see is probed on its own.
    ProbeResult probeResultFor(const PdvAddress& address);
    // The turn of a PDV whose database port the round found closed or silent fails at once, with the error the
    // bounded connect gives, instead of waiting for the port a second time.
    void refuseUnreachablePort() const;
    // A PDV not probed or not answering: OFF LINE, or an IP text that is no address.
    void recordUnreachable(const PdvAddress& address);
    // After a turn: its outcome (the rows it moved and those that failed; a turn the stop cut short as such), and
    // for a connection that went dead under a step, a line naming PDV and step.
    void recordTurn(const std::exception* failure, const PdvTurn& turn, qint64 turnMs);
    PdvOutcome::Kind connectFailureKind(const std::exception& failure) const;
    void record(PdvOutcome outcome);

    Parts m_parts;
    Steps m_steps;
    Outcome m_lastOutcome = Outcome::NotRun;
    PdvOutcomes m_outcomes;
    ServerFleet m_fleet;
    CycleSummary m_summary;
    std::function<void(const CycleSummary&)> m_cycleEnd;
    std::function<void(bool)> m_runningHook;
    std::function<void(PdvTurn&)> m_turnEnd;
    std::function<void()> m_registerConflict;
    QHash<QString, PdvAddress> m_addresses; // by IP text, as stored
    QHash<QString, ProbeResult> m_probed; // by host
    ProbeTarget m_turnTarget;
    ProbeResult m_turnProbe;
    QString m_step;
    std::optional<qint32> m_lastCentralSaleKey;
};

} // namespace recebe
