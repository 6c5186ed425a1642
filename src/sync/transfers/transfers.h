#pragma once

#include "sync/cycle/cycle.h"
#include "sync/ledger/ledgerpruning.h"
#include "sync/ledger/pendingtakeover.h"
#include "sync/transfers/cashbook.h"
#include "sync/transfers/cheques.h"
#include "sync/transfers/items.h"
#include "sync/transfers/receivables.h"
#include "sync/transfers/sales.h"
#include "sync/transfers/turnprobe.h"
#include "sync/transfers/voidedranges.h"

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

    TurnProbe probe;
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
