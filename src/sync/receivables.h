#pragma once

#include <QVariant>

namespace recebe {

class Engine;

// Receivables (MOV_RECEBER) and settlements (MOV_LIQCRECEBER): those of each sale as it is taken, and the orphan
// receivables of the PDV once per turn.
class ReceivablesTransfer final {
public:
    explicit ReceivablesTransfer(Engine& engine);

    void receivablesOfSale(const QVariant& pdvSaleNumber, qint32 centralKey);
    void settlementsOfSale(const QVariant& pdvSaleNumber, qint32 centralKey);
    void orphans();

private:
    Engine& m_engine;
};

} // namespace recebe
