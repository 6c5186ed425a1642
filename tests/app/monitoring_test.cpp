// What the shop's monitoring tools get from the real program: --once's and --status's exit codes, --check by the
// Nagios plugin convention for every state the program can be in, the shipped Zabbix items run by the real agent and
// the Prometheus textfile scraped by the real node_exporter.

#include "app/healthreport.h"
#include "net/ping.h"
#include "programrunner.h"
#include "support/fbtest.h"
#include "support/salerows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using testsupport::ProgramResult;
using testsupport::TestDatabase;

namespace {

// RECEBE_BINARY comes from the build as a string literal and names the program under test. Each
// direct start uses it, and the shipped Zabbix and Nagios examples are redirected to it from the
// installed path.
const QString kBinary = QStringLiteral(RECEBE_BINARY);
// Adjacent literals are joined by the compiler, so the path hangs from the tests' source folder
// and does not depend on the directory the test is started in.
const QString kExamples = QStringLiteral(RECEBE_TESTS_DIR "/../packaging/monitoramento");

// Qt leaves the UTC offset out when it prints a local time as ISO text. Converting to the same
// moment with an explicit offset makes it appear, as in "-03:00", so that the reader of
// status.json needs no assumption about the time zone.
QString iso(const QDateTime& at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Builds one element of the "pdvs" array. The age of the oldest pending sale depends on the count:
// with pending = 2 it is 90 seconds, with pending = 0 it is a JSON null, so the key is present
// either way.
QJsonObject pdvEntry(const QString& codigo, const QString& nome, const QString& estado, int pending = 0,
                     const QJsonArray& alerts = {})
{
    const QDateTime now = QDateTime::currentDateTime();
    return QJsonObject{
        {QStringLiteral("codigo"), codigo},
        {QStringLiteral("nome"), nome},
        {QStringLiteral("estado"), estado},
        {QStringLiteral("motivo"), QStringLiteral("...")},
        {QStringLiteral("ultima_verificacao"), iso(now.addSecs(-10))},
        {QStringLiteral("ultimo_sincronismo"), iso(now.addSecs(-10))},
        {QStringLiteral("vendas_pendentes"), pending},
        {QStringLiteral("idade_venda_pendente_mais_antiga_s"), pending > 0 ? QJsonValue(90) : QJsonValue()},
        {QStringLiteral("alertas"), alerts}};
}

// A status.json as the program writes it, its times counted back from now.
QJsonObject statusDocument(const QJsonArray& pdvs, qint64 writtenAgo = 5, std::optional<qint64> cycleAgo = 8)
{
    // The file's age and the last cycle's age are counted from one clock reading but set
    // separately. That lets a case have a fresh file with an old cycle (20 and 600 seconds) or a
    // file that is itself old (600 and 610).
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject doc{{QStringLiteral("programa"), QStringLiteral("sincronizador-recebe")},
                    {QStringLiteral("formato"), 1},
                    {QStringLiteral("gravado_em"), iso(now.addSecs(-writtenAgo))},
                    {QStringLiteral("pdvs"), pdvs}};
    // With std::nullopt the whole "ultimo_ciclo" object is left out, which is how a program that
    // has not finished a cycle is represented here.
    if (cycleAgo)
        doc.insert(QStringLiteral("ultimo_ciclo"),
                   QJsonObject{{QStringLiteral("fim"), iso(now.addSecs(-*cycleAgo))},
                               {QStringLiteral("interrompido"), false},
                               {QStringLiteral("resumo"), QStringLiteral("RESUMO DO CICLO: ...")}});
    return doc;
}

// ASSERT_TRUE returns from this function only, which is why it must be void; a caller goes on with
// the failure recorded. QFile closes and flushes when it leaves scope, so the bytes are on disk
// before a program is started to read them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

void writeStatus(const QString& root, const QJsonObject& doc)
{
    writeFile(root + QStringLiteral("/status.json"), QJsonDocument(doc).toJson());
}

// The default status of -1 stands for "no exit code": a command that did not start, ran out of
// time or crashed. No test expects it, so such a run fails its comparison.
struct CommandRun {
    int status = -1;
    QString out;
    QString err;
};

// A command to its end, optionally as another user (setpriv) and with other environment.
CommandRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    // An empty environment means the child inherits this process's own. A caller that wants to
    // change one variable has to start from a full copy, or PATH and the rest are lost.
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, arguments);
    CommandRun r;
    // False means either that the command never started or that 60 seconds passed. The kill is
    // followed by a wait so that the QProcess is not destroyed with a live child, and the output
    // gathered so far is dropped.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Extra arguments go after the folder: {"--pdv", "1"} gives "--check --root <folder> --pdv 1".
CommandRun check(const QString& root, const QStringList& more = {})
{
    return run(kBinary, QStringList{QStringLiteral("--check"), QStringLiteral("--root"), root} + more);
}

// The Zabbix items as shipped, on this binary and a root folder, answered by the agent's own test mode (-t).
class ZabbixAgent final {
public:
    // Takes the shipped item file and changes nothing in it but the two installed paths, so the
    // commands tested are those a shop would install. A constructor cannot use ASSERT_*, hence the
    // EXPECT on the file having been read.
    explicit ZabbixAgent(const QString& root)
    {
        QString items = testsupport::readText(kExamples + QStringLiteral("/zabbix-sincronizador-recebe.conf"));
        EXPECT_FALSE(items.isEmpty());
        items.replace(QStringLiteral("/usr/bin/sincronizador-recebe"), kBinary);
        items.replace(QStringLiteral("/var/lib/sincronizador-recebe"), root);
        // Both configuration files live in the object's own temporary folder, not in the root, so
        // the folder the program reads holds nothing foreign.
        writeFile(m_dir.filePath(QStringLiteral("itens.conf")), items.toUtf8());
        // LogType=console keeps the agent from needing a log file, and Include brings in the
        // rewritten items.
        writeFile(m_dir.filePath(QStringLiteral("agente.conf")),
                  QStringLiteral("LogType=console\nServer=127.0.0.1\nInclude=%1\n")
                      .arg(m_dir.filePath(QStringLiteral("itens.conf")))
                      .toUtf8());
    }
    // The item's value ("key    [t|value]"), empty when the agent did not answer it.
    QString item(const QString& key) const
    {
        // Each call starts a fresh agent for a single key, so there is no daemon to stop and no
        // cached value: the item's command runs again and sees the status.json of that moment.
        const CommandRun r
            = run(QStringLiteral("zabbix_agentd"),
                  {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("agente.conf")), QStringLiteral("-t"), key});
        // The greedy group runs to the last "]" before the end of the output, and the dot also
        // matches line breaks. An answer such as "key [t|[{"a":1}]]" therefore yields the whole
        // array [{"a":1}], not a piece cut at the first bracket.
        static const QRegularExpression answer(QStringLiteral("\\[t\\|(.*)\\]\\s*$"),
                                               QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = answer.match(r.out);
        // A function that returns a value cannot use ASSERT_*. Without a match captured(1) is
        // empty, so the caller's comparison fails too, after the agent's full output has been
        // printed here.
        EXPECT_TRUE(m.hasMatch()) << key.toStdString() << ": " << r.out.toStdString() << r.err.toStdString();
        return m.captured(1).trimmed();
    }

private:
    // Must live as long as the object, as item() has the agent read its configuration from here on
    // every call; the folder is deleted with it.
    QTemporaryDir m_dir;
};

// Every state the program can be in, as status.json says it, gives its level and names what makes it: the same level
// from --check, from the shipped Zabbix item and in the Prometheus textfile made of that status.json.
TEST(Monitoring, CheckGivesTheNagiosCodeOfEachState)
{
    QTemporaryDir root;
    // The only PDV with pending sales: its 2 sales and their 90 seconds are the source of both
    // pending figures in the "healthy" line.
    const QJsonObject ok1
        = pdvEntry(QStringLiteral("1"), QStringLiteral("CAIXA 01"), QStringLiteral("SINCRONIZADO"), 2);
    const QJsonObject ok2 = pdvEntry(QStringLiteral("2"), QStringLiteral("CAIXA 02"), QStringLiteral("SINCRONIZADO"));
    // PDV 1 stays healthy and only PDV 2 varies, so the level and the name in the message can come
    // from PDV 2 alone.
    auto with = [&](const QString& estado, const QJsonArray& alerts = {}) {
        return QJsonArray{ok1, pdvEntry(QStringLiteral("2"), QStringLiteral("CAIXA 02"), estado, 0, alerts)};
    };
    // The sync held off (PARAR): no cycle for 20 minutes on purpose.
    QJsonObject paused = statusDocument(QJsonArray{ok1, ok2}, 5, 1200);
    // Its cycle is 1200 seconds old, twice the age that is CRITICAL in "stuck: no cycle ended".
    // The expected level is 1, so the PARADO state has to be taken into account before the cycle's
    // age.
    paused.insert(QStringLiteral("sincronismo"),
                  QJsonObject{{QStringLiteral("estado"), QStringLiteral("PARADO")},
                              {QStringLiteral("motivo"), QStringLiteral("PARAR PRESSIONADO")},
                              {QStringLiteral("desde"), iso(QDateTime::currentDateTime().addSecs(-1200))}});
    // The program ended: its last file says so, and it is no longer rewritten.
    QJsonObject ended = statusDocument(QJsonArray{ok1, ok2}, 900, 900);
    // The file is 900 seconds old, past the 600 that count as stuck below. The expected text must
    // still name the ending, not a file that is no longer rewritten.
    ended.insert(QStringLiteral("sincronismo"),
                 QJsonObject{{QStringLiteral("estado"), QStringLiteral("ENCERRADO")},
                             {QStringLiteral("motivo"), QStringLiteral("PEDIDO DE PARADA (SIGTERM)")},
                             {QStringLiteral("desde"), iso(QDateTime::currentDateTime().addSecs(-900))}});
    // insert() replaces the value of an existing key, so this is a healthy document in all but its
    // format number.
    QJsonObject newer = statusDocument(QJsonArray{ok1});
    newer.insert(QStringLiteral("formato"), 2);
    const QJsonArray stuckSale{QJsonObject{{QStringLiteral("tipo"), QStringLiteral("VENDA_PARADA")},
                                           {QStringLiteral("texto"), QStringLiteral("ALERTA - ...")}}};
    // The file is kept as bytes so that a case can also hold text that statusDocument would not
    // build. "says" is a part of the output, not all of it, which lets a case leave out times that
    // vary.
    struct Case {
        const char* name;
        QByteArray file; // no status.json when null
        int level;
        const char* says;
    };
    // The ages are turned into fixed times when this table is built, so they grow while the loop
    // runs. "healthy" expects exactly "idade_ultimo_ciclo=8s" and therefore belongs first. The
    // stuck cases give 600 seconds, which read as 10 MIN; where file and cycle are both old, the
    // file is the one named.
    const Case cases[] = {
        {"healthy", QJsonDocument(statusDocument(QJsonArray{ok1, ok2})).toJson(), 0,
         "SINCRONIZADOR-RECEBE OK - 2 PDV(S) SINCRONIZADO(S), 0 COM FALHA, 0 OFF LINE, 2 VENDA(S) PENDENTE(S), 0 "
         "ALERTA(S) ABERTO(S) | pdvs_sincronizados=2;;;0 pdvs_com_falha=0;;;0 pdvs_off_line=0;;;0 "
         "vendas_pendentes=2;;;0 idade_venda_pendente_mais_antiga=90s;;;0 idade_ultimo_ciclo=8s;;;0 "
         "alertas_abertos=0;;;0"},
        {"a login refused", QJsonDocument(statusDocument(with(QStringLiteral("LOGIN_RECUSADO")))).toJson(), 2,
         "SINCRONIZADOR-RECEBE CRITICAL - PDV CAIXA 02 LOGIN RECUSADO - 1 PDV(S) SINCRONIZADO(S), 1 COM FALHA"},
        {"a turn cut short", QJsonDocument(statusDocument(with(QStringLiteral("INTERROMPIDO")))).toJson(), 2,
         "PDV CAIXA 02 SINCRONISMO INTERROMPIDO"},
        {"rows left behind", QJsonDocument(statusDocument(with(QStringLiteral("SINCRONIZADO_COM_FALHAS")))).toJson(), 1,
         "SINCRONIZADOR-RECEBE WARNING - PDV CAIXA 02 SINCRONIZADO COM FALHAS"},
        {"off line", QJsonDocument(statusDocument(with(QStringLiteral("OFF_LINE")))).toJson(), 1,
         "SINCRONIZADOR-RECEBE WARNING - PDV CAIXA 02 OFF LINE - 1 PDV(S) SINCRONIZADO(S), 0 COM FALHA, 1 OFF LINE"},
        {"an open alert", QJsonDocument(statusDocument(with(QStringLiteral("SINCRONIZADO"), stuckSale))).toJson(), 1,
         "PDV CAIXA 02 1 ALERTA(S) ABERTO(S) (VENDA_PARADA)"},
        {"a state of a later version", QJsonDocument(statusDocument(with(QStringLiteral("NOVO_ESTADO")))).toJson(), 1,
         "PDV CAIXA 02 EM ESTADO DESCONHECIDO NOVO_ESTADO"},
        {"paused, no cycle for 20 minutes", QJsonDocument(paused).toJson(), 1,
         "SINCRONIZADOR-RECEBE WARNING - SINCRONISMO PARADO: PARAR PRESSIONADO"},
        {"ended", QJsonDocument(ended).toJson(), 2, "SINCRONIZADOR-RECEBE CRITICAL - SINCRONIZADOR ENCERRADO EM "},
        {"stuck: status.json not rewritten", QJsonDocument(statusDocument(QJsonArray{ok1, ok2}, 600, 610)).toJson(), 2,
         "SINCRONIZADOR-RECEBE CRITICAL - STATUS.JSON SEM ATUALIZAÇÃO HÁ 10 MIN: O PROGRAMA ESTÁ PARADO OU TRAVADO"},
        {"stuck: no cycle ended", QJsonDocument(statusDocument(QJsonArray{ok1, ok2}, 20, 600)).toJson(), 2,
         "SINCRONIZADOR-RECEBE CRITICAL - NENHUM CICLO TERMINADO HÁ 10 MIN"},
        {"no cycle since the start", QJsonDocument(statusDocument(QJsonArray{ok1}, 5, std::nullopt)).toJson(), 1,
         "NENHUM CICLO TERMINADO DESDE O INÍCIO DO PROGRAMA"},
        {"a format this version does not know", QJsonDocument(newer).toJson(), 3, "formato 2 do status.json"},
        {"another program's file", "{\"pdvs\": []}", 3, "SINCRONIZADOR-RECEBE UNKNOWN - STATUS.JSON ILEGÍVEL"},
        {"no status.json", QByteArray(), 3, "o arquivo não existe"},
    };
    // One agent serves all cases, since its configuration names only the folder and the items read
    // the file anew.
    const ZabbixAgent zabbix(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, otherwise the case without a status.json would be
        // judged on the one before it. On the first pass there is nothing to remove, and the
        // result is ignored.
        QFile::remove(root.filePath(QStringLiteral("status.json")));
        // isNull() separates "no file" from a file with no bytes, which isEmpty() would not.
        if (!c.file.isNull())
            writeFile(root.filePath(QStringLiteral("status.json")), c.file);
        const CommandRun r = check(root.path());
        EXPECT_EQ(r.status, c.level) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.says))) << r.out.toStdString();
        // One line, always with the performance data once something could be read.
        EXPECT_EQ(r.out.count(u'\n'), 1) << r.out.toStdString();
        // Level 3 means nothing usable was read, so no figures are demanded there; the CRITICAL
        // cases must still carry them.
        if (c.level != 3) {
            EXPECT_TRUE(r.out.contains(QStringLiteral(" | pdvs_sincronizados="))) << r.out.toStdString();
        }
        EXPECT_EQ(zabbix.item(QStringLiteral("sincronizador.recebe.nivel")), QString::number(c.level));
        // The report is computed in this process from the same bytes, which ties the textfile's
        // level to what the two commands answered. Without a file there is no document to build it
        // from, so that case is skipped.
        if (!c.file.isNull()) {
            const QJsonObject doc = QJsonDocument::fromJson(c.file).object();
            const QString textfile = QString::fromUtf8(
                recebe::HealthReport::of(doc, QDateTime::currentDateTime()).prometheusText(root.path()));
            // The line breaks on both sides make the match a whole line: a level of 1 cannot be
            // satisfied by a longer number, nor by the name turning up inside a comment line.
            EXPECT_TRUE(textfile.contains(
                QStringLiteral("\nsincronizador_recebe_nivel{pasta=\"%1\"} %2\n").arg(root.path()).arg(c.level)))
                << textfile.toStdString();
        }
    }

    // One PDV alone: its own level, the program's problems still count, a CODIGO not in the list is UNKNOWN.
    writeStatus(root.path(), statusDocument(with(QStringLiteral("LOGIN_RECUSADO"))));
    // The same file gives 2 for the whole shop because of PDV 2; asked about PDV 1 alone, the
    // refused login no longer counts.
    EXPECT_EQ(check(root.path(), {QStringLiteral("--pdv"), QStringLiteral("1")}).status, 0);
    EXPECT_EQ(check(root.path(), {QStringLiteral("--pdv"), QStringLiteral("2")}).status, 2);
    const CommandRun missing = check(root.path(), {QStringLiteral("--pdv"), QStringLiteral("9")});
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(missing.out.contains(QStringLiteral("PDV 9 não está na lista"))) << missing.out.toStdString();
    // Both PDVs are healthy here and only the file is old. PDV 1 now gives 2, where it gave 0 a
    // moment ago.
    writeStatus(root.path(), statusDocument(QJsonArray{ok1, ok2}, 600, 610));
    EXPECT_EQ(check(root.path(), {QStringLiteral("--pdv"), QStringLiteral("1")}).status, 2);
}

// --status: 0 when all is well, 1 with an open alert or a file the program stopped rewriting, 4 without a file; as a
// user who may not enter the folder, "permissão negada" instead of a missing file.
TEST(Monitoring, StatusExitsNonZeroWhenSomethingIsOpenAndSaysPermissionDenied)
{
    QTemporaryDir root;
    const QJsonArray alert{QJsonObject{{QStringLiteral("tipo"), QStringLiteral("SEM_SINCRONISMO")},
                                       {QStringLiteral("texto"), QStringLiteral("ALERTA - PDV CAIXA 01: ...")}}};
    // The state and the alert are set apart on purpose: the last case has a healthy PDV and no
    // alert, so its 1 can only come from the 900 seconds.
    const struct {
        const char* name;
        QJsonObject doc;
        int status;
    } cases[] = {
        {"healthy",
         statusDocument({pdvEntry(QStringLiteral("1"), QStringLiteral("CAIXA 01"), QStringLiteral("SINCRONIZADO"))}),
         0},
        {"an open alert",
         statusDocument(
             {pdvEntry(QStringLiteral("1"), QStringLiteral("CAIXA 01"), QStringLiteral("OFF_LINE"), 0, alert)}),
         1},
        {"an old file",
         statusDocument({pdvEntry(QStringLiteral("1"), QStringLiteral("CAIXA 01"), QStringLiteral("SINCRONIZADO"))},
                        900, 900),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the one before. The last file stays in place for the permission
        // checks below, so "missing" would be a wrong answer there.
        writeStatus(root.path(), c.doc);
        const CommandRun r = run(kBinary, {QStringLiteral("--status"), QStringLiteral("--root"), root.path()});
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("STATUS DO SINCRONIZADOR - GRAVADO EM "))) << r.out.toStdString();
    }

    // The service's folder is 0750: a user outside its group may not enter it.
    ASSERT_TRUE(
        QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // 65534 is the customary number of the user nobody. Changing user takes privileges, so this
    // part needs a test run that has them.
    const QString nobody = QStringLiteral("--reuid=65534");
    // The supplementary groups are dropped as well, or one inherited from the test's own user
    // could still open the folder. setpriv then runs the program named after its options.
    const QStringList asNobody{nobody, QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), kBinary};
    const CommandRun status
        = run(QStringLiteral("setpriv"),
              asNobody + QStringList{QStringLiteral("--status"), QStringLiteral("--root"), root.path()});
    EXPECT_EQ(status.status, 4) << status.err.toStdString();
    EXPECT_TRUE(status.err.contains(QStringLiteral("permissão negada"))) << status.err.toStdString();
    EXPECT_TRUE(status.err.contains(QStringLiteral("usermod -aG sincronizador-recebe"))) << status.err.toStdString();
    // The same refusal seen through --check: the plugin convention has only the codes 0 to 3, so
    // it is UNKNOWN (3) where --status gives 4, and the message goes to the standard output, where
    // Nagios reads it.
    const CommandRun checked
        = run(QStringLiteral("setpriv"),
              asNobody + QStringList{QStringLiteral("--check"), QStringLiteral("--root"), root.path()});
    EXPECT_EQ(checked.status, 3);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("SINCRONIZADOR-RECEBE UNKNOWN - STATUS.JSON ILEGÍVEL: ")))
        << checked.out.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("permissão negada"))) << checked.out.toStdString();
}

// Without --root and VELTRIXSYS_ROOT, and without a status.json under ~/VELTRIXSYS, --status and --check read the
// packaged service's folder. CommandRun in a mount namespace whose /var/lib is a scratch folder of its own.
TEST(Monitoring, WithoutARootTheServicesFolderIsRead)
{
    // An empty home, so that no status.json can be found under ~/VELTRIXSYS and the search has to
    // go on.
    QTemporaryDir home;
    QTemporaryDir scratch;
    // Once scratch is mounted over /var/lib, this folder is seen as /var/lib/sincronizador-recebe.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("sincronizador-recebe"))));
    writeStatus(scratch.filePath(QStringLiteral("sincronizador-recebe")),
                statusDocument(
                    {pdvEntry(QStringLiteral("7"), QStringLiteral("CAIXA DO SERVIÇO"), QStringLiteral("OFF_LINE"))}));
    // The shell's own exit status is that of the last command, head, so the code of --check is
    // printed as text right after it ran and looked for in the output. HOME is set for each call
    // separately, and the one home path fills both uses of %2.
    const QString script
        = QStringLiteral(
              "mount --bind %1 /var/lib && HOME=%2 %3 --check; echo \"exit $?\"; HOME=%2 %3 --status | head -n 1")
              .arg(scratch.path(), home.path(), kBinary);
    // Starts from the full environment, as run() replaces everything when given one, and takes out
    // the variable that would otherwise name a root on the tester's machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VELTRIXSYS_ROOT"));
    // Private propagation keeps the bind mount inside the new namespace: the machine's real
    // /var/lib is untouched, and the mount goes away with the last process in it.
    const CommandRun r = run(QStringLiteral("unshare"),
                             {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                              QStringLiteral("sh"), QStringLiteral("-c"), script},
                             env);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("SINCRONIZADOR-RECEBE WARNING - PDV CAIXA DO SERVIÇO OFF LINE")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("exit 1\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("STATUS DO SINCRONIZADOR - GRAVADO EM "))) << r.out.toStdString();
}

// The PDV clock's alert is off: under a moved clock the program's time is not the loopback server's, and no figure
// here is about that alert.
void writeIni(const QString& root, const QString& central, const QString& pdvPath, const QString& extra = QString())
{
    // "extra" lands at the end of the [SINCRONIZADOR] section, so it must consist of whole lines,
    // each with its own "\r\n". The three values are filled in by one arg() call, so a "%" inside
    // a path is not taken for a placeholder.
    writeFile(root + QStringLiteral("/01.INI"),
              QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\n"
                             "ALERTA_RELOGIO_PDV_MIN=0\r\n%3")
                  .arg(central, pdvPath, extra)
                  .toUtf8());
}

ProgramResult once(const QString& root)
{
    return testsupport::runProgram({QStringLiteral("--once"), QStringLiteral("--root"), root});
}

// --once tells a monitoring tool how the one cycle went: every PDV synced, some not (or a row not received), none
// reached.
TEST(Monitoring, OnceExitsByHowManyPdvsWereSynced)
{
    // Both conditions belong to the machine, not to the program. Failing here names the cause at
    // once, before each case fails with an exit code that says little about it.
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    // The code follows from how many PDVs were synced: 1 of 2 gives 5, 0 of 2 gives 6, and an
    // empty register has nothing left undone and gives 0. The refused mark gives 5 even though its
    // only PDV is reachable.
    const struct {
        const char* name;
        QStringList ips; // one PDV per address
        bool refuseMark;
        int status;
    } cases[] = {
        {"an empty register", {}, false, 0},
        {"every PDV synced", {QStringLiteral("127.0.0.1")}, false, 0},
        {"one PDV synced, one off line", {QStringLiteral("127.0.0.1"), QStringLiteral("sem-digitos")}, false, 5},
        {"a row the PDV refuses to mark", {QStringLiteral("127.0.0.1")}, true, 5},
        {"no PDV reached", {QStringLiteral("sem-digitos"), QStringLiteral("127.0.0.1/1")}, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New databases for each case: a sale already sent, or a refusal set up in one case, must
        // not change the exit code of the next.
        TestDatabase central(TestDatabase::Kind::Central);
        TestDatabase pdv(TestDatabase::Kind::Pdv);
        // CODIGO counts from 1, so the first address belongs to "CAIXA 1". With no addresses the
        // loop does nothing and the register stays empty.
        for (int i = 0; i < c.ips.size(); ++i)
            central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (?, ?, ?)"),
                         {i + 1, QStringLiteral("CAIXA %1").arg(i + 1), c.ips[i]});
        // All PDVs of a case share this one database file, since the INI holds a single
        // PDV_DATABASE; only the address decides which of them is reached.
        testsupport::addSale(pdv, 1);
        testsupport::addItem(pdv, 11, 1);
        if (c.refuseMark)
            testsupport::refuseMarks(pdv, QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), 1, 0);
        QTemporaryDir root;
        writeIni(root.path(), central.connectionString(), pdv.path());
        const ProgramResult r = once(root.path());
        EXPECT_EQ(r.exitCode, c.status) << r.out.toStdString() << r.err.toStdString();
    }
}

// node_exporter on loopback, serving one textfile folder; gone with the object.
class NodeExporter final {
public:
    explicit NodeExporter(const QString& folder)
    {
        // Port 0 lets the system pick a free port. It must be read before close(), after which the
        // socket no longer has one, and the probe must be closed before the exporter can listen
        // there.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        // With the default collectors off the page holds little beyond the textfile's series, so
        // it does not depend on the machine's own hardware and load.
        m_process.start(QStringLiteral("prometheus-node-exporter"),
                        {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
                         QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
                         QStringLiteral("--collector.textfile.directory=") + folder});
        // This waits for the process, not for its port; metrics() makes up the difference by
        // trying again.
        m_process.waitForStarted(10000);
    }
    // A polite stop first, a kill after 5 seconds. The last wait collects the process, so QProcess
    // is not destroyed while its child is still running.
    ~NodeExporter()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    // The /metrics page, once the exporter answers.
    QString metrics()
    {
        // A refused connection comes back at once on loopback, so it is the pause at the end of
        // each round that gives the exporter its time: 100 rounds of 100 ms, about 10 seconds.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(1000)) {
                // HTTP/1.0 without keep-alive makes the server close the connection after its
                // reply, which is what ends the read loop below. It also rules out a chunked body,
                // so the text can be used as it arrives.
                socket.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
                QByteArray reply;
                while (socket.waitForReadyRead(5000))
                    reply += socket.readAll();
                reply += socket.readAll();
                // The first empty line ends the headers, and its 4 bytes are skipped to reach the
                // body. A reply other than 200 is discarded and the request is made again.
                const qsizetype body = reply.indexOf("\r\n\r\n");
                if (reply.startsWith("HTTP/1.0 200") || reply.startsWith("HTTP/1.1 200"))
                    return QString::fromUtf8(reply.mid(body + 4));
            }
            QThread::msleep(100);
        }
        // Empty after the last attempt; seriesValue() then finds nothing and gives NaN.
        return QString();
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The value of one series of the exposition, by its name and labels as written ({...} included), or NaN.
double seriesValue(const QString& metrics, const QString& series)
{
    // The space after the series is part of the match, so a longer name with the same beginning is
    // not taken for it. For the line "a_b 12" and the series "a_b", the text from position 4 is
    // "12".
    for (const QString& line : metrics.split(u'\n')) {
        if (line.startsWith(series + u' '))
            return line.mid(series.size() + 1).toDouble();
    }
    // NaN equals nothing, itself included. A missing series thus fails even where 0 is expected,
    // which a default of 0 would have let through.
    return std::nan("");
}

// A running service over a shop of two PDVs, one synced and one without an address: the textfile beside status.json
// (and in the folder PROMETHEUS_PASTA names) is read by node_exporter without a scrape error and says what --check
// --json says; the shipped Zabbix items, run by the Zabbix agent itself, and the shipped Nagios command give the same
// level. A program that ended says so, and the level is CRITICAL.
TEST(Monitoring, TheTextfileAndTheShippedExamplesGiveTheSameFigures)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    // The double quotes in the name are there to prove, further down, that the label's escaping
    // survives node_exporter.
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA \"01\"', '127.0.0.1')"));
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (2, 'CAIXA 02', 'sem-digitos')"));
    // Items get the codes 11, 21 and 31, so each sale has one of its own.
    for (int sale = 1; sale <= 3; ++sale) {
        testsupport::addSale(pdv, sale);
        testsupport::addItem(pdv, 10 * sale + 1, sale);
    }
    QTemporaryDir root;
    QTemporaryDir textfiles;
    const QString rootPath = root.path();
    writeIni(rootPath, central.connectionString(), pdv.path());
    // Held by pointer because the test ends this service and starts a second one with a changed
    // INI.
    auto service = std::make_unique<testsupport::ProgramRunner>(
        QStringList{QStringLiteral("--headless"), QStringLiteral("--root"), rootPath});
    // A process receives its environment when it starts, so this has to come before start().
    service->environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
    service->start();
    const QString textfile = root.filePath(QStringLiteral("sincronizador_recebe.prom"));
    // Waits for the word, not just for the file, because the figures compared below need a
    // finished cycle. If it does not come within 30 seconds, the service's output is shown.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readText(textfile).contains(QStringLiteral("ultimo_ciclo")); }, 30000))
        << service->output().toStdString();
    ASSERT_TRUE(QFile::exists(textfile));
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(QFile::exists(textfile + QStringLiteral(".tmp")));

    // This answer is the reference: the exporter's series and the Zabbix figures are both compared
    // with it. PDV 1 is synced and PDV 2 has no address, so the counts are 1 and 1, and the level
    // is WARNING.
    const CommandRun json = check(rootPath, {QStringLiteral("--json")});
    EXPECT_EQ(json.status, 1);
    const QJsonObject figures = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(figures.value(QStringLiteral("pdvs_sincronizados")).toInt(), 1);
    EXPECT_EQ(figures.value(QStringLiteral("pdvs_off_line")).toInt(), 1);
    EXPECT_EQ(figures.value(QStringLiteral("nivel")).toInt(), 1);

    {
        // The block's end stops the exporter before the service is replaced.
        NodeExporter exporter(rootPath);
        const QString metrics = exporter.metrics();
        ASSERT_FALSE(metrics.isEmpty());
        EXPECT_EQ(seriesValue(metrics, QStringLiteral("node_textfile_scrape_error")), 0) << metrics.toStdString();
        // Each series of the program carries the root folder as a label, so the lookups below need
        // it to match.
        const QString pasta = QStringLiteral("pasta=\"%1\"").arg(rootPath);
        EXPECT_EQ(seriesValue(metrics, QStringLiteral("sincronizador_recebe_nivel{%1}").arg(pasta)), 1)
            << metrics.toStdString();
        EXPECT_EQ(
            seriesValue(metrics, QStringLiteral("sincronizador_recebe_pdvs{%1,situacao=\"sincronizado\"}").arg(pasta)),
            figures.value(QStringLiteral("pdvs_sincronizados")).toInt());
        EXPECT_EQ(
            seriesValue(metrics, QStringLiteral("sincronizador_recebe_pdvs{%1,situacao=\"off_line\"}").arg(pasta)),
            figures.value(QStringLiteral("pdvs_off_line")).toInt());
        EXPECT_EQ(seriesValue(metrics, QStringLiteral("sincronizador_recebe_vendas_pendentes{%1}").arg(pasta)),
                  figures.value(QStringLiteral("vendas_pendentes")).toInt());
        // A name with double quotes stays one label value; node_exporter puts labels in name order.
        EXPECT_EQ(seriesValue(metrics,
                              QStringLiteral("sincronizador_recebe_pdv_nivel{codigo=\"1\",estado=\"SINCRONIZADO\",nome="
                                             "\"CAIXA \\\"01\\\"\",%1}")
                                  .arg(pasta)),
                  0)
            << metrics.toStdString();
        // A PDV without an address has a state of its own here, yet it is the one counted under
        // "off_line" above.
        EXPECT_EQ(seriesValue(metrics,
                              QStringLiteral("sincronizador_recebe_pdv_nivel{codigo=\"2\",estado=\"SEM_ENDERECO\",nome="
                                             "\"CAIXA 02\",%1}")
                                  .arg(pasta)),
                  1)
            << metrics.toStdString();
        // The time of writing is compared with the present, with 2 minutes to spare for a slow
        // machine. A missing series gives NaN and fails this comparison as well.
        const double written
            = seriesValue(metrics, QStringLiteral("sincronizador_recebe_gravado_timestamp_seconds{%1}").arg(pasta));
        EXPECT_NEAR(written, double(QDateTime::currentSecsSinceEpoch()), 120);
    }

    // PROMETHEUS_PASTA: the same file in node_exporter's own folder.
    service.reset();
    // Rewritten between the two runs: the first service is gone, and the second finds the new line
    // when it starts.
    writeIni(rootPath, central.connectionString(), pdv.path(),
             QStringLiteral("PROMETHEUS_PASTA=%1\r\n").arg(textfiles.path()));
    service = std::make_unique<testsupport::ProgramRunner>(
        QStringList{QStringLiteral("--headless"), QStringLiteral("--root"), rootPath});
    service->environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
    service->start();
    // This folder was empty until now, so whatever appears in it was written by the second
    // service; the file left in the root by the first could not prove that.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return testsupport::readText(textfiles.filePath(QStringLiteral("sincronizador_recebe.prom")))
                .contains(QStringLiteral("ultimo_ciclo"));
        },
        30000))
        << service->output().toStdString();
    {
        // The label still names the root, although the file now lies in another folder: "pasta"
        // says which installation is meant, not where the textfile is.
        NodeExporter exporter(textfiles.path());
        const QString metrics = exporter.metrics();
        EXPECT_EQ(seriesValue(metrics, QStringLiteral("node_textfile_scrape_error")), 0);
        EXPECT_EQ(seriesValue(metrics, QStringLiteral("sincronizador_recebe_nivel{pasta=\"%1\"}").arg(rootPath)), 1)
            << metrics.toStdString();
    }

    // The Zabbix items as shipped.
    const ZabbixAgent zabbix(rootPath);
    const auto item = [&zabbix](const QString& key) { return zabbix.item(key); };
    EXPECT_EQ(item(QStringLiteral("sincronizador.recebe.nivel")), QStringLiteral("1"));
    EXPECT_TRUE(item(QStringLiteral("sincronizador.recebe.texto"))
                    .startsWith(QStringLiteral("SINCRONIZADOR-RECEBE WARNING - PDV CAIXA 02 SEM ENDEREÇO")));
    // The second service is the one answering, but over the same shop, so the count taken from the
    // first still holds.
    const QJsonObject zabbixFigures
        = QJsonDocument::fromJson(item(QStringLiteral("sincronizador.recebe.json")).toUtf8()).object();
    EXPECT_EQ(zabbixFigures.value(QStringLiteral("pdvs_off_line")), figures.value(QStringLiteral("pdvs_off_line")));
    // The discovery list is how Zabbix learns which PDVs exist. Its "{#...}" keys are macros that
    // Zabbix puts into item prototypes, and the order checked is that of the CODIGO.
    const QJsonArray discovered
        = QJsonDocument::fromJson(item(QStringLiteral("sincronizador.recebe.pdvs.descoberta")).toUtf8()).array();
    ASSERT_EQ(discovered.size(), 2);
    EXPECT_EQ(discovered[0].toObject().value(QStringLiteral("{#PDV.CODIGO}")).toString(), QStringLiteral("1"));
    EXPECT_EQ(discovered[1].toObject().value(QStringLiteral("{#PDV.NOME}")).toString(), QStringLiteral("CAIXA 02"));
    // The PDVs have levels of their own: 0 for the synced one, although the shop as a whole is at
    // 1.
    EXPECT_EQ(item(QStringLiteral("sincronizador.recebe.pdv.nivel[1]")), QStringLiteral("0"));
    EXPECT_EQ(item(QStringLiteral("sincronizador.recebe.pdv.nivel[2]")), QStringLiteral("1"));

    // The Nagios command lines as shipped.
    const QString nagios = testsupport::readText(kExamples + QStringLiteral("/nagios-sincronizador-recebe.cfg"));
    // The dot stops at the line break, so the group is the rest of that one line.
    static const QRegularExpression commandLine(QStringLiteral("command_line\\s+(.+)"));
    QStringList commands;
    for (auto it = commandLine.globalMatch(nagios); it.hasNext();)
        commands.append(it.next().captured(1).trimmed());
    // The loop below takes the first as the check of the whole shop and the second as the check of
    // one PDV, so both their number and their order in the shipped file matter.
    ASSERT_EQ(commands.size(), 2);
    // $ARG1$ is filled in here with PDV 1, as Nagios would do from the service definition. That is
    // why the second command expects 0 while the first expects 1. replace() changes the list's
    // string and returns it, and the pair keeps a copy.
    for (const auto& [command, level] :
         {std::pair{commands[0], 1},
          std::pair{commands[1].replace(QStringLiteral("$ARG1$"), QStringLiteral("1")), 0}}) {
        SCOPED_TRACE(command.toStdString());
        // No shell is involved: the line is cut at its spaces, which holds as long as the shipped
        // commands need no quoting.
        QStringList words = command.split(u' ', Qt::SkipEmptyParts);
        ASSERT_EQ(words.first(), QStringLiteral("/usr/bin/sincronizador-recebe"));
        // Done after the split, so a root path with a space in it would remain one argument. The
        // first word, already checked, is dropped and the tested binary runs in its place.
        words.replaceInStrings(QStringLiteral("/var/lib/sincronizador-recebe"), rootPath);
        const CommandRun r = run(kBinary, words.mid(1));
        EXPECT_EQ(r.status, level) << r.out.toStdString();
    }

    // Stopped: its last status.json says so, and so does every tool.
    service->signal(SIGTERM);
    // The exit has to be awaited before --check is run, since the closing status.json is written
    // on the way out.
    ASSERT_TRUE(service->waitForExit(10000));
    const CommandRun stopped = check(rootPath);
    EXPECT_EQ(stopped.status, 2);
    EXPECT_TRUE(stopped.out.startsWith(QStringLiteral("SINCRONIZADOR-RECEBE CRITICAL - SINCRONIZADOR ENCERRADO EM ")))
        << stopped.out.toStdString();
    // The agent object made while the service was running can be used again, because each item is
    // evaluated anew.
    EXPECT_EQ(item(QStringLiteral("sincronizador.recebe.nivel")), QStringLiteral("2"));
}

} // namespace
