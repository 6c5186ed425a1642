#pragma once

#include "cashbook.h"
#include "cheques.h"
#include "cycle.h"
#include "items.h"
#include "ledgerpruning.h"
#include "pendingtakeover.h"
#include "receivables.h"
#include "sales.h"
#include "voidedranges.h"

namespace recebe {

struct EngineSettings;

// The transfers of a PDV turn, wired together: the sales transfer runs each sale's items, receivables, settlements
// and cheques inside the sale's unit; the cycle runs sales, voided ranges, orphan receivables and cash book, in that
// order, after the pending files of an earlier version are taken over into the ledger (once); the ledger is pruned
// at the end of the turn.
class Transfers final {
public:
    explicit Transfers(const EngineSettings& settings);

    SyncCycle::Steps steps();

    PendingTakeover pendingTakeover;
    ItemsTransfer items;
    ReceivablesTransfer receivables;
    ChequesTransfer cheques;
    SalesTransfer sales;
    VoidedRangesTransfer voidedRanges;
    CashBookTransfer cashBook;
    LedgerPruning ledgerPruning;
};

} // namespace recebe
