// The Debian package as cpack builds it from this build folder: its files, its Depends, its service unit, its desktop
// entry and what its maintainer scripts make (run in a mount namespace whose /etc and /var/lib are overlays, so the
// machine itself is left as it was).

#include "programrunner.h"
#include "support/fbtest.h"
#include "support/salerows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <tuple>
#include <unistd.h>

using testsupport::TestDatabase;

namespace {

// A status of -1 stands until the program has come to a normal end, so one that can't be started,
// runs too long or crashes fails a check for 0.
struct CommandResult {
    int status = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most 120000 ms (two minutes). When it can't be started or
// outlasts that, the default result goes back with status -1 and both texts empty, and destroying
// the QProcess kills a child still running.
CommandResult run(const QString& program, const QStringList& arguments, const QString& workingDirectory = QString())
{
    QProcess p;
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.start(program, arguments);
    CommandResult r;
    if (!p.waitForFinished(120000))
        return r;
    // An exit code means something only after a normal exit, so a crash is folded into -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The package is built and unpacked once, and the tests share the result through the static
// members. They also share changes to it: the service test adds the machine's units and a link to
// s_tree, so the file list has to be compared before that, as it is in declaration order.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A static pointer, because the folder has to outlive the fixture object that gtest makes
        // for each test.
        s_dir = new QTemporaryDir;
        // cpack takes its configuration from the working directory, hence the build folder as the
        // last argument; -B sends the package to the temporary folder instead.
        const CommandResult built = run(
            QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), s_dir->path()},
            QStringLiteral(RECEBE_BUILD_DIR));
        ASSERT_EQ(built.status, 0) << built.out.toStdString() << built.err.toStdString();
        const QStringList debs = QDir(s_dir->path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Exactly one package may be there, as first() below would otherwise pick from an empty
        // list or choose among several.
        ASSERT_EQ(debs.size(), 1);
        s_deb = s_dir->filePath(debs.first());
        s_tree = s_dir->filePath(QStringLiteral("tree"));
        s_control = s_dir->filePath(QStringLiteral("control"));
        // The two halves are unpacked apart: -x gives the files to install, -e the control folder
        // with the maintainer scripts that the last test runs.
        ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, s_tree}).status, 0);
        ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), s_deb, s_control}).status, 0);
    }
    static void TearDownTestSuite()
    {
        // Deleting the object removes the folder from the disk, and with it the package, the tree
        // and the control files.
        delete s_dir;
        s_dir = nullptr;
    }

    // The path is appended as it stands, so it must begin with a slash, as it would on an
    // installed system.
    static QString file(const QString& path) { return testsupport::readText(s_tree + path); }

    static QTemporaryDir* s_dir;
    static QString s_deb;
    static QString s_tree;
    static QString s_control;
};

QTemporaryDir* Package::s_dir = nullptr;
QString Package::s_deb;
QString Package::s_tree;
QString Package::s_control;

TEST_F(Package, HoldsTheStrippedProgramTheUnitTheDesktopEntryTheIconsAndTheSample)
{
    ASSERT_FALSE(s_deb.isEmpty());
    QStringList files;
    QDirIterator it(s_tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(s_tree.size()));
    files.sort();
    QStringList expected{
        QStringLiteral("/usr/bin/sincronizador-recebe"),
        QStringLiteral("/usr/lib/systemd/system/sincronizador-recebe.service"),
        QStringLiteral("/usr/share/applications/sincronizador-recebe.desktop"),
        QStringLiteral("/usr/share/doc/sincronizador-recebe/01.INI.exemplo"),
        QStringLiteral("/usr/share/doc/sincronizador-recebe/README.md"),
        QStringLiteral("/usr/share/doc/sincronizador-recebe/changelog.gz"),
        QStringLiteral("/usr/share/doc/sincronizador-recebe/copyright"),
        QStringLiteral("/usr/share/doc/sincronizador-recebe/examples/nagios-sincronizador-recebe.cfg"),
        QStringLiteral("/usr/share/doc/sincronizador-recebe/examples/zabbix-sincronizador-recebe.conf"),
        QStringLiteral("/usr/share/icons/hicolor/scalable/apps/sincronizador-recebe.svg"),
        QStringLiteral("/usr/share/man/man1/sincronizador-recebe.1.gz"),
        QStringLiteral("/usr/share/sincronizador-recebe/permissoes_central.sql"),
        QStringLiteral("/usr/share/sincronizador-recebe/permissoes_pdv.sql"),
        QStringLiteral("/usr/share/sincronizador-recebe/sinc_recebidos.sql"),
        QStringLiteral("/usr/share/sincronizador-recebe/sinc_reenvios.sql")};
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected.append(QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/sincronizador-recebe.png").arg(size));
    expected.sort();
    EXPECT_EQ(files, expected);

    const QString program = s_tree + QStringLiteral("/usr/bin/sincronizador-recebe");
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    const CommandResult sections
        = run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("--wide"), program});
    ASSERT_EQ(sections.status, 0);
    EXPECT_FALSE(sections.out.contains(QStringLiteral(".symtab"))) << "not stripped";
    EXPECT_FALSE(sections.out.contains(QStringLiteral(".debug_info"))) << "not stripped";
    // The program says the version the package has.
    const CommandResult packageVersion
        = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, QStringLiteral("Version")});
    ASSERT_EQ(packageVersion.status, 0);
    EXPECT_EQ(packageVersion.out.trimmed(), QStringLiteral(RECEBE_VERSION));
    const CommandResult version = run(program, {QStringLiteral("--version")});
    EXPECT_EQ(version.out,
              QStringLiteral("Sincronismo entre PDVs - Recebe [Quillon] 06/11/2020 Versão Quillon Alfa ")
                  + packageVersion.out.trimmed() + u'\n');

    const QString desktop = file(QStringLiteral("/usr/share/applications/sincronizador-recebe.desktop"));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=sincronizador-recebe\n")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nIcon=sincronizador-recebe\n")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nName=Sincronizador de Dados Veltrix - Recebe\n")));
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        const CommandResult valid
            = run(QStringLiteral("desktop-file-validate"),
                  {s_tree + QStringLiteral("/usr/share/applications/sincronizador-recebe.desktop")});
        EXPECT_EQ(valid.status, 0);
        EXPECT_TRUE((valid.out + valid.err).trimmed().isEmpty()) << (valid.out + valid.err).toStdString();
    }
}

TEST_F(Package, DependsOnTheClientLibraryTheQtLibrariesAndTheirPlatformPlugins)
{
    const CommandResult fields = run(QStringLiteral("dpkg-deb"),
                                     {QStringLiteral("-f"), s_deb, QStringLiteral("Package"),
                                      QStringLiteral("Architecture"), QStringLiteral("Depends")});
    ASSERT_EQ(fields.status, 0);
    EXPECT_TRUE(fields.out.contains(QStringLiteral("Package: sincronizador-recebe\n")));
    // Depends is taken as the text after its label, which is why few fields are asked for.
    const QString depends = fields.out.section(QStringLiteral("Depends: "), 1).trimmed();
    QStringList names;
    // Cutting at the first space drops the version: "libc6 (>= 2.34)" becomes "libc6". Of
    // alternatives such as "a | b" the first is kept.
    for (const QString& d : depends.split(u','))
        names.append(d.trimmed().section(u' ', 0, 0));
    // Qt Sql with its SQLite driver (a plugin no link names) keeps the hourly history; Qt Charts draws it.
    for (const char* needed :
         {"libfbclient2", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "qt6-qpa-plugins", "adduser",
          "libc6", "libstdc++6", "libqt6sql6", "libqt6sql6-sqlite", "libqt6charts6"}) {
        SCOPED_TRACE(needed);
        // Whole names are compared, so libqt6sql6-sqlite in the list does not stand in for
        // libqt6sql6.
        EXPECT_TRUE(names.contains(QString::fromLatin1(needed))) << depends.toStdString();
    }
    EXPECT_FALSE(names.contains(QStringLiteral("libqt6sql6-ibase")))
        << "Qt's Firebird driver serves the benchmarks only";
}

TEST_F(Package, TheServiceRunsHeadlessAsItsOwnUserAndPassesVerification)
{
    const QString unit = file(QStringLiteral("/usr/lib/systemd/system/sincronizador-recebe.service"));
    for (const char* line : {"ExecStart=/usr/bin/sincronizador-recebe --headless --root /var/lib/sincronizador-recebe",
                             "User=sincronizador-recebe", "Restart=on-failure", "Type=notify", "WatchdogSec=4min",
                             "LoadCredential=credenciais:/etc/sincronizador-recebe/credenciais",
                             "AmbientCapabilities=CAP_NET_RAW", "WantedBy=multi-user.target"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(unit.contains(u'\n' + QString::fromLatin1(line) + u'\n'));
    }
    // The credentials never reach the service's environment.
    EXPECT_FALSE(unit.contains(QStringLiteral("EnvironmentFile")));
    EXPECT_FALSE(unit.contains(QStringLiteral("ISC_PASSWORD=")));
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        return; // no systemd tools on this machine: the lines above are what can be checked
    // The package's files over the system's own units: what an installed system would hold.
    const CommandResult copied = run(QStringLiteral("cp"),
                                     {QStringLiteral("-rn"), QStringLiteral("/lib/systemd/system/."),
                                      s_tree + QStringLiteral("/usr/lib/systemd/system/")});
    ASSERT_EQ(copied.status, 0) << copied.err.toStdString();
    QFile::link(QStringLiteral("usr/lib"), s_tree + QStringLiteral("/lib"));
    // Its Documentation= names the package's own manual page: man finds it in the tree.
    const CommandResult verified = run(
        QStringLiteral("env"),
        {QStringLiteral("MANPATH=") + s_tree + QStringLiteral("/usr/share/man"), QStringLiteral("systemd-analyze"),
         QStringLiteral("verify"), QStringLiteral("--root=") + s_tree, QStringLiteral("sincronizador-recebe.service")});
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    EXPECT_TRUE(verified.err.trimmed().isEmpty()) << verified.err.toStdString();
}

// A tool the CI machine installs (scripts/install-deps.sh): there its absence is a failure, elsewhere a skip.
#define REQUIRE_TOOL(name)                                                                                             \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty()) {                                          \
            if (qEnvironmentVariableIsSet("CI"))                                                                       \
                FAIL() << name << " is missing";                                                                       \
            GTEST_SKIP() << name << " is missing";                                                                     \
        }                                                                                                              \
    } while (false)

// What Debian's own checker says of the package: no error, no warning (information only).
TEST_F(Package, LintianFindsNoErrorAndNoWarning)
{
    REQUIRE_TOOL("lintian");
    const CommandResult checked = run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), s_deb});
    QStringList serious;
    for (const QString& line : (checked.out + checked.err).split(u'\n')) {
        if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: ")))
            serious.append(line);
    }
    EXPECT_EQ(serious, QStringList()) << (checked.out + checked.err).toStdString();
    // lintian exits 0 when it found no error.
    EXPECT_EQ(checked.status, 0) << (checked.out + checked.err).toStdString();
}

// systemd's own measure of how much the unit lets the service do: 2.0 or lower, with the raw socket of the probe
// still allowed.
TEST_F(Package, TheUnitIsHardenedToAnExposureOfTwoOrLower)
{
    REQUIRE_TOOL("systemd-analyze");
    const QString unit = s_tree + QStringLiteral("/usr/lib/systemd/system/sincronizador-recebe.service");
    const CommandResult analysed
        = run(QStringLiteral("systemd-analyze"), {QStringLiteral("security"), QStringLiteral("--offline=yes"), unit});
    static const QRegularExpression overall(QStringLiteral("Overall exposure level for \\S+: (\\d+\\.\\d+)"));
    const QRegularExpressionMatch m = overall.match(analysed.out + analysed.err);
    ASSERT_TRUE(m.hasMatch()) << (analysed.out + analysed.err).toStdString();
    EXPECT_LE(m.captured(1).toDouble(), 2.0) << (analysed.out + analysed.err).toStdString();
    const QString text = file(QStringLiteral("/usr/lib/systemd/system/sincronizador-recebe.service"));
    EXPECT_TRUE(text.contains(QStringLiteral("\nCapabilityBoundingSet=CAP_NET_RAW\n")));
}

// postinst, run twice (an install and an upgrade), then postrm purge, in a private mount namespace.
TEST_F(Package, TheMaintainerScriptsMakeTheUserTheFolderAndARootOnlyCredentialsFileWithoutAPassword)
{
    QTemporaryDir layers;
    const bool hadCredentials = QFile::exists(QStringLiteral("/etc/sincronizador-recebe/credenciais"));
    const QString script = QStringLiteral(R"(set -e
for d in etc var; do mkdir -p %1/$d-upper %1/$d-work; done
mount -t overlay overlay -o lowerdir=/etc,upperdir=%1/etc-upper,workdir=%1/etc-work /etc
mount -t overlay overlay -o lowerdir=/var/lib,upperdir=%1/var-upper,workdir=%1/var-work /var/lib
mkdir -p %1/unit-upper %1/unit-work
mount -t overlay overlay -o lowerdir=/usr/lib/systemd/system,upperdir=%1/unit-upper,workdir=%1/unit-work /usr/lib/systemd/system
cp %3/usr/lib/systemd/system/sincronizador-recebe.service /usr/lib/systemd/system/
sh %2/postinst configure
test -e /etc/systemd/system/multi-user.target.wants/sincronizador-recebe.service && echo enabled || echo not-enabled
stat -c '%a %U:%G' /etc/sincronizador-recebe/credenciais /var/lib/sincronizador-recebe
getent passwd sincronizador-recebe | cut -d: -f6,7
grep -c '^ISC_PASSWORD=' /etc/sincronizador-recebe/credenciais || true
echo 'ISC_PASSWORD=segredo' >> /etc/sincronizador-recebe/credenciais
sh %2/postinst configure 1.0.0.4
grep -c '^ISC_PASSWORD=segredo' /etc/sincronizador-recebe/credenciais
stat -c '%a' /etc/sincronizador-recebe/credenciais
sh %2/prerm remove
sh %2/postrm remove
test -e /etc/sincronizador-recebe/credenciais && echo kept-on-remove
sh %2/postrm purge
test -e /etc/sincronizador-recebe && echo left || echo gone
)")
                               .arg(layers.path(), s_control, s_tree);
    const CommandResult r = run(QStringLiteral("unshare"),
                                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                 QStringLiteral("sh"), QStringLiteral("-c"), script});
    ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out,
              QStringLiteral("not-enabled\n" // the administrator enables it once 01.INI and the password are there
                             "600 root:root\n"
                             "750 sincronizador-recebe:sincronizador-recebe\n"
                             "/var/lib/sincronizador-recebe:/usr/sbin/nologin\n"
                             "0\n" // no password in the file the package makes
                             "1\n" // the administrator's password survives an upgrade
                             "600\n"
                             "kept-on-remove\n"
                             "gone\n"));
    // The machine's own /etc saw none of it.
    EXPECT_EQ(QFile::exists(QStringLiteral("/etc/sincronizador-recebe/credenciais")), hadCredentials);
}

// A machine of its own: systemd booted in a container (systemd-nspawn) over an overlay of this machine's root, its
// changes in memory and gone with it; the network is this machine's, so the loopback Firebird server is reached.
class Machine final {
public:
    explicit Machine(const QString& folder)
        : m_folder(folder)
    {
        const QString script = QStringLiteral("set -e; mkdir -p %1/changes %1/root; mount -t tmpfs tmpfs %1/changes; "
                                              "mkdir -p %1/changes/upper %1/changes/work; mount -t overlay overlay -o "
                                              "lowerdir=/,upperdir=%1/changes/upper,workdir=%1/changes/work %1/root")
                                   .arg(folder);
        m_mounted = run(QStringLiteral("sh"), {QStringLiteral("-c"), script}).status == 0;
        if (!m_mounted)
            return;
        // Only what the test starts: no other service of this machine runs in there.
        writeFile(QStringLiteral("/etc/systemd/system/recebe-teste.target"),
                  "[Unit]\nDescription=the test's machine\nRequires=basic.target\nAfter=basic.target\n");
        m_nspawn.setProgram(QStringLiteral("systemd-nspawn"));
        m_nspawn.setArguments({QStringLiteral("-q"), QStringLiteral("--keep-unit"), QStringLiteral("--register=no"),
                               QStringLiteral("--link-journal=no"), QStringLiteral("-D"),
                               folder + QStringLiteral("/root"), QStringLiteral("-M"),
                               QStringLiteral("recebe-teste-%1").arg(::getpid()), QStringLiteral("-b"),
                               QStringLiteral("--"), QStringLiteral("systemd.unit=recebe-teste.target")});
        m_nspawn.setStandardOutputFile(folder + QStringLiteral("/boot.log"));
        m_nspawn.setStandardInputFile(QProcess::nullDevice());
        m_nspawn.start();
        m_nspawn.waitForStarted(10000);
        // Up once its systemd says so.
        for (int attempt = 0; attempt < 300 && !booted(); ++attempt)
            QThread::msleep(100);
    }
    ~Machine()
    {
        if (m_nspawn.state() != QProcess::NotRunning) {
            inside(QStringLiteral("systemctl poweroff"));
            if (!m_nspawn.waitForFinished(15000)) {
                m_nspawn.kill();
                m_nspawn.waitForFinished(5000);
            }
        }
        if (m_mounted)
            run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("umount %1/root; umount %1/changes").arg(m_folder)});
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    bool booted()
    {
        if (m_init == 0 && m_nspawn.state() == QProcess::Running) {
            const CommandResult child
                = run(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(m_nspawn.processId())});
            m_init = child.out.section(u'\n', 0, 0).toLongLong();
        }
        if (m_init == 0)
            return false;
        const QString state = inside(QStringLiteral("systemctl is-system-running")).out.trimmed();
        return state == QLatin1String("running") || state == QLatin1String("degraded");
    }
    QString bootLog() const { return testsupport::readText(m_folder + QStringLiteral("/boot.log")); }

    // A command run in there, as root, through a shell.
    CommandResult inside(const QString& command)
    {
        return run(QStringLiteral("nsenter"),
                   {QStringLiteral("-t"), QString::number(m_init), QStringLiteral("-a"), QStringLiteral("sh"),
                    QStringLiteral("-c"), command});
    }
    // A file of the machine, written from here (its /tmp is its own: keep out of it).
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        const QString outside = m_folder + QStringLiteral("/root") + path;
        QDir().mkpath(QFileInfo(outside).absolutePath());
        QFile f(outside);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    bool copyIn(const QString& from, const QString& path)
    {
        return QFile::copy(from, m_folder + QStringLiteral("/root") + path);
    }

private:
    QString m_folder;
    bool m_mounted = false;
    QProcess m_nspawn;
    qint64 m_init = 0;
};

// A login made on the loopback server for the length of the test.
struct ServerLogin {
    ServerLogin(TestDatabase& db, const QString& userName)
        : admin(db.admin())
        , name(userName)
        , password(QStringLiteral("s%1").arg(QRandomGenerator::global()->generate() % 100000000))
    {
        admin.executeImmediate(QStringLiteral("CREATE USER %1 PASSWORD '%2'").arg(name, password));
    }
    ~ServerLogin()
    {
        try {
            admin.executeImmediate(QStringLiteral("DROP USER ") + name);
        } catch (...) {
        }
    }
    fb::Connection& admin;
    QString name;
    QString password;
};

// A packaged script as shop IT runs it: isql as SYSDBA, the last GRANT given to the login.
CommandResult runScript(const QString& tree, const QString& script, const QString& database, const QString& user)
{
    QString text = testsupport::readText(tree + QStringLiteral("/usr/share/sincronizador-recebe/") + script);
    text.replace(QStringLiteral("TO SINCRONIZADOR;"), QStringLiteral("TO %1;").arg(user));
    QTemporaryDir dir;
    QFile f(dir.filePath(script));
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    f.close();
    return run(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"),
                testsupport::Credentials::get().user, QStringLiteral("-password"),
                testsupport::Credentials::get().password, QStringLiteral("-i"), dir.filePath(script), database});
}

// The package on a fresh machine as shop IT sets it up: installed (not started), 01.INI and the least-privilege
// logins of the packaged scripts in the root-only credentials file, the service started. It is ready once the
// central connection is up, its status is the last cycle's summary, it probes the PDV with the raw socket its unit
// grants (this machine allows no unprivileged ICMP) and moves the sales; the password is nowhere in its
// environment; --check answers root and tells a user outside the group why not; a cycle stuck on a locked sale
// stops the pings and systemd restarts the service; a stop ends it in order.
TEST_F(Package, OnAFreshMachineTheServiceRunsAShopUnderItsOwnLogins)
{
    REQUIRE_TOOL("systemd-nspawn");
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    constexpr int kSales = 5;
    for (int sale = 1; sale <= kSales; ++sale) {
        testsupport::addSale(pdv, sale);
        testsupport::addItem(pdv, 10 * sale + 1, sale);
    }
    const QString suffix = QString::number(::getpid());
    ServerLogin centralLogin(central, QStringLiteral("SINC_SC") + suffix);
    ServerLogin pdvLogin(central, QStringLiteral("SINC_SP") + suffix);
    for (const auto& [script, database, user] :
         {std::tuple{QStringLiteral("sinc_recebidos.sql"), central.connectionString(), centralLogin.name},
          std::tuple{QStringLiteral("permissoes_central.sql"), central.connectionString(), centralLogin.name},
          std::tuple{QStringLiteral("permissoes_pdv.sql"), pdv.connectionString(), pdvLogin.name}}) {
        const CommandResult r = runScript(s_tree, script, database, user);
        ASSERT_EQ(r.status, 0) << script.toStdString() << ": " << (r.out + r.err).toStdString();
    }

    QTemporaryDir folder;
    Machine machine(folder.path());
    // A machine that cannot boot systemd in a container at all (no overlay mounts, a restricted cgroup tree) says
    // nothing of the package: the case is left out there, with what the boot printed.
    if (!machine.booted())
        GTEST_SKIP() << "systemd did not boot in a container here: " << machine.bootLog().toStdString();
    ASSERT_TRUE(machine.copyIn(s_deb, QStringLiteral("/opt/sincronizador-recebe.deb")));
    const CommandResult installed = machine.inside(QStringLiteral("dpkg -i /opt/sincronizador-recebe.deb"));
    ASSERT_EQ(installed.status, 0) << (installed.out + installed.err).toStdString();
    EXPECT_EQ(machine.inside(QStringLiteral("systemctl is-enabled sincronizador-recebe")).out.trimmed(),
              QStringLiteral("disabled"));
    EXPECT_EQ(machine.inside(QStringLiteral("sysctl -n net.ipv4.ping_group_range")).out.simplified(),
              QStringLiteral("1 0"))
        << "unprivileged ICMP is off: the probe needs the unit's CAP_NET_RAW";

    machine.writeFile(QStringLiteral("/var/lib/sincronizador-recebe/01.INI"),
                      QStringLiteral("[GENERAL]\nDATABASE=%1\n[SINCRONIZADOR]\nPDV_DATABASE=%2\n")
                          .arg(central.connectionString(), pdv.path())
                          .toUtf8());
    // The file postinst made, its password and logins written in by the administrator.
    machine.writeFile(QStringLiteral("/etc/sincronizador-recebe/credenciais"),
                      QStringLiteral("ISC_USER=%1\nISC_PASSWORD=%2\nISC_ROLE=SINCRONIZADOR_RECEBE\nPDV_ISC_USER=%3\n"
                                     "PDV_ISC_PASSWORD=%4\nPDV_ISC_ROLE=SINCRONIZADOR_RECEBE\n")
                          .arg(centralLogin.name, centralLogin.password, pdvLogin.name, pdvLogin.password)
                          .toUtf8());
    // Sooner than ten seconds to the first check, for the test's time.
    machine.writeFile(QStringLiteral("/etc/systemd/system/sincronizador-recebe.service.d/teste.conf"),
                      "[Service]\nEnvironment=RECEBE_FIRST_CHECK_MS=0\n");
    const CommandResult started = machine.inside(
        QStringLiteral("stat -c '%a %U' /etc/sincronizador-recebe/credenciais; systemctl daemon-reload && "
                       "systemctl start sincronizador-recebe && systemctl is-active sincronizador-recebe"));
    EXPECT_EQ(started.out, QStringLiteral("600 root\nactive\n")) << started.err.toStdString();

    // Ready after the connection; the summary of a cycle that moved every sale.
    auto show = [&](const QString& property) {
        return machine.inside(QStringLiteral("systemctl show -p %1 --value sincronizador-recebe").arg(property))
            .out.trimmed();
    };
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return show(QStringLiteral("StatusText"))
                .startsWith(QStringLiteral("RESUMO DO CICLO: 1 PDV(s) sincronizado(s)"));
        },
        60000))
        << machine.inside(QStringLiteral("journalctl -u sincronizador-recebe --no-pager")).out.toStdString();
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), kSales);
    EXPECT_EQ(pdv.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(), kSales);
    const QString journal = machine.inside(QStringLiteral("journalctl -u sincronizador-recebe -o cat --no-pager")).out;
    EXPECT_TRUE(journal.contains(QStringLiteral("\n[RichEventos] OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]\n")))
        << journal.toStdString();
    const QString mainPid = show(QStringLiteral("MainPID"));
    const CommandResult environment = machine.inside(QStringLiteral("tr '\\0' '\\n' < /proc/%1/environ").arg(mainPid));
    ASSERT_EQ(environment.status, 0);
    EXPECT_FALSE(environment.out.contains(QStringLiteral("ISC_"))) << environment.out.toStdString();
    EXPECT_FALSE(environment.out.contains(centralLogin.password));
    EXPECT_TRUE(environment.out.contains(QStringLiteral("NOTIFY_SOCKET=")));

    const CommandResult checked = machine.inside(
        QStringLiteral("sincronizador-recebe --check; echo \"saída $?\"; setpriv --reuid=65534 "
                       "--regid=65534 --clear-groups sincronizador-recebe --check; echo \"saída $?\""));
    EXPECT_TRUE(checked.out.startsWith(QStringLiteral("SINCRONIZADOR-RECEBE OK - 1 PDV(S) SINCRONIZADO(S)")))
        << checked.out.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("saída 0\nSINCRONIZADOR-RECEBE UNKNOWN - STATUS.JSON ILEGÍVEL: "
                                                    "/var/lib/sincronizador-recebe/status.json: permissão negada")))
        << checked.out.toStdString();
    EXPECT_TRUE(checked.out.endsWith(QStringLiteral("saída 3\n"))) << checked.out.toStdString();

    // A cycle stuck on a sale another program holds: no more pings, and systemd restarts the service.
    machine.writeFile(QStringLiteral("/etc/systemd/system/sincronizador-recebe.service.d/teste.conf"),
                      "[Service]\nEnvironment=RECEBE_FIRST_CHECK_MS=0\nWatchdogSec=3s\n");
    ASSERT_EQ(
        machine.inside(QStringLiteral("systemctl daemon-reload && systemctl restart sincronizador-recebe")).status, 0);
    testsupport::addSale(pdv, kSales + 1);
    testsupport::addSale(pdv, kSales + 2);
    fb::Connection holder;
    holder.open(pdv.params());
    holder.begin();
    holder.execute(QStringLiteral("UPDATE MOV_VENDAS SET TOTAL = TOTAL WHERE COD_VENDA = ?"), {kSales + 1});
    EXPECT_TRUE(testsupport::waitFor([&] { return show(QStringLiteral("NRestarts")).toInt() >= 1; }, 40000))
        << machine.inside(QStringLiteral("journalctl -u sincronizador-recebe --no-pager | tail -30")).out.toStdString();
    holder.rollback();
    EXPECT_TRUE(machine.inside(QStringLiteral("journalctl -u sincronizador-recebe --no-pager"))
                    .out.contains(QStringLiteral("Watchdog timeout (limit 3s)!")));

    // Stopped in order: SIGTERM, status 0, inactive.
    const CommandResult stopped = machine.inside(QStringLiteral(
        "systemctl stop sincronizador-recebe; systemctl show -p ExecMainStatus --value sincronizador-recebe; "
        "systemctl is-active sincronizador-recebe"));
    EXPECT_EQ(stopped.out, QStringLiteral("0\ninactive\n")) << stopped.err.toStdString();
}

} // namespace
