#pragma once

#include "pendingjournal.h"

#include <QVariant>
#include <optional>

namespace fb {
class Dataset;
}

namespace recebe {

class PdvTurn;
class SaleUnit;

// Receivables (MOV_RECEBER) and settlements (MOV_LIQCRECEBER): those of each sale inside the sale's unit, and the
// orphan receivables of the PDV once per turn, each as a unit of its own.
class ReceivablesTransfer final {
public:
    explicit ReceivablesTransfer(const QString& journalPath);

    void receivablesOfSale(SaleUnit& sale);
    void settlementsOfSale(SaleUnit& sale);
    void orphans(PdvTurn& turn);

    // Marks the orphan receivables of the turn's PDV that an earlier turn stored but could not mark.
    void finishPending(PdvTurn& turn);

    PendingJournal& pendingReceivables() { return m_journal; }

private:
    // One receivable's central row under a fresh key; without a central sale key it is an orphan.
    static qint32 store(PdvTurn& turn, const fb::Dataset& out, std::optional<qint32> centralKey);
    void takeOrphan(PdvTurn& turn, const fb::Dataset& out);

    PendingJournal m_journal; // orphan receivables stored centrally and not yet marked on their PDV
};

} // namespace recebe
