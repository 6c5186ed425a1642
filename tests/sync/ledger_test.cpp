// The ledger of received rows (SINC_RECEBIDOS) in the central database holds exactly-once by itself: nothing in the
// root folder is trusted. Each case runs real cycles against real servers and ends by reading both databases.

#include "app/settings.h"
#include "net/ping.h"
#include "support/faults.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "support/shopnetwork.h"
#include "support/turns.h"
#include "sync/ledger/ledger.h"
#include "sync/syncparts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using recebe::Pane;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::cashEntryRow;
using testsupport::chequeRow;
using testsupport::count;
using testsupport::insertRow;
using testsupport::ledgerEntries;
using testsupport::receivableRow;
using testsupport::refuseMarks;
using testsupport::rendered;
using testsupport::settlementRow;
using testsupport::ShopFixture;
using testsupport::TestDatabase;
using testsupport::unmarkedRows;
using testsupport::voidedRangeRow;

namespace {

bool linesContain(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
}

int linesContaining(const QStringList& lines, const QString& text)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
}

// Another copy of the program on a root folder of its own, over the same databases: its own settings, timers and
// panes; the clock and the probe are the shop's.
class OtherCopy final {
public:
    OtherCopy(ShopFixture& shop, const QString& user = QString(), const QString& password = QString())
    {
        QFile::copy(shop.root() + QStringLiteral("/01.INI"), m_root.filePath(QStringLiteral("01.INI")));
        recebe::EngineSettings settings = recebe::loadSettings(m_root.path());
        if (!user.isEmpty()) {
            settings.user = user;
            settings.password = password;
        }
        shell = std::make_unique<recebe::Shell>(settings, recebe::Platform{shop.clock, reporter, shop.probe}, view);
        shell->startUp();
        shell->watchdogTick();
    }
    ~OtherCopy()
    {
        shell->parts().connections().pdv().close();
        shell->parts().connections().central().close();
    }

    const QStringList& events() { return shell->parts().panes().lines(Pane::RichEventos); }

    QTemporaryDir m_root;
    testsupport::RecordingReporter reporter;
    testsupport::RecordingView view;
    std::unique_ptr<recebe::Shell> shell;
};

// Every PDV row central exactly once and marked, the stock of product 100 lowered once (by `sold` units).
void expectEveryRowOnce(ShopFixture& shop, int sales, int itemsPerSale, qlonglong sold)
{
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), sales);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS")), sales);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), sales * itemsPerSale);
    // The PDV's key of every sale is the central key of its one central row.
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), sales);
    for (const QVariantList& row :
         shop.pdv.rows(QStringLiteral("SELECT COD_VENDA, COD_VENDA_SERVIDOR FROM MOV_VENDAS"))) {
        EXPECT_EQ(count(shop.central,
                        QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE COD_VENDA = ? AND "
                                       "IDENTIFICA = ?"),
                        {qlonglong(row.value(1).toDouble()), row.value(0).toString()}),
                  1)
            << "sale " << row.value(0).toString().toStdString();
    }
    for (const QString& table : testsupport::pdvTables())
        EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT CAST(1000 - QTD AS INTEGER) FROM CAD_PRODUTOS_ESTOQUE")),
              sold);
}

// Sales 1..n, each with two items of product 100 (one unit each), a receivable, a settlement and a cheque; an orphan
// receivable 900, a voided range 51 and a cash-book entry 61. The product's stock starts at 1000.
void fillShop(ShopFixture& shop, int n)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('100')"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', 1000, 1000, 1)"));
    for (int sale = 1; sale <= n; ++sale) {
        addSale(shop.pdv, sale);
        addItem(shop.pdv, 10 * sale + 1, sale);
        addItem(shop.pdv, 10 * sale + 2, sale);
        insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(100 + sale, sale, 1));
        insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(200 + sale, sale));
        insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), chequeRow(300 + sale, sale, "10.00"));
    }
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(900, QVariant(), 1));
    insertRow(shop.pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), voidedRangeRow(51));
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cashEntryRow(61, QStringLiteral("TROCO")));
}

// The receivables, settlements, cheques, ranges and cash-book entries central once each.
void expectOtherRowsOnce(ShopFixture& shop, int sales)
{
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER")), sales + 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER WHERE VENDA = -1")), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIQCRECEBER")), sales);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_CHEQUES")), sales);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_NFE_INUTILIZADAS")), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")), 1);
    // Each receivable, settlement and cheque under the central key of its own sale.
    for (const char* table : {"MOV_RECEBER", "MOV_LIQCRECEBER", "MOV_CHEQUES"}) {
        EXPECT_EQ(count(shop.central,
                        QStringLiteral("SELECT COUNT(*) FROM %1 R WHERE R.VENDA <> -1 AND NOT EXISTS "
                                       "(SELECT 1 FROM MOV_VENDAS V WHERE V.COD_VENDA = R.VENDA)")
                            .arg(QLatin1String(table))),
                  0)
            << table;
    }
}

// --- creating the ledger

TEST(LedgerSetup, TheFirstConnectionCreatesItOnceWithALineAndTheShippedScriptMakesTheSameTable)
{
    ShopFixture shop;
    shop.connect();
    const QString created = QStringLiteral(" -  OK - TABELA SINC_RECEBIDOS CRIADA NO BANCO DE DADOS CENTRAL");
    EXPECT_EQ(linesContaining(shop.pane(Pane::RichEventos), created), 1);
    // A restart finds it and says nothing.
    shop.start();
    shop.connect();
    EXPECT_EQ(linesContaining(shop.pane(Pane::RichEventos), created), 0);

    // What an administrator gets from the packaged script with the server's own isql is the same table.
    TestDatabase byScript(TestDatabase::Kind::Central);
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-user"), testsupport::Credentials::get().user,
                QStringLiteral("-password"), testsupport::Credentials::get().password, byScript.connectionString(),
                QStringLiteral("-i"), QStringLiteral(RECEBE_TESTS_DIR "/../packaging/sql/sinc_recebidos.sql")});
    ASSERT_TRUE(isql.waitForFinished(30000));
    ASSERT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().toStdString();
    const QString shape = QStringLiteral(
        "SELECT F.RDB$FIELD_POSITION AS POS, TRIM(F.RDB$FIELD_NAME) AS NOME, D.RDB$FIELD_TYPE AS TIPO, "
        "D.RDB$CHARACTER_LENGTH AS TAMANHO, F.RDB$NULL_FLAG AS NAO_NULO FROM RDB$RELATION_FIELDS F JOIN RDB$FIELDS D "
        "ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE WHERE F.RDB$RELATION_NAME = 'SINC_RECEBIDOS' ORDER BY 1");
    const QString key = QStringLiteral("SELECT TRIM(S.RDB$FIELD_NAME) AS NOME FROM RDB$RELATION_CONSTRAINTS C JOIN "
                                       "RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE "
                                       "C.RDB$RELATION_NAME = 'SINC_RECEBIDOS' AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY "
                                       "KEY' ORDER BY S.RDB$FIELD_POSITION");
    ASSERT_EQ(rendered(byScript, shape).size(), 6);
    EXPECT_EQ(rendered(byScript, shape), rendered(shop.central, shape));
    EXPECT_EQ(rendered(byScript, key),
              (QStringList{QStringLiteral("NOME=PDV"), QStringLiteral("NOME=TABELA"), QStringLiteral("NOME=CHAVE_PDV"),
                           QStringLiteral("NOME=COMPLEMENTO")}));
    EXPECT_EQ(rendered(shop.central, key), rendered(byScript, key));
    const QString indexes = QStringLiteral(
        "SELECT TRIM(I.RDB$INDEX_NAME) AS INDICE, TRIM(S.RDB$FIELD_NAME) AS CAMPO FROM RDB$INDICES I JOIN "
        "RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = 'SINC_RECEBIDOS' AND "
        "I.RDB$INDEX_NAME NOT STARTING WITH 'RDB$' ORDER BY 1, S.RDB$FIELD_POSITION");
    EXPECT_EQ(rendered(byScript, indexes),
              (QStringList{QStringLiteral("CAMPO=PDV;INDICE=IX_SINC_RECEBIDOS_PDV_EM"),
                           QStringLiteral("CAMPO=RECEBIDO_EM;INDICE=IX_SINC_RECEBIDOS_PDV_EM"),
                           QStringLiteral("CAMPO=PDV;INDICE=PK_SINC_RECEBIDOS"),
                           QStringLiteral("CAMPO=TABELA;INDICE=PK_SINC_RECEBIDOS"),
                           QStringLiteral("CAMPO=CHAVE_PDV;INDICE=PK_SINC_RECEBIDOS"),
                           QStringLiteral("CAMPO=COMPLEMENTO;INDICE=PK_SINC_RECEBIDOS")}));
    EXPECT_EQ(rendered(shop.central, indexes), rendered(byScript, indexes));
}

// A ledger an earlier version made has no index by PDV and age: the program adds it, once, with a line, and the
// table's rows stay as they were.
TEST(LedgerSetup, ATableOfAnEarlierVersionGetsItsAgeIndex)
{
    ShopFixture shop;
    fb::Connection& admin = shop.central.admin();
    // Nor did its table carry a version in its description.
    for (const QString& statement : recebe::Ledger::createStatements()) {
        if (!statement.contains(recebe::Ledger::kAgeIndex) && !statement.startsWith(QLatin1String("COMMENT ON")))
            admin.executeImmediate(statement);
    }
    shop.central.exec(QStringLiteral("INSERT INTO SINC_RECEBIDOS (PDV, TABELA, CHAVE_PDV, CHAVE_SERVIDOR) VALUES (1, "
                                     "'MOV_VENDAS', '1', 7)"));
    const QString hasIndex = QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?");
    ASSERT_EQ(count(shop.central, hasIndex, {recebe::Ledger::kAgeIndex}), 0);
    shop.connect();
    const QString added = QStringLiteral(" -  OK - ÍNDICE IX_SINC_RECEBIDOS_PDV_EM CRIADO NA TABELA SINC_RECEBIDOS.");
    EXPECT_EQ(linesContaining(shop.pane(Pane::RichEventos), added), 1);
    EXPECT_FALSE(linesContain(shop.pane(Pane::RichEventos), QStringLiteral("TABELA SINC_RECEBIDOS CRIADA")));
    EXPECT_EQ(count(shop.central, hasIndex, {recebe::Ledger::kAgeIndex}), 1);
    EXPECT_EQ(ledgerEntries(shop.central), 1);
    shop.start();
    shop.connect();
    EXPECT_EQ(linesContaining(shop.pane(Pane::RichEventos), added), 0);
}

// A login that may not create tables: the reason and the script, once; no row moves until the table exists, and the
// sync starts by itself at the watchdog's next check once an administrator made it.
TEST(LedgerSetup, WithoutTheRightToCreateItNothingMovesUntilTheScriptIsRun)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(shop.pdv, 1);
    shop.loadSettings();
    const QString user = QStringLiteral("SEMDDL%1").arg(::getpid());
    const QString password = QStringLiteral("x%1").arg(::getpid());
    fb::Connection& admin = shop.central.admin();
    admin.executeImmediate(QStringLiteral("CREATE USER %1 PASSWORD '%2'").arg(user, password));
    struct DropUser {
        fb::Connection& admin;
        QString user;
        ~DropUser()
        {
            try {
                admin.executeImmediate(QStringLiteral("DROP USER ") + user);
            } catch (...) {
            }
        }
    } dropUser{admin, user};
    auto grantEverything = [&](TestDatabase& db) {
        for (const QVariantList& t : db.rows(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                                                            "RDB$SYSTEM_FLAG = 0")))
            db.admin().executeImmediate(QStringLiteral("GRANT ALL ON %1 TO %2").arg(t.value(0).toString(), user));
        for (const QVariantList& g : db.rows(QStringLiteral("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                                                            "WHERE RDB$SYSTEM_FLAG = 0")))
            db.admin().executeImmediate(
                QStringLiteral("GRANT USAGE ON SEQUENCE %1 TO %2").arg(g.value(0).toString(), user));
    };
    grantEverything(shop.central);
    grantEverything(shop.pdv);

    OtherCopy copy(shop, user, password);
    const QString script = QStringLiteral(" -   MOTIVO: ");
    EXPECT_TRUE(linesContain(copy.events(),
                             QStringLiteral(" -   ERRO - TABELA SINC_RECEBIDOS AUSENTE NO BANCO DE DADOS "
                                            "CENTRAL E NÃO PÔDE SER CRIADA: O SINCRONISMO NÃO RODA SEM "
                                            "ELA. [TIMER BANCO]")));
    EXPECT_TRUE(linesContain(copy.events(),
                             QStringLiteral("CRIE A TABELA COM O SCRIPT "
                                            "/usr/share/sincronizador-recebe/sinc_recebidos.sql")));
    EXPECT_FALSE(copy.shell->parts().timers().sync.isActive());
    copy.shell->cycle().run();
    copy.shell->watchdogTick();
    copy.shell->cycle().run();
    EXPECT_EQ(linesContaining(copy.events(), script), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 0);
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 1);

    for (const QString& statement : recebe::Ledger::createStatements())
        admin.executeImmediate(statement);
    admin.executeImmediate(QStringLiteral("GRANT SELECT, INSERT, DELETE ON SINC_RECEBIDOS TO ") + user);
    copy.shell->watchdogTick();
    EXPECT_TRUE(copy.shell->parts().timers().sync.isActive());
    copy.shell->cycle().run();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 1);
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 0);
    EXPECT_EQ(ledgerEntries(shop.central, QStringLiteral("MOV_VENDAS")), 1);
}

// --- exactly once without the root folder

// Two copies of the program on two root folders over one shop, with the marks of a sale, an orphan receivable, a
// range and a cash-book entry refused in one cycle: whichever copy comes next finds them in the ledger and only marks
// them.
// With one turn at a time and with turns side by side (both copies run as their shared 01.INI says).
class TwoCopies : public testing::TestWithParam<int> { };

INSTANTIATE_TEST_SUITE_P(Turns, TwoCopies, testsupport::kTurnsBothWays, testsupport::turnsCaseName);

TEST_P(TwoCopies, OnTwoRootFoldersWithMarksRefusedOnce)
{
    constexpr int kSales = 10;
    ShopFixture shop;
    shop.simultaneousTurns = GetParam();
    fillShop(shop, kSales);
    // A sale's marks are tried twice in a cycle: in the group's block, then on their own for the server's message.
    refuseMarks(shop.pdv, QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), 3, 2);
    refuseMarks(shop.pdv, QStringLiteral("MOV_RECEBER"), QStringLiteral("CODIGO"), 900, 1);
    refuseMarks(shop.pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), QStringLiteral("CODIGO"), 51, 1);
    refuseMarks(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), QStringLiteral("CODIGO"), 61, 1);
    shop.connect();
    OtherCopy other(shop);

    shop.cycle();
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 1);
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_LIVROCAIXA")), 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - GRAVADO NO SERVIDOR, BAIXA NO PDV PENDENTE - "
                                            "[MOV_VENDAS]CAIXA 01 CHAVE NO PDV:3 ")));

    other.shell->cycle().run();
    shop.cycle();
    other.shell->cycle().run();

    expectEveryRowOnce(shop, kSales, 2, 2 * kSales);
    expectOtherRowsOnce(shop, kSales);
    EXPECT_TRUE(linesContain(other.events(),
                             QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO - [VENDAS]")
                                 + shop.pdv.host() + QStringLiteral(" VENDA NO PDV:3 CÓDIGO NO SERVIDOR:")));
    for (const char* done :
         {" SINC. AUTO CONTAS A RECEBER ", " SINC. AUTO NFC-E INUTILIZADA ", " SINC. AUTO CONTROLE DE CAIXA "})
        EXPECT_TRUE(linesContain(other.events(), QString::fromUtf8(done))) << done;
    // One entry per central row.
    EXPECT_EQ(ledgerEntries(shop.central), kSales * 6 + 3);
}

// Another copy stores a sale, or one of its receivables, after this copy read the ledger: the ledger's key refuses
// this copy's second record, the sale goes back to its savepoint, and is only marked (or stored without that row).
TEST(LedgerExactlyOnce, ARowRecordedByAnotherCopyInTheMeantimeIsOnlyMarked)
{
    struct Case {
        const char* name;
        bool wholeSale; // the other copy recorded sale 2 with all its rows; else only its receivable 102
    };
    const Case cases[] = {{"the sale", true}, {"its receivable", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        fillShop(shop, 3);
        shop.connect();
        // Right before this copy stores sale 2, the other copy's record of it (and its central row) commits.
        int salesStored = 0;
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            if (!shop.programs(connection) || !sql.startsWith(QLatin1String("INSERT INTO MOV_VENDAS"))
                || ++salesStored != 2)
                return;
            QList<std::pair<QString, QString>> recorded{{QStringLiteral("MOV_RECEBER"), QStringLiteral("102")}};
            if (c.wholeSale) {
                insertRow(shop.central, QStringLiteral("MOV_VENDAS"),
                          {{QStringLiteral("COD_VENDA"), 7000}, {QStringLiteral("IDENTIFICA"), QStringLiteral("2")}});
                recorded += {{QStringLiteral("MOV_SUBTVENDAS"), QStringLiteral("21")},
                             {QStringLiteral("MOV_SUBTVENDAS"), QStringLiteral("22")},
                             {QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("202")},
                             {QStringLiteral("MOV_CHEQUES"), QStringLiteral("302")}};
                insertRow(shop.central, QStringLiteral("SINC_RECEBIDOS"),
                          {{QStringLiteral("PDV"), 1},
                           {QStringLiteral("TABELA"), QStringLiteral("MOV_VENDAS")},
                           {QStringLiteral("CHAVE_PDV"), QStringLiteral("2")},
                           {QStringLiteral("COMPLEMENTO"), QStringLiteral("1:1|1:A")},
                           {QStringLiteral("CHAVE_SERVIDOR"), 7000}});
            } else {
                insertRow(shop.central, QStringLiteral("MOV_RECEBER"),
                          {{QStringLiteral("CODIGO"), 7000}, {QStringLiteral("VENDA"), -1}});
            }
            for (const auto& [table, key] : recorded)
                insertRow(shop.central, QStringLiteral("SINC_RECEBIDOS"),
                          {{QStringLiteral("PDV"), 1},
                           {QStringLiteral("TABELA"), table},
                           {QStringLiteral("CHAVE_PDV"), key},
                           {QStringLiteral("CHAVE_SERVIDOR"), 7000}});
        });
        shop.cycle();

        for (const QString& table : testsupport::pdvTables())
            EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();
        if (c.wholeSale) {
            EXPECT_EQ(rendered(shop.central,
                               QStringLiteral("SELECT IDENTIFICA, COUNT(*) AS N FROM MOV_VENDAS GROUP BY "
                                              "IDENTIFICA")),
                      (QStringList{QStringLiteral("IDENTIFICA=1;N=1"), QStringLiteral("IDENTIFICA=2;N=1"),
                                   QStringLiteral("IDENTIFICA=3;N=1")}));
            EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COD_VENDA_SERVIDOR FROM MOV_VENDAS WHERE COD_VENDA = 2")),
                      7000);
            EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("VENDA NO PDV:2 CÓDIGO NO SERVIDOR:7000")));
        } else {
            // Sale 2 is central with its other rows; its receivable only under the other copy's key.
            EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 3);
            EXPECT_EQ(count(shop.central,
                            QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER WHERE CLIENTE = 142 OR "
                                           "CODIGO = 7000")),
                      1);
            EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIQCRECEBER")), 3);
        }
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), c.wholeSale ? 4 : 6);
    }
}

// A sale whose marks the PDV keeps refusing costs the same every cycle: one line, the same statements, nothing
// growing; another PDV's new sales move every cycle meanwhile.
TEST(LedgerExactlyOnce, AMarkRefusedForTenCyclesCostsTheSameEachCycleAndHoldsNoOtherPdv)
{
    REQUIRE_NETWORK_ADMIN();
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    testsupport::ShopNetwork net(2);
    ShopFixture shop;
    net::IcmpProbe icmp;
    shop.shellProbe = &icmp;
    shop.pdvDatabasePath = net.pdvDatabasePath();
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), net.ip(1));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"), net.ip(2));
    addSale(net.admin(1), 1);
    addItem(net.admin(1), 11, 1);
    net.admin(1).commit();
    net.admin(1).executeImmediate(QStringLiteral("CREATE EXCEPTION E_RECUSA 'item preso pelo PDV'"));
    net.admin(1).executeImmediate(QStringLiteral("CREATE TRIGGER T_RECUSA FOR MOV_SUBTVENDAS BEFORE UPDATE AS BEGIN IF "
                                                 "(NEW.SINCRONIZADO = 1) THEN EXCEPTION E_RECUSA; END"));
    shop.connect();

    const QString refused = QStringLiteral("[MOV_VENDAS]CAIXA 01 CHAVE NO PDV:1 ");
    QList<int> statements;
    QList<int> linesPerCycle;
    for (int cycle = 1; cycle <= 10; ++cycle) {
        SCOPED_TRACE(cycle);
        addSale(net.admin(2), 100 + cycle);
        net.admin(2).commit();
        shop.parts().panes().clear(Pane::RichEventos);
        testsupport::faults::set({});
        shop.cycle();
        statements.append(testsupport::faults::statementsSeen());
        testsupport::faults::clear();
        linesPerCycle.append(int(shop.pane(Pane::RichEventos).size()));
        EXPECT_EQ(linesContaining(shop.pane(Pane::RichEventos), refused), 1)
            << shop.pane(Pane::RichEventos).join(u'\n').toStdString();
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("item preso pelo PDV")));
        // The other PDV's sale of this cycle moved in this cycle.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE CAIXA = 'CAIXA_2'")),
                  cycle);
        EXPECT_EQ(net.scalar(2, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(),
                  cycle);
        // The refused sale is central once, its PDV rows untouched.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE CAIXA = 'CAIXA_1'")), 1);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 1);
        EXPECT_EQ(net.scalar(1, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(), 0);
        EXPECT_EQ(ledgerEntries(shop.central), 2 + cycle);
    }
    // From the second cycle on, every cycle runs the same statements and writes the same number of lines.
    for (int cycle = 3; cycle <= 10; ++cycle) {
        EXPECT_EQ(statements[cycle - 1], statements[1]) << "cycle " << cycle;
        EXPECT_EQ(linesPerCycle[cycle - 1], linesPerCycle[1]) << "cycle " << cycle;
    }
}

// --- the pending files of an earlier version

// Writes a pending file as an earlier version of the program did: JSON lines of entries added and dropped.
void writePendingFile(const QString& path, const QStringList& lines)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join(u'\n').toUtf8());
}

// Rows an earlier version stored centrally and could not mark are named by its pending files; their entries are
// taken over into the ledger once, the files removed, and the rows only marked. An entry whose central row is
// missing is dropped; a torn last line is ignored.
TEST(PendingFilesTakeover, EntriesOfAnEarlierVersionAreMarkedOnceAndTheFilesGo)
{
    ShopFixture shop;
    fillShop(shop, 2);
    // What the earlier version left: every row of the shop central, none of it marked, and no ledger.
    for (const char* table : {"MOV_VENDAS", "MOV_RECEBER", "MOV_NFE_INUTILIZADAS", "MOV_LIVROCAIXA"})
        refuseMarks(shop.pdv, QString::fromLatin1(table), QStringLiteral("SINCRONIZADO"), 1, 0);
    shop.connect();
    shop.cycle();
    const auto central = [&](const QString& sql) { return shop.central.scalar(sql).toLongLong(); };
    const qlonglong sale1 = central(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = '1'"));
    const qlonglong sale2 = central(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = '2'"));
    const qlonglong orphan = central(QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE VENDA = -1"));
    const qlonglong range = central(QStringLiteral("SELECT CODIGO FROM MOV_NFE_INUTILIZADAS"));
    const qlonglong entry = central(QStringLiteral("SELECT CODIGO FROM MOV_LIVROCAIXA"));
    ASSERT_GT(sale1 * sale2 * orphan * range * entry, 0);
    shop.central.exec(QStringLiteral("DELETE FROM SINC_RECEBIDOS"));
    // Sale 2's central transaction never committed in that version: its central rows are not there.
    shop.central.exec(QStringLiteral("DELETE FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {sale2});
    shop.central.exec(QStringLiteral("DELETE FROM MOV_RECEBER WHERE VENDA = ?"), {sale2});
    shop.central.exec(QStringLiteral("DELETE FROM MOV_LIQCRECEBER WHERE VENDA = ?"), {sale2});
    shop.central.exec(QStringLiteral("DELETE FROM MOV_CHEQUES WHERE VENDA = ?"), {sale2});
    shop.central.exec(QStringLiteral("DELETE FROM MOV_VENDAS WHERE COD_VENDA = ?"), {sale2});
    shop.central.exec(QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE SET QTD = QTD + 2"));
    for (const char* trigger : {"T_MOV_VENDAS_1", "T_MOV_RECEBER_1", "T_MOV_NFE_INUTILIZ_1", "T_MOV_LIVROCAIXA_1"})
        shop.pdv.admin().executeImmediate(QStringLiteral("DROP TRIGGER ") + QLatin1String(trigger));

    const QString root = shop.root();
    const QString sales = root + QStringLiteral("/VendasPendentes.journal");
    writePendingFile(
        sales,
        {QStringLiteral(R"({"op":"+","pdv":"1","id":[1,"1","A"],"chave":%1,"marcas":[["MOV_SUBTVENDAS",11],)"
                        R"(["MOV_SUBTVENDAS",12],["MOV_RECEBER",101],["MOV_LIQCRECEBER",201],["MOV_CHEQUES",301]]})")
             .arg(sale1),
         QStringLiteral(R"({"op":"+","pdv":"1","id":[2,"1","A"],"chave":%1,"marcas":[["MOV_SUBTVENDAS",21]]})")
             .arg(sale2),
         QStringLiteral(R"({"op":"+","pdv":"1","id":[9,"1","A"],"chave":)")});
    writePendingFile(root + QStringLiteral("/ReceberPendentes.journal"),
                     {QStringLiteral(R"({"op":"+","pdv":"1","id":[900],"chave":%1})").arg(orphan)});
    writePendingFile(root + QStringLiteral("/InutilizadasPendentes.journal"),
                     {QStringLiteral(R"({"op":"+","pdv":"1","id":[51],"chave":%1})").arg(range),
                      QStringLiteral(R"({"op":"+","pdv":"1","id":[51],"chave":999})"),
                      QStringLiteral(R"({"op":"-","chave":999})")});
    writePendingFile(root + QStringLiteral("/CaixaPendentes.journal"),
                     {QStringLiteral(R"({"op":"+","pdv":"1","id":[61],"chave":%1})").arg(entry)});

    shop.start();
    shop.connect();
    shop.cycle();
    shop.cycle();

    expectEveryRowOnce(shop, 2, 2, 4);
    expectOtherRowsOnce(shop, 2);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE COD_VENDA = ?"), {sale1}), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT CODIGO FROM MOV_NFE_INUTILIZADAS")), range);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT CODIGO FROM MOV_LIVROCAIXA")), entry);
    for (const char* file : {"VendasPendentes.journal", "ReceberPendentes.journal", "InutilizadasPendentes.journal",
                             "CaixaPendentes.journal"})
        EXPECT_FALSE(QFile::exists(root + u'/' + QLatin1String(file))) << file;
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - ARQUIVO DE PENDÊNCIAS PASSADO À TABELA SINC_RECEBIDOS E REMOVIDO: ")
                                 + sales + QStringLiteral(" (6 REGISTRO(S) REGISTRADO(S), 1 DESCARTADO(S))")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO - [VENDAS]")
                                 + shop.pdv.host() + QStringLiteral(" VENDA NO PDV:1 CÓDIGO NO SERVIDOR:")
                                 + QString::number(sale1)));
}

// Something at a pending file's path that is no file: said with its reason, left alone, and the sync goes on.
TEST(PendingFilesTakeover, WhatCannotBeReadIsSaidAndNeverHoldsTheSync)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        QString reason;
    };
    const Case cases[] = {
        {"a pipe nobody writes to",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); },
         QStringLiteral("é um pipe (FIFO)")},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, QStringLiteral("é uma pasta")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        addSale(shop.pdv, 1);
        const QString path = shop.root() + QStringLiteral("/VendasPendentes.journal");
        c.make(path);
        shop.connect();
        shop.cycle();
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                                 QStringLiteral(" - ARQUIVO DE PENDÊNCIAS NÃO LIDO, O SINCRONISMO "
                                                "SEGUE: ")
                                     + path + QStringLiteral(": ") + c.reason));
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 1);
        EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 0);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

// --- keeping it small

// Entries older than the days kept go once their PDV rows are marked; an old entry of a row still unmarked stays
// whatever its age. At most once a day per PDV.
TEST(LedgerPruning, OldEntriesOfMarkedRowsGoOnceADayAndThoseOfUnmarkedRowsStay)
{
    ShopFixture shop;
    fillShop(shop, 3);
    refuseMarks(shop.pdv, QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), 3, 0);
    shop.start(QStringLiteral("DIAS_RECEBIDOS=30\r\n"));
    shop.connect();
    shop.cycle();
    const qlonglong all = ledgerEntries(shop.central);
    ASSERT_EQ(all, 3 * 6 + 3);
    // Sales 1 and 2 with their rows were recorded 31 days ago; sale 3 too, but the PDV still refuses its marks.
    shop.central.exec(QStringLiteral("UPDATE SINC_RECEBIDOS SET RECEBIDO_EM = ?"),
                      {QDateTime(shop.clock.current.date().addDays(-31), QTime(9, 0))});
    shop.central.exec(QStringLiteral("UPDATE SINC_RECEBIDOS SET RECEBIDO_EM = ? WHERE TABELA IN ('MOV_LIVROCAIXA', "
                                     "'MOV_NFE_INUTILIZADAS')"),
                      {QDateTime(shop.clock.current.date().addDays(-29), QTime(9, 0))});

    // Already pruned today (nothing was old then): nothing goes until tomorrow.
    shop.cycle();
    EXPECT_EQ(ledgerEntries(shop.central), all);

    shop.clock.current = shop.clock.current.addDays(1);
    shop.cycle();
    // Sale 3 is unmarked: its entry stays. Its items, receivable, settlement and cheque are marked with it, so they
    // are unmarked too and stay; the others older than 30 days go; the range and the entry are 29 days old.
    EXPECT_EQ(rendered(shop.central,
                       QStringLiteral("SELECT TABELA, COUNT(*) AS N FROM SINC_RECEBIDOS GROUP BY TABELA "
                                      "ORDER BY TABELA")),
              (QStringList{QStringLiteral("N=1;TABELA=MOV_CHEQUES"), QStringLiteral("N=1;TABELA=MOV_LIQCRECEBER"),
                           QStringLiteral("N=1;TABELA=MOV_LIVROCAIXA"),
                           QStringLiteral("N=1;TABELA=MOV_NFE_INUTILIZADAS"), QStringLiteral("N=1;TABELA=MOV_RECEBER"),
                           QStringLiteral("N=2;TABELA=MOV_SUBTVENDAS"), QStringLiteral("N=1;TABELA=MOV_VENDAS")}));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - SINC_RECEBIDOS: 13 REGISTRO(S) COM MAIS DE 30 DIAS "
                                            "APAGADO(S) - CAIXA 01")));
    // Pruning never let a row be stored twice: sale 3 is still central once, and only marked later.
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 3);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER")), 4);
}

// A PDV that sells 5,000 sales of 5 items a day adds 30,000 entries a day: a day's pruning takes every old one, of
// as many days as there are, and still keeps those whose PDV rows are unmarked.
TEST(LedgerPruning, ABusyPdvsOldEntriesGoInOneDaysPruning)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // Sale 7 and its item 75 are still unmarked on the PDV (the sale has nothing to charge and never moves).
    addSale(shop.pdv, 7,
            {{QStringLiteral("TOTAL"), QStringLiteral("0")},
             {QStringLiteral("PRONTO"), 0},
             {QStringLiteral("SINCRONIZADO"), QVariant()}});
    addItem(shop.pdv, 75, 7);
    shop.start(QStringLiteral("DIAS_RECEBIDOS=30\r\n"));
    shop.connect();
    // Three old days and a recent one of 5,000 sales with 5 items each, their keys apart; the oldest day's hold the
    // keys of sale 7 and item 75.
    const QDate today = shop.clock.current.date();
    const int ages[] = {40, 35, 31, 10};
    for (int day = 0; day < 4; ++day)
        shop.central.exec(
            QStringLiteral("EXECUTE BLOCK (BASE INTEGER = ?, EM TIMESTAMP = ?) AS DECLARE I INTEGER = 1; DECLARE J "
                           "INTEGER; BEGIN WHILE (I <= 5000) DO BEGIN INSERT INTO SINC_RECEBIDOS (PDV, TABELA, "
                           "CHAVE_PDV, COMPLEMENTO, CHAVE_SERVIDOR, RECEBIDO_EM) VALUES (1, 'MOV_VENDAS', :BASE + :I, "
                           "'1:1|1:A', :BASE + :I, :EM); J = 1; WHILE (J <= 5) DO BEGIN INSERT INTO SINC_RECEBIDOS "
                           "(PDV, TABELA, CHAVE_PDV, CHAVE_SERVIDOR, RECEBIDO_EM) VALUES (1, 'MOV_SUBTVENDAS', (:BASE "
                           "+ :I) * 10 + :J, (:BASE + :I) * 10 + :J, :EM); J = J + 1; END I = I + 1; END END"),
            {100000 * day, QDateTime(today.addDays(-ages[day]), QTime(12, 0))});
    ASSERT_EQ(ledgerEntries(shop.central), 4 * 30000);

    shop.cycle();
    ASSERT_EQ(ledgerEntries(shop.central), 30000 + 2);
    EXPECT_EQ(rendered(shop.central,
                       QStringLiteral("SELECT TABELA, CHAVE_PDV FROM SINC_RECEBIDOS WHERE RECEBIDO_EM < "
                                      "'%1' ORDER BY TABELA")
                           .arg(today.addDays(-30).toString(Qt::ISODate))),
              (QStringList{QStringLiteral("CHAVE_PDV=75;TABELA=MOV_SUBTVENDAS"),
                           QStringLiteral("CHAVE_PDV=7;TABELA=MOV_VENDAS")}));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - SINC_RECEBIDOS: 89998 REGISTRO(S) COM MAIS DE 30 DIAS APAGADO(S) - "
                                            "CAIXA 01")));
}

// An entry's age is counted on the program's clock, the one that says what today is: a server whose clock is
// elsewhere neither keeps entries past their days nor takes them early.
TEST(LedgerPruning, AnEntryAgesOnTheProgramsClock)
{
    ShopFixture shop;
    fillShop(shop, 1);
    shop.start(QStringLiteral("DIAS_RECEBIDOS=30\r\n"));
    shop.connect();
    shop.cycle();
    ASSERT_GT(ledgerEntries(shop.central), 0);
    EXPECT_EQ(
        shop.central
            .scalar(QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS WHERE RECEBIDO_EM <> ?"), {shop.clock.current})
            .toInt(),
        0);

    shop.clock.current = shop.clock.current.addDays(30);
    shop.cycle();
    EXPECT_GT(ledgerEntries(shop.central), 0) << "30 days old: kept";
    shop.clock.current = shop.clock.current.addDays(1);
    shop.cycle();
    EXPECT_EQ(ledgerEntries(shop.central), 0) << "31 days old: gone";
}

} // namespace
