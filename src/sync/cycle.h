#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace recebe {

class Engine;
class PdvTurn;

// The sync cycle: one walk over the PDV register per tick of TIMER_BUSCA.
class SyncCycle final {
public:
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

    explicit SyncCycle(Engine& engine);

    void setSteps(Steps steps) { m_steps = std::move(steps); }
    const Steps& steps() const { return m_steps; }

    // One sync cycle. Never throws: the per-PDV guard and the cycle guard catch what the cycle raises.
    void TIMER_BUSCATimer();

    Outcome lastOutcome() const { return m_lastOutcome; }
    // The central sale key of the sale stored last in the current (or last) cycle, across its PDVs; empty until one
    // is stored.
    std::optional<qint32> lastCentralSaleKey() const { return m_lastCentralSaleKey; }

    static QString messageOf(const std::exception& e);

private:
    void walk();
    void pdvTurn();

    Engine& m_engine;
    Steps m_steps;
    Outcome m_lastOutcome = Outcome::NotRun;
    std::optional<qint32> m_lastCentralSaleKey;
};

} // namespace recebe
