// The program itself, headless: sincronizador-recebe --once.

#include "net/ping.h"
#include "programrunner.h"
#include "support/fbtest.h"
#include "support/salerows.h"
#include "support/testclock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using testsupport::TestDatabase;

namespace {

using testsupport::ProgramResult;

// The password is handed to the runner beside the arguments, not among them, so the tests can
// check that the program's output does not show it.
ProgramResult runOnce(const QString& root, const QString& password)
{
    return testsupport::runProgram({QStringLiteral("--once"), QStringLiteral("--root"), root},
                                   testsupport::ProgramRunner::Mode::Headless, password);
}

// Truncates, so a test can call it again on the same root to point the program at another
// database. The text ends inside [SINCRONIZADOR], which lets a test append further keys of that
// section; without pdvPath the PDV_DATABASE key is written with no value.
void writeIni(const QTemporaryDir& root, const QString& database, const QString& pdvPath = QString())
{
    QFile ini(root.filePath(QStringLiteral("01.INI")));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // One turn at a time: these tests follow a turn's lines as they come.
    ini.write(QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\nPDVS_SIMULTANEOS=1\r\n")
                  .arg(database, pdvPath)
                  .toUtf8());
}

TEST(Headless, OnceRunsOneCycleAndPrintsItsLines)
{
    // The test databases live on a running Firebird server; without one the test ends here, before
    // any less telling failure.
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    // The address has no digits, so this PDV cannot be reached and the cycle has to take the OFF
    // LINE path.
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'sem-digitos')"));
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    const ProgramResult r = runOnce(root.path(), testsupport::Credentials::get().password);
    // No PDV of the register was reached.
    EXPECT_EQ(r.exitCode, 6) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("[RichEventos] "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS\n")));
    EXPECT_TRUE(r.out.contains(
        QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). CAIXA 01\n")));
    // The register holds one row, so the query needs no WHERE. The failed attempt must leave that
    // PDV shown as off line.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV")).toInt(), 0);
    // The password never shows.
    EXPECT_FALSE(r.out.contains(testsupport::Credentials::get().password));
    EXPECT_FALSE(r.err.contains(testsupport::Credentials::get().password));
}

TEST(Headless, OnceExitsWithTwoAndTheReasonWhenTheCentralDatabaseCannotBeReached)
{
    QTemporaryDir root;
    // Port 1 in the server part of the connection string is expected to have no server behind it.
    // The password given is the right one, so the failure is about the connection and the error
    // has to name both the database and the port.
    writeIni(root, QStringLiteral("127.0.0.1/1:/nao/existe.fdb"));
    const ProgramResult r = runOnce(root.path(), testsupport::Credentials::get().password);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("127.0.0.1/1:/nao/existe.fdb"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("porta 1"))) << r.err.toStdString();

    // A wrong password is refused by the server; the reason is told, the password is not.
    TestDatabase central(TestDatabase::Kind::Central);
    // Now the database exists and the server answers, which leaves the password as the one thing
    // wrong. No PDV path is given: the run is expected to end at the login.
    writeIni(root, central.connectionString());
    const ProgramResult bad = runOnce(root.path(), QStringLiteral("senha-errada-123"));
    EXPECT_EQ(bad.exitCode, 2);
    // Without this check, an empty error output would pass the two password checks below while
    // telling the user nothing.
    EXPECT_FALSE(bad.err.isEmpty());
    EXPECT_FALSE(bad.err.contains(QStringLiteral("senha-errada-123")));
    EXPECT_FALSE(bad.out.contains(QStringLiteral("senha-errada-123")));
}

// Every ERRO line of the watchdog is followed by its reason, and what start-up found wrong in 01.INI comes first.
TEST(Headless, OnceSaysWhyInPlainWords)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    // Held with its line break, so that the end of a match is exactly the start of the following
    // line.
    const QString erro = QStringLiteral(" -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]\n");
    struct Case {
        const char* name;
        QByteArray ini; // no 01.INI when null
        QString password;
        QStringList lines; // each a whole line of the output, after "[RichEventos] <stamp>"
    };
    QTemporaryDir rootDir;
    const QString root = rootDir.path();
    // The program prints the path of 01.INI with the platform's separators, so the expected text
    // has to be built the same way.
    const QString iniFile = QDir::toNativeSeparators(root + QStringLiteral("/01.INI"));
    const QByteArray good = QStringLiteral("[GENERAL]\nDATABASE=%1\n").arg(central.connectionString()).toUtf8();
    const Case cases[] = {
        {"wrong password",
         good,
         QStringLiteral("senha-errada"),
         {QStringLiteral(" -   MOTIVO: O SERVIDOR RECUSOU O LOGIN DO USUÁRIO %1. VERIFIQUE ISC_USER E ISC_PASSWORD.")
              .arg(testsupport::Credentials::get().user)}},
        {"no 01.INI",
         QByteArray(),
         testsupport::Credentials::get().password,
         {QStringLiteral(" - CONFIGURAÇÃO: %1: ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO. USANDO O BANCO DE DADOS "
                         "PADRÃO 127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB.")
              .arg(iniFile)}},
        {"a typo in the key",
         "[GENERAL]\r\nDATABSE=" + central.connectionString().toUtf8() + "\r\n",
         testsupport::Credentials::get().password,
         {QStringLiteral(" - CONFIGURAÇÃO: %1, LINHA 2: CHAVE DATABSE DESCONHECIDA NA SEÇÃO [GENERAL]; IGNORADA (SERIA "
                         "DATABASE?).")
              .arg(iniFile),
          QStringLiteral(" - CONFIGURAÇÃO: %1: FALTA A CHAVE DATABASE NA SEÇÃO [GENERAL]. USANDO O BANCO DE DADOS "
                         "PADRÃO 127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB.")
              .arg(iniFile)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one root folder. Without the removal, the case with no 01.INI would
        // still find the file of the case before it.
        QFile::remove(root + QStringLiteral("/01.INI"));
        // Null, not empty, means no file: a case with empty but non-null contents would write an
        // empty 01.INI.
        if (!c.ini.isNull()) {
            QFile ini(root + QStringLiteral("/01.INI"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.ini);
        }
        const ProgramResult r = runOnce(root, c.password);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        const QStringList out = r.out.split(u'\n');
        for (const QString& expected : c.lines) {
            // The stamp between the pane's name and the message changes from run to run, so the
            // two ends of the line are matched and the middle is left free.
            const bool found = std::any_of(out.begin(), out.end(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("[RichEventos] ")) && line.endsWith(expected);
            });
            EXPECT_TRUE(found) << expected.toStdString() << "\n" << r.out.toStdString();
        }
        // The reason comes right after the ERRO line, every time.
        const qsizetype erroAt = r.out.indexOf(erro);
        ASSERT_GE(erroAt, 0) << r.out.toStdString();
        // mid starts at the first character after the ERRO line's break, and section keeps the
        // text up to the next break: for "ERRO\nMOTIVO\nX" that is "MOTIVO".
        const QString next = r.out.mid(erroAt + erro.size()).section(u'\n', 0, 0);
        EXPECT_TRUE(next.startsWith(QStringLiteral("[RichEventos] ")) && next.contains(QStringLiteral(" -   MOTIVO: ")))
            << next.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("senha-errada")));
        EXPECT_FALSE(r.err.contains(QStringLiteral("senha-errada")));
    }
}

// A statement the runners refused is one "[Mensagem]" line, and the program goes on without waiting for anyone: the
// sale moves, the cycle ends, the program exits.
TEST(Headless, ARunnersBoxIsALineAndTheProgramGoesOn)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    // With an NFC-e its items lower the fiscal stock by PRODUTO2, which is no number here.
    testsupport::addSale(pdv, 1, {{QStringLiteral("NFCE_NUMERO"), 15}});
    // ABC is bound to the first parameter of "QTDX = QTDX - ?", where a number is needed, so the
    // stock update fails while the sale itself is sound.
    testsupport::addItem(pdv, 11, 1, {{QStringLiteral("PRODUTO2"), QStringLiteral("ABC")}});
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    const ProgramResult r = runOnce(root.path(), testsupport::Credentials::get().password);
    // The refused stock update does not count as a failed cycle: the exit status is still 0.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList boxes = r.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^\\[Mensagem\\] ")));
    // Comparing the whole list proves there is exactly one box. The line breaks of the SQL text
    // come out as " | ", which keeps the box on one line.
    EXPECT_EQ(
        boxes,
        QStringList{QStringLiteral("[Mensagem] Erro no seguinte comando SQL2: | UPDATE CAD_PRODUTOS_ESTOQUE | SET "
                                   "QTDX = QTDX - ? | WHERE COD_BARRAS = ? | AND DEPARTAMENTO = 1")})
        << r.out.toStdString();
    // Together these two counts show the sale finished its whole path despite the refused
    // statement: stored in the central database, then marked as synchronised at the PDV.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), 1);
    EXPECT_EQ(pdv.scalar(QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS")).toInt(), 1);
}

// What the register holds reaches standard output escaped: a name with a line break and a would-be line of the
// program's stays inside its own line, and an IP text with a line break is an address of no PDV, said in the summary.
TEST(Headless, NoRegisterValueForgesALine)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    // Has the full shape of a genuine event line, with a date no run of this test can produce.
    const QString forged = QStringLiteral("[RichEventos] 01/01/2000 - 00:00:00 - FORJADA");
    // ONLINE starts at 1, so the 0 read at the end can only have been written by the run.
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP, ONLINE) VALUES (1, ?, ?, 1)"),
                 {QStringLiteral("CAIXA 01\n") + forged, QStringLiteral("10.231.1.15\n")});
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    const ProgramResult r = runOnce(root.path(), testsupport::Credentials::get().password);
    EXPECT_EQ(r.exitCode, 6) << r.err.toStdString();
    static const QRegularExpression stamped(QStringLiteral("^\\[(RichEventos|Resumo)\\] \\d\\d/\\d\\d/\\d{4} - "
                                                           "\\d\\d:\\d\\d:\\d\\d - "));
    // The output ends with a line break; skipping empty parts drops the empty piece after it,
    // which would not match the pattern.
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
        // The forged text matches the stamp pattern too, so the pattern alone would let it pass. A
        // line that begins with it would mean the break in the name got through.
        EXPECT_FALSE(line.startsWith(forged)) << line.toStdString();
    }
    // The doubled backslash in the source is a backslash followed by the letter n in the output:
    // the break is shown as two characters, and the forged text follows on the same line.
    EXPECT_TRUE(r.out.contains(QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). "
                                              "CAIXA 01\\n")
                               + forged + u'\n'))
        << r.out.toStdString();
    // The event line says OFF LINE, yet the summary counts this PDV under ENDEREÇO INVÁLIDO and
    // leaves the OFF LINE count at 0.
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("RESUMO DO CICLO: 0 PDV(s) sincronizado(s), 0 OFF LINE, 0 com falha, 1 com "
                                      "ENDEREÇO INVÁLIDO; 0 registro(s) recebido(s); duração ")))
        << r.out.toStdString();
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV")).toInt(), 0);
}

// Stopped in the middle of a catch-up, the cycle's summary counts the sales that moved, and says why it ended early.
TEST(Headless, TheSummaryOfACycleCutShortByAStopCountsWhatMoved)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    // Large enough that a stop asked for at sale 100 still finds many sales waiting.
    constexpr int kSales = 1500;
    {
        // The sales are added through one connection and one transaction, committed once, instead
        // of one commit for each of the 1500. The connection goes out of scope before the program
        // starts.
        fb::ConnectParams params = pdv.params();
        fb::Connection catchUp;
        catchUp.open(params);
        catchUp.begin();
        for (int sale = 1; sale <= kSales; ++sale)
            testsupport::addSale(catchUp, sale);
        catchUp.commit();
    }
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    // The runner is used directly, not through runOnce, because the test has to act while the
    // program is still running.
    testsupport::ProgramRunner program({QStringLiteral("--once"), QStringLiteral("--root"), root.path()});
    program.start();
    // The space after 100 matters: without it the text would also match sales 1000 to 1009.
    ASSERT_TRUE(program.waitForText(QStringLiteral(" VENDA NO PDV:100 "), 60000)) << program.output().toStdString();
    program.signal(SIGTERM);
    // The stop has to end the program within a minute; a hang fails here instead of blocking the
    // test run.
    ASSERT_TRUE(program.waitForExit(60000));
    // A cycle ended by a stop request is not a failure, so the exit status stays 0.
    EXPECT_EQ(program.exitCode(), 0) << program.errors().toStdString();
    const QStringList summaries = program.output().split(u'\n').filter(QStringLiteral("[Resumo] "));
    ASSERT_EQ(summaries.size(), 1) << program.output().toStdString();
    // Captures the number of rows received. The pattern is tied to the end of the line, where the
    // reason for the early end stands after the duration, written with a decimal comma such as
    // "3,4 s".
    static const QRegularExpression moved(
        QStringLiteral("; (\\d+) registro\\(s\\) recebido\\(s\\); duração \\d+,\\d s \\(CICLO PARADO PELO PEDIDO DE "
                       "PARADA\\)$"));
    const QRegularExpressionMatch m = moved.match(summaries.first());
    ASSERT_TRUE(m.hasMatch()) << summaries.first().toStdString();
    const int counted = m.captured(1).toInt();
    // The line of sale 100 had been printed before the signal was sent, so the summary may not
    // count fewer than 100.
    EXPECT_GE(counted, 100);
    // A count equal to kSales would mean that the stop came too late and the test proved nothing
    // about a cut cycle.
    EXPECT_LT(counted, kSales);
    // The sales were added without items, so the rows received are the sales alone. The summary,
    // the central rows and the marks at the PDV must give the same number; a sale stored but not
    // marked, or marked but not stored, would set them apart.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), counted);
    EXPECT_EQ(pdv.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(), counted);
}

} // namespace

// --conferencia: the program connects, reconciles every registered PDV over the last days, prints the table, writes
// the CSV when asked, and its exit status says whether everything agrees.
TEST(Headless, ConferenciaPrintsTheTableAndExitsByWhatItFound)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    // The program runs on the machine's clock: the sales are dated by it, and the whole test stays on one day.
    testsupport::clearOfMidnight(120);
    // Read after the wait for midnight, so that the sales' date, the window of the table and the
    // program's own date are the same day.
    const QDate today = QDate::currentDate();
    for (int sale = 1; sale <= 3; ++sale) {
        testsupport::addSale(pdv, sale, {{QStringLiteral("DATA"), today}});
        testsupport::addItem(pdv, 10 * sale, sale);
    }
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    const QString password = testsupport::Credentials::get().password;
    // A normal cycle has to move the sales first; otherwise the reconciliation would find them
    // pending and not on the server.
    ASSERT_EQ(runOnce(root.path(), password).exitCode, 0);
    ASSERT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), 3);

    // Takes its list by value, because it puts the mode in front and adds the root folder at the
    // end without touching the caller's arguments.
    auto conferencia = [&](QStringList extra) {
        extra.prepend(QStringLiteral("--conferencia"));
        extra << QStringLiteral("--root") << root.path();
        return testsupport::runProgram(extra, testsupport::ProgramRunner::Mode::Headless, password);
    };
    const QString csvPath = root.filePath(QStringLiteral("conferencia.csv"));
    const ProgramResult agrees = conferencia({QStringLiteral("--csv"), csvPath});
    EXPECT_EQ(agrees.exitCode, 0) << agrees.err.toStdString() << agrees.out.toStdString();
    const QString day = today.toString(QStringLiteral("dd/MM/yyyy"));
    // Without --dias the window is seven days with today included, so it begins at today minus 6.
    EXPECT_TRUE(agrees.out.contains(QStringLiteral("PDV 1 CAIXA 01 - %1 A %2\n")
                                        .arg(today.addDays(-6).toString(QStringLiteral("dd/MM/yyyy")), day)))
        << agrees.out.toStdString();
    // Three sales of R$ 10,00 make R$ 30,00 on both sides. The zeros are the rows not yet marked
    // at the PDV, none after the cycle above.
    EXPECT_TRUE(agrees.out.contains(QStringLiteral("  %1 CONFERE   | VENDAS PDV 3 R$ 30,00 + 0 R$ 0,00 PENDENTE(S), "
                                                   "SERVIDOR 3 R$ 30,00 | ITENS PDV 3 + 0 PENDENTE(S), SERVIDOR 3 |")
                                        .arg(day)))
        << agrees.out.toStdString();
    QFile csvFile(csvPath);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QByteArray csv = csvFile.readAll();
    // The file begins with the UTF-8 byte order mark. In the C++ literal the escape \xBF ends at P
    // because P is no hexadecimal digit; a column name starting with A to F would be swallowed
    // into it.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBFPDV;NOME;DIA;ESTADO;")) << csv.toStdString();
    // Rows end in a carriage return and line feed, fields are separated by semicolons, and amounts
    // use a decimal comma, which is why the comma cannot separate the fields.
    EXPECT_TRUE(
        csv.contains(QStringLiteral("\r\n1;CAIXA 01;%1;CONFERE;3;30,00;0;0,00;3;30,00;3;0;3;").arg(day).toUtf8()))
        << csv.toStdString();

    // A central total altered after the move: a difference, named by both keys, and exit status 1.
    const qint32 key
        = central.scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = '2'")).toInt();
    // Only the central copy changes, from 10 to 1; the PDV still holds 10, so the two sides
    // disagree on the amount but not on the number of sales.
    central.exec(QStringLiteral("UPDATE MOV_VENDAS SET TOTAL = 1 WHERE COD_VENDA = ?"), {key});
    // With one day the window starts and ends today, so the same date is expected twice in the
    // heading and once on the day's line; arg fills the three places marked %1 in one call.
    const ProgramResult differs = conferencia({QStringLiteral("--dias"), QStringLiteral("1")});
    EXPECT_EQ(differs.exitCode, 1) << differs.err.toStdString();
    EXPECT_TRUE(differs.out.contains(QStringLiteral("PDV 1 CAIXA 01 - %1 A %1\n  %1 DIFERENÇA").arg(day)))
        << differs.out.toStdString();
    // The PDV's key is 2, while the server's code is the one read from the central row. The two
    // are numbered apart, so the message has to give both.
    EXPECT_TRUE(differs.out.contains(QStringLiteral("    [VENDAS] VALOR DIFERENTE NO SERVIDOR - CHAVE NO PDV:2 (SERIE "
                                                    "\"1\", ORDEM \"A\") - CÓDIGO NO SERVIDOR:%1 - PDV R$ 10,00, "
                                                    "SERVIDOR R$ 1,00\n")
                                         .arg(key)))
        << differs.out.toStdString();

    // A CSV that cannot be written is said, and the run does not pass for a clean one.
    central.exec(QStringLiteral("UPDATE MOV_VENDAS SET TOTAL = 10 WHERE COD_VENDA = ?"), {key});
    // The amount is back at 10 and the sides agree again, so exit status 1 can come only from the
    // CSV, whose folder "nao" does not exist.
    const ProgramResult unwritten
        = conferencia({QStringLiteral("--csv"), root.filePath(QStringLiteral("nao/existe.csv"))});
    EXPECT_EQ(unwritten.exitCode, 1);
    EXPECT_TRUE(unwritten.err.contains(QStringLiteral("o CSV da conferência não foi gravado em")))
        << unwritten.err.toStdString();

    // No central database: 2, and why.
    writeIni(root, QStringLiteral("127.0.0.1/1:/nao/existe.fdb"));
    // Exit status 2 keeps "could not compare" apart from 1, a difference found or a CSV not
    // written.
    const ProgramResult noCentral = conferencia({});
    EXPECT_EQ(noCentral.exitCode, 2);
    EXPECT_TRUE(noCentral.err.contains(QStringLiteral("sem conexão com o banco de dados central")))
        << noCentral.err.toStdString();
}

// A row the PDV refuses to mark, run after run of the real program: the second run opens the alert with one "[Alerta]"
// line, the third (a restart in the same episode) says nothing, and the run after the PDV took the mark ends it with
// one line. --status prints what status.json holds in between.
TEST(Headless, AnAlertIsSaidOnceAcrossRunsAndStatusPrintsIt)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    testsupport::addSale(pdv, 1);
    testsupport::addItem(pdv, 11, 1);
    // The refusal comes from a trigger in the PDV's database, T_MOV_VENDAS_1, which is dropped
    // near the end of the test. Until then the sale can be stored centrally but not marked.
    testsupport::refuseMarks(pdv, QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), 1, 0);
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    // Appending works because writeIni leaves [SINCRONIZADOR] as the last section, so the new keys
    // belong to it.
    QFile ini(root.filePath(QStringLiteral("01.INI")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    // The PDV's clock is the server's, which keeps the machine's while scripts/test-clock.sh moves this program's:
    // days apart there, an alert this test is not about.
    ini.write("ALERTA_FALHAS_SEGUIDAS=2\r\nALERTA_RELOGIO_PDV_MIN=0\r\n");
    // Closing flushes the buffered keys to disk; the program, a separate process, would otherwise
    // read the file without them.
    ini.close();
    const auto alertLines = [](const ProgramResult& r) {
        return r.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^\\[Alerta\\] ")));
    };
    const QString password = testsupport::Credentials::get().password;

    ProgramResult r = runOnce(root.path(), password);
    // The refused mark leaves a row behind: not every row was received.
    EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
    // One failed cycle is below the limit of 2 set above, so nothing is said yet.
    EXPECT_EQ(alertLines(r), QStringList()) << r.out.toStdString();
    // A new process: the count of failed cycles has to come from what the previous run left
    // behind, or it would start at 1 again and the alert would not open.
    r = runOnce(root.path(), password);
    const QStringList opened = alertLines(r);
    // Stops the test when there is no line, since opened[0] below would read past the end of an
    // empty list.
    ASSERT_EQ(opened.size(), 1) << r.out.toStdString();
    // The line has to name the PDV, the number of rows, the length of the failure and the first
    // failing row, and to carry the PDV's own error text from the trigger.
    static const QRegularExpression stamped(
        QStringLiteral("^\\[Alerta\\] \\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d - ALERTA - PDV CAIXA 01: 1 "
                       "REGISTRO FALHANDO HÁ 2 CICLOS SEGUIDOS; O PRIMEIRO: \\[MOV_VENDAS\\] CHAVE NO PDV:1 "
                       "\\(SERIE \"1\", ORDEM \"A\"\\) - .*marca recusada em MOV_VENDAS 1"));
    EXPECT_TRUE(stamped.match(opened[0]).hasMatch()) << opened[0].toStdString();
    // The row fails for the third time. The alert is already open, and that too has to be
    // remembered from one process to the next.
    r = runOnce(root.path(), password);
    EXPECT_EQ(alertLines(r), QStringList()) << r.out.toStdString();

    const ProgramResult status
        = testsupport::runProgram({QStringLiteral("--status"), QStringLiteral("--root"), root.path()});
    // An alert is open.
    EXPECT_EQ(status.exitCode, 1) << status.err.toStdString();
    // Three runs have met the refused mark, hence 3 cycles here although the alert opened at 2.
    // The sale still counts as pending because its mark at the PDV was not taken.
    for (const char* text : {"STATUS DO SINCRONIZADOR - GRAVADO EM ", "PDV 1 - CAIXA 01: SINCRONIZADO COM FALHAS\n",
                             "  VENDAS PRONTAS PENDENTES: 1", "  FALHANDO HÁ 3 CICLOS: [MOV_VENDAS] CHAVE NO PDV:1 ",
                             // Each run ended: the last status.json says so.
                             "SINCRONIZADOR ENCERRADO EM ", "  ALERTA ABERTO DESDE ",
                             "LIMITES DOS ALERTAS: SEM SINCRONISMO 30 MIN, VENDA PARADA 15 "
                             "MIN, FALHAS SEGUIDAS 2 CICLOS"})
        EXPECT_TRUE(status.out.contains(QString::fromUtf8(text))) << text << "\n" << status.out.toStdString();
    EXPECT_FALSE(status.out.contains(password));

    // With the trigger gone the next cycle can mark the row, which is what ends the alert.
    pdv.exec(QStringLiteral("DROP TRIGGER T_MOV_VENDAS_1"));
    r = runOnce(root.path(), password);
    const QStringList ended = alertLines(r);
    ASSERT_EQ(ended.size(), 1) << r.out.toStdString();
    EXPECT_TRUE(ended[0].endsWith(
        QStringLiteral(" - ALERTA ENCERRADO - PDV CAIXA 01: NENHUM REGISTRO FALHANDO HÁ 2 CICLOS SEGUIDOS.")))
        << ended[0].toStdString();
    // Nothing in the root folder holds the password.
    for (const QString& name : QDir(root.path()).entryList(QDir::Files)) {
        // Covers the files at the top level of the root folder, among them 01.INI and the
        // status.json the program wrote; subfolders are not searched.
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(password.toUtf8())) << name.toStdString();
    }
}

// --status reads the file and nothing else: without a readable status.json it says why and exits with 4; it takes no
// lock, so it answers while the program runs.
TEST(Headless, StatusSaysWhyWithoutAReadableFile)
{
    // The folder holds no 01.INI and no database is prepared: the status mode has to manage with
    // the root folder alone.
    QTemporaryDir root;
    struct Case {
        const char* name;
        QByteArray file; // no status.json when null
        const char* reason;
    };
    // The cases go one step further each time: no file, a file that does not parse, and a file
    // that parses but lacks the list the status is printed from. The reasons must differ, so the
    // user can tell them apart.
    const Case cases[] = {
        {"missing", QByteArray(), "o arquivo não existe"},
        {"cut short", "{\"pdvs\": [", "não é um JSON válido"},
        {"another document", "{\"x\": 1}", "falta a lista \"pdvs\""},
    };
    const QString path = root.filePath(QStringLiteral("status.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the previous case; a null entry then leaves the folder without one.
        QFile::remove(path);
        if (!c.file.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        const ProgramResult r
            = testsupport::runProgram({QStringLiteral("--status"), QStringLiteral("--root"), root.path()});
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_TRUE(r.err.contains(path)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
        // The reason belongs on the error output. Standard output stays empty, so a script reading
        // it cannot take the reason for a status.
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A usage mistake stays one.
    const ProgramResult mixed = testsupport::runProgram({QStringLiteral("--status"), QStringLiteral("--once")});
    // Two modes asked for together are turned down as a usage mistake, with a status different
    // from the 4 of an unreadable file.
    EXPECT_EQ(mixed.exitCode, 64);
}

// --reenviar PDV TABELA CHAVE: the program names the row and what it would do, and re-sends it only on "S"; the next
// cycle stores it once, and a row that is central is refused.
TEST(Headless, ReenviarSendsARowAgainOnlyOnceConfirmed)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    for (int sale = 1; sale <= 2; ++sale) {
        testsupport::addSale(pdv, sale);
        testsupport::addItem(pdv, 10 * sale, sale);
    }
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    const QString password = testsupport::Credentials::get().password;
    // Both sales have to reach the server and be marked first: a re-send is about rows the PDV
    // takes for delivered.
    ASSERT_EQ(runOnce(root.path(), password).exitCode, 0);
    // IDENTIFICA holds the PDV's key and COD_VENDA the server's own; the deletes below need the
    // latter.
    const QVariant key = central.scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = '2'"));
    // The items go before the sale they belong to. Afterwards the PDV still has sale 2 marked as
    // sent while the server no longer has it, so an ordinary cycle would not bring it back.
    central.exec(QStringLiteral("DELETE FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {key});
    central.exec(QStringLiteral("DELETE FROM MOV_VENDAS WHERE COD_VENDA = ?"), {key});

    // The table name is given in lower case on purpose, to be matched with MOV_VENDAS, and answer
    // is what the program gets to read at its question.
    auto reenviar = [&](const QByteArray& answer) {
        return testsupport::runProgram({QStringLiteral("--reenviar"), QStringLiteral("1"), QStringLiteral("mov_vendas"),
                                        QStringLiteral("2"), QStringLiteral("--root"), root.path()},
                                       testsupport::ProgramRunner::Mode::Headless, password, answer);
    };
    // The two rows are the sale and its single item. The question also names the code the sale
    // once had on the server, so that the user sees it was there before.
    const QString question = QStringLiteral("REENVIAR AO SERVIDOR A VENDA 2 (SERIE \"1\", ORDEM \"A\") DO PDV CAIXA "
                                            "01 (GRAVADO ANTES COM O CÓDIGO NO SERVIDOR:%1, QUE NÃO ESTÁ MAIS LÁ)? 2 "
                                            "REGISTRO(S) DO PDV VOLTAM A PENDENTE")
                                 .arg(key.toInt());
    const ProgramResult declined = reenviar("n\n");
    EXPECT_EQ(declined.exitCode, 1) << declined.err.toStdString();
    EXPECT_TRUE(declined.out.contains(question)) << declined.out.toStdString();
    // The answer comes from the test and not from a keyboard, so no typed text or line break
    // stands between the question and the reply that follows it.
    EXPECT_TRUE(declined.out.contains(QStringLiteral("CONFIRMA O REENVIO? (S/N) [Reenvio] NÃO CONFIRMADO: NADA FOI "
                                                     "REENVIADO.")))
        << declined.out.toStdString();
    // Declining must leave the marks alone: sale 2 is still taken for sent.
    EXPECT_EQ(testsupport::unmarkedRows(pdv, QStringLiteral("MOV_VENDAS")), 0);

    const ProgramResult confirmed = reenviar("S\n");
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err.toStdString();
    EXPECT_TRUE(confirmed.out.contains(QStringLiteral("[RichEventos] "))) << confirmed.out.toStdString();
    EXPECT_TRUE(confirmed.out.contains(QStringLiteral("VOLTOU A PENDENTE (2 REGISTRO(S)); O PRÓXIMO CICLO O GRAVA NO "
                                                      "SERVIDOR.")))
        << confirmed.out.toStdString();
    // One sale is pending again; the other of the two rows reported is its item, in its own table.
    // Confirming changes the marks and leaves the storing to the next cycle.
    EXPECT_EQ(testsupport::unmarkedRows(pdv, QStringLiteral("MOV_VENDAS")), 1);
    // The re-send leaves a record in the central database with its origin and the PDV's key. The
    // table name stands there in capitals although it was typed in lower case.
    EXPECT_EQ(central
                  .scalar(QStringLiteral("SELECT COUNT(*) FROM SINC_REENVIOS WHERE ORIGEM = 'LINHA DE COMANDO' "
                                         "AND TABELA = 'MOV_VENDAS' AND CHAVE_PDV = '2'"))
                  .toInt(),
              1);

    ASSERT_EQ(runOnce(root.path(), password).exitCode, 0);
    // The count must be exactly 1: 0 would mean the sale did not come back, 2 that it was stored
    // twice.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE IDENTIFICA = '2'")).toInt(), 1);
    EXPECT_EQ(testsupport::unmarkedRows(pdv, QStringLiteral("MOV_VENDAS")), 0);

    // The sale is central again, so even a confirmed request is refused; sending it once more
    // could double it on the server.
    const ProgramResult central_ = reenviar("S\n");
    EXPECT_EQ(central_.exitCode, 1);
    EXPECT_TRUE(central_.err.contains(QStringLiteral("ESTÁ NO SERVIDOR (CÓDIGO NO SERVIDOR:")))
        << central_.err.toStdString();

    // The key is missing, so the command line itself is wrong: the program must say which three
    // values it needs.
    const ProgramResult usage
        = testsupport::runProgram({QStringLiteral("--reenviar"), QStringLiteral("1"), QStringLiteral("MOV_VENDAS")});
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_TRUE(usage.err.contains(QStringLiteral("--reenviar precisa de PDV, TABELA e CHAVE")))
        << usage.err.toStdString();
}
