/*
 * Runs Firebird servers of several versions for the tests through a shell script. A version is
 * read from a name or the environment and checked for its tarball and for root rights; a
 * FirebirdServer object then has the script start the process and keeps its pid and port. The
 * system's 3.0 server is the exception: its object only holds the address, and its start() and
 * stop() throw. Shared servers sit in a map behind a mutex until stopShared() destroys them, which
 * leaves the references given out by shared() dangling.
 */
#include "fbserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

struct Known {
    FbVersion version;
    // The name is also part of the tarball's file name and an argument of the script: "5.0.4" here
    // means firebird-5.0.4-amd64.tar.xz on disk. The short name is only accepted as input.
    const char* name;
    const char* shortName;
};

constexpr Known kVersions[] = {
    {FbVersion::V25, "2.5.9", "2.5"},
    {FbVersion::V30, "3.0", "3"},
    {FbVersion::V40, "4.0.7", "4.0"},
    {FbVersion::V50, "5.0.4", "5.0"},
};

QString repositoryDir()
{
    return QDir(QStringLiteral(RECEBE_TESTS_DIR "/..")).absolutePath();
}

// The main checkout of a git worktree: its .git is a file naming <main>/.git/worktrees/<name>.
QString mainCheckoutOf(const QString& repository)
{
    QFile dotGit(repository + QStringLiteral("/.git"));
    // In an ordinary clone .git is a folder, so the result is empty and firebirdTarballs() has no
    // second place to look.
    if (!QFileInfo(dotGit).isFile() || !dotGit.open(QIODevice::ReadOnly))
        return QString();
    const QString line = QString::fromUtf8(dotGit.readAll()).trimmed();
    // "gitdir: /src/app/.git/worktrees/fix" gives "/src/app".
    static const QRegularExpression gitdir(QStringLiteral("^gitdir:\\s*(.+)/\\.git/worktrees/[^/]+$"));
    const auto m = gitdir.match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A port nobody listens on now; the server takes it a moment later (a start that loses the race is tried again).
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("no socket for a free port");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0 from the initialiser, so the kernel picks the port and getsockname()
    // reads it back into the same structure.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("no free loopback port");
    return ntohs(a.sin_port);
}

// Returns the script's standard output, in which the callers look for their PID= or ROOT= line. A
// crash, a non-zero exit code or a run of more than two minutes throws std::runtime_error, the
// type that start() catches to try again.
QString runScript(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECEBE_FIREBIRD_TARBALLS"), firebirdTarballs());
    // The same password params() logs in with; the two must agree or connections to the started
    // server are refused.
    env.insert(QStringLiteral("FB_PASSWORD"), Credentials::get().password);
    env.insert(QStringLiteral("FBSERVER_OWNER"), QString::number(::getpid()));
    process.setProcessEnvironment(env);
    process.start(FirebirdServer::scriptPath(), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error("fbserver.sh " + arguments.join(u' ').toStdString() + " did not finish");
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("fbserver.sh " + arguments.join(u' ').toStdString()
                                 + " failed: " + QString::fromUtf8(process.readAllStandardError()).toStdString());
    return out;
}

// Part 0 is the central version, part 1 the PDV's: "5.0.4/2.5.9" gives V50 for 0 and V25 for 1.
// Only the part asked for is checked against the known names, but a text without exactly one slash
// throws for both.
FbVersion versionFromEnvironment(int part)
{
    const QString pair = qEnvironmentVariable("RECEBE_FBCOMPAT");
    if (pair.isEmpty())
        return FbVersion::V30;
    const QStringList parts = pair.split(u'/');
    const auto v = parts.size() == 2 ? versionFromName(parts[part]) : std::nullopt;
    if (!v)
        throw std::runtime_error("RECEBE_FBCOMPAT is no <central>/<pdv> pair of versions: " + pair.toStdString());
    return *v;
}

} // namespace

QString versionName(FbVersion version)
{
    for (const Known& k : kVersions) {
        if (k.version == version)
            return QString::fromLatin1(k.name);
    }
    return QString();
}

std::optional<FbVersion> versionFromName(QStringView name)
{
    for (const Known& k : kVersions) {
        if (name == QLatin1String(k.name) || name == QLatin1String(k.shortName))
            return k.version;
    }
    // The full release number is read as V30 too, though versionName() gives back "3.0".
    if (name == QLatin1String("3.0.11"))
        return FbVersion::V30;
    return std::nullopt;
}

QString firebirdTarballs()
{
    const QString set = qEnvironmentVariable("RECEBE_FIREBIRD_TARBALLS");
    if (!set.isEmpty())
        return set;
    const QString beside = QDir::cleanPath(repositoryDir() + QStringLiteral("/../shared/firebird"));
    if (QFileInfo::exists(beside))
        return beside;
    const QString main = mainCheckoutOf(repositoryDir());
    if (!main.isEmpty()) {
        const QString besideMain = QDir::cleanPath(main + QStringLiteral("/../shared/firebird"));
        if (QFileInfo::exists(besideMain))
            return besideMain;
    }
    // Nothing was found: the path is returned although it does not exist, so that
    // serverUnavailable() can name it in its message.
    return beside;
}

namespace {

QString tarballOf(FbVersion version)
{
    return firebirdTarballs() + QStringLiteral("/firebird-%1-amd64.tar.xz").arg(versionName(version));
}

} // namespace

bool tarballMissing(FbVersion version)
{
    return version != FbVersion::V30 && !QFileInfo::exists(tarballOf(version));
}

QString serverUnavailable(FbVersion version)
{
    if (version == FbVersion::V30)
        return serverRunning() ? QString() : QStringLiteral("no Firebird 3 server on 127.0.0.1:3050");
    const QString tarball = tarballOf(version);
    // The tarball is checked before the root rights, so a missing one is reported as such even to
    // an ordinary user.
    if (!QFileInfo::exists(tarball))
        return QStringLiteral("no Firebird %1 here: %2 is missing (RECEBE_FIREBIRD_TARBALLS names the folder)")
            .arg(versionName(version), tarball);
    if (::geteuid() != 0)
        return QStringLiteral("Firebird %1 needs root to run as the user firebird").arg(versionName(version));
    return QString();
}

FbVersion centralVersion()
{
    // The environment is read once per process; setting RECEBE_FBCOMPAT after the first successful
    // call changes nothing.
    static const FbVersion v = versionFromEnvironment(0);
    return v;
}

FbVersion pdvVersion()
{
    static const FbVersion v = versionFromEnvironment(1);
    return v;
}

QString FirebirdServer::scriptPath()
{
    return QStringLiteral(RECEBE_TESTS_DIR "/support/fbserver.sh");
}

FirebirdServer::FirebirdServer(FbVersion version, const Options& options)
    : m_version(version)
    , m_options(options)
{
    // The early return leaves the folder and root empty, the pid 0 and the port 3050, which
    // hostString() turns into the plain address.
    if (version == FbVersion::V30) {
        if (!options.config.isEmpty())
            throw std::runtime_error("the system's Firebird 3 takes no configuration of a test");
        return;
    }
    const QString why = serverUnavailable(version);
    if (!why.isEmpty())
        throw std::runtime_error(why.toStdString());
    static int counter = 0;
    // Pid and counter keep servers of parallel test processes, and several of one version in a
    // process, apart: 1234-1-5.0.4, then 1234-2-5.0.4. A folder left by an earlier process with
    // the same pid is removed before the start.
    m_dir = QStringLiteral("/tmp/recebe-fbserver/%1-%2-%3").arg(::getpid()).arg(++counter).arg(versionName(version));
    QDir(m_dir).removeRecursively();
    start();
    static const QRegularExpression rootLine(QStringLiteral("^ROOT=(.+)$"), QRegularExpression::MultilineOption);
    m_root = rootLine.match(runScript({QStringLiteral("prepare"), versionName(version), m_dir})).captured(1);
}

FirebirdServer::~FirebirdServer()
{
    if (m_version == FbVersion::V30)
        return;
    // stop() throws when the script fails, and an exception leaving a destructor would end the
    // test process; a warning takes its place and the folder is still removed.
    try {
        stop();
    } catch (const std::exception& e) {
        qWarning("Firebird %s not stopped: %s", qPrintable(versionName(m_version)), e.what());
    }
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

namespace {

std::mutex g_sharedMutex;
std::map<FbVersion, std::unique_ptr<FirebirdServer>> g_shared;

} // namespace

FirebirdServer& FirebirdServer::shared(FbVersion version)
{
    // The lock is held while the server starts, so threads asking at the same time wait for one
    // server instead of starting two. If the constructor throws, the entry stays null and the next
    // call tries again.
    std::lock_guard lock(g_sharedMutex);
    auto& server = g_shared[version];
    if (!server)
        server = std::make_unique<FirebirdServer>(version);
    return *server;
}

void FirebirdServer::stopShared()
{
    std::lock_guard lock(g_sharedMutex);
    g_shared.clear();
}

void FirebirdServer::start()
{
    if (m_version == FbVersion::V30)
        throw std::logic_error("the system's Firebird 3 is not started by a test");
    if (m_pid > 0)
        return;
    static const QRegularExpression pidLine(QStringLiteral("^PID=(\\d+)$"), QRegularExpression::MultilineOption);
    for (int attempt = 1;; ++attempt) {
        // 3050 in m_port means that no port was chosen yet. A first start takes a new free port on
        // each of up to three attempts; a restart has one attempt on its old port, because host
        // strings already handed out, such as the one a TestDatabase copies, contain it.
        const quint16 port = m_port != 3050 ? m_port : freeLoopbackPort();
        try {
            QStringList arguments{QStringLiteral("start"), versionName(m_version), m_dir, QString::number(port)};
            arguments += m_options.config;
            const auto m = pidLine.match(runScript(arguments));
            if (!m.hasMatch())
                throw std::runtime_error("fbserver.sh start printed no pid");
            m_pid = m.captured(1).toLongLong();
            // Set only once the script has reported a pid, so a failed first attempt does not pin
            // the port it tried.
            m_port = port;
            return;
        } catch (const std::runtime_error&) {
            // Another process took the port in the meantime; a restart keeps its port.
            if (attempt == 3 || m_port != 3050)
                throw;
        }
    }
}

void FirebirdServer::stop()
{
    if (m_version == FbVersion::V30)
        throw std::logic_error("the system's Firebird 3 is not stopped by a test");
    if (m_pid <= 0)
        return;
    runScript({QStringLiteral("stop"), QString::number(m_pid)});
    // Cleared only after the script succeeded: if it throws, running() stays true and a later
    // stop() tries the same pid again. The port is kept for start().
    m_pid = 0;
}

QString FirebirdServer::hostString() const
{
    return m_port == 3050 ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.1/%1").arg(m_port);
}

fb::ConnectParams FirebirdServer::params(const QString& path, const QString& charset) const
{
    fb::ConnectParams p;
    p.database = databaseString(path);
    p.user = Credentials::get().user;
    p.password = Credentials::get().password;
    p.charset = charset;
    return p;
}

} // namespace testsupport
