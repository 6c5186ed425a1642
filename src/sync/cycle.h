#pragma once

#include <QString>
#include <functional>

namespace recebe {

class Engine;

// The sync cycle: one walk over the PDV register per tick of TIMER_BUSCA.
class SyncCycle final {
public:
    // The transfers of a PDV turn, in the order the turn runs them. The sales step runs each sale's items,
    // receivables, settlements and cheques itself. An empty step is skipped.
    struct Steps {
        std::function<void()> sales;
        std::function<void()> voidedRanges;
        std::function<void()> orphanReceivables;
        std::function<void()> cashBook;
    };

    enum class Outcome { NotRun, Skipped, Completed, Aborted };

    explicit SyncCycle(Engine& engine);

    void setSteps(Steps steps) { m_steps = std::move(steps); }
    const Steps& steps() const { return m_steps; }

    // One sync cycle. Never throws: the per-PDV guard and the cycle guard catch what the cycle raises.
    void TIMER_BUSCATimer();

    Outcome lastOutcome() const { return m_lastOutcome; }

    static QString messageOf(const std::exception& e);

private:
    void walk();
    void pdvTurn();

    Engine& m_engine;
    Steps m_steps;
    Outcome m_lastOutcome = Outcome::NotRun;
};

} // namespace recebe
