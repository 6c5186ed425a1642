// A central database on 4.0 or newer whose columns were altered to the types the Firebird 3 client library does not
// read (DECFLOAT, INT128, TIME WITH TIME ZONE): the sales arrive exact, the reconciliation agrees, and a value
// the program cannot read is refused with the column named.

#include "db/dberror.h"
#include "support/fbserver.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/reports/reconciliation.h"
#include "sync/syncparts.h"

#include <gtest/gtest.h>

using testsupport::FbVersion;
using testsupport::ShopFixture;

// Runs one sale and its receivable from a register's database through a sync cycle into a central
// whose column types were changed beforehand, then reads the results back twice: directly by
// SELECT and through the reconciliation. The same central then gets an amount too large to read,
// and the reconciliation has to fail with an error. The order matters: the columns are altered
// before the shop connects, and the agreeing reconciliation runs before the UPDATE spoils the
// data.
TEST(ShopColumnTypes, DecfloatInt128AndTimeZoneColumnsOfANewerCentralAreReadExactlyOrRefusedByName)
{
    if (testsupport::centralVersion() != FbVersion::V40 && testsupport::centralVersion() != FbVersion::V50)
        GTEST_SKIP() << "needs a central database on 4.0 or newer (RECEBE_FBCOMPAT=5.0.4/<pdv>)";
    ShopFixture shop;
    // HORA is dropped and added again rather than altered, which discards whatever the column
    // held, so this has to come before the cycle that brings the sale.
    for (const char* ddl : {"ALTER TABLE MOV_VENDAS ALTER TOTAL TYPE DECFLOAT(34)",
                            "ALTER TABLE MOV_RECEBER ALTER TOTALRECEBER TYPE NUMERIC(38,2)",
                            "ALTER TABLE MOV_VENDAS DROP HORA", "ALTER TABLE MOV_VENDAS ADD HORA TIME WITH TIME ZONE"})
        shop.central.admin().executeImmediate(QString::fromLatin1(ddl));
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    const QTime hora(9, 30, 15);
    testsupport::addSale(shop.pdv, 1,
                         {{QStringLiteral("DATA"), testsupport::fixtureDay()},
                          {QStringLiteral("TOTAL"), testsupport::dec("1234.57")},
                          {QStringLiteral("HORA"), hora}});
    testsupport::insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), testsupport::receivableRow(21, 1, 1));
    shop.connect();
    shop.cycle();

    const QVariantMap sale = testsupport::selectRow(
        shop.central, QStringLiteral("SELECT TOTAL, HORA FROM MOV_VENDAS WHERE IDENTIFICA = '1'"));
    // Compared as text, so a lost cent or a changed number of decimals would both show.
    EXPECT_EQ(testsupport::show(sale.value(QStringLiteral("TOTAL"))), QStringLiteral("1234.57"));
    EXPECT_EQ(sale.value(QStringLiteral("HORA")).toTime(), hora);
    // The query has no WHERE: it relies on the receivable inserted above being the only one in the
    // central. Its 17.50 comes from receivableRow, not from this test.
    EXPECT_EQ(testsupport::show(shop.central.scalar(QStringLiteral("SELECT TOTALRECEBER FROM MOV_RECEBER"))),
              QStringLiteral("17.50"));
    EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 0);

    recebe::Connections& c = shop.parts().connections();
    // Opens the register's connection and closes it again on a normal return, so that the lambda
    // can be called a second time.
    const auto reconcile = [&] {
        c.openPdv(shop.pdv.host());
        const recebe::Reconciliation r
            = recebe::Reconciliation::make(c.pdv(), c.central(), QStringLiteral("1"), QStringLiteral("CAIXA 01"),
                                           testsupport::fixtureDay(), testsupport::fixtureDay(), shop.clock.current);
        c.pdv().close();
        return r;
    };
    const recebe::Reconciliation agreed = reconcile();
    // An ASSERT, because days[0] is indexed below. The first and last day asked for are the same,
    // hence one entry.
    ASSERT_EQ(agreed.days.size(), 1);
    EXPECT_EQ(agreed.state(), recebe::Reconciliation::Day::State::Agrees);
    // The Decimal holds the unscaled integer and its scale: 123457 with 2 decimals is 1234.57.
    EXPECT_EQ(agreed.days[0].of(recebe::Reconciliation::Kind::Sales).central.total, (fb::Decimal{123457, 2}));

    // 20 digits in the NUMERIC(38,2) column: no NUMERIC(18,2) holds it.
    shop.central.exec(QStringLiteral("UPDATE MOV_RECEBER SET TOTALRECEBER = 123456789012345678.90"));
    // Without its decimal point the amount is 12345678901234567890, above the 9223372036854775807
    // a signed 64-bit integer can hold.
    try {
        reconcile();
        ADD_FAILURE() << "a value of 20 digits was read";
    } catch (const fb::DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("valor de mais de 18 dígitos"))) << e.what();
        // Either name will do: a sum without an alias comes back from Firebird as a column called
        // SUM.
        EXPECT_TRUE(e.message().contains(QStringLiteral("TOTALRECEBER")) || e.message().contains(QStringLiteral("SUM")))
            << e.what();
    }
}
