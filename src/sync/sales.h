#pragma once

#include "pendingjournal.h"

#include <QVariant>

namespace fb {
class Dataset;
}

namespace recebe {

class Engine;
class ItemsTransfer;
class ReceivablesTransfer;
class ChequesTransfer;

// The PDV's finished sales (MOV_VENDAS); each sale taken is followed by its items, receivables, settlements and
// cheques.
class SalesTransfer final {
public:
    SalesTransfer(Engine& engine, ItemsTransfer& items, ReceivablesTransfer& receivables, ChequesTransfer& cheques);
    void run();

    PendingJournal& pendingSales() { return m_pending; }

private:
    // What a sale's PDV row gives the rest of its transfer.
    struct PdvSale {
        QVariant codVenda;
        QVariant serie;
        QVariant ordem;
        QVariant total;
        QVariant vendedor;
        QVariant nfeNumero;
        QVariant nfceNumero;
    };
    static PdvSale pdvSale(const fb::Dataset& row);

    void finishPending();
    void finishPending(const PendingJournal::Entry& entry);
    void takeSale(const fb::Dataset& row);
    void requireSingleRow(const PdvSale& sale);
    void writeBack(const PdvSale& sale, qint32 centralKey);
    void handOver(const PdvSale& sale, qint32 centralKey);

    Engine& m_engine;
    ItemsTransfer& m_items;
    ReceivablesTransfer& m_receivables;
    ChequesTransfer& m_cheques;
    PendingJournal m_pending;
};

} // namespace recebe
