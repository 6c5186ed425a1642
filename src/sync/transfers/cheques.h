#pragma once

#include <QVariant>

namespace recebe {

class SaleUnit;

// The cheques of one sale (MOV_CHEQUES), inside the sale's unit.
class ChequesTransfer final {
public:
    void chequesOfSale(SaleUnit& sale);
};

} // namespace recebe
