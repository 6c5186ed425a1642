// What the panes say of a unit is true when it is written: its lines come once its central commit holds, a sale undone
// to its savepoint leaves only its failure line, a unit undone whole says so once, and a statement runner's message
// box waits until the unit has ended, so no row of the unit is locked while it is open.

#include "db/dberror.h"
#include "support/faults.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"

#include <gtest/gtest.h>

using recebe::Pane;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::count;
using testsupport::insertRow;
using testsupport::receivableRow;
using testsupport::ShopFixture;

namespace {

int linesContaining(const QStringList& lines, const QString& text)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
}

const QString kSaleOk
    = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]127.0.0.1 VENDA NO PDV:");

// Three sales of one unit; the second one's central store fails for a reason of its own. Only what was committed
// is said: the first and third sale's lines, and the second one's failure line.
TEST(UnitLines, ASaleUndoneToItsSavepointLeavesOnlyItsFailureLine)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    for (int sale = 1; sale <= 3; ++sale) {
        addSale(shop.pdv, sale);
        addItem(shop.pdv, 10 * sale + 1, sale);
    }
    shop.central.admin().executeImmediate(QStringLiteral("CREATE EXCEPTION E_VENDA2 'venda 2 recusada'"));
    shop.central.admin().executeImmediate(QStringLiteral(
        "CREATE TRIGGER T_VENDA2 FOR MOV_VENDAS BEFORE INSERT AS BEGIN IF (NEW.IDENTIFICA = '2') THEN EXCEPTION "
        "E_VENDA2; END"));
    shop.connect();
    shop.cycle();

    const QStringList& events = shop.pane(Pane::RichEventos);
    EXPECT_EQ(linesContaining(events, kSaleOk + QStringLiteral("1 ")), 1);
    EXPECT_EQ(linesContaining(events, kSaleOk + QStringLiteral("2 ")), 0);
    EXPECT_EQ(linesContaining(events, kSaleOk + QStringLiteral("3 ")), 1);
    EXPECT_EQ(linesContaining(events,
                              QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_VENDAS]"
                                             "CAIXA 01 CHAVE NO PDV:2 ")),
              1);
    // The sales pane names the two sales that moved; the items pane their items.
    const QStringList& vendas = shop.pane(Pane::RichVendas);
    ASSERT_EQ(vendas.size(), 2);
    EXPECT_TRUE(vendas[0].contains(QStringLiteral(" - 3---------")));
    EXPECT_TRUE(vendas[1].contains(QStringLiteral(" - 1---------")));
    EXPECT_EQ(shop.pane(Pane::RichItens).size(), 2);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 2);
}

// The connection is lost at each statement of the unit in turn: no line claims a row the server never committed,
// and the lines that do say a row was received match the central database.
TEST(UnitLines, AConnectionLostAnywhereInAUnitLeavesNoLineForWhatWasNotCommitted)
{
    auto fill = [](ShopFixture& shop) {
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        for (int sale = 1; sale <= 3; ++sale) {
            addSale(shop.pdv, sale);
            addItem(shop.pdv, 10 * sale + 1, sale);
            insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(100 + sale, sale, 1));
        }
    };
    int statements = 0;
    {
        ShopFixture shop;
        fill(shop);
        shop.connect();
        testsupport::faults::set({});
        shop.cycle();
        statements = testsupport::faults::statementsSeen();
        testsupport::faults::clear();
    }
    ASSERT_GT(statements, 20);
    bool undoneSeen = false;
    for (int n = 1; n <= statements && !testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE(n);
        ShopFixture shop;
        fill(shop);
        shop.connect();
        testsupport::FaultPlan plan;
        plan.failAtStatement = n;
        plan.asLostConnection = true;
        testsupport::faults::set(plan);
        shop.cycle();
        testsupport::faults::clear();

        const QStringList& events = shop.pane(Pane::RichEventos);
        const qlonglong centralSales = count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS"));
        EXPECT_EQ(linesContaining(events, kSaleOk), centralSales);
        EXPECT_EQ(shop.pane(Pane::RichVendas).size(), centralSales);
        EXPECT_EQ(linesContaining(events, QStringLiteral(" SINC. AUTO CONTAS A RECEBER ")),
                  count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER")));
        const QString undone = QStringLiteral(" - DESFEITO NO SERVIDOR, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_VENDAS]"
                                              "CAIXA 01 CHAVE NO PDV:");
        if (linesContaining(events, undone) > 0) {
            undoneSeen = true;
            EXPECT_EQ(linesContaining(events, undone), 1);
            EXPECT_EQ(centralSales, 0);
        }
    }
    EXPECT_TRUE(undoneSeen) << "no statement of the walk fell inside the unit after a sale was stored";
}

// The central commit of a unit gets no answer, whether the server made it or not: the line says so and names the
// sales, no line says they were received, and the next turn settles them by the ledger: stored once either way.
TEST(UnitLines, ACentralCommitWithoutAnAnswerIsSaidAndSettledByTheNextTurn)
{
    auto fill = [](ShopFixture& shop) {
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        addSale(shop.pdv, 1);
        addSale(shop.pdv, 2);
    };
    // The unit's central commit is the first commit asked for after a central sale was stored.
    int commitsBeforeTheUnit = -1;
    {
        ShopFixture shop;
        fill(shop);
        shop.connect();
        const testsupport::StatementHook hook([&](const fb::Connection&, const QString& sql) {
            if (commitsBeforeTheUnit < 0 && sql.startsWith(QLatin1String("INSERT INTO MOV_VENDAS")))
                commitsBeforeTheUnit = testsupport::faults::commitsSeen();
        });
        testsupport::faults::set({}); // an empty plan counts the commits
        shop.cycle();
        testsupport::faults::clear();
    }
    ASSERT_GE(commitsBeforeTheUnit, 0);
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made ? "commit made, answer lost" : "commit lost");
        ShopFixture shop;
        fill(shop);
        shop.connect();
        testsupport::FaultPlan plan;
        plan.failAtCommit = commitsBeforeTheUnit + 1;
        plan.asLostConnection = true;
        plan.commitGoesThrough = made;
        testsupport::faults::set(plan);
        shop.cycle();
        testsupport::faults::clear();

        const QStringList& events = shop.pane(Pane::RichEventos);
        EXPECT_EQ(linesContaining(events,
                                  QStringLiteral(" - GRAVAÇÃO NO SERVIDOR SEM CONFIRMAÇÃO, CONFERIDA NO "
                                                 "PRÓXIMO CICLO - [MOV_VENDAS]CAIXA 01 CHAVE NO PDV:1 (SERIE "
                                                 "\"1\", ORDEM \"A\"), 2 (SERIE \"1\", ORDEM \"A\")")),
                  1);
        EXPECT_EQ(linesContaining(events, kSaleOk), 0);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), made ? 2 : 0);

        shop.parts().panes().clear(Pane::RichEventos);
        shop.cycle();
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 2);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS")), 2);
        EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 0);
        EXPECT_EQ(linesContaining(shop.pane(Pane::RichEventos),
                                  made ? QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO") : kSaleOk),
                  2);
    }
}

// A stock update the central database refuses inside a sale's unit: its box waits until the unit has ended, and
// while it is open nothing of the unit is locked, on either side.
TEST(UnitLines, AStatementRunnersBoxIsShownAfterItsUnitWithNothingLocked)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(shop.pdv, 1);
    addItem(shop.pdv, 11, 1);
    addItem(shop.pdv, 12, 1);
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('100')"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', 50, 50, 1)"));
    shop.central.admin().executeImmediate(QStringLiteral("CREATE EXCEPTION E_ESTOQUE 'estoque recusado'"));
    shop.central.admin().executeImmediate(
        QStringLiteral("CREATE TRIGGER T_ESTOQUE FOR CAD_PRODUTOS_ESTOQUE BEFORE UPDATE AS BEGIN IF (NEW.QTD <> "
                       "OLD.QTD) THEN EXCEPTION E_ESTOQUE; END"));
    shop.connect();

    // What another program of the shop meets while the box is open: each update waits a second at most for a lock.
    auto impatient = [](const fb::ConnectParams& params) {
        fb::ConnectParams p = params;
        p.lockTimeoutSeconds = 1;
        return p;
    };
    fb::Connection otherCentral;
    otherCentral.open(impatient(shop.central.params()));
    fb::Connection otherPdv;
    otherPdv.open(impatient(shop.pdv.params()));
    QStringList whileOpen;
    QStringList linesWhenShown;
    shop.reporter.onMessage = [&](const QString&) {
        linesWhenShown = shop.pane(Pane::RichEventos);
        for (auto [connection, sql] :
             {std::pair{&otherCentral, "UPDATE CAD_PRODUTOS SET DESCRICAO = 'X' WHERE COD_BARRAS = '100'"},
              std::pair{&otherCentral, "UPDATE CAD_PRODUTOS_ESTOQUE SET QTDX = QTDX WHERE COD_BARRAS = '100'"},
              std::pair{&otherPdv, "UPDATE MOV_VENDAS SET HORA = HORA WHERE COD_VENDA = 1"},
              std::pair{&otherPdv, "UPDATE MOV_SUBTVENDAS SET QTD = QTD WHERE COD_VENDA = 1"}}) {
            try {
                connection->execute(QString::fromLatin1(sql));
                connection->commit();
                whileOpen.append(QStringLiteral("ok"));
            } catch (const fb::DbError& e) {
                whileOpen.append(e.message());
            }
        }
    };
    shop.cycle();

    ASSERT_EQ(shop.reporter.messages.size(), 2); // one refused update per item
    EXPECT_TRUE(shop.reporter.messages[0].contains(QStringLiteral("SET QTD = QTD - ?")));
    EXPECT_EQ(whileOpen, QStringList(8, QStringLiteral("ok")));
    // By then the sale was committed and said so.
    EXPECT_EQ(linesContaining(linesWhenShown, kSaleOk + QStringLiteral("1 ")), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 2);
    EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, QStringLiteral("MOV_SUBTVENDAS")), 0);
}

// The orphan step writes nothing when it takes nothing: a receivable waiting for its sale is no orphan.
TEST(UnitLines, TheOrphanStepSaysNothingWhenItTakesNothing)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(shop.pdv, 1);
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(101, 1, 1));
    shop.central.admin().executeImmediate(QStringLiteral("CREATE EXCEPTION E_VENDA 'venda recusada'"));
    shop.central.admin().executeImmediate(
        QStringLiteral("CREATE TRIGGER T_VENDA FOR MOV_VENDAS BEFORE INSERT AS BEGIN EXCEPTION E_VENDA; END"));
    shop.connect();
    shop.cycle();
    EXPECT_EQ(linesContaining(shop.pane(Pane::RichEventos), QStringLiteral("[RECEBER] ÓRFÃOS")), 0);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER")), 0);
    EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, QStringLiteral("MOV_RECEBER")), 1);
}

} // namespace
