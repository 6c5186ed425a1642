#pragma once

#include "pendingjournal.h"

#include <QVariant>

namespace recebe {

class PdvTurn;

// What the sales transfer hands a sale's own steps (items, receivables, settlements, cheques).
struct SaleHandOver {
    QVariant pdvSaleNumber; // COD_VENDA on the PDV
    qint32 centralKey = 0; // COD_VENDA of the central sale
    QVariant vendedor; // VENDEDOR of the PDV sale
    QVariant nfeNumero; // NFE_NUMERO of the PDV sale (null counts as 0)
    QVariant nfceNumero; // NFCE_NUMERO of the PDV sale (null counts as 0)
};

// A sale's own steps run inside the sale's unit: they read the PDV in the unit's PDV transaction, write the central
// rows in its central transaction, and leave the PDV marks for after the central commit.
class SaleUnit final {
public:
    SaleUnit(PdvTurn& turn, SaleHandOver sale)
        : m_turn(turn)
        , m_sale(std::move(sale))
    {
    }

    PdvTurn& turn() { return m_turn; }
    const SaleHandOver& sale() const { return m_sale; }

    // The PDV row is marked as taken together with the sale, once the sale's central rows are committed.
    void markLater(const QString& table, const QVariant& key) { m_marks.append({table, key}); }
    const QList<PendingJournal::Mark>& marks() const { return m_marks; }
    void setMarks(QList<PendingJournal::Mark> marks) { m_marks = std::move(marks); }

private:
    PdvTurn& m_turn;
    SaleHandOver m_sale;
    QList<PendingJournal::Mark> m_marks;
};

} // namespace recebe
