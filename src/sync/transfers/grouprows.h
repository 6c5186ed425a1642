#pragma once

#include "db/dataset.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <array>

namespace fb {
class Connection;
}

namespace recebe {

// The PDV rows that hang off a group's sales, read once for the group, one query per table: the items (whatever their
// flag), the receivables, settlements and cheques not marked yet. Each sale finds its rows by its PDV sale number.
class GroupRows final {
public:
    enum class Table { Items, Receivables, Settlements, Cheques };
    static constexpr int kTables = 4;

    GroupRows() = default;
    // The rows it hands out point into its own datasets.
    GroupRows(const GroupRows&) = delete;
    GroupRows& operator=(const GroupRows&) = delete;

    // Reads the rows of these PDV sale numbers in the connection's current transaction, of the tables `wanted` names
    // (all of them by default); the others are left empty, without a query. Throws fb::DbError.
    void read(fb::Connection& pdv, const QVariantList& saleNumbers,
              const std::array<bool, kTables>& wanted = {true, true, true, true});

    // The table's rows that belong to the sale, in key order; valid until the next read().
    QList<fb::Row> rowsOf(Table table, const QVariant& saleNumber) const;
    // The PDV table's name (MOV_SUBTVENDAS, ...).
    static QString tableName(Table table);

private:
    std::array<fb::Dataset, kTables> m_sets{
        fb::Dataset(QStringLiteral("TBLOUT_SUBTVENDAS")), fb::Dataset(QStringLiteral("TBLOUT_RECEBER")),
        fb::Dataset(QStringLiteral("TBLOUT_RECEBIDAS")), fb::Dataset(QStringLiteral("TBLOUT_CHEQUES"))};
    std::array<QHash<qlonglong, QList<fb::Row>>, kTables> m_bySale;
};

} // namespace recebe
