#pragma once

#include <QVariant>
#include <optional>

namespace fb {
class Row;
}

namespace recebe {

class PdvTurn;
class SaleUnit;

// Receivables (MOV_RECEBER) and settlements (MOV_LIQCRECEBER): those of each sale inside the sale's unit, and the
// orphan receivables of the PDV once per turn, each as a unit of its own.
class ReceivablesTransfer final {
public:
    void receivablesOfSale(SaleUnit& sale);
    void settlementsOfSale(SaleUnit& sale);
    // The PDV's pending receivables whose sale is not waiting in this turn. One the ledger holds was stored by an
    // earlier turn whose mark failed: it is only marked.
    void orphans(PdvTurn& turn);

private:
    // One receivable's central row under a fresh key; without a central sale key it is an orphan.
    static qint32 store(PdvTurn& turn, const fb::Row& out, std::optional<qint32> centralKey);
    // keyHeldForAnother: the ledger holds the key for another receivable, whose entry gives way to this one's.
    void takeOrphan(PdvTurn& turn, const fb::Row& out, bool keyHeldForAnother);
};

} // namespace recebe
