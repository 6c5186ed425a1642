#pragma once

#include <mutex>

namespace recebe {

// The central rows that every PDV's turn writes: the products' stock rows (their lookup, creation and QTD/QTDX
// updates), the products' last-sale dates and the sales' block flag (EMPRESA_2). A turn writes them only while it
// holds this gate, from its first such statement until its central transaction ends (PdvTurn::enterSharedRows), so two
// turns side by side never wait for each other's rows: on this server a statement that waits for a row that another
// transaction then commits fails with an update conflict (the stock runner would report it and the QTD would not be
// lowered), and two turns waiting for each other's rows deadlock. One turn at a time never waits on it.
class SharedRowsGate final {
public:
    std::mutex& mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
};

} // namespace recebe
