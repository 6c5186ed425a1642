// A shop on the pair of servers the compatibility table names (RECEBE_FBCOMPAT=<central>/<pdv>; Debian's 3.0 for both
// without it): one fault at any statement or commit of a small shop's cycle, and a big sale on a UTF8 PDV.

#include "support/faults.h"
#include "support/fbserver.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"

#include <gtest/gtest.h>

using testsupport::count;
using testsupport::ShopFixture;

namespace {

enum class At { Statement, Commit };

// Sale 1 with item 11 and receivable 21.
void fillSmallShop(ShopFixture& shop)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('100')"));
    testsupport::addSale(shop.pdv, 1);
    testsupport::addItem(shop.pdv, 11, 1);
    testsupport::insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), testsupport::receivableRow(21, 1, 1));
}

// Each row central once under the sale's key, recorded once, marked on the PDV.
void expectSmallShopOnce(ShopFixture& shop)
{
    const QVariant key = shop.central.scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS"));
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {key}), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER WHERE VENDA = ?"), {key}), 1);
    EXPECT_EQ(testsupport::ledgerEntries(shop.central), 3);
    for (const char* table : {"MOV_VENDAS", "MOV_SUBTVENDAS", "MOV_RECEBER"})
        EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, QLatin1String(table)), 0) << table;
}

// One fault walked over every statement or commit of the cycle, then one normal cycle. The connection lost at a
// statement is walked by the shop's own tests on 3.0; its commit, here on every pair.
void walk(At at, bool lost)
{
    SCOPED_TRACE(std::string(at == At::Statement ? "statement" : "commit") + (lost ? ", connection lost" : ""));
    int last = 0;
    {
        ShopFixture shop;
        fillSmallShop(shop);
        shop.connect();
        testsupport::faults::set({});
        shop.cycle();
        last = at == At::Statement ? testsupport::faults::statementsSeen() : testsupport::faults::commitsSeen();
        testsupport::faults::clear();
        expectSmallShopOnce(shop);
    }
    ASSERT_GT(last, 0);
    for (int n = 1; n <= last && !testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE(n);
        ShopFixture shop;
        fillSmallShop(shop);
        shop.connect();
        testsupport::FaultPlan plan;
        (at == At::Statement ? plan.failAtStatement : plan.failAtCommit) = n;
        plan.asLostConnection = lost;
        testsupport::faults::set(plan);
        shop.cycle();
        testsupport::faults::clear();
        shop.cycle();
        expectSmallShopOnce(shop);
    }
}

} // namespace

TEST(PairShop, AFaultAtAnyStatementOrCommitOfASmallShopMovesEveryRowOnce)
{
    walk(At::Statement, false);
    walk(At::Commit, false);
    walk(At::Commit, true);
}

// A sale of 400 items with accented texts on a PDV database in UTF8, read through a UTF8 connection: one group, its
// blocks within the limits of the servers, every item central with its text, every row marked.
TEST(PairShop, ABigSaleOnAUtf8PdvMovesWhole)
{
    constexpr int kItems = 400;
    ShopFixture shop(QStringLiteral("UTF8"));
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('100')"));
    fb::Connection& pdv = shop.pdv.admin();
    pdv.begin();
    testsupport::addSale(pdv, 1, {{QStringLiteral("NOMECLIENTE"), QStringLiteral("JOÃO DA CONCEIÇÃO")}});
    for (int i = 1; i <= kItems; ++i)
        testsupport::addItem(pdv, 100000 + i, 1,
                             {{QStringLiteral("DESCMERC"), QStringLiteral("AÇÚCAR CRISTAL Nº %1 PÃO").arg(i)}});
    pdv.commit();
    shop.start(QStringLiteral("PDV_CHARSET=UTF8\r\n"));
    shop.connect();
    shop.cycle();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), kItems);
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT NOMECLIENTE FROM MOV_VENDAS")).toString(),
              QStringLiteral("JOÃO DA CONCEIÇÃO"));
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE DESCMERC = ?"),
                    {QStringLiteral("AÇÚCAR CRISTAL Nº 400 PÃO")}),
              1);
    EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 0);
    EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, QStringLiteral("MOV_SUBTVENDAS")), 0);
    EXPECT_EQ(testsupport::ledgerEntries(shop.central), kItems + 1);
}
