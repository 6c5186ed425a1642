/*
 * Wires the transfers to their journals and offers them to the sync cycle as callbacks.
 */
#include "transfers.h"

#include "engine.h"

namespace recebe {

// sales keeps references to items, receivables and cheques, so they must stay declared before it.
Transfers::Transfers(const EngineSettings& settings)
    : receivables(settings.pendingReceivablesJournal())
    , sales(settings.pendingSalesJournal(), items, receivables, cheques)
    , voidedRanges(settings.pendingVoidedRangesJournal())
    , cashBook(settings.pendingCashBookJournal())
{
}

std::optional<qint32> Transfers::finishPending(PdvTurn& turn)
{
    const std::optional<qint32> lastSale = sales.finishPending(turn);
    receivables.finishPending(turn);
    voidedRanges.finishPending(turn);
    cashBook.finishPending(turn);
    return lastSale;
}

SyncCycle::Steps Transfers::steps()
{
    // The callbacks capture this, so the object must stay in place for as long as the returned
    // steps are used.
    return SyncCycle::Steps{
        [this](PdvTurn& turn) { return finishPending(turn); },
        [this](PdvTurn& turn) { return sales.run(turn); },
        [this](PdvTurn& turn) { voidedRanges.run(turn); },
        [this](PdvTurn& turn) { receivables.orphans(turn); },
        [this](PdvTurn& turn, std::optional<qint32> lastSale) { cashBook.run(turn, lastSale); },
    };
}

} // namespace recebe
