// Every PDV row moves exactly once, whatever single fault hits the turn: a statement or a commit that fails (refused
// by the server, or with the connection lost), or the process ending before any statement or commit. Each case runs
// the faulty cycle and then one normal cycle, and reads both databases.

#include "support/faults.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/saleshop.h"
#include "support/shopfixture.h"
#include "support/turns.h"
#include "sync/syncparts.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using recebe::Pane;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::cashEntryRow;
using testsupport::chequeRow;
using testsupport::count;
using testsupport::insertRow;
using testsupport::receivableRow;
using testsupport::selectRow;
using testsupport::selectRows;
using testsupport::settlementRow;
using testsupport::ShopFixture;
using testsupport::show;
using testsupport::unmarkedRows;
using testsupport::voidedRangeRow;

namespace {

// One PDV holding one row of every kind: sale 1 (NFC-e numbered) with items 11 and 12 of product 100 (2 and 3
// units), receivable 21, settlement 31 and cheque 41 of that sale, voided range 51 and cash-book entry 61. The
// product's stock starts at 50.
void fillTurn(ShopFixture& shop)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('100')"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', 50, 50, 1)"));
    addSale(shop.pdv, 1, {{QStringLiteral("NFCE_NUMERO"), 15}});
    addItem(shop.pdv, 11, 1, {{QStringLiteral("QTD"), QStringLiteral("2")}});
    addItem(shop.pdv, 12, 1, {{QStringLiteral("QTD"), QStringLiteral("3")}});
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(21, 1, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(31, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), chequeRow(41, 1, "150.50"));
    insertRow(shop.pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), voidedRangeRow(51));
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cashEntryRow(61, QStringLiteral("TROCO")));
}

// What a statement the runners report and go past leaves out of the turn: the statement alone is undone and the
// unit goes on (a refused range is marked all the same, a refused stock update lowers nothing). A refused cheque
// fails its sale instead, which the next cycle takes whole.
struct LeftOut {
    int cheques = 1;
    int ranges = 1;
    QSet<QString> qtd{QStringLiteral("45.000")};
    QSet<QString> qtdx{QStringLiteral("45.000")};
};

LeftOut leftOutBy(const QStringList& reported)
{
    LeftOut left;
    if (reported.isEmpty())
        return left;
    EXPECT_EQ(reported.size(), 1) << reported.join(u'\n').toStdString();
    const QString& box = reported.first();
    // One of the two items' quantities stays on the shelf.
    const QSet<QString> oneItemLeft{QStringLiteral("47.000"), QStringLiteral("48.000")};
    if (box.contains(QLatin1String("INSERT INTO MOV_NFE_INUTILIZADAS")))
        left.ranges = 0;
    else if (box.contains(QLatin1String("SET QTDX")))
        left.qtdx = oneItemLeft;
    else if (box.contains(QLatin1String("SET QTD ")))
        left.qtd = oneItemLeft;
    return left;
}

// The ledger's entries by table, "TABLE=n" in table order.
QStringList ledgerByTable(ShopFixture& shop)
{
    QStringList tables;
    for (const QVariantMap& row : selectRows(shop.central,
                                             QStringLiteral("SELECT TABELA, COUNT(*) AS N FROM "
                                                            "SINC_RECEBIDOS GROUP BY TABELA ORDER BY 1")))
        tables.append(row.value(QStringLiteral("TABELA")).toString() + u'='
                      + row.value(QStringLiteral("N")).toString());
    return tables;
}

// Every PDV row is central once (under its sale where it has one), the stock is lowered once, every PDV row is
// marked, and the ledger records each central row once.
void expectExactlyOnce(ShopFixture& shop, const LeftOut& left = {})
{
    const auto sales = selectRows(shop.central, QStringLiteral("SELECT COD_VENDA, IDENTIFICA FROM MOV_VENDAS"));
    ASSERT_EQ(sales.size(), 1);
    const QVariant key = sales[0][QStringLiteral("COD_VENDA")];
    EXPECT_EQ(sales[0][QStringLiteral("IDENTIFICA")].toString(), QStringLiteral("1"));
    const auto counted = [&](const QString& table, const QString& sale) {
        return std::pair(
            count(shop.central, QStringLiteral("SELECT COUNT(*) FROM ") + table),
            count(shop.central, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, sale), {key}));
    };
    EXPECT_EQ(counted(QStringLiteral("MOV_SUBTVENDAS"), QStringLiteral("COD_VENDA")), std::pair(2LL, 2LL));
    EXPECT_EQ(counted(QStringLiteral("MOV_RECEBER"), QStringLiteral("VENDA")), std::pair(1LL, 1LL));
    EXPECT_EQ(counted(QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("VENDA")), std::pair(1LL, 1LL));
    EXPECT_EQ(counted(QStringLiteral("MOV_CHEQUES"), QStringLiteral("VENDA")),
              std::pair(qlonglong(left.cheques), qlonglong(left.cheques)));
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_NFE_INUTILIZADAS")), left.ranges);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")), 1);
    const QVariantMap stock = selectRow(shop.central, QStringLiteral("SELECT QTD, QTDX FROM CAD_PRODUTOS_ESTOQUE"));
    EXPECT_TRUE(left.qtd.contains(show(stock[QStringLiteral("QTD")])))
        << show(stock[QStringLiteral("QTD")]).toStdString();
    EXPECT_TRUE(left.qtdx.contains(show(stock[QStringLiteral("QTDX")])))
        << show(stock[QStringLiteral("QTDX")]).toStdString();

    for (const QString& table : testsupport::pdvTables())
        EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();
    EXPECT_EQ(shop.pdv.scalar(QStringLiteral("SELECT COD_VENDA_SERVIDOR FROM MOV_VENDAS")).toLongLong(),
              key.toLongLong());
    QStringList ledger{QStringLiteral("MOV_CHEQUES=%1").arg(left.cheques),
                       QStringLiteral("MOV_LIQCRECEBER=1"),
                       QStringLiteral("MOV_LIVROCAIXA=1"),
                       QStringLiteral("MOV_NFE_INUTILIZADAS=%1").arg(left.ranges),
                       QStringLiteral("MOV_RECEBER=1"),
                       QStringLiteral("MOV_SUBTVENDAS=2"),
                       QStringLiteral("MOV_VENDAS=1")};
    ledger.removeIf([](const QString& t) { return t.endsWith(QLatin1String("=0")); });
    EXPECT_EQ(ledgerByTable(shop), ledger);
}

// What a walk runs: the shop it fills, and the check after the faulty cycle and one normal cycle, given what the
// runners reported.
struct Scenario {
    const char* name;
    std::function<void(ShopFixture&)> fill;
    std::function<void(ShopFixture&, const QStringList&)> check;
};

// One row of every kind.
const Scenario kEveryKind{"one row of every kind", fillTurn, [](ShopFixture& shop, const QStringList& reported) {
                              expectExactlyOnce(shop, leftOutBy(reported));
                          }};
// Three sales sharing one unit: a fault in one of them must cost that one alone.
const Scenario kThreeSales{"three sales in one unit", [](ShopFixture& shop) { testsupport::fillSales(shop, 3); },
                           [](ShopFixture& shop, const QStringList& reported) {
                               testsupport::expectEverySaleOnce(shop, 3, reported);
                               EXPECT_EQ(
                                   ledgerByTable(shop),
                                   (QStringList{QStringLiteral("MOV_CHEQUES=3"), QStringLiteral("MOV_LIQCRECEBER=3"),
                                                QStringLiteral("MOV_RECEBER=3"), QStringLiteral("MOV_SUBTVENDAS=6"),
                                                QStringLiteral("MOV_VENDAS=3")}));
                           }};

struct Extent {
    int statements = 0;
    int commits = 0;
};

// How many statements and commits one clean cycle over the shop runs, with that many turns at once (PDVS_SIMULTANEOS;
// above 1 the turn runs on a thread of its own with connections of its own).
Extent cleanCycle(const Scenario& scenario, int turns = 1)
{
    ShopFixture shop;
    shop.simultaneousTurns = turns;
    scenario.fill(shop);
    shop.connect();
    testsupport::faults::set({});
    shop.cycle();
    const Extent extent{testsupport::faults::statementsSeen(), testsupport::faults::commitsSeen()};
    testsupport::faults::clear();
    scenario.check(shop, {});
    return extent;
}

enum class At { Statement, Commit };

// Walks one fault over every statement (or commit) of the cycle: the faulty cycle, one normal cycle, the check.
void walkFailures(const Scenario& scenario, At at, bool asLostConnection, int turns)
{
    SCOPED_TRACE(scenario.name);
    const Extent extent = cleanCycle(scenario, turns);
    const int last = at == At::Statement ? extent.statements : extent.commits;
    ASSERT_GT(last, 0);
    for (int n = 1; n <= last && !testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE(n);
        ShopFixture shop;
        shop.simultaneousTurns = turns;
        scenario.fill(shop);
        shop.connect();
        testsupport::FaultPlan plan;
        (at == At::Statement ? plan.failAtStatement : plan.failAtCommit) = n;
        plan.asLostConnection = asLostConnection;
        testsupport::faults::set(plan);
        shop.cycle();
        testsupport::faults::clear();
        const QStringList reported = shop.reporter.messages;
        // A lost connection is nobody's statement: it ends the turn, unreported by the runners.
        if (asLostConnection) {
            EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
        }
        shop.cycle();
        scenario.check(shop, reported);
    }
}

// The process ends before the Nth statement or commit of its cycle, as a kill there would end it: whatever it had
// not committed is rolled back by the server, and the ledger tells the next turn what was.
void walkEndings(const Scenario& scenario, int turns)
{
    SCOPED_TRACE(scenario.name);
    const Extent extent = cleanCycle(scenario, turns);
    for (const auto& [what, last] : {std::pair(QStringLiteral("statement"), extent.statements),
                                     std::pair(QStringLiteral("commit"), extent.commits)}) {
        for (int n = 1; n <= last && !testing::Test::HasFailure(); ++n) {
            SCOPED_TRACE(what.toStdString() + ' ' + std::to_string(n));
            ShopFixture shop;
            shop.simultaneousTurns = turns;
            scenario.fill(shop);
            shop.start();
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QStringLiteral(RECEBE_FAULT_CHILD),
                        {shop.root(), what, QString::number(n), testsupport::clockArgument(shop.clock.current)});
            ASSERT_TRUE(child.waitForFinished(60000));
            ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
            ASSERT_EQ(child.exitCode(), testsupport::FaultPlan{}.exitStatus) << child.readAll().toStdString();
            shop.connect();
            shop.cycle();
            scenario.check(shop, {});
        }
    }
}

TEST(ExactlyOnce, ACleanCycleMovesEveryRowOnce)
{
    const Extent extent = cleanCycle(kEveryKind);
    // A sale with its four kinds of rows, a range and an entry cannot take fewer.
    EXPECT_GT(extent.statements, 30);
    EXPECT_GT(extent.commits, 4);
}

// Each walk with one turn at a time, on the shell's own thread and connections, and with turns side by side, where the
// turn runs on a thread and connections of its own and its lines and boxes reach the panes when it ends.
class ExactlyOnceWalk : public testing::TestWithParam<int> { };

INSTANTIATE_TEST_SUITE_P(Turns, ExactlyOnceWalk, testsupport::kTurnsBothWays, testsupport::turnsCaseName);

TEST_P(ExactlyOnceWalk, AStatementTheServerRefusesAtAnyPoint)
{
    walkFailures(kEveryKind, At::Statement, false, GetParam());
    walkFailures(kThreeSales, At::Statement, false, GetParam());
}

TEST_P(ExactlyOnceWalk, AConnectionLostAtAnyStatement)
{
    walkFailures(kEveryKind, At::Statement, true, GetParam());
}

TEST_P(ExactlyOnceWalk, ACommitThatFailsAtAnyPoint)
{
    for (const Scenario* scenario : {&kEveryKind, &kThreeSales}) {
        walkFailures(*scenario, At::Commit, false, GetParam());
        walkFailures(*scenario, At::Commit, true, GetParam());
    }
}

TEST_P(ExactlyOnceWalk, TheProcessEndingAtAnyPoint)
{
    walkEndings(kEveryKind, GetParam());
    walkEndings(kThreeSales, GetParam());
}

// --- marks the PDV refuses

TEST(ExactlyOnce, ACashBookEntryAndARangeWhoseMarkIsRefusedOnceAreCentralOnceAndMarkedLater)
{
    const struct {
        const char* table;
        int pdvKey;
        const char* markedLater; // the line of the turn that only marks it, before the central key
        const char* markedLaterEnd;
    } rows[] = {
        {"MOV_LIVROCAIXA", 61, " SINC. AUTO CONTROLE DE CAIXA ", " JÁ GRAVADO NO SERVIDOR; MARCADO NO PDV CAIXA 01"},
        {"MOV_NFE_INUTILIZADAS", 51, " SINC. AUTO NFC-E INUTILIZADA ",
         " JÁ GRAVADA NO SERVIDOR; MARCADA NO PDV CAIXA 01"},
    };
    ShopFixture shop;
    fillTurn(shop);
    for (const auto& r : rows)
        testsupport::refuseMarks(shop.pdv, QLatin1String(r.table), QStringLiteral("CODIGO"), r.pdvKey, 1);
    shop.connect();
    shop.cycle();

    QHash<QString, qlonglong> centralKeys;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.table);
        const QString table = QLatin1String(r.table);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), 1);
        EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM %1").arg(table)), 0);
        const qlonglong key = count(shop.central, QStringLiteral("SELECT CODIGO FROM %1").arg(table));
        centralKeys.insert(table, key);
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                                 QStringLiteral(" - GRAVADO NO SERVIDOR, BAIXA NO PDV PENDENTE - [%1]CAIXA 01 CHAVE NO "
                                                "PDV:%2 CÓDIGO NO SERVIDOR:%3 - ")
                                     .arg(table)
                                     .arg(r.pdvKey)
                                     .arg(key)));
    }
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("marca recusada em MOV_LIVROCAIXA")));

    for (int cycle = 2; cycle <= 4; ++cycle) {
        SCOPED_TRACE(cycle);
        shop.cycle();
        expectExactlyOnce(shop);
        for (const auto& r : rows)
            EXPECT_EQ(count(shop.central, QStringLiteral("SELECT CODIGO FROM %1").arg(QLatin1String(r.table))),
                      centralKeys.value(QLatin1String(r.table)));
    }
    for (const auto& r : rows)
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                                 QString::fromUtf8(r.markedLater)
                                     + QString::number(centralKeys.value(QLatin1String(r.table)))
                                     + QString::fromUtf8(r.markedLaterEnd)))
            << r.table;
}

// An orphan receivable whose mark keeps failing is only marked later; the sales taken meanwhile keep their own
// receivables, settlements and cheques, under their own central keys.
TEST(ExactlyOnce, AnOrphanWhoseMarkIsRefusedTwiceCostsNoLaterSaleItsRows)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(90, QVariant(), 1));
    testsupport::refuseMarks(shop.pdv, QStringLiteral("MOV_RECEBER"), QStringLiteral("CODIGO"), 90, 2);
    auto addSaleWithRows = [&](int sale) {
        addSale(shop.pdv, sale);
        insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(20 + sale, sale, 1));
        insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(30 + sale, sale));
        insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), chequeRow(40 + sale, sale, "10.00"));
    };
    addSaleWithRows(5);
    shop.connect();
    shop.cycle();
    addSaleWithRows(6);
    shop.cycle();
    EXPECT_TRUE(
        shop.paneHas(Pane::RichEventos,
                     QStringLiteral(" - PENDÊNCIA MANTIDA PARA O PRÓXIMO CICLO - [MOV_RECEBER]CAIXA 01 CHAVE NO "
                                    "PDV:90 CÓDIGO NO SERVIDOR:")));
    shop.cycle();

    const auto central
        = selectRows(shop.central, QStringLiteral("SELECT CLIENTE, VENDA FROM MOV_RECEBER ORDER BY CLIENTE"));
    ASSERT_EQ(central.size(), 3);
    for (int sale : {5, 6}) {
        SCOPED_TRACE(sale);
        const QVariant key = shop.central.scalar(
            QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = ?"), {QString::number(sale)});
        ASSERT_TRUE(key.isValid());
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER WHERE VENDA = ?"), {key}), 1);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIQCRECEBER WHERE VENDA = ?"), {key}),
                  1);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_CHEQUES WHERE VENDA = ?"), {key}), 1);
    }
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER WHERE VENDA = -1")), 1);
    for (const QString& table : testsupport::pdvTables())
        EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();
    EXPECT_EQ(testsupport::ledgerEntries(shop.central, QStringLiteral("MOV_RECEBER")), 3);
}

} // namespace
