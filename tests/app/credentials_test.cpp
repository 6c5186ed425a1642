// Where the real program takes its logins from, and what --security-check says of them: the user's own file only
// when nobody else may read it, the service's credential from systemd's folder (never in the environment), and the
// weak points named.

#include "programrunner.h"
#include "support/fbtest.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using testsupport::Credentials;
using testsupport::ProgramRunner;
using testsupport::TestDatabase;

namespace {

// The output line the tests take as proof that the login was found and accepted by the central
// database.
const QString kAttached = QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");

// The mode is set last, once the bytes are written, so a file meant to be read-only can still be
// filled. A failed ASSERT leaves only this helper: the test is marked as failed, but its caller
// goes on.
void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_TRUE(f.setPermissions(mode));
}

// These two are 0600 and 0644 in octal, the form in which the expected messages quote them.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kEveryoneReads = kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// A shop whose program runs without credentials in its environment, HOME in a folder of the test's own.
class CredentialsFixture : public ::testing::Test {
protected:
    // The settings file goes into root, which each run receives through --root; it names the
    // central database but holds no login, so a login has to come from one of the sources under
    // test.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::serverRunning());
        writeFile(root.filePath(QStringLiteral("01.INI")),
                  QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n").arg(central.connectionString()).toUtf8(), kOwnerOnly);
    }
    // Lies below the folder that program() sets as HOME. The path holds because program() also
    // removes XDG_CONFIG_HOME, which would move the configuration elsewhere.
    QString userFile() const { return home.filePath(QStringLiteral(".config/sincronizador-recebe/credenciais")); }
    // The user is written bare and the password in quotes, after a comment line, so a run that
    // logs in with this file has coped with all three forms.
    QByteArray logins() const
    {
        return QStringLiteral("# da janela\nISC_USER=%1\nISC_PASSWORD=\"%2\"\n")
            .arg(Credentials::get().user, Credentials::get().password)
            .toUtf8();
    }
    // Returns the program ready but not started, so a test can still add variables before start().
    std::unique_ptr<ProgramRunner> program(const QStringList& arguments)
    {
        auto p = std::make_unique<ProgramRunner>(arguments);
        // Whatever the environment of the test run holds must not reach the program: an inherited
        // login would let a case pass without its file.
        for (const char* name : {"ISC_USER", "ISC_PASSWORD", "XDG_CONFIG_HOME", "CREDENTIALS_DIRECTORY"})
            p->environment().remove(QString::fromLatin1(name));
        p->environment().insert(QStringLiteral("HOME"), home.path());
        return p;
    }
    // One full run with --once. If the program has not ended within 60 s, a default result without
    // its output comes back, and the caller's expectations report it.
    testsupport::ProgramResult once()
    {
        const auto p = program({QStringLiteral("--once"), QStringLiteral("--root"), root.path()});
        p->start();
        testsupport::ProgramResult r;
        if (!p->waitForExit(60000))
            return r;
        r.exitCode = p->exitCode();
        r.out = p->output();
        r.err = p->errors();
        return r;
    }

    TestDatabase central{TestDatabase::Kind::Central};
    QTemporaryDir root;
    QTemporaryDir home;
};

// The window's file: used when only its owner may read it; refused, with the reason and no password, otherwise.
TEST_F(CredentialsFixture, TheUsersFileIsUsedOnlyWhenNobodyElseMayReadIt)
{
    // Both refusals expect status 2: with the file turned down and the environment emptied by
    // program(), no login is left.
    const struct {
        const char* name;
        QFileDevice::Permissions mode;
        bool otherOwner;
        int status;
        const char* says; // a line of the output when not empty
    } cases[] = {
        {"mode 0600", kOwnerOnly, false, 0, ""},
        {"mode 0644", kEveryoneReads, false, 2,
         "O GRUPO OU OUTROS USUÁRIOS PODEM LÊ-LO (MODO 0644); DEIXE-O SÓ PARA O DONO: chmod 600 "},
        {"another user's", kOwnerOnly, true, 2, "PERTENCE A OUTRO USUÁRIO (UID 65534, NÃO 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(userFile(), logins(), c.mode);
        // Giving a file away takes root's rights, and the expected text names 0 as the program's
        // own UID, so this case needs the tests to run as root. Root could read the file despite
        // its mode 0600; the refusal therefore comes from the program's own check of the owner.
        if (c.otherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(userFile()).constData(), 65534, 65534), 0);
        }
        const testsupport::ProgramResult r = once();
        EXPECT_EQ(r.exitCode, c.status) << r.out.toStdString() << r.err.toStdString();
        // An empty text marks the accepted file, for which the attached line is looked for instead
        // of a reason.
        if (*c.says) {
            EXPECT_TRUE(r.out.contains(QStringLiteral(" - CREDENCIAIS: O ARQUIVO %1 NÃO FOI USADO: ").arg(userFile())))
                << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.says))) << r.out.toStdString();
        } else {
            EXPECT_TRUE(r.out.contains(kAttached)) << r.out.toStdString();
        }
        // Checked on both streams in every case, as a refusal message could quote the file's
        // content as easily as a success could.
        EXPECT_FALSE(r.out.contains(Credentials::get().password));
        EXPECT_FALSE(r.err.contains(Credentials::get().password));
        // The next case must create its file anew, since truncating an existing one would keep its
        // owner.
        QFile::remove(userFile());
    }
}

// The service's credential, as systemd hands it over (LoadCredential=): the program logs in with it, and the
// password is nowhere in the running process's environment.
TEST_F(CredentialsFixture, TheServicesCredentialIsReadAndNeverInTheEnvironment)
{
    // Stands in for the folder systemd prepares. The home folder has no file of its own in this
    // test, so the login can only come from here.
    QTemporaryDir credentials;
    writeFile(credentials.filePath(QStringLiteral("credenciais")), logins(), QFileDevice::ReadOwner);
    const auto runner = program({QStringLiteral("--headless"), QStringLiteral("--root"), root.path()});
    ProgramRunner& service = *runner;
    // Has to come after program(), which removes this variable.
    service.environment().insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    service.environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
    service.start();
    // Waiting for the attached line first means the password has already been read and used when
    // the environment is looked at.
    ASSERT_TRUE(service.waitForText(kAttached, 30000)) << service.output().toStdString();
    // The kernel shows here the environment the process was started with. The entry goes away with
    // the process, so it is read before SIGTERM is sent.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(service.pid()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QByteArray variables = environ.readAll();
    EXPECT_FALSE(variables.contains(Credentials::get().password.toUtf8()));
    // The name is looked for as well as the value, so a variable carrying some other password
    // would also fail the test.
    EXPECT_FALSE(variables.contains("ISC_PASSWORD"));
    service.signal(SIGTERM);
    ASSERT_TRUE(service.waitForExit(10000));
    EXPECT_EQ(service.exitCode(), 0);
}

// --security-check names what is weak and says how to mend it; it exits 1 while anything is, 0 once nothing is.
TEST_F(CredentialsFixture, SecurityCheckNamesTheWeakPoints)
{
    // A login of the synchroniser's own for the case with nothing weak.
    const QString user = QStringLiteral("SINC_S%1").arg(::getpid());
    // An "s" and up to eight digits: nothing that would need escaping in the SQL text or in the
    // credentials file.
    const QString password = QStringLiteral("s%1").arg(QRandomGenerator::global()->generate() % 100000000);
    central.admin().executeImmediate(QStringLiteral("CREATE USER %1 PASSWORD '%2'").arg(user, password));
    // A new user has no rights on the tables of a database it does not own, so the one it reads is
    // granted by name.
    central.admin().executeImmediate(QStringLiteral("GRANT SELECT ON CAD_PDV TO %1").arg(user));
    // Firebird keeps users for the whole server, not in the test's database, so the login would
    // outlive it. The destructor also runs when an ASSERT leaves the test early; it swallows
    // errors because an exception leaving a destructor would end the test program.
    struct DropUser {
        TestDatabase& db;
        QString user;
        ~DropUser()
        {
            try {
                db.admin().executeImmediate(QStringLiteral("DROP USER ") + user);
            } catch (...) {
            }
        }
    } dropUser{central, user};

    // The statuses differ by what could be looked at: 1 when weak points were found and the
    // central database was reached, 2 when no password was found and that database stayed
    // unchecked, 0 when nothing is weak.
    const struct {
        const char* name;
        bool passwordInEnvironment;
        QByteArray file; // the user's own file, when not empty
        QFileDevice::Permissions mode;
        int status;
        // A "%1" still left in a text stands for the user's file and is filled in by the loop
        // below; texts about the database or the user have had theirs replaced here already.
        QStringList says;
    } cases[] = {
        {"SYSDBA from the environment",
         true,
         QByteArray(),
         kOwnerOnly,
         1,
         {QStringLiteral("FRACO: A SENHA ESTÁ NA VARIÁVEL DE AMBIENTE ISC_PASSWORD"),
          QStringLiteral("FRACO: A CONEXÃO COM O BANCO DE DADOS CENTRAL USA O USUÁRIO SYSDBA"),
          QStringLiteral("FRACO: AS CONEXÕES COM OS PDVS USAM O USUÁRIO SYSDBA"),
          QStringLiteral("OK: A CONEXÃO COM O BANCO DE DADOS CENTRAL %1 (FIREBIRD 3.")
              .arg(central.connectionString())}},
        {"a file others may read",
         false,
         QStringLiteral("ISC_USER=%1\nISC_PASSWORD=%2\n").arg(user, password).toUtf8(),
         kEveryoneReads,
         2,
         {QStringLiteral("FRACO: CREDENCIAIS: O ARQUIVO %1 NÃO FOI USADO: O GRUPO OU OUTROS USUÁRIOS PODEM LÊ-LO"),
          QStringLiteral("FRACO: O ARQUIVO DE CREDENCIAIS %1 O GRUPO OU OUTROS USUÁRIOS PODEM LÊ-LO (MODO 0644)"),
          QStringLiteral("FRACO: NENHUMA SENHA FOI ENCONTRADA"),
          QStringLiteral("NÃO VERIFICADO: O BANCO DE DADOS CENTRAL")}},
        {"the synchroniser's own login from a file of its owner",
         false,
         QStringLiteral("ISC_USER=%1\nISC_PASSWORD=%2\n").arg(user, password).toUtf8(),
         kOwnerOnly,
         0,
         {QStringLiteral("OK: ORIGEM DAS SENHAS: O ARQUIVO %1."),
          QStringLiteral("OK: O BANCO DE DADOS CENTRAL É ACESSADO PELO USUÁRIO %1.").arg(user),
          QStringLiteral("OK: O ARQUIVO DE CREDENCIAIS %1 SÓ PODE SER LIDO PELO DONO."),
          QStringLiteral("RESULTADO: NENHUM PONTO FRACO ENCONTRADO.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Done before the case rather than after it, so the first case, which writes no file, also
        // starts with none.
        QFile::remove(userFile());
        if (!c.file.isEmpty())
            writeFile(userFile(), c.file, c.mode);
        const auto runner = program({QStringLiteral("--security-check"), QStringLiteral("--root"), root.path()});
        ProgramRunner& check = *runner;
        // program() has taken both variables out; only the case about the environment gets them
        // back.
        if (c.passwordInEnvironment) {
            check.environment().insert(QStringLiteral("ISC_USER"), Credentials::get().user);
            check.environment().insert(QStringLiteral("ISC_PASSWORD"), Credentials::get().password);
        }
        check.start();
        ASSERT_TRUE(check.waitForExit(60000));
        const QString out = check.output();
        EXPECT_EQ(check.exitCode(), c.status) << out.toStdString() << check.errors().toStdString();
        EXPECT_TRUE(
            out.startsWith(QStringLiteral("VERIFICAÇÃO DE SEGURANÇA DO SINCRONIZADOR (PASTA %1)\n").arg(root.path())))
            << out.toStdString();
        // Taken by value because the table is const and the placeholder is replaced in the copy.
        for (QString line : c.says) {
            line.replace(QStringLiteral("%1"), userFile());
            EXPECT_TRUE(out.contains(line)) << line.toStdString() << "\n" << out.toStdString();
        }
        // Two passwords are in play, the test server's and the new user's; neither may be printed,
        // whichever one the case used.
        EXPECT_FALSE(out.contains(Credentials::get().password));
        EXPECT_FALSE(out.contains(password));
    }
}

} // namespace
