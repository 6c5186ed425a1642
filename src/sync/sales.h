#pragma once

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

private:
    Engine& m_engine;
    ItemsTransfer& m_items;
    ReceivablesTransfer& m_receivables;
    ChequesTransfer& m_cheques;
};

} // namespace recebe
