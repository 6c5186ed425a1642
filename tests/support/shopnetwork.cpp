/*
 * Runs a network of PDV hosts for tests by calling shop-network.sh, one child process per command.
 * The constructor brings the network up and learns its slot number, which later commands pass on
 * so that the script acts on this network; the destructor takes it down. SQL goes through one
 * cached admin connection per host, opened on demand and dropped before commands that cut the host
 * off or replace its database. Failed commands surface as exceptions carrying the script's error
 * output.
 */
#include "shopnetwork.h"

#include "db/statement.h"
#include "fbtest.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {

// Gives the script's standard output, and throws if it does not start, does not finish in time or
// exits with anything but 0. Slot 0 means that none is assigned yet and leaves SHOPNET_SLOT as
// inherited.
QString run(const QStringList& arguments, int slot, const QString& versions = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECEBE_FIREBIRD_TARBALLS"), firebirdTarballs());
    if (!versions.isEmpty())
        env.insert(QStringLiteral("SHOPNET_VERSIONS"), versions);
    // The keeper tears the network down as soon as this process is gone, however it ends.
    env.insert(QStringLiteral("SHOPNET_OWNER"), QString::number(::getpid()));
    if (slot > 0)
        env.insert(QStringLiteral("SHOPNET_SLOT"), QString::number(slot));
    process.setProcessEnvironment(env);
    process.start(ShopNetwork::scriptPath(), arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("shop-network.sh did not start: " + process.errorString().toStdString());
    // Closes the script's standard input, so that a command reading from it meets end of file
    // instead of waiting.
    process.closeWriteChannel();
    // An "up" may first wait for a free slot, as long as SHOPNET_WAIT says (the script's own bound).
    const int waitSeconds = arguments.value(0) == QLatin1String("up")
        ? env.value(QStringLiteral("SHOPNET_WAIT"), QStringLiteral("600")).toInt()
        : 0;
    // Other commands get 180 seconds; an "up" gets the slot wait on top, by default 180 + 600 =
    // 780 seconds. A SHOPNET_WAIT that is negative or not a number adds nothing.
    if (!process.waitForFinished((180 + std::max(0, waitSeconds)) * 1000)) {
        process.kill();
        // Waits for the killed process to end before QProcess is destroyed.
        process.waitForFinished();
        throw std::runtime_error("shop-network.sh " + arguments.join(u' ').toStdString() + " did not finish");
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("shop-network.sh " + arguments.join(u' ').toStdString()
                                 + " failed: " + QString::fromUtf8(process.readAllStandardError()).toStdString());
    }
    return out;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

QString ShopNetwork::scriptPath()
{
    // RECEBE_TESTS_DIR must be a string literal, as the compiler joins it to the rest of the path.
    return QStringLiteral(RECEBE_TESTS_DIR "/support/shop-network.sh");
}

// An empty string means that the checks passed; otherwise the text names the first thing lacking,
// fit for a skip message.
QString ShopNetwork::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("the shop network needs root (network namespaces and mounts)");
    for (const char* tool :
         {"/usr/sbin/ip", "/usr/sbin/nft", "/usr/bin/unshare", "/usr/bin/setpriv", "/usr/sbin/firebird"}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
            return QStringLiteral("the shop network needs %1").arg(QString::fromLatin1(tool));
    }
    return QString();
}

// The version list may be shorter than the number of hosts: with three hosts and one version
// given, hosts 2 and 3 run V30. Entries beyond the number of hosts are ignored.
ShopNetwork::ShopNetwork(int hosts, bool installPdv, const QList<FbVersion>& versions)
    : m_hosts(hosts)
{
    QStringList names;
    for (int h = 1; h <= hosts; ++h) {
        m_versions.append(h <= versions.size() ? versions[h - 1] : FbVersion::V30);
        names.append(versionName(m_versions.last()));
    }
    // True only when all hosts run V30, the default. Hosts that share some other version still
    // take the path with named versions and one install per host.
    const bool oneVersion
        = std::all_of(m_versions.cbegin(), m_versions.cend(), [](FbVersion v) { return v == FbVersion::V30; });
    QStringList arguments{QStringLiteral("up"), QString::number(hosts)};
    // With V30 throughout, one template suits all hosts and can go along with "up".
    if (installPdv && oneVersion)
        arguments << TestDatabase::templateFile(TestDatabase::Kind::Pdv);
    const QString out = run(arguments, 0, oneVersion ? QString() : names.join(u' '));
    // The multiline option lets ^ and $ match at line ends, so the slot is found among other
    // output: a line "SLOT=3" gives 3.
    static const QRegularExpression slotLine(QStringLiteral("^SLOT=(\\d+)$"), QRegularExpression::MultilineOption);
    const auto match = slotLine.match(out);
    if (!match.hasMatch())
        throw std::runtime_error("shop-network.sh up printed no slot: " + out.toStdString());
    m_slot = match.captured(1).toInt();
    // A constructor that throws gets no destructor call, so from here on a failure must take the
    // network down itself before passing the exception on.
    try {
        m_pdvPath = command({QStringLiteral("dbpath")}).trimmed();
        m_gateway = command({QStringLiteral("gateway")}).trimmed();
        for (int h = 1; h <= hosts; ++h)
            m_ips.append(command({QStringLiteral("ip"), QString::number(h)}).trimmed());
        // A database file serves only servers of its own version: each host gets its version's template.
        if (installPdv && !oneVersion) {
            for (int h = 1; h <= hosts; ++h)
                installPdvDatabase(h);
        }
    } catch (...) {
        command({QStringLiteral("down")});
        throw;
    }
}

ShopNetwork::~ShopNetwork()
{
    // The connections go while their servers are still running. An exception must not leave a
    // destructor, so a failed teardown becomes a warning.
    m_admin.clear();
    try {
        command({QStringLiteral("down")});
    } catch (const std::exception& e) {
        qWarning("shop network not torn down: %s", e.what());
    }
}

QString ShopNetwork::command(const QStringList& arguments) const
{
    return run(arguments, m_slot);
}

// Hosts count from 1, while the lists behind them count from 0; hence the host - 1 after this
// check.
void ShopNetwork::checkHost(int host) const
{
    if (host < 1 || host > m_hosts)
        throw std::out_of_range("no such PDV host: " + std::to_string(host));
}

QString ShopNetwork::ip(int host) const
{
    checkHost(host);
    return m_ips.at(host - 1);
}

// Slot 2 and host 3 give "shopnet2-pdv3". The slot keeps networks that run side by side apart.
QString ShopNetwork::namespaceName(int host) const
{
    checkHost(host);
    return QStringLiteral("shopnet%1-pdv%2").arg(m_slot).arg(host);
}

// Destroys the cached connection, so a reference obtained from admin() must not be used
// afterwards. Does nothing when the host has none.
void ShopNetwork::closeAdmin(int host)
{
    m_admin.erase(host);
}

// The admin connection is dropped first so that it does not hold the database being replaced. The
// template is made by a server of the host's own version.
void ShopNetwork::installPdvDatabase(int host)
{
    checkHost(host);
    closeAdmin(host);
    command({QStringLiteral("install"), QString::number(host),
             TestDatabase::templateFile(TestDatabase::Kind::Pdv, FirebirdServer::shared(version(host)))});
}

FbVersion ShopNetwork::version(int host) const
{
    checkHost(host);
    return m_versions.at(host - 1);
}

fb::ConnectParams ShopNetwork::params(int host) const
{
    fb::ConnectParams p;
    p.database = databaseString(host);
    p.user = Credentials::get().user;
    p.password = Credentials::get().password;
    p.charset = QStringLiteral("UTF8");
    return p;
}

// Opens the connection on first use and again whenever it is found closed. Later calls for the
// same host return the same object until closeAdmin() drops it.
fb::Connection& ShopNetwork::admin(int host)
{
    checkHost(host);
    auto& connection = m_admin[host];
    if (!connection)
        connection = std::make_unique<fb::Connection>();
    if (!connection->isOpen())
        connection->open(params(host));
    return *connection;
}

// Commits at once, so the change is visible to other connections and no transaction stays open on
// the admin connection.
void ShopNetwork::exec(int host, const QString& sql, const QVariantList& params)
{
    fb::Connection& c = admin(host);
    c.execute(sql, params);
    c.commit();
}

QList<QVariantList> ShopNetwork::rows(int host, const QString& sql, const QVariantList& params)
{
    fb::Connection& c = admin(host);
    // The rows are taken out of the statement before the commit ends the transaction they were
    // read in.
    QList<QVariantList> result = c.execute(sql, params).takeRows();
    c.commit();
    return result;
}

// An empty result gives an invalid QVariant, which converts to 0 or an empty string. Rows and
// columns after the first are ignored.
QVariant ShopNetwork::scalar(int host, const QString& sql, const QVariantList& params)
{
    const auto r = rows(host, sql, params);
    if (r.isEmpty() || r.first().isEmpty())
        return QVariant();
    return r.first().first();
}

// The admin connection stays open here, unlike in blackhole() and firewall().
void ShopNetwork::noping(int host, bool on)
{
    command({QStringLiteral("noping"), QString::number(host), onOff(on)});
}

// The cached connection is closed before the command runs, so none is left hanging on a dead link.
// The next admin() call connects anew.
void ShopNetwork::blackhole(int host, bool on)
{
    closeAdmin(host);
    command({QStringLiteral("blackhole"), QString::number(host), onOff(on)});
}

void ShopNetwork::firewall(int host, bool on)
{
    closeAdmin(host);
    command({QStringLiteral("firewall"), QString::number(host), onOff(on)});
}

// An empty type lifts the rejection, by passing "off" to the script.
void ShopNetwork::rejectEcho(int host, const QString& icmpType)
{
    command({QStringLiteral("reject"), QString::number(host), icmpType.isEmpty() ? QStringLiteral("off") : icmpType});
}

void ShopNetwork::fbstop(int host)
{
    closeAdmin(host);
    command({QStringLiteral("fbstop"), QString::number(host)});
}

// There is no cached connection to drop, since fbstop() did so; the next admin() call opens a new
// one.
void ShopNetwork::fbstart(int host)
{
    command({QStringLiteral("fbstart"), QString::number(host)});
}

// Drops the admin connection while the host is still plugged in; after plug() the next query
// connects again.
void ShopNetwork::unplug(int host)
{
    closeAdmin(host);
    command({QStringLiteral("unplug"), QString::number(host)});
}

void ShopNetwork::plug(int host)
{
    command({QStringLiteral("plug"), QString::number(host)});
}

} // namespace testsupport
