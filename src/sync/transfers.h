#pragma once

#include "cashbook.h"
#include "cheques.h"
#include "cycle.h"
#include "items.h"
#include "receivables.h"
#include "sales.h"
#include "voidedranges.h"

namespace recebe {

class Engine;

// The transfers of a PDV turn, wired together: the sales transfer runs each sale's items, receivables, settlements
// and cheques; the cycle runs sales, voided ranges, orphan receivables and cash book, in that order.
class Transfers final {
public:
    explicit Transfers(Engine& engine);

    SyncCycle::Steps steps();

    ItemsTransfer items;
    ReceivablesTransfer receivables;
    ChequesTransfer cheques;
    SalesTransfer sales;
    VoidedRangesTransfer voidedRanges;
    CashBookTransfer cashBook;
};

} // namespace recebe
