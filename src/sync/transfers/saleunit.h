#pragma once

#include "sync/ledger/ledger.h"
#include "sync/transfers/grouprows.h"
#include "sync/transfers/transferunit.h"

#include <QSet>
#include <QVariant>

namespace recebe {

class PdvTurn;

// A sale stored in the central database, as its own steps (items, receivables, settlements, cheques) take it.
struct StoredSale {
    QVariant pdvSaleNumber; // COD_VENDA on the PDV
    qint32 centralKey = 0; // COD_VENDA of the central sale
    QVariant vendedor; // VENDEDOR of the PDV sale
    QVariant nfeNumero; // NFE_NUMERO of the PDV sale (null counts as 0)
    QVariant nfceNumero; // NFCE_NUMERO of the PDV sale (null counts as 0)
};

// What a unit did already for a product, so that the product's next item in the unit does not ask the central
// database again: its last-sale date set (today, whatever the item) and its stock row known to exist. Forgotten when a
// sale goes back to its savepoint, which undoes them.
struct ProductsTouched {
    QSet<QString> dated;
    QSet<QString> withStockRow;

    void clear()
    {
        dated.clear();
        withStockRow.clear();
    }
};

// A sale's own steps run inside the sale's unit: they take the sale's PDV rows from those read for its group, write
// the central rows in the unit's central transaction, and leave the PDV marks and the ledger entries of what they took
// to the sale.
class SaleUnit final {
public:
    SaleUnit(PdvTurn& turn, StoredSale sale, GroupRows& rows, ProductsTouched& products,
             QSet<Ledger::Key> storedBefore = {})
        : m_turn(turn)
        , m_sale(std::move(sale))
        , m_rows(rows)
        , m_products(products)
        , m_storedBefore(std::move(storedBefore))
    {
    }

    PdvTurn& turn() { return m_turn; }
    const StoredSale& sale() const { return m_sale; }
    // The sale's rows of a table, the dataset positioned on each in turn by the caller.
    QList<fb::Row> rowsOf(GroupRows::Table table) const { return m_rows.rowsOf(table, m_sale.pdvSaleNumber); }
    ProductsTouched& products() { return m_products; }

    // A row of the sale stored under centralKey: marked with the sale once its central rows are committed, and
    // recorded in the ledger with them.
    void taken(const QString& table, const QVariant& markKey, qint32 centralKey)
    {
        m_marks.append({table, markKey});
        // A row without a key can be neither marked nor recorded; it goes with its sale as it always did.
        if (!markKey.isNull())
            m_entries.append({Ledger::rowKey(table, markKey), centralKey});
    }
    // Whether the ledger holds the row already (another copy of the program stored it, and its mark failed): it is
    // then only marked with the sale, never stored again.
    bool storedBefore(const QString& table, const QVariant& markKey)
    {
        if (!m_storedBefore.contains(Ledger::rowKey(table, markKey)))
            return false;
        m_marks.append({table, markKey});
        return true;
    }

    const QList<Mark>& marks() const { return m_marks; }
    const QList<Ledger::Entry>& entries() const { return m_entries; }

private:
    PdvTurn& m_turn;
    StoredSale m_sale;
    GroupRows& m_rows;
    ProductsTouched& m_products;
    QSet<Ledger::Key> m_storedBefore;
    QList<Mark> m_marks;
    QList<Ledger::Entry> m_entries;
};

} // namespace recebe
