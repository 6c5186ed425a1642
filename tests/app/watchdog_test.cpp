// Start-up and the central database watchdog against the real server.

#include "app/enginethread.h"
#include "app/settings.h"
#include "app/shell.h"
#include "support/fbtest.h"
#include "support/salerows.h"
#include "support/shopfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

using namespace recebe;
using testsupport::TestDatabase;

namespace {

// Drives a Shell, and at the end a whole EngineThread, against real Firebird databases and checks
// what the operator would see: event lines, timers, labels, panels and alerts. Most tests call
// start() and then fire watchdogTick(), syncTick() or statusTick() by hand, so each step is
// checked alone without waiting for a timer. events() is newest first, so index 0 is the last line
// written. The last test instead lets the timers run on the engine's thread and collects the lines
// oldest first. The fixed 10:00:00 in the expected lines relies on the clock handed to the Shell.
const QString kVerificando
    = QStringLiteral("16/12/2026 - 10:00:00 -   VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
const QString kOk = QStringLiteral("16/12/2026 - 10:00:00 -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
const QString kLedgerCreated
    = QStringLiteral("16/12/2026 - 10:00:00 -  OK - TABELA SINC_RECEBIDOS CRIADA NO BANCO DE DADOS "
                     "CENTRAL: REGISTRO DE CADA LINHA RECEBIDA DOS PDVS. [TIMER BANCO]");
const QString kErro
    = QStringLiteral("16/12/2026 - 10:00:00 -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
// Only the start of a line: tests append the exact reason, or use startsWith where the server
// words the rest.
const QString kReason = QStringLiteral("16/12/2026 - 10:00:00 -   MOTIVO: ");

// GoogleTest builds a new fixture for each test, so recorded lines, alerts and database changes do
// not carry over from one test to the next. Within a test they do: a loop that calls start() again
// keeps the same databases, view and probe, and has to clear what it wants to count anew.
class Watchdog : public ::testing::Test, protected testsupport::ShopDatabases {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a missing server shows up as
    // itself and not as a string of connection errors.
    void SetUp() override { ASSERT_TRUE(testsupport::serverRunning()); }

    void start(const QString& database, const std::function<void(EngineSettings&)>& adjust = {})
    {
        // Set before loadSettings(), which takes no argument: this field is how the wanted
        // connection string reaches the settings. adjust then changes the loaded settings before
        // the Shell sees them.
        centralDatabase = database;
        EngineSettings settings = loadSettings();
        if (adjust)
            adjust(settings);
        shell.reset(); // a restart: the previous shell's connections go first
        shell = std::make_unique<Shell>(settings, Platform{clock, reporter, probe}, view);
        shell->startUp();
        shell->startTimers();
    }
    SyncParts& parts() { return shell->parts(); }
    const QStringList& events() { return parts().panes().lines(Pane::RichEventos); }
    // The name is joined as it stands. For ../FORA the path resolves to PDV/FORA/SQL_ERROR under
    // the root, which is where plain joining would put a folder, so the checks look in the right
    // place for a stray one.
    QString exportFolder(const QString& name)
    {
        return root() + QStringLiteral("/PDV/EXPORT/") + name + QStringLiteral("/SQL_ERROR");
    }
    testsupport::RecordingReporter reporter;
    testsupport::RecordingView view;
    // Declared after reporter and view, which it is constructed with, so it is destroyed before
    // them.
    std::unique_ptr<Shell> shell;
};

TEST_F(Watchdog, CentralDownLeavesTheSyncOffAndRetriesEveryThirtySeconds)
{
    start(QStringLiteral("127.0.0.1/1:") + central.path()); // nothing listens on port 1
    // The first check is due 10 s after the start; the failed check below stretches the period to
    // 30 s.
    EXPECT_EQ(parts().timers().watchdog.interval(), 10000);
    shell->watchdogTick();
    // Read from the bottom up: the check line was written first, then the ERRO line, then its
    // reason.
    ASSERT_EQ(events().size(), 3);
    EXPECT_EQ(events()[0], kReason + QStringLiteral("SERVIDOR DE BANCO DE DADOS INACESSÍVEL EM 127.0.0.1:1."));
    EXPECT_EQ(events()[1], kErro);
    EXPECT_EQ(events()[2], kVerificando);
    EXPECT_EQ(parts().timers().watchdog.interval(), 30000);
    EXPECT_FALSE(parts().timers().sync.isActive());
    EXPECT_TRUE(parts().timers().watchdog.isActive());
    EXPECT_TRUE(view.connectionLabel.isEmpty()); // the label keeps its waiting text
    EXPECT_FALSE(parts().connections().central().isOpen());
    shell->statusTick();
    // A central database that was never reached leaves the watchdog panel on and only the sync
    // panel off. After a lost connection both are off, as a later test checks.
    EXPECT_TRUE(view.watchdogPanel);
    EXPECT_FALSE(view.syncPanel);
    EXPECT_TRUE(shell->lastWatchdogError().contains(QStringLiteral("127.0.0.1")));
}

TEST_F(Watchdog, CentralUpOpensTheDatasetsAndSwitchesTheSyncOn)
{
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '10.1.1.1')"));
    start(central.connectionString());
    shell->watchdogTick();
    // The first connection to a central database without the ledger of received rows creates it.
    ASSERT_EQ(events().size(), 3);
    EXPECT_EQ(events()[0], kLedgerCreated);
    EXPECT_EQ(events()[1], kOk);
    EXPECT_EQ(events()[2], kVerificando);
    EXPECT_TRUE(shell->companyQuery().isOpen());
    EXPECT_TRUE(shell->company2Query().isOpen());
    ASSERT_TRUE(parts().pdvRegister().isOpen());
    EXPECT_EQ(parts().pdvRegister().recordCount(), 1);
    EXPECT_EQ(view.connectionLabel, QStringLiteral("CONECTADO NO BANCO DE DADOS LOCAL."));
    EXPECT_EQ(view.connectionLabelColor, ShellView::Color::Blue);
    EXPECT_TRUE(parts().timers().sync.isActive());
    shell->statusTick();
    EXPECT_TRUE(view.syncPanel);
    EXPECT_TRUE(QDir(exportFolder(QStringLiteral("CAIXA 01"))).exists());

    // While the connection stays open a tick only checks, and switches a stopped sync back on.
    parts().timers().sync.stop();
    shell->watchdogTick();
    // The three lines from connecting plus one new check line. There is no second OK line, because
    // the connection is still open and is not opened again.
    EXPECT_EQ(events().size(), 4);
    EXPECT_EQ(events()[0], kVerificando);
    EXPECT_TRUE(parts().timers().sync.isActive());
}

TEST_F(Watchdog, AFailureAfterConnectingKeepsTheConnectionAndLaterTicksStartTheSync)
{
    // With EMPRESA gone the connection itself succeeds, but the work that follows it in the same
    // tick fails.
    central.exec(QStringLiteral("DROP TABLE EMPRESA"));
    start(central.connectionString());
    shell->watchdogTick();
    // Oldest to newest: check, OK, ERRO, reason. OK and ERRO stand in the same tick because the
    // connection opened before the failure. The ledger line is missing, so the failure came before
    // the ledger was created.
    ASSERT_EQ(events().size(), 4);
    EXPECT_TRUE(events()[0].startsWith(kReason)) << events()[0].toStdString();
    EXPECT_EQ(events()[1], kErro);
    EXPECT_EQ(events()[2], kOk);
    EXPECT_TRUE(parts().connections().central().isOpen());
    EXPECT_FALSE(parts().pdvRegister().isOpen());
    EXPECT_FALSE(parts().timers().sync.isActive());
    EXPECT_TRUE(view.connectionLabel.isEmpty());

    shell->watchdogTick();
    // The connection is already open, so this tick writes no OK line. It creates the ledger that
    // the failed tick did not get to, and then starts the sync.
    EXPECT_EQ(events()[0], kLedgerCreated);
    EXPECT_EQ(events()[1], kVerificando);
    EXPECT_TRUE(parts().timers().sync.isActive());
    // The cycle has no register to walk yet; it keeps the watchdog going instead of leaving everything off.
    shell->syncTick();
    EXPECT_TRUE(parts().timers().watchdog.isActive());
}

TEST_F(Watchdog, ExportFoldersOnlyForSafeNonBlankNames)
{
    // folder says whether an export folder is expected. Separators, a drive letter, an absolute
    // path and .. rule a name out; trailing blanks do not, and the last row is looked up with its
    // space and tab kept.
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
    // A NULL name cannot be written in the table above, so it gets its own row. It is covered by
    // the folder count at the end.
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (9, NULL, '')"));
    start(central.connectionString());
    shell->watchdogTick();
    ASSERT_TRUE(parts().pdvRegister().isOpen());
    for (const auto& p : pdvs) {
        SCOPED_TRACE(p.nome);
        EXPECT_EQ(QDir(exportFolder(QString::fromUtf8(p.nome))).exists(), p.folder);
        const QString line = QStringLiteral(" - PASTA DE EXPORTAÇÃO NÃO CRIADA: NOME DE PDV INVÁLIDO PARA PASTA: ")
            + QString::fromUtf8(p.nome);
        // endsWith skips the time stamp, and the count must be exactly 1, so a warning written
        // twice for the same PDV fails as well.
        const bool logged
            = std::count_if(events().begin(), events().end(), [&](const QString& l) { return l.endsWith(line); }) == 1;
        // A refused name is logged unless it is blank. For A/B, folder is false and the trimmed
        // name is not empty, so a line is expected; for the name of three spaces the trimmed text
        // is empty and equals QString(), so none is.
        EXPECT_EQ(logged, !p.folder && QString::fromUtf8(p.nome).trimmed() != QString());
    }
    // Nothing appeared outside the export folder.
    EXPECT_EQ(QDir(root() + QStringLiteral("/PDV")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("EXPORT")});
    // exportFolder() nests the name below EXPORT, so the absolute reading of /tmp/abs has to be
    // looked at separately.
    EXPECT_FALSE(QDir(QStringLiteral("/tmp/abs")).exists());
    const QStringList exported
        = QDir(root() + QStringLiteral("/PDV/EXPORT")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // CAIXA 01 and the name ending in a tab. The NULL name of row 9 must not add a third.
    EXPECT_EQ(exported.size(), 2);
}

TEST_F(Watchdog, EveryErroLineIsFollowedByTheReasonInPlainWords)
{
    const QString missingFile = testsupport::testDatabaseDir() + QStringLiteral("/nao-existe.fdb");
    const struct {
        const char* name;
        QString database;
        std::function<void(EngineSettings&)> adjust;
        std::function<void()> prepare;
        QString reason;
    } cases[] = {
        {"refused login",
         central.connectionString(),
         [](EngineSettings& s) { s.password = QStringLiteral("senha-errada"); },
         {},
         QStringLiteral("O SERVIDOR RECUSOU O LOGIN DO USUÁRIO %1. VERIFIQUE ISC_USER E ISC_PASSWORD.")
             .arg(testsupport::Credentials::get().user)},
        {"database file missing",
         QStringLiteral("127.0.0.1:") + missingFile,
         {},
         {},
         QStringLiteral("ARQUIVO DO BANCO DE DADOS NÃO ENCONTRADO EM %1 (SERVIDOR 127.0.0.1).").arg(missingFile)},
        {"nothing listens on the port",
         QStringLiteral("127.0.0.1/1:") + central.path(),
         {},
         {},
         QStringLiteral("SERVIDOR DE BANCO DE DADOS INACESSÍVEL EM 127.0.0.1:1.")},
        // The server's own message after what kind of failure it is: the default 01.INI of a fresh install names a
        // Windows path the server does not open.
        {"the server's own message otherwise",
         QStringLiteral("127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"),
         {},
         {},
         QStringLiteral("Banco de dados indisponível: o servidor não abre o banco neste caminho (confira o caminho do "
                        "banco de dados): unavailable database")},
        {"the server's own message of a failed check",
         central.connectionString(),
         {},
         [&] { central.exec(QStringLiteral("DROP TABLE EMPRESA_2")); },
         QStringLiteral("Comando SQL recusado pelo servidor: Dynamic SQL Error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare();
        start(c.database, c.adjust);
        shell->watchdogTick();
        ASSERT_GE(events().size(), 3);
        EXPECT_EQ(events()[1], kErro);
        EXPECT_TRUE(events()[0].startsWith(kReason)) << events()[0].toStdString();
        if (std::string(c.name).find("own message") != std::string::npos)
            EXPECT_TRUE(events()[0].startsWith(kReason + c.reason)) << events()[0].toStdString();
        else
            EXPECT_EQ(events()[0], kReason + c.reason);
        // The reason never carries the password.
        EXPECT_FALSE(events()[0].contains(testsupport::Credentials::get().password));
        EXPECT_FALSE(events()[0].contains(QStringLiteral("senha-errada")));
    }
}

TEST_F(Watchdog, ALostCentralConnectionIsReopenedAndTheSyncResumesWithoutAnyCommand)
{
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'abc')"));
    start(central.connectionString());
    shell->watchdogTick();
    ASSERT_TRUE(parts().connections().central().isOpen());
    // In the middle of the cycle the server ends the program's attachment (as a restart or a network cut would).
    bool dropped = false;
    {
        // Runs for the statements of the program's connections. The address test comes first, so
        // the flag changes only for the program's own central connection; std::exchange returns
        // the old value, so the attachments are ended once. CURRENT_CONNECTION is the one running
        // the DELETE, which spares the test's own connection and ends the others on that database.
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString&) {
            if (&connection == &parts().connections().central() && !std::exchange(dropped, true))
                central.exec(
                    QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
        });
        shell->syncTick();
    }
    ASSERT_TRUE(dropped);
    EXPECT_EQ(shell->cycle().lastOutcome(), SyncCycle::Outcome::Aborted);
    EXPECT_FALSE(parts().connections().central().isOpen());
    EXPECT_FALSE(parts().timers().sync.isActive());
    // The watchdog is on again by itself; both panels show red meanwhile, and a line says when it retries.
    ASSERT_TRUE(parts().timers().watchdog.isActive());
    // Set while the connection is lost and cleared by the reconnecting tick below. It is what
    // tells this state from a central database that was never reached.
    EXPECT_TRUE(shell->centralLost());
    shell->statusTick();
    EXPECT_FALSE(view.watchdogPanel);
    EXPECT_FALSE(view.syncPanel);
    EXPECT_EQ(events()[0],
              QStringLiteral("16/12/2026 - 10:00:00 - CONEXÃO COM O BANCO DE DADOS PERDIDA. NOVA "
                             "TENTATIVA ÀS 10:00:30. [TIMER BANCO]"));

    // Its next tick reconnects and starts the sync, whose first cycle follows: 30 s + 10 s, well within 45 s.
    const int untilReconnect = parts().timers().watchdog.interval();
    shell->watchdogTick();
    EXPECT_TRUE(parts().connections().central().isOpen());
    // OK is the newest line this time: the ledger exists since the first connection, so no line
    // about creating it follows.
    EXPECT_EQ(events()[0], kOk);
    ASSERT_TRUE(parts().timers().sync.isActive());
    EXPECT_LE(untilReconnect + parts().timers().sync.interval(), 45000);
    EXPECT_FALSE(shell->centralLost());
    shell->statusTick();
    EXPECT_TRUE(view.watchdogPanel);
    EXPECT_TRUE(view.syncPanel);
    shell->syncTick();
    EXPECT_EQ(shell->cycle().lastOutcome(), SyncCycle::Outcome::Completed);
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV")).toInt(), 0);
}

TEST_F(Watchdog, OtherInterruptionsWaitForTheOperatorInTheWindowAndAMinuteHeadless)
{
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'abc')"));
    // A CAD_PDV row the server refuses to update interrupts the cycle with the connection still open.
    central.admin().executeImmediate(QStringLiteral("CREATE EXCEPTION PDV_BLOQUEADO 'CAD_PDV BLOQUEADO PARA TESTE'"));
    // The exception has to exist before a trigger can name it. The trigger fires before updates
    // only, so inserting PDVs still works while the cycle's update of the row fails.
    central.admin().executeImmediate(QStringLiteral(
        "CREATE TRIGGER CAD_PDV_BLOQUEIO FOR CAD_PDV BEFORE UPDATE AS BEGIN EXCEPTION PDV_BLOQUEADO; END"));
    // 0 is the setting for the window, where nothing resumes without the operator; 60000 ms is the
    // headless one. Each turn starts a new Shell on the same database, so the trigger blocks both.
    for (const int resumeAfter : {0, 60000}) {
        SCOPED_TRACE(resumeAfter);
        start(central.connectionString());
        // Has to be set before syncTick(), since the interruption inside that cycle decides
        // whether the resume timer starts.
        shell->setResumeAfterInterruption(resumeAfter);
        shell->watchdogTick();
        shell->syncTick();
        ASSERT_EQ(shell->cycle().lastOutcome(), SyncCycle::Outcome::Aborted);
        EXPECT_TRUE(parts().connections().central().isOpen());
        // The connection is still open, so this does not count as a lost one and the watchdog is
        // not switched back on. With both timers off, only the operator or the resume timer gets
        // things going again.
        EXPECT_FALSE(parts().timers().watchdog.isActive());
        EXPECT_FALSE(parts().timers().sync.isActive());
        if (resumeAfter == 0) {
            EXPECT_FALSE(shell->resumeTimer().isActive());
            continue;
        }
        ASSERT_TRUE(shell->resumeTimer().isActive());
        EXPECT_EQ(shell->resumeTimer().interval(), 60000);
        EXPECT_EQ(events()[0],
                  QStringLiteral("16/12/2026 - 10:00:00 - SINCRONISMO INTERROMPIDO. O TIMER BANCO VOLTA "
                                 "ÀS 10:01:00. [TIMER BANCO]"));
        shell->resumeWatchdog(); // the resume timer's tick
        // Just a check line, with no OK after it, because the connection never closed. Resuming
        // runs a check at once and leaves both timers on.
        EXPECT_EQ(events()[0], kVerificando);
        EXPECT_TRUE(parts().timers().watchdog.isActive());
        EXPECT_TRUE(parts().timers().sync.isActive());
    }
}

TEST_F(Watchdog, ACycleHeldByARowBeingTypedSaysSoOncePerHold)
{
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'abc')"));
    start(central.connectionString());
    shell->watchdogTick();
    PdvRegister& pdvRegister = parts().pdvRegister();
    // filter() keeps the lines that contain the text, so the time stamps in front do not matter.
    auto heldLines = [&] { return events().filter(Shell::kHeldLine).size(); };
    // Three skipped ticks in a row add one line. The completed cycle after cancel() makes the next
    // hold a new one, so the count goes 1, still 1 after the cycle, then 2.
    for (int hold = 1; hold <= 2; ++hold) {
        SCOPED_TRACE(hold);
        // The register needs a current row to edit; row 0 is the only PDV.
        pdvRegister.moveTo(0);
        pdvRegister.edit();
        for (int tick = 0; tick < 3; ++tick) {
            shell->syncTick();
            EXPECT_EQ(shell->cycle().lastOutcome(), SyncCycle::Outcome::Skipped);
        }
        EXPECT_EQ(heldLines(), hold);
        EXPECT_TRUE(events()[0].endsWith(Shell::kHeldLine));
        pdvRegister.cancel();
        shell->syncTick();
        EXPECT_EQ(shell->cycle().lastOutcome(), SyncCycle::Outcome::Completed);
        EXPECT_EQ(heldLines(), hold);
    }
    // Spelled out in full, because the checks above compare with the constant itself and would
    // pass whatever its text was.
    EXPECT_EQ(Shell::kHeldLine,
              QStringLiteral(" - SINCRONISMO EM ESPERA: HÁ UM PDV EM EDIÇÃO NA LISTA. GRAVE (BOTÃO "
                             "GRAVA) OU CANCELE (ESC) O REGISTRO PARA O SINCRONISMO CONTINUAR."));
}

TEST_F(Watchdog, StartupNotesAreWrittenBeforeAnythingElse)
{
    centralDatabase = central.connectionString();
    // Built by hand instead of through start(), which constructs the Shell and calls startUp() in
    // one go; the notes have to be set in between.
    shell = std::make_unique<Shell>(loadSettings(), Platform{clock, reporter, probe}, view);
    shell->setStartupNotes({QStringLiteral("CONFIGURAÇÃO: A"), QStringLiteral("CONFIGURAÇÃO: B")});
    shell->startUp();
    // Newest first, so A, written first, stands below B. Comparing the whole list also shows that
    // startUp() wrote nothing else.
    EXPECT_EQ(events(),
              (QStringList{QStringLiteral("16/12/2026 - 10:00:00 - CONFIGURAÇÃO: B"),
                           QStringLiteral("16/12/2026 - 10:00:00 - CONFIGURAÇÃO: A")}));
}

TEST_F(Watchdog, StartupWarnsWhenTheCentralHostDoesNotAnswer)
{
    // host is what the probe must be asked for: in these cases the text before the first colon.
    // That is C for the path with a drive letter and empty for X.FDB, which has no colon; both go
    // unanswered and raise the alert.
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
        // The probe and the view outlive the turns of this loop, so what the previous case
        // recorded is cleared before start() asks again.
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
        // An unanswered host only warns. The watchdog runs all the same, so the program can still
        // connect later.
        EXPECT_TRUE(parts().timers().watchdog.isActive());
        EXPECT_EQ(view.databaseLabel,
                  QStringLiteral("BANCO DE DADOS GENERAL: ") + QString::fromLatin1(c.database) + QStringLiteral(" [")
                      + root() + QStringLiteral("/01.INI]"));
        EXPECT_TRUE(QDir(root() + QStringLiteral("/SQL_PDV")).exists());
    }
}

// gfix against the test's own database: "-shut full -force 0" ends every attachment at once, as a server restart or
// an administrator would; "-online" brings the database back.
void gfix(const QString& database, const QStringList& action)
{
    const testsupport::Credentials& who = testsupport::Credentials::get();
    QProcess p;
    p.start(QStringLiteral("gfix"),
            action
                + QStringList{QStringLiteral("-user"), who.user, QStringLiteral("-password"), who.password, database});
    // ASSERT_TRUE returns from this function only, which must be void for that. The caller carries
    // on with the failure recorded.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Lets the test's thread handle what the engine's thread sent until the condition holds; false at the deadline.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that became true in the last batch of
    // events still counts, and a limit of 0 still tests it once.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The central database shut down in the middle of a transfer, with the real engine on its thread and its own timers
// (intervals made short): the turn ends with its line, the watchdog says when it retries, keeps checking while the
// database is down, reconnects at its first check after the database is back, and the next sync tick moves the rest:
// every sale central once and marked on the PDV.
TEST(WatchdogRecovery, ACentralDatabaseShutDownMidTransferIsRecoveredByTheTimersAlone)
{
    ASSERT_TRUE(testsupport::serverRunning());
    constexpr int kSales = 80;
    constexpr int kShutAfter = 25;
    testsupport::ShopDatabases shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    for (int sale = 1; sale <= kSales; ++sale)
        testsupport::addSale(shop.pdv, sale);
    const QString database = shop.central.connectionString();

    EngineThread engine(EngineThread::Options{shop.loadSettings(), nullptr, &shop.probe, QString()});
    QStringList events; // RichEventos, oldest first, as the test's thread receives it
    QObject receiver;
    fb::connectAcross(&engine, &EngineThread::lineInserted, &receiver, [&](Pane pane, const QString& line) {
        if (pane == Pane::RichEventos)
            events.append(line);
    });
    // Counted where the lines are written, on the engine's thread (a functor without a context runs there).
    std::atomic<int> salesMoved{0};
    QObject::connect(&engine, &EngineThread::lineInserted, [&](Pane pane, const QString&) {
        if (pane == Pane::RichVendas)
            ++salesMoved;
    });
    std::atomic<bool> shut{false};
    const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
        if (salesMoved < kShutAfter || !sql.startsWith(QLatin1String("INSERT")) || connection.database() != database
            || shut.exchange(true))
            return;
        shop.central.admin().close();
        gfix(database,
             {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")});
    });
    engine.post([](Shell& shell) {
        SyncTimers& timers = shell.parts().timers();
        timers.watchdog.setInterval(0);
        // Longer than a reconnect takes on a loaded machine (other servers of a parallel run), so that the sync tick
        // after it comes before the next check.
        timers.watchdogRecheckMs = 1500;
        timers.sync.setInterval(200);
        shell.startUp();
        shell.startTimers();
    });

    const QString lost = QStringLiteral(" - CONEXÃO COM O BANCO DE DADOS PERDIDA. NOVA TENTATIVA ÀS ");
    const QString check = QStringLiteral(" -   VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
    const QString erro = QStringLiteral(" -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
    const QString ok = QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
    const QString cycleStart = QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO.");
    const QString turnEnd = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]CAIXA 01");
    auto indexOf = [&](const QString& end, qsizetype from = 0) {
        for (qsizetype i = from; i < events.size(); ++i) {
            if (events[i].endsWith(end))
                return i;
        }
        return qsizetype(-1);
    };
    auto contains = [&](const QString& text, qsizetype from = 0) {
        for (qsizetype i = from; i < events.size(); ++i) {
            if (events[i].contains(text))
                return i;
        }
        return qsizetype(-1);
    };

    // Lost in the middle of the transfer: the turn's line, then the watchdog's with the time of its retry.
    ASSERT_TRUE(waitFor([&] { return contains(lost) >= 0; }, 60000)) << events.join(u'\n').toStdString();
    const qsizetype lostAt = contains(lost);
    EXPECT_TRUE(shut);
    static const QRegularExpression retry(
        QStringLiteral("NOVA TENTATIVA ÀS \\d\\d:\\d\\d:\\d\\d\\. \\[TIMER BANCO\\]$"));
    EXPECT_TRUE(retry.match(events[lostAt]).hasMatch()) << events[lostAt].toStdString();
    const qsizetype failedAt
        = contains(QStringLiteral(" - FALHA NO SINCRONISMO AUTOMÁTICO - [VENDAS]CAIXA 01: CONEXÃO COM O BANCO DE "
                                  "DADOS CENTRAL PERDIDA ("));
    EXPECT_GE(failedAt, 0);
    EXPECT_LT(failedAt, lostAt);
    // While the database is down the watchdog keeps checking, each time in vain: no sync tick holds it back.
    ASSERT_TRUE(
        waitFor([&] { return indexOf(erro, lostAt) >= 0 && indexOf(check, indexOf(erro, lostAt)) >= 0; }, 30000))
        << events.join(u'\n').toStdString();
    const int movedWhileDown
        = shop.pdv.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt();
    EXPECT_GE(movedWhileDown, kShutAfter - 20);
    EXPECT_LT(movedWhileDown, kSales);

    gfix(database, {QStringLiteral("-online")});
    const qsizetype backAt = events.size();
    ASSERT_TRUE(waitFor([&] { return indexOf(turnEnd, backAt) >= 0; }, 60000)) << events.join(u'\n').toStdString();
    // The first check after the database is back reconnects (one already under way may still fail), and the very next
    // tick is the sync's: within one watchdog period plus one sync period.
    const qsizetype okAt = indexOf(ok, backAt);
    ASSERT_GE(okAt, 0);
    qsizetype failedChecks = 0;
    for (qsizetype i = backAt; i < okAt; ++i)
        failedChecks += events[i].endsWith(erro) ? 1 : 0;
    EXPECT_LE(failedChecks, 1) << events.mid(backAt).join(u'\n').toStdString();
    const qsizetype nextCheck = indexOf(check, okAt);
    const qsizetype nextCycle = indexOf(cycleStart, okAt);
    ASSERT_GE(nextCycle, 0);
    EXPECT_TRUE(nextCheck < 0 || nextCycle < nextCheck) << events.mid(okAt).join(u'\n').toStdString();

    engine.requestStop(QStringLiteral("TESTE"));
    ASSERT_TRUE(
        waitFor([&] { return indexOf(QStringLiteral(" - CONEXÕES COM OS BANCOS DE DADOS FECHADAS.")) >= 0; }, 30000));
    // Both databases: every sale central once, every PDV sale marked with the key it got.
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), kSales);
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS")).toInt(), kSales);
    EXPECT_EQ(shop.pdv.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(),
              kSales);
    for (const QVariantList& row :
         shop.pdv.rows(QStringLiteral("SELECT COD_VENDA, COD_VENDA_SERVIDOR FROM MOV_VENDAS ORDER BY COD_VENDA"))) {
        SCOPED_TRACE(row.value(0).toInt());
        EXPECT_EQ(
            shop.central.scalar(QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS WHERE COD_VENDA = ?"), {row.value(1)})
                .toInt(),
            row.value(0).toInt());
    }
}

} // namespace
