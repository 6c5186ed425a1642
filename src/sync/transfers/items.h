#pragma once

#include <QVariant>
#include <optional>

namespace fb {
class Row;
}

namespace recebe {

class SaleUnit;

// The items of one sale (MOV_SUBTVENDAS) with the product's last-sale date and its stock, inside the sale's unit.
class ItemsTransfer final {
public:
    void run(SaleUnit& sale);

    // A product code read as a number and written in its shortest plain decimal form, 15 significant digits at
    // most ("0789" -> "789"); nothing when the code is not a number (an empty one included).
    static std::optional<QString> numericCode(const QVariant& code);

private:
    void takeItem(SaleUnit& sale, const fb::Row& item);
    // The item's product date, stock row and stock lowered through the statement runners (in the unit's batch when
    // it has one).
    static void lowerStock(SaleUnit& unit, const fb::Row& item);
};

} // namespace recebe
