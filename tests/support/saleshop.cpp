/*
 * Seeds a PDV database with a predictable run of sales, then checks after syncing that the central
 * database took each of them exactly once. Both halves share one arithmetic: row codes are the
 * sale number plus a fixed offset, so the check can work out from a row which sale it came from.
 * Seeding comes first, then the cycles under test, then the check with the same n. The expected
 * stock follows from three units per sale, unless a reported message shows that a stock update was
 * refused.
 */
#include "saleshop.h"

#include "rows.h"
#include "salerows.h"
#include "shopfixture.h"

#include <QSet>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

// The final check looks for unmarked rows only in these tables, so one left out here would go
// unchecked.
const QStringList kPdvTables{QStringLiteral("MOV_VENDAS"), QStringLiteral("MOV_SUBTVENDAS"),
                             QStringLiteral("MOV_RECEBER"), QStringLiteral("MOV_LIQCRECEBER"),
                             QStringLiteral("MOV_CHEQUES")};

} // namespace

void fillSales(ShopDatabases& shop, int n)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', 100000, 100000, 1)"));
    fb::ConnectParams params = shop.pdv.params();
    fb::Connection pdv;
    pdv.open(params);
    // One transaction holds all the sales: no other connection sees part of the set before the
    // commit.
    pdv.begin();
    for (int sale = 1; sale <= n; ++sale) {
        addSale(pdv, sale);
        // Item codes cannot collide between sales: sale 7 gets 71 and 72, sale 8 gets 81 and 82.
        addItem(pdv, 10 * sale + 1, sale, {{QStringLiteral("QTD"), QStringLiteral("1")}});
        addItem(pdv, 10 * sale + 2, sale, {{QStringLiteral("QTD"), QStringLiteral("2")}});
        // The offsets keep the three kinds of code apart while n stays below 100000: sale 7 gives
        // 100007, 200007 and 300007.
        insertRow(pdv, QStringLiteral("MOV_RECEBER"), receivableRow(100000 + sale, sale, 1));
        insertRow(pdv, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(200000 + sale, sale));
        insertRow(pdv, QStringLiteral("MOV_CHEQUES"), chequeRow(300000 + sale, sale, "10.00"));
    }
    pdv.commit();
}

void expectEverySaleOnce(ShopDatabases& shop, int n, const QStringList& reported)
{
    EXPECT_LE(reported.size(), 1) << reported.join(u'\n').toStdString();
    // Empty when nothing was reported, which leaves the full stock reduction as the only accepted
    // result.
    const QString box = reported.value(0);
    // A refused cheque fails its sale, which the next cycle takes whole: every sale keeps its cheque.
    const int cheques = n;
    // A refused stock update leaves one item's quantity, one or two units, on the shelf.
    QSet<QString> stock{QString::number(100000 - 3 * n) + QStringLiteral(".000")};
    // With n = 10 the full result is 99970.000. One refused update gives 99971.000 if it was the
    // one-unit item and 99972.000 if it was the two-unit item.
    if (box.contains(QLatin1String("SET QTD ")))
        stock = {QString::number(100000 - 3 * n + 1) + QStringLiteral(".000"),
                 QString::number(100000 - 3 * n + 2) + QStringLiteral(".000")};

    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), n);
    // The plain count alone would miss one sale stored twice while another is lost.
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS")), n);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 2 * n);
    // Catches items under the wrong sale, such as three on one and one on another, which the total
    // of 2 * n would hide.
    EXPECT_EQ(count(shop.central,
                    QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS V WHERE (SELECT COUNT(*) FROM "
                                   "MOV_SUBTVENDAS I WHERE I.COD_VENDA = V.COD_VENDA) <> 2")),
              0);
    // Each receivable, settlement and cheque belongs to the sale its code names.
    const struct {
        const char* table;
        // SQL that turns a row back into its sale number: for sale 7 a receivable is expected with
        // CLIENTE 100047, and 100047 - 100040 = 7.
        const char* saleOfRow;
        int rows;
    } owned[] = {
        {"MOV_RECEBER", "R.CLIENTE - 100040", n},
        {"MOV_LIQCRECEBER", "R.CLIENTE - 200040", n},
        {"MOV_CHEQUES", "CAST(R.CHEQUE AS INTEGER) - 300000", cheques},
    };
    for (const auto& o : owned) {
        SCOPED_TRACE(o.table);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(o.table))), o.rows);
        // A row whose VENDA matches no central sale drops out of the join, and one under another
        // sale fails the comparison; either makes this count fall short.
        EXPECT_EQ(count(shop.central,
                        QStringLiteral("SELECT COUNT(*) FROM %1 R JOIN MOV_VENDAS V ON V.COD_VENDA = "
                                       "R.VENDA WHERE %2 = CAST(V.IDENTIFICA AS INTEGER)")
                            .arg(QLatin1String(o.table), QLatin1String(o.saleOfRow))),
                  o.rows);
    }
    const QString qtd = shop.central.scalar(QStringLiteral("SELECT QTD FROM CAD_PRODUTOS_ESTOQUE")).toString();
    EXPECT_TRUE(stock.contains(qtd)) << qtd.toStdString();
    for (const QString& table : kPdvTables)
        EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();
}

} // namespace testsupport
