#pragma once

#include <QVariant>

namespace recebe {

class Engine;

// The pending cheques of one sale (MOV_CHEQUES).
class ChequesTransfer final {
public:
    explicit ChequesTransfer(Engine& engine);
    void chequesOfSale(const QVariant& pdvSaleNumber, qint32 centralKey);

private:
    Engine& m_engine;
};

} // namespace recebe
