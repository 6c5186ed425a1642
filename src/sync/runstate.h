#pragma once

namespace recebe {

// Whether a sync cycle runs (the commands that move the PDV register or the PDV connection wait for its end, and no
// cycle starts inside another), and whether the program was asked to stop (a running cycle then ends after the sale
// or row in hand).
class RunState final {
public:
    bool cycleRunning() const { return m_cycleRunning; }
    void setCycleRunning(bool running) { m_cycleRunning = running; }

    bool stopRequested() const { return m_stopRequested; }
    void requestStop() { m_stopRequested = true; }

    // Whether the central database has the ledger of received rows: without it no row moves.
    bool ledgerReady() const { return m_ledgerReady; }
    void setLedgerReady(bool ready) { m_ledgerReady = ready; }

private:
    bool m_cycleRunning = false;
    bool m_stopRequested = false;
    bool m_ledgerReady = false;
};

} // namespace recebe
