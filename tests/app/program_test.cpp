// The real program as a shop runs it: its command line, its stop by signal, one copy per root folder.

#include "net/ping.h"
#include "programrunner.h"
#include "support/fbtest.h"
#include "support/randomstart.h"
#include "support/salerows.h"
#include "support/testclock.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

using testsupport::ProgramResult;
using testsupport::ProgramRunner;
using testsupport::TestDatabase;

namespace {

// The stop tests wait for this line before they send a signal, so that the signal meets a program
// with an open database.
const QString kAttached = QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");
// Looked for once the program has ended: it tells a stop that closed the connections from one that
// merely ended the process.
const QString kClosed = QStringLiteral(" - CONEXÕES COM OS BANCOS DE DADOS FECHADAS.");

void writeIni(const QString& root, const QString& database, const QString& pdvPath = QString())
{
    QFile ini(root + QStringLiteral("/01.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString text = QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n").arg(database);
    // One turn at a time: these tests follow a turn's lines as they come.
    if (!pdvPath.isEmpty())
        text += QStringLiteral("[SINCRONIZADOR]\r\nPDV_DATABASE=%1\r\nPDVS_SIMULTANEOS=1\r\n").arg(pdvPath);
    ini.write(text.toUtf8());
}

// The date is read at each call: on 16 December 2026 the path ends in /LOG/2026-12-16.log.
QString dayLog(const QString& root)
{
    return root + QStringLiteral("/LOG/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".log");
}

// Attachments of a process on the central server (none once it has ended in order).
int attachmentsOf(TestDatabase& db, qint64 pid)
{
    // Counting by the client's process id leaves out the attachments of the test itself and of
    // other programs.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = ?"), {pid}).toInt();
}

TEST(Program, VersionHelpAndUsageErrors)
{
    const struct {
        QStringList args;
        int status;
        QString out; // the whole standard output when not empty
        const char* errContains;
    } cases[] = {
        {{QStringLiteral("--version")},
         0,
         // The build's version: the project's unless the build was given its own.
         QStringLiteral("Sincronismo entre PDVs - Recebe [Quillon] 06/11/2020 Versão Quillon Alfa " RECEBE_VERSION
                        "\n"),
         ""},
        {{QStringLiteral("--help")}, 0, QString(), ""},
        {{QStringLiteral("--bogus")}, 64, QString(), "--bogus"},
        {{QStringLiteral("--root")}, 64, QString(), "--root"},
        {{QStringLiteral("pasta")}, 64, QString(), "pasta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ProgramResult r = testsupport::runProgram(c.args);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, c.status) << r.err.toStdString();
        if (!c.out.isEmpty()) {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.args.first() == QLatin1String("--help")) {
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("uso: sincronizador-recebe [--root PASTA] [--headless] "
                                                        "[--once] [--help] [--version]\n")));
        }
        if (c.status == 64) {
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.errContains))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("uso: sincronizador-recebe")));
        }
    }
}

TEST(Program, SigtermEndsTheWindowAfterItHasAttachedWithStatusZeroWithinFiveSeconds)
{
    ASSERT_TRUE(testsupport::serverRunning());
    testsupport::clearOfMidnight(60); // the day log the test reads is named by the date
    TestDatabase central(TestDatabase::Kind::Central);
    QTemporaryDir root;
    writeIni(root.path(), central.connectionString());
    ProgramRunner window({QStringLiteral("--root"), root.path()}, ProgramRunner::Mode::Window);
    window.environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
    window.start();
    // The window writes its pane lines to the day's log file.
    ASSERT_TRUE(window.waitForText(kAttached, 30000, dayLog(root.path())))
        << window.errors().toStdString() << testsupport::readText(dayLog(root.path())).toStdString();
    ASSERT_GE(attachmentsOf(central, window.pid()), 1);

    QElapsedTimer clock;
    clock.start();
    window.signal(SIGTERM);
    ASSERT_TRUE(window.waitForExit(5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(window.crashed());
    EXPECT_EQ(window.exitCode(), 0) << window.errors().toStdString();
    const QString log = testsupport::readText(dayLog(root.path()));
    EXPECT_TRUE(log.contains(QStringLiteral(" - PEDIDO DE PARADA (SIGTERM): O PROGRAMA SERÁ ENCERRADO.\n")));
    EXPECT_TRUE(log.contains(kClosed)) << log.toStdString();
    EXPECT_EQ(attachmentsOf(central, window.pid()), 0);
}

TEST(Program, EveryStopSignalEndsTheServiceInOrder)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    // Each signal gets a fresh root folder and a new process, while the central database is
    // shared; the count by process id keeps the rounds apart.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir root;
        writeIni(root.path(), central.connectionString());
        ProgramRunner service({QStringLiteral("--headless"), QStringLiteral("--root"), root.path()});
        service.environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
        service.start();
        // No file is named here, unlike in the window test, because the headless program writes
        // its lines to standard output.
        ASSERT_TRUE(service.waitForText(kAttached, 30000)) << service.output().toStdString();
        service.signal(signalNumber);
        ASSERT_TRUE(service.waitForExit(5000));
        EXPECT_FALSE(service.crashed());
        EXPECT_EQ(service.exitCode(), 0) << service.errors().toStdString();
        EXPECT_TRUE(service.output().contains(kClosed)) << service.output().toStdString();
        EXPECT_EQ(attachmentsOf(central, service.pid()), 0);
        // The headless runner keeps to standard output: no day files.
        EXPECT_FALSE(QDir(root.filePath(QStringLiteral("LOG"))).exists());
    }
}

// Fifty stops at random moments of a cycle that is moving sales: never a crash, never the client library's own
// shutdown under the program, and what the PDV marks as taken is in the central database.
TEST(Program, FiftyStopsInTheMiddleOfABusyCycleNeverCrash)
{
    ASSERT_TRUE(testsupport::serverRunning());
    // The program probes the PDV for real; without ICMP rights its cycle would visit no PDV.
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                "VALUES (1, '100', 5000, 5000, 1)"));
    constexpr int kSales = 5;
    for (int sale = 1; sale <= kSales; ++sale) {
        testsupport::addSale(pdv, sale);
        testsupport::addItem(pdv, 10 * sale + 1, sale);
        testsupport::addItem(pdv, 10 * sale + 2, sale);
    }
    QTemporaryDir root;
    writeIni(root.path(), central.connectionString(), pdv.path());
    const QStringList once{QStringLiteral("--once"), QStringLiteral("--root"), root.path()};
    auto rearm = [&] {
        pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET SINCRONIZADO = 0, COD_VENDA_SERVIDOR = NULL, PRONTO = 1"));
        central.exec(QStringLiteral("DELETE FROM MOV_SUBTVENDAS"));
        central.exec(QStringLiteral("DELETE FROM MOV_VENDAS"));
        central.exec(QStringLiteral("DELETE FROM SINC_RECEBIDOS"));
    };

    const QString turnStarts = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 01");
    // One whole turn, from its first line to the program's end, sets the span within which the stops fall.
    qint64 turnMs = 0;
    {
        ProgramRunner whole(once);
        whole.start();
        ASSERT_TRUE(whole.waitForText(turnStarts, 30000)) << whole.output().toStdString();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(whole.waitForExit(60000));
        turnMs = clock.elapsed();
        ASSERT_EQ(whole.exitCode(), 0) << whole.output().toStdString() << whole.errors().toStdString();
        ASSERT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), kSales);
    }

    const unsigned start = testsupport::randomStart();
    SCOPED_TRACE("RECEBE_RANDOM_START=" + std::to_string(start));
    std::mt19937 random(start);
    std::uniform_int_distribution<int> stopAfterMs(0, int(std::max<qint64>(turnMs * 3 / 4, 1)) - 1);
    int crashes = 0;
    int stoppedInsideTheCycle = 0;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        rearm();
        ProgramRunner program(once);
        program.start();
        ASSERT_TRUE(program.waitForText(turnStarts, 30000)) << program.output().toStdString();
        QThread::msleep(stopAfterMs(random));
        program.signal(SIGTERM);
        ASSERT_TRUE(program.waitForExit(60000));
        if (program.crashed() || program.exitCode() != 0) {
            ++crashes;
            ADD_FAILURE() << "exit " << program.exitCode() << (program.crashed() ? " (crashed)" : "") << "\n"
                          << program.output().toStdString();
        }
        const QString out = program.output();
        if (out.contains(QStringLiteral("PEDIDO DE PARADA (SIGTERM)")))
            ++stoppedInsideTheCycle;
        EXPECT_FALSE(out.contains(QStringLiteral("connection shutdown"))) << out.toStdString();
        // Every sale the PDV marks as taken is in the central database under the key written back.
        const auto stored = central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS"));
        const auto marked
            = pdv.rows(QStringLiteral("SELECT COD_VENDA_SERVIDOR FROM MOV_VENDAS WHERE SINCRONIZADO = 1"));
        for (const QVariantList& row : marked)
            EXPECT_EQ(central
                          .scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE COD_VENDA = ?"),
                                  {row.value(0).toLongLong()})
                          .toInt(),
                      1);
        EXPECT_GE(stored.toInt(), int(marked.size()));
    }
    EXPECT_EQ(crashes, 0);
    std::cout << "[          ] " << stoppedInsideTheCycle
              << " of 50 stops fell inside the turn (a whole turn: " << turnMs << " ms)\n";
    // The stops did fall inside turns; one read after the turn's last message point ends the program all the same,
    // without its line.
    EXPECT_GE(stoppedInsideTheCycle, 10) << "turn of " << turnMs << " ms";
}

TEST(Program, ASecondCopyOnAFolderInUseChangesNothing)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'sem-digitos')"));
    QTemporaryDir root;
    writeIni(root.path(), central.connectionString());
    // The first copy holds the folder and keeps away from the database for the length of the test.
    ProgramRunner first({QStringLiteral("--headless"), QStringLiteral("--root"), root.path()});
    first.environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("600000"));
    first.start();
    ASSERT_TRUE(testsupport::waitForFile(root.filePath(QStringLiteral("SQL_PDV")), 10000));
    const QStringList before = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_TRUE(before.contains(QStringLiteral("sincronizador-recebe.lock"))) << before.join(u' ').toStdString();

    const QString holder = QStringLiteral("processo %1").arg(first.pid());
    for (const QString& mode : {QStringLiteral("--once"), QStringLiteral("--headless")}) {
        SCOPED_TRACE(mode.toStdString());
        const ProgramResult second = testsupport::runProgram({mode, QStringLiteral("--root"), root.path()});
        EXPECT_FALSE(second.crashed);
        EXPECT_EQ(second.exitCode, 3);
        EXPECT_TRUE(second.err.contains(holder)) << second.err.toStdString();
        EXPECT_TRUE(second.out.isEmpty()) << second.out.toStdString();
    }
    // A window started on the folder says which process holds it and changes nothing either.
    ProgramRunner window({QStringLiteral("--root"), root.path()}, ProgramRunner::Mode::Window);
    window.start();
    ASSERT_TRUE(window.waitForText(holder, 10000, window.errorsPath())) << window.errors().toStdString();
    window.signal(SIGTERM); // closes the box that says so
    ASSERT_TRUE(window.waitForExit(5000));
    EXPECT_EQ(window.exitCode(), 3);

    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_TRUE(central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV")).isNull());
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit(5000));
    EXPECT_EQ(first.exitCode(), 0);

    // Once the first copy has ended the folder is free again.
    const ProgramResult after
        = testsupport::runProgram({QStringLiteral("--once"), QStringLiteral("--root"), root.path()});
    // Its one PDV has no address: nothing reached, but the cycle ran.
    EXPECT_EQ(after.exitCode, 6) << after.err.toStdString();
}

TEST(Program, ASecondWindowOnTheFolderShowsTheRunningOne)
{
    testsupport::clearOfMidnight(60); // the day log the test reads is named by the date
    QTemporaryDir root;
    writeIni(root.path(), QStringLiteral("127.0.0.1/1:/nao/existe.fdb"));
    ProgramRunner first({QStringLiteral("--root"), root.path()}, ProgramRunner::Mode::Window);
    first.environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("600000"));
    first.start();
    // The first window listens before its create handler makes SQL_PDV.
    ASSERT_TRUE(testsupport::waitForFile(root.filePath(QStringLiteral("SQL_PDV")), 10000));

    const ProgramResult second
        = testsupport::runProgram({QStringLiteral("--root"), root.path()}, ProgramRunner::Mode::Window);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(
        first.waitForText(QStringLiteral(" - O PROGRAMA FOI ABERTO DE NOVO NESTA PASTA: ESTA JANELA FOI MOSTRADA "
                                         "NO LUGAR DE UMA SEGUNDA CÓPIA."),
                          5000, dayLog(root.path())))
        << testsupport::readText(dayLog(root.path())).toStdString();
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit(5000));
    EXPECT_EQ(first.exitCode(), 0);
}

// The root folder on a full disk (a small tmpfs of a mount namespace of the program's own, filled up): the program
// takes the folder all the same, with nothing written into its lock, a second copy is still refused, the cycles run
// and what cannot be written is said; once space is back status.json is written again.
TEST(FullDisk, TheFolderIsTakenAndTheCyclesGoOn)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'sem-digitos')"));
    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("raiz"));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString ini = scratch.filePath(QStringLiteral("01.INI"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n").arg(central.connectionString()).toUtf8());
    }
    const QString script = QStringLiteral("set -e\n"
                                          "mount -t tmpfs -o size=256k tmpfs %1\n"
                                          "cp %2 %1/01.INI\n"
                                          "dd if=/dev/zero of=%1/enchimento bs=4k 2>/dev/null || true\n"
                                          "exec %3 --headless --root %1\n")
                               .arg(root, ini, QStringLiteral(RECEBE_BINARY));
    ProgramRunner program({QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                           QStringLiteral("sh"), QStringLiteral("-c"), script});
    program.setProgram(QStringLiteral("unshare"));
    program.environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
    program.start();
    ASSERT_TRUE(program.waitForText(QStringLiteral("RESUMO DO CICLO"), 30000))
        << program.output().toStdString() << program.errors().toStdString();
    // In the program's mount namespace.
    auto inside = [&](const QString& command) {
        QProcess p;
        p.start(QStringLiteral("nsenter"),
                {QStringLiteral("-t"), QString::number(program.pid()), QStringLiteral("-m"), QStringLiteral("sh"),
                 QStringLiteral("-c"), command});
        p.waitForFinished(60000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    const auto full = inside(QStringLiteral("head -c 4096 /dev/zero > %1/teste 2>&1 && echo escreveu || echo cheio; "
                                            "stat -c %s %1/sincronizador-recebe.lock")
                                 .arg(root));
    EXPECT_EQ(full.second, QStringLiteral("cheio\n0\n")) << "the disk is full and the lock holds nothing";
    const auto second = inside(QStringLiteral("ISC_PASSWORD=x %1 --once --root %2; echo \"saída $?\"")
                                   .arg(QStringLiteral(RECEBE_BINARY), root));
    EXPECT_TRUE(second.second.contains(QStringLiteral("outra cópia do sincronizador já usa a pasta")))
        << second.second.toStdString();
    EXPECT_TRUE(second.second.contains(QStringLiteral("saída 3\n"))) << second.second.toStdString();
    EXPECT_TRUE(
        program.waitForText(QStringLiteral("STATUS.JSON NÃO PÔDE SER GRAVADO EM %1/status.json: ").arg(root), 30000))
        << program.output().toStdString();

    // Space again: the next cycle's status.json is written.
    inside(QStringLiteral("rm %1/enchimento").arg(root));
    const QString before = program.output();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return inside(QStringLiteral("test -s %1/status.json").arg(root)).first == 0; }, 30000))
        << program.output().toStdString();
    EXPECT_TRUE(program.output().startsWith(before));
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit(10000));
    EXPECT_EQ(program.exitCode(), 0) << program.errors().toStdString();
}

} // namespace
