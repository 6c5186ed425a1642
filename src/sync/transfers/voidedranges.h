#pragma once

#include "sync/ledger/ledger.h"

#include <QHash>

namespace fb {
class Row;
}

namespace recebe {

class PdvTurn;

// The PDV's voided NFC-e number ranges (MOV_NFE_INUTILIZADAS). The mark is keyed by CODIGO alone, so the ranges that
// share a CODIGO (one per company) move as one unit; the ledger records each company's range on its own.
class VoidedRangesTransfer final {
public:
    void run(PdvTurn& turn);

private:
    // heldForOthers: entries the ledger holds under these ranges' keys for other ranges; they give way.
    void takeGroup(PdvTurn& turn, const QList<fb::Row>& rows, const Ledger::Found& inLedger,
                   const QHash<Ledger::Key, qint32>& heldForOthers);
};

} // namespace recebe
