#pragma once

#include "pendingjournal.h"

#include <QVariant>
#include <optional>

namespace fb {
class Dataset;
}

namespace recebe {

class ItemsTransfer;
class ReceivablesTransfer;
class ChequesTransfer;
class PdvTurn;
class SaleUnit;

// The PDV's finished sales (MOV_VENDAS). Each sale moves whole with its items and stock, receivables, settlements and
// cheques: its central rows in a central transaction, then its write-back and every mark in a PDV transaction, with
// the pending journal between the two commits. Several sales share the two transactions, each under a savepoint of
// its own.
class SalesTransfer final {
public:
    SalesTransfer(const QString& journalPath, ItemsTransfer& items, ReceivablesTransfer& receivables,
                  ChequesTransfer& cheques);

    // Marks the PDV's finished sales as ready and takes every ready sale. Gives the central key of the last sale
    // stored, if any. A sale that fails for a reason of its own is rolled back and left for the next cycle with a
    // line; a lost connection ends the turn (throws).
    std::optional<qint32> run(PdvTurn& turn);

    // Finishes the sales the journal holds for the turn's PDV: a sale stored centrally gets its write-back and its
    // marks, never a second copy. Gives the central key of the last sale finished, if any.
    std::optional<qint32> finishPending(PdvTurn& turn);

    PendingJournal& pendingSales() { return m_pending; }

private:
    // What a sale's PDV row gives the rest of its unit.
    struct PdvSale {
        QVariant codVenda;
        QVariant serie;
        QVariant ordem;
        QVariant total;
        QVariant vendedor;
        QVariant nfeNumero;
        QVariant nfceNumero;

        QVariantList identity() const { return {codVenda, serie, ordem}; }
    };
    static PdvSale pdvSale(const fb::Dataset& row);

    // A sale stored in the unit's central transaction, waiting for its marks.
    struct StoredSale {
        PdvSale sale;
        qint32 key = 0;
        QList<PendingJournal::Mark> marks;
    };

    // Ready sales (rows of the selection) moved as one unit: each stored under a savepoint of its own, so that one
    // that fails goes alone; then one journal entry each, the central commit, every write-back and mark, the PDV
    // commit. Gives the central key of the last sale stored.
    std::optional<qint32> takeSales(PdvTurn& turn, fb::Dataset& vendas, const QList<int>& rows);
    // Locks the sale on the PDV and writes its central rows; nothing when another program took it meanwhile.
    std::optional<StoredSale> storeSale(PdvTurn& turn, const fb::Dataset& row);
    bool finishEntry(PdvTurn& turn, const PendingJournal::Entry& entry);
    void handOver(SaleUnit& unit);
    static void writeBack(PdvTurn& turn, const PdvSale& sale, qint32 centralKey);

    ItemsTransfer& m_items;
    ReceivablesTransfer& m_receivables;
    ChequesTransfer& m_cheques;
    PendingJournal m_pending;
};

} // namespace recebe
