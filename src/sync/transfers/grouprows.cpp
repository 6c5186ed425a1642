/*
 * Fetches from the PDV the rows that belong to a group of sales and hands them out sale by sale.
 * read() fills one dataset per wanted table with queries over blocks of sale numbers, then indexes
 * its rows by sale number; rowsOf() is a lookup in that index and touches no database. A new
 * read() replaces datasets and index together, so rows handed out before it must no longer be
 * used.
 */
#include "sync/transfers/grouprows.h"

#include "db/connection.h"

namespace recebe {

namespace {

// Sale numbers per query, padded with nulls (which match nothing) so each table's query is prepared once.
constexpr int kSalesPerQuery = 20;

struct Query {
    QString select; // up to the IN list
    QString rest; // after it
    QString saleColumn;
};

const Query& queryOf(GroupRows::Table table)
{
    // Indexed by the value of GroupRows::Table, so the entries must keep the order of that enum,
    // as must the names in tableName() and the datasets in m_sets.
    static const Query queries[GroupRows::kTables] = {
        {QStringLiteral("SELECT * FROM MOV_SUBTVENDAS WHERE COD_VENDA IN ("), QStringLiteral(") ORDER BY COD_SUBVENDA"),
         QStringLiteral("COD_VENDA")},
        {QStringLiteral("SELECT * FROM MOV_RECEBER WHERE VENDA IN ("),
         QStringLiteral(") AND SINCRONIZADO <> 1 ORDER BY CODIGO"), QStringLiteral("VENDA")},
        {QStringLiteral("SELECT * FROM MOV_LIQCRECEBER WHERE VENDA IN ("),
         QStringLiteral(") AND SINCRONIZADO <> 1 ORDER BY CODIGO"), QStringLiteral("VENDA")},
        {QStringLiteral("SELECT * FROM MOV_CHEQUES WHERE VENDA IN ("),
         QStringLiteral(") AND SINCRONIZADO <> 1 ORDER BY CODIGO"), QStringLiteral("VENDA")},
    };
    return queries[int(table)];
}

QString markers()
{
    QStringList m;
    for (int i = 0; i < kSalesPerQuery; ++i)
        m.append(QStringLiteral("?"));
    return m.join(QStringLiteral(", "));
}

} // namespace

QString GroupRows::tableName(Table table)
{
    static const QString names[kTables] = {QStringLiteral("MOV_SUBTVENDAS"), QStringLiteral("MOV_RECEBER"),
                                           QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("MOV_CHEQUES")};
    return names[int(table)];
}

void GroupRows::read(fb::Connection& pdv, const QVariantList& saleNumbers, const std::array<bool, kTables>& wanted)
{
    static const QString inList = markers();
    for (int t = 0; t < kTables; ++t) {
        const Query& q = queryOf(Table(t));
        fb::Dataset& set = m_sets[size_t(t)];
        set.close();
        set.setSql({q.select + inList + q.rest});
        QList<QVariantList> rows;
        QStringList columns;
        // Cleared before the check of wanted, so a table left out this time answers with no rows
        // instead of those of the previous group.
        m_bySale[size_t(t)].clear();
        if (!wanted[size_t(t)])
            continue;
        // More sales than one query takes: the rows of every query, one after another.
        for (qsizetype at = 0; at < qMax<qsizetype>(saleNumbers.size(), 1); at += kSalesPerQuery) {
            // With 45 sale numbers the blocks start at 0, 20 and 40, and the last holds 5 numbers
            // and 15 nulls. An empty list still runs one query, which finds nothing but gives the
            // dataset its columns.
            QVariantList params;
            for (qsizetype i = at; i < at + kSalesPerQuery; ++i)
                params.append(i < saleNumbers.size() ? saleNumbers[i] : QVariant());
            fb::Dataset part(set.name());
            part.setSql(set.sql());
            part.open(pdv, params);
            columns = part.columns();
            rows += part.rows();
        }
        // The index is built after this step because its rows point into the dataset.
        set.assign(columns, std::move(rows));
        const int saleColumn = set.columnIndex(q.saleColumn);
        for (const fb::Row& row : set.eachRow()) {
            const QVariant sale = row.value(saleColumn);
            if (!sale.isNull())
                m_bySale[size_t(t)][sale.toLongLong()].append(row);
        }
    }
}

QList<fb::Row> GroupRows::rowsOf(Table table, const QVariant& saleNumber) const
{
    if (saleNumber.isNull())
        return {};
    return m_bySale[size_t(table)].value(saleNumber.toLongLong());
}

} // namespace recebe
