/*
 * Wires the transfers of a PDV turn together and hands them to the cycle as lambdas that capture
 * this object, so it must outlive the steps it returns.
 */
#include "sync/transfers/transfers.h"

#include "sync/cycle/enginesettings.h"

namespace recebe {

// Items, receivables and cheques are declared before sales in the class, so they exist when sales
// takes them.
Transfers::Transfers(const EngineSettings& settings)
    : pendingTakeover(settings)
    , sales(items, receivables, cheques)
    , ledgerPruning(settings.ledgerKeepDays)
{
}

SyncCycle::Steps Transfers::steps()
{
    return SyncCycle::Steps{
        [this](PdvTurn& turn) -> std::optional<qint32> {
            pendingTakeover.run(turn);
            return std::nullopt;
        },
        [this](PdvTurn& turn) { return sales.run(turn); },
        [this](PdvTurn& turn) { voidedRanges.run(turn); },
        [this](PdvTurn& turn) { receivables.orphans(turn); },
        [this](PdvTurn& turn, std::optional<qint32> lastSale) {
            cashBook.run(turn, lastSale);
            if (!turn.stopRequested())
                ledgerPruning.run(turn);
        },
        [this](PdvTurn& turn) { probe.run(turn); },
    };
}

} // namespace recebe
