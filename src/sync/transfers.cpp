#include "transfers.h"

#include "engine.h"

namespace recebe {

Transfers::Transfers(Engine& engine)
    : items(engine)
    , receivables(engine)
    , cheques(engine)
    , sales(engine, items, receivables, cheques)
    , voidedRanges(engine)
    , cashBook(engine)
{
}

SyncCycle::Steps Transfers::steps()
{
    return SyncCycle::Steps{
        [this] { sales.run(); },
        [this] { voidedRanges.run(); },
        [this] { receivables.orphans(); },
        [this] { cashBook.run(); },
    };
}

} // namespace recebe
