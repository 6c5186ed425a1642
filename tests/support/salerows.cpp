#include "salerows.h"

#include "db/statement.h"
#include "fbtest.h"

#include <QStringList>

namespace testsupport {

namespace {

void insert(fb::Connection& c, const QString& table, const QVariantMap& columns)
{
    QStringList markers;
    for (qsizetype i = 0; i < columns.size(); ++i)
        markers.append(QStringLiteral("?"));
    c.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, columns.keys().join(QLatin1String(", ")), markers.join(QLatin1String(", "))),
              columns.values());
}

QVariantMap merged(QVariantMap defaults, const QVariantMap& columns)
{
    for (auto it = columns.begin(); it != columns.end(); ++it)
        defaults.insert(it.key(), it.value());
    return defaults;
}

} // namespace

void addSale(fb::Connection& pdv, int codVenda, const QVariantMap& columns)
{
    insert(pdv, QStringLiteral("MOV_VENDAS"),
           merged({{QStringLiteral("COD_VENDA"), codVenda},
                   {QStringLiteral("SERIE"), QStringLiteral("1")},
                   {QStringLiteral("ORDEM"), QStringLiteral("A")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10.00")},
                   {QStringLiteral("PRONTO"), 1},
                   {QStringLiteral("SINCRONIZADO"), 0}},
                  columns));
}

void addItem(fb::Connection& pdv, int codSubvenda, int codVenda, const QVariantMap& columns)
{
    insert(pdv, QStringLiteral("MOV_SUBTVENDAS"),
           merged({{QStringLiteral("COD_SUBVENDA"), codSubvenda},
                   {QStringLiteral("COD_VENDA"), codVenda},
                   {QStringLiteral("PRODUTO"), QStringLiteral("100")},
                   {QStringLiteral("PRODUTO2"), QStringLiteral("100")},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("SUBTOTAL"), QStringLiteral("10.00")}},
                  columns));
}

void addSale(TestDatabase& pdv, int codVenda, const QVariantMap& columns)
{
    addSale(pdv.admin(), codVenda, columns);
    pdv.admin().commit();
}

void addItem(TestDatabase& pdv, int codSubvenda, int codVenda, const QVariantMap& columns)
{
    addItem(pdv.admin(), codSubvenda, codVenda, columns);
    pdv.admin().commit();
}

} // namespace testsupport
