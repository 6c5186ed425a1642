#pragma once

#include <mutex>

namespace recebe {

// The central rows that every PDV's turn writes, and the gates turns side by side pass to write them, so that no turn
// ever waits for another's row: on Firebird 3 a statement that waits for a row which another transaction then commits
// fails with an update conflict (the runner would report it, and a stock row would not be lowered), and two turns
// waiting for each other's rows deadlock. One turn at a time never waits at either gate.
class SharedRowsGate final {
public:
    // The products' stock rows (their lookup, creation and QTD/QTDX updates) and last-sale dates: held from a unit's
    // first such statement until its central transaction ends (PdvTurn::enterSharedRows).
    std::mutex& stock() { return m_stock; }
    // The sales' block flag (EMPRESA_2), set by each turn with sales to take: held for that one statement, committed
    // at once.
    std::mutex& salesBlock() { return m_salesBlock; }

private:
    std::mutex m_stock;
    std::mutex m_salesBlock;
};

} // namespace recebe
