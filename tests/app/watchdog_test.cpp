// Start-up and the central database watchdog against the real server.

#include "app/settings.h"
#include "app/shell.h"
#include "support/fbtest.h"
#include "support/shopfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recebe;
using testsupport::TestDatabase;

namespace {

const QString kVerificando
    = QStringLiteral("16/12/2026 - 10:00:00 -   VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
const QString kOk = QStringLiteral("16/12/2026 - 10:00:00 -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
const QString kErro
    = QStringLiteral("16/12/2026 - 10:00:00 -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");

class Watchdog : public ::testing::Test, protected testsupport::ShopDatabases {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::serverRunning()); }

    void start(const QString& database)
    {
        centralDatabase = database;
        shell = std::make_unique<Shell>(loadSettings(), Platform{clock, pump, reporter, probe}, view);
        shell->FormCreate();
        shell->startTimers();
    }
    Engine& engine() { return shell->engine(); }
    const QStringList& events() { return engine().panes().lines(Pane::RichEventos); }
    QString exportFolder(const QString& name)
    {
        return root() + QStringLiteral("/PDV/EXPORT/") + name + QStringLiteral("/SQL_ERROR");
    }

    testsupport::CountingPump pump;
    testsupport::RecordingReporter reporter;
    testsupport::RecordingView view;
    std::unique_ptr<Shell> shell;
};

TEST_F(Watchdog, CentralDownLeavesTheSyncOffAndRetriesEveryThirtySeconds)
{
    start(QStringLiteral("127.0.0.1/1:") + central.path()); // nothing listens on port 1
    EXPECT_EQ(engine().TimerBanco().interval(), 10000);
    shell->TimerBancoTimer();
    ASSERT_EQ(events().size(), 2);
    EXPECT_EQ(events()[0], kErro);
    EXPECT_EQ(events()[1], kVerificando);
    EXPECT_EQ(engine().TimerBanco().interval(), 30000);
    EXPECT_FALSE(engine().TIMER_BUSCA().isActive());
    EXPECT_TRUE(engine().TimerBanco().isActive());
    EXPECT_TRUE(view.lblConexao.isEmpty()); // the label keeps its waiting text
    EXPECT_FALSE(engine().ZConnectionIN().isOpen());
    shell->TimerstatustimerTimer();
    EXPECT_TRUE(view.panelBanco);
    EXPECT_FALSE(view.panelEnvia);
    EXPECT_TRUE(shell->lastWatchdogError().contains(QStringLiteral("127.0.0.1")));
}

TEST_F(Watchdog, CentralUpOpensTheDatasetsAndSwitchesTheSyncOn)
{
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '10.1.1.1')"));
    start(central.connectionString());
    shell->TimerBancoTimer();
    ASSERT_EQ(events().size(), 2);
    EXPECT_EQ(events()[0], kOk);
    EXPECT_EQ(events()[1], kVerificando);
    EXPECT_TRUE(engine().QueryEmpresa().isOpen());
    EXPECT_TRUE(engine().QueryEmpresa2().isOpen());
    ASSERT_TRUE(engine().TBLPDV().isOpen());
    EXPECT_EQ(engine().TBLPDV().recordCount(), 1);
    EXPECT_EQ(view.lblConexao, QStringLiteral("CONECTADO NO BANCO DE DADOS LOCAL."));
    EXPECT_EQ(view.lblConexaoColor, ShellView::Color::Blue);
    EXPECT_TRUE(engine().TIMER_BUSCA().isActive());
    shell->TimerstatustimerTimer();
    EXPECT_TRUE(view.panelEnvia);
    EXPECT_TRUE(QDir(exportFolder(QStringLiteral("CAIXA 01"))).exists());

    // While the connection stays open a tick only checks, and switches a stopped sync back on.
    engine().TIMER_BUSCA().stop();
    shell->TimerBancoTimer();
    EXPECT_EQ(events().size(), 3);
    EXPECT_EQ(events()[0], kVerificando);
    EXPECT_TRUE(engine().TIMER_BUSCA().isActive());
}

TEST_F(Watchdog, AFailureAfterConnectingKeepsTheConnectionAndLaterTicksStartTheSync)
{
    central.exec(QStringLiteral("DROP TABLE EMPRESA"));
    start(central.connectionString());
    shell->TimerBancoTimer();
    ASSERT_EQ(events().size(), 3);
    EXPECT_EQ(events()[0], kErro);
    EXPECT_EQ(events()[1], kOk);
    EXPECT_TRUE(engine().ZConnectionIN().isOpen());
    EXPECT_FALSE(engine().TBLPDV().isOpen());
    EXPECT_FALSE(engine().TIMER_BUSCA().isActive());
    EXPECT_TRUE(view.lblConexao.isEmpty());

    shell->TimerBancoTimer();
    EXPECT_EQ(events()[0], kVerificando);
    EXPECT_TRUE(engine().TIMER_BUSCA().isActive());
    // The cycle has no register to walk yet; it keeps the watchdog going instead of leaving everything off.
    shell->TIMER_BUSCATimer();
    EXPECT_TRUE(engine().TimerBanco().isActive());
}

TEST_F(Watchdog, ExportFoldersOnlyForSafeNonBlankNames)
{
    struct Pdv {
        int codigo;
        const char* nome;
        bool folder;
    } pdvs[] = {
        {1, "CAIXA 01", true},  {2, "   ", false},      {3, "../FORA", false}, {4, "A/B", false},
        {5, "C:\\TEMP", false}, {6, "/tmp/abs", false}, {7, "..", false},      {8, "CAIXA \t", true},
    };
    for (const auto& p : pdvs)
        central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (?, ?, '')"),
                     {p.codigo, QString::fromUtf8(p.nome)});
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (9, NULL, '')"));
    start(central.connectionString());
    shell->TimerBancoTimer();
    ASSERT_TRUE(engine().TBLPDV().isOpen());
    for (const auto& p : pdvs) {
        SCOPED_TRACE(p.nome);
        EXPECT_EQ(QDir(exportFolder(QString::fromUtf8(p.nome))).exists(), p.folder);
        const QString line = QStringLiteral(" - PASTA DE EXPORTAÇÃO NÃO CRIADA: NOME DE PDV INVÁLIDO PARA PASTA: ")
            + QString::fromUtf8(p.nome);
        const bool logged
            = std::count_if(events().begin(), events().end(), [&](const QString& l) { return l.endsWith(line); }) == 1;
        EXPECT_EQ(logged, !p.folder && QString::fromUtf8(p.nome).trimmed() != QString());
    }
    // Nothing appeared outside the export folder.
    EXPECT_EQ(QDir(root() + QStringLiteral("/PDV")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("EXPORT")});
    EXPECT_FALSE(QDir(QStringLiteral("/tmp/abs")).exists());
    const QStringList exported
        = QDir(root() + QStringLiteral("/PDV/EXPORT")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(exported.size(), 2);
}

TEST_F(Watchdog, AConnectionLostUnderTheCycleIsReopenedAfterContinuar)
{
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'abc')"));
    start(central.connectionString());
    shell->TimerBancoTimer();
    ASSERT_TRUE(engine().ZConnectionIN().isOpen());
    // The server ends the program's attachment (as a restart or a network cut would).
    central.exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
    shell->TIMER_BUSCATimer();
    EXPECT_EQ(shell->cycle().lastOutcome(), SyncCycle::Outcome::Aborted);
    EXPECT_FALSE(engine().TIMER_BUSCA().isActive());
    EXPECT_FALSE(engine().TimerBanco().isActive());
    EXPECT_FALSE(engine().ZConnectionIN().isOpen());

    shell->continuarTimers();
    shell->TimerBancoTimer();
    EXPECT_TRUE(engine().ZConnectionIN().isOpen());
    EXPECT_EQ(events()[0], kOk);
    shell->TIMER_BUSCATimer();
    EXPECT_EQ(shell->cycle().lastOutcome(), SyncCycle::Outcome::Completed);
}

TEST_F(Watchdog, StartupWarnsWhenTheCentralHostDoesNotAnswer)
{
    struct Case {
        const char* database;
        const char* host;
        bool answers;
    } cases[] = {
        {"127.0.0.1:/dados/x.fdb", "127.0.0.1", true},
        {"10.9.9.9:/dados/x.fdb", "10.9.9.9", false},
        {"X.FDB", "", false},
        {"C:\\VELTRIXSYS\\DADOS\\X.FDB", "C", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        probe.asked.clear();
        probe.answering = {QStringLiteral("127.0.0.1")};
        view.alerts.clear();
        start(QString::fromLatin1(c.database));
        ASSERT_EQ(probe.asked, QStringList{QString::fromLatin1(c.host)});
        if (c.answers) {
            EXPECT_TRUE(view.alerts.isEmpty());
        } else {
            ASSERT_EQ(view.alerts.size(), 1);
            EXPECT_EQ(view.alerts[0],
                      QStringLiteral("NÃO CONSEGUI ENCONTRAR O COMPUTADOR: ") + QString::fromLatin1(c.host)
                          + QStringLiteral(" NA REDE. IMPOSSÍVEL ATIVAR A CONEXÃO."));
        }
        EXPECT_TRUE(engine().TimerBanco().isActive());
        EXPECT_EQ(view.lblBancoGen,
                  QStringLiteral("BANCO DE DADOS GENERAL: ") + QString::fromLatin1(c.database) + QStringLiteral(" [")
                      + root() + QStringLiteral("/01.INI]"));
        EXPECT_TRUE(QDir(root() + QStringLiteral("/SQL_PDV")).exists());
    }
}

} // namespace
