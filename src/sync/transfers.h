#pragma once

#include "cashbook.h"
#include "cheques.h"
#include "cycle.h"
#include "items.h"
#include "receivables.h"
#include "sales.h"
#include "voidedranges.h"

namespace recebe {

struct EngineSettings;

// The transfers of a PDV turn, wired together: the sales transfer runs each sale's items, receivables, settlements
// and cheques inside the sale's unit; the cycle runs the pending journals, then sales, voided ranges, orphan
// receivables and cash book, in that order.
class Transfers final {
public:
    explicit Transfers(const EngineSettings& settings);

    SyncCycle::Steps steps();
    // The entries every pending journal holds for the turn's PDV, finished one by one, best effort. Gives the central
    // key of the last sale finished, if any.
    std::optional<qint32> finishPending(PdvTurn& turn);

    ItemsTransfer items;
    ReceivablesTransfer receivables;
    ChequesTransfer cheques;
    SalesTransfer sales;
    VoidedRangesTransfer voidedRanges;
    CashBookTransfer cashBook;
};

} // namespace recebe
