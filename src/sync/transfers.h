#pragma once

#include "cycle.h"

namespace recebe {

class Engine;

// The transfers of a PDV turn, wired together: the sales transfer runs each sale's items, receivables, settlements
// and cheques; the cycle runs sales, voided ranges, orphan receivables and cash book.
class Transfers final {
public:
    explicit Transfers(Engine& engine);
    ~Transfers();

    SyncCycle::Steps steps();

private:
    Engine& m_engine;
};

} // namespace recebe
