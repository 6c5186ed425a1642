// The real program against real servers when it is killed at random moments and when several copies run at once:
// afterwards every PDV row is central exactly once, under its own sale, and the stock is lowered exactly once.

#include "db/connection.h"
#include "db/statement.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/engine.h"
#include "sync/ping.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

using testsupport::Columns;
using testsupport::count;
using testsupport::insertRow;
using testsupport::unmarkedRows;
using testsupport::ShopFixture;

namespace {

const QStringList kPdvTables{QStringLiteral("MOV_VENDAS"), QStringLiteral("MOV_SUBTVENDAS"),
                             QStringLiteral("MOV_RECEBER"), QStringLiteral("MOV_LIQCRECEBER"),
                             QStringLiteral("MOV_CHEQUES")};

// Sales 1..n on the PDV, each with two items of product 100 (one and two units), a receivable, a settlement and a
// cheque whose codes tell which sale they belong to; the product's stock starts at 100000.
void fillSales(ShopFixture& shop, int n)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', 100000, 100000, 1)"));
    fb::ConnectParams params = shop.pdv.params();
    params.autoCommit = false;
    fb::Connection pdv;
    pdv.open(params);
    for (int sale = 1; sale <= n; ++sale) {
        testsupport::addSale(pdv, sale);
        testsupport::addItem(pdv, 10 * sale + 1, sale, {{QStringLiteral("QTD"), QStringLiteral("1")}});
        testsupport::addItem(pdv, 10 * sale + 2, sale, {{QStringLiteral("QTD"), QStringLiteral("2")}});
        insertRow(pdv, QStringLiteral("MOV_RECEBER"), testsupport::receivableRow(100000 + sale, sale, 1));
        insertRow(pdv, QStringLiteral("MOV_LIQCRECEBER"), testsupport::settlementRow(200000 + sale, sale));
        insertRow(pdv, QStringLiteral("MOV_CHEQUES"), testsupport::chequeRow(300000 + sale, sale, "10.00"));
    }
    pdv.commit();
}

// Every sale once, its rows under its own central key, the stock lowered once for every item, every PDV row marked.
void expectEverySaleOnce(ShopFixture& shop, int n)
{
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), n);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS")), n);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 2 * n);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS V WHERE (SELECT COUNT(*) FROM "
                                                 "MOV_SUBTVENDAS I WHERE I.COD_VENDA = V.COD_VENDA) <> 2")),
              0);
    // Each receivable, settlement and cheque belongs to the sale its code names.
    const struct {
        const char* table;
        const char* saleOfRow;
    } owned[] = {
        {"MOV_RECEBER", "R.CLIENTE - 100040"},
        {"MOV_LIQCRECEBER", "R.CLIENTE - 200040"},
        {"MOV_CHEQUES", "CAST(R.CHEQUE AS INTEGER) - 300000"},
    };
    for (const auto& o : owned) {
        SCOPED_TRACE(o.table);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(o.table))), n);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM %1 R JOIN MOV_VENDAS V ON V.COD_VENDA = "
                                                     "R.VENDA WHERE %2 = CAST(V.IDENTIFICA AS INTEGER)")
                                          .arg(QLatin1String(o.table), QLatin1String(o.saleOfRow))),
                  n);
    }
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT QTD FROM CAD_PRODUTOS_ESTOQUE")).toString(),
              QString::number(100000 - 3 * n) + QStringLiteral(".000"));
    for (const QString& table : kPdvTables)
        EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();
}

void startProgram(QProcess& program, const QString& root)
{
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(RECEBE_BINARY), {QStringLiteral("--once"), QStringLiteral("--root"), root});
    ASSERT_TRUE(program.waitForStarted());
}

// Runs the program once to its end, for what earlier runs left.
void finish(const QString& root)
{
    QProcess program;
    startProgram(program, root);
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// The program probes the PDV for real; without ICMP rights its cycle would visit no PDV.
void requirePing()
{
    ASSERT_TRUE(recebe::PING(QStringLiteral("127.0.0.1"), 1000)) << recebe::pingSocketProblem().toStdString();
}

TEST(RealProgram, KilledAtRandomMomentsOfAFewHundredSalesItLosesAndDoublesNothing)
{
    requirePing();
    constexpr int kSales = 300;
    ShopFixture shop;
    fillSales(shop, kSales);
    shop.start();

    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(50, 700);
    int kills = 0;
    int killsMidTransfer = 0;
    for (int run = 0; run < 25; ++run) {
        QProcess program;
        startProgram(program, shop.root());
        if (program.waitForFinished(moment(random)))
            break; // it got to the end by itself
        program.kill();
        program.waitForFinished();
        ++kills;
        const qlonglong moved = count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS"));
        if (moved > 0 && moved < kSales)
            ++killsMidTransfer;
    }
    finish(shop.root());
    finish(shop.root());
    expectEverySaleOnce(shop, kSales);
    RecordProperty("kills", kills);
    // Kills landed in the middle of the transfer, not only before or after it.
    EXPECT_GE(killsMidTransfer, 3) << kills << " kills";
}

// Copies of the program started at once over the same PDV, on one root folder and then on two: a sale locked by one
// copy is skipped by the others, never taken twice.
TEST(RealProgram, ThreeCopiesAtOnceDoubleNothing)
{
    requirePing();
    constexpr int kSales = 30;
    for (const bool twoRoots : {false, true}) {
        SCOPED_TRACE(twoRoots ? "two root folders" : "one root folder");
        ShopFixture shop;
        fillSales(shop, kSales);
        shop.start();
        QTemporaryDir otherRoot;
        QFile::copy(shop.root() + QStringLiteral("/01.INI"), otherRoot.path() + QStringLiteral("/01.INI"));
        const QStringList roots{shop.root(), shop.root(), twoRoots ? otherRoot.path() : shop.root()};
        QProcess copies[3];
        for (int i = 0; i < 3; ++i)
            startProgram(copies[i], roots[i]);
        for (QProcess& copy : copies)
            ASSERT_TRUE(copy.waitForFinished(120000));
        for (const QString& root : {shop.root(), otherRoot.path()})
            finish(root);
        finish(shop.root());
        expectEverySaleOnce(shop, kSales);
    }
}

} // namespace
