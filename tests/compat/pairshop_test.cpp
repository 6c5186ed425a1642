// A shop on the pair of servers the compatibility table names (RECEBE_FBCOMPAT=<central>/<pdv>; Debian's 3.0 for both
// without it): one fault at any statement or commit of a small shop's cycle, and a big sale on a UTF8 PDV.

#include "support/faults.h"
#include "support/fbserver.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/saleshop.h"
#include "support/shopfixture.h"

#include <gtest/gtest.h>

using testsupport::count;
using testsupport::ShopFixture;

namespace {

enum class At { Statement, Commit };

// One sale with its items, receivable, settlement and cheque; each fault walked over every statement or commit of the
// cycle that moves it, then one normal cycle: every row central once and marked, whatever the fault.
void walk(At at, bool lost)
{
    SCOPED_TRACE(std::string(at == At::Statement ? "statement" : "commit") + (lost ? ", connection lost" : ""));
    int last = 0;
    {
        ShopFixture shop;
        testsupport::fillSales(shop, 1);
        shop.connect();
        testsupport::faults::set({});
        shop.cycle();
        last = at == At::Statement ? testsupport::faults::statementsSeen() : testsupport::faults::commitsSeen();
        testsupport::faults::clear();
        testsupport::expectEverySaleOnce(shop, 1);
    }
    ASSERT_GT(last, 0);
    for (int n = 1; n <= last && !testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE(n);
        ShopFixture shop;
        testsupport::fillSales(shop, 1);
        shop.connect();
        testsupport::FaultPlan plan;
        (at == At::Statement ? plan.failAtStatement : plan.failAtCommit) = n;
        plan.asLostConnection = lost;
        testsupport::faults::set(plan);
        shop.cycle();
        testsupport::faults::clear();
        const QStringList reported = shop.reporter.messages;
        shop.cycle();
        testsupport::expectEverySaleOnce(shop, 1, reported);
    }
}

} // namespace

TEST(PairShop, AnyFaultAtAnyStatementOrCommitOfASmallShopMovesEveryRowOnce)
{
    walk(At::Statement, false);
    walk(At::Statement, true);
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
