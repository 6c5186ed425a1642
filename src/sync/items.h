#pragma once

#include <QVariant>
#include <optional>

namespace fb {
class Dataset;
}

namespace recebe {

class Engine;

// The items of one sale (MOV_SUBTVENDAS) with the product's last-sale date and its stock.
class ItemsTransfer final {
public:
    // What the sales transfer hands over for one sale.
    struct Sale {
        QVariant pdvSaleNumber; // COD_VENDA on the PDV
        qint32 centralKey = 0; // COD_VENDA of the new central sale
        QVariant vendedor; // VENDEDOR of the PDV sale
        QVariant nfeNumero; // NFE_NUMERO of the PDV sale (null counts as 0)
        QVariant nfceNumero; // NFCE_NUMERO of the PDV sale (null counts as 0)
    };

    explicit ItemsTransfer(Engine& engine);
    void run(const Sale& sale);

    // A product code read as a number and written in its shortest plain decimal form, 15 significant digits at
    // most ("0789" -> "789"); nothing when the code is not a number (an empty one included).
    static std::optional<QString> numericCode(const QVariant& code);

private:
    void takeItem(const Sale& sale, const fb::Dataset& item);

    Engine& m_engine;
};

} // namespace recebe
