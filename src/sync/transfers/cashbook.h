#pragma once

#include <QString>
#include <optional>

namespace fb {
class Row;
}

namespace recebe {

class PdvTurn;

// The PDV's cash book (MOV_LIVROCAIXA), each entry a unit of its own.
class CashBookTransfer final {
public:
    // lastCentralSaleKey: the central key of the sale copied last in this cycle, for the entries' NDOCUMENTO.
    void run(PdvTurn& turn, std::optional<qint32> lastCentralSaleKey);

    // NDOCUMENTO of the entries copied now: the central key of the sale copied last in this cycle, then "/PDV".
    static QString documentNumber(std::optional<qint32> lastCentralSaleKey);

private:
    // keyHeldForAnother: the ledger holds the key for another entry, whose ledger entry gives way to this one's.
    void takeEntry(PdvTurn& turn, const fb::Row& entry, const QString& documentNumber, bool keyHeldForAnother);
};

} // namespace recebe
