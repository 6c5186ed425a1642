#pragma once

#include "sync/cycle/pdvaddress.h"
#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/pdvturn.h"
#include "sync/cycle/platform.h"
#include "sync/cycle/serverfleet.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace recebe {

class Connections;
class LogPanes;
class PdvRegister;
class RunState;
class TurnLanes;
class TurnSeat;
struct SyncTimers;

// The sync cycle: one walk over the PDV register per tick of the sync timer.
//
// Threads: the cycle runs on the engine's thread, which alone walks the register, writes ONLINE, the panes and the
// outcomes, and shows the boxes. With one turn at a time (PDVS_SIMULTANEOS=1) each PDV's turn runs there too, on the
// program's two connections, its lines written as they come. With more, each turn runs on a thread of its own with a
// seat of its own (TurnLanes, TurnSeat: its own PDV and central connections and what writes through them), its lines
// kept in the turn's own record (TurnLines) and written into the panes in one piece, with its outcome, its boxes and
// what its turn-end hook left for the engine's thread, when it has ended. Turns share the central rows every turn
// writes through one gate (SharedRowsGate), and the transfers keep nothing of a turn between calls.
class SyncCycle final {
public:
    // What the cycle works with: the register it walks, the two connections, what each PDV's turn is handed, the
    // timers it holds off while it runs, and the run state it keeps; how many turns run at once, and what makes the
    // seat of a turn that runs beside others.
    struct Parts {
        Connections& connections;
        PdvRegister& pdvRegister;
        CentralTables tables;
        CentralWriting writing;
        LogPanes& panes;
        Platform platform;
        SyncTimers& timers;
        RunState& runState;
        int simultaneousTurns = 1;
        std::function<std::unique_ptr<TurnSeat>()> makeSeat;
    };

    // The transfers of a PDV turn, in the order the turn runs them. The sales step runs each sale's items,
    // receivables, settlements and cheques itself. The journal step and the sales step give the central key of the
    // last sale they stored; the cash book takes the last key of the cycle. An empty step is skipped. Before all of
    // them, right after the PDV's database is open, the probe asks the PDV what is pending (PdvTurn::pending), under
    // the name of the sales step, whose marking it does.
    struct Steps {
        std::function<std::optional<qint32>(PdvTurn&)> finishPending;
        std::function<std::optional<qint32>(PdvTurn&)> sales;
        std::function<void(PdvTurn&)> voidedRanges;
        std::function<void(PdvTurn&)> orphanReceivables;
        std::function<void(PdvTurn&, std::optional<qint32>)> cashBook;
        std::function<void(PdvTurn&)> probe;
    };

    // Stopped: a stop was asked for; the cycle ended after the row or sale in hand.
    enum class Outcome { NotRun, Skipped, Completed, Aborted, Stopped };

    explicit SyncCycle(Parts parts);
    ~SyncCycle();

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
    // Told after each turn that ended well, with the PDV's database still open, on the turn's thread: reading work
    // that belongs between turns (the reconciliation) runs there. What it gives back runs on the engine's thread once
    // the turn's outcome is recorded. Neither may throw.
    using TurnEndHook = std::function<std::function<void()>(PdvTurn&)>;
    void setTurnEndHook(TurnEndHook hook) { m_turnEnd = std::move(hook); }

    // Whether the connection is one of the cycle's (the program's two, or a seat's of a turn beside others).
    bool owns(const fb::Connection& connection) const;
    // Closes the connections of the seats of turns beside others (the watchdog reconnected, the program ends); only
    // between cycles.
    void closeSeats();
    // Told when a PDV's ONLINE was held by another transaction (another copy of the program, most likely): the cycle
    // goes on without writing it.
    void setRegisterConflictHook(std::function<void()> hook) { m_registerConflict = std::move(hook); }

private:
    // A PDV's turn as the walk hands it over, and what the turn gives back to the engine's thread.
    struct TurnJob {
        PdvRow row;
        ProbeTarget target;
        ProbeResult probe;
        std::optional<qint32> lastSaleKey; // of the cycle, as the turn starts
    };
    struct TurnResult {
        QString codigo;
        PdvOutcome outcome;
        bool failed = false;
        bool centralLost = false;
        std::optional<qint32> lastSaleKey;
        QString lostLine; // for a connection that went dead under a step: a line naming PDV and step
        std::function<void()> afterTurn; // what the turn-end hook left for the engine's thread
    };

    void walk();
    void walkRegister();
    // A turn on these connections, its lines into `lines`; on whatever thread runs it.
    TurnResult runTurn(const TurnJob& job, Connections& connections, CentralWriting writing, CentralTables tables,
                       PaneWriter& lines) const;
    // On the engine's thread, once the turn has ended: its outcome, its failure line, the hook's work.
    void finishTurn(const TurnResult& result);
    // Hands the turn to a seat of its own.
    void startBeside(TurnJob job);

    // The register's IP text read by the one rule of the cycle; each text is read once per cycle.
    PdvAddress addressOf(const QString& ipText);
    // One probe round over every PDV of the register, before the walk.
    void probeRegister();
    ProbeTarget probeTarget(const PdvAddress& address) const;
    // The round's result for the address; a row the round did not see is probed on its own.
    ProbeResult probeResultFor(const PdvAddress& address);
    // The turn of a PDV whose database port the round found closed or silent fails at once, with the error the
    // bounded connect gives, instead of waiting for the port a second time.
    static void refuseUnreachablePort(const TurnJob& job);
    // A PDV not probed or not answering: OFF LINE, or an IP text that is no address.
    void recordUnreachable(const PdvAddress& address);
    // After a turn: its outcome (the rows it moved and those that failed; a turn the stop cut short as such), and
    // for a connection that went dead under a step, a line naming PDV and step.
    static void outcomeOf(TurnResult& result, const std::exception* failure, const PdvTurn& turn, qint64 turnMs,
                          const TurnJob& job, Connections& connections);
    static PdvOutcome::Kind connectFailureKind(const std::exception& failure, const TurnJob& job);
    void record(PdvOutcome outcome, const QString& codigo);

    Parts m_parts;
    Steps m_steps;
    Outcome m_lastOutcome = Outcome::NotRun;
    PdvOutcomes m_outcomes;
    mutable ServerFleet m_fleet; // told by every turn, each on its own thread
    CycleSummary m_summary;
    std::function<void(const CycleSummary&)> m_cycleEnd;
    std::function<void(bool)> m_runningHook;
    TurnEndHook m_turnEnd;
    std::function<void()> m_registerConflict;
    QHash<QString, PdvAddress> m_addresses; // by IP text, as stored
    QHash<QString, ProbeResult> m_probed; // by host
    std::optional<qint32> m_lastCentralSaleKey;
    std::unique_ptr<TurnLanes> m_lanes; // with more than one turn at a time
    bool m_centralLostBeside = false; // a turn beside others lost its central connection in this cycle
};

} // namespace recebe
