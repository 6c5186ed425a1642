#pragma once

#include "db/threadowner.h"

#include <atomic>

namespace recebe {

// Whether a sync cycle runs, and whether the program was asked to stop (a running cycle then ends after the sale or
// row in hand). The engine's thread writes the first; a stop is asked for from the thread that reads the signals or
// the window's commands, while a cycle runs on the engine's: both are atomic.
class RunState final {
public:
    bool cycleRunning() const { return m_cycleRunning.load(); }
    void setCycleRunning(bool running) { m_cycleRunning.store(running); }

    bool stopRequested() const { return m_stopRequested.load(); }
    // True for the call that asked first.
    bool requestStop() { return !m_stopRequested.exchange(true); }

    // Whether the central database has the ledger of received rows: without it no row moves.
    bool ledgerReady() const
    {
        m_owner.check(Q_FUNC_INFO);
        return m_ledgerReady;
    }
    void setLedgerReady(bool ready)
    {
        m_owner.check(Q_FUNC_INFO);
        m_ledgerReady = ready;
    }

private:
    std::atomic<bool> m_cycleRunning{false};
    std::atomic<bool> m_stopRequested{false};
    fb::ThreadOwner m_owner; // the engine's: only it reads and writes whether the ledger is ready
    bool m_ledgerReady = false;
};

} // namespace recebe
