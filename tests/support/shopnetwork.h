#pragma once

#include "db/connection.h"
#include "fbserver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>

// Network namespaces, mounts and raw sockets need root. CI runs the tests as root: there a missing right fails the
// test instead of skipping it.
#define REQUIRE_NETWORK_ADMIN()                                                                                        \
    do {                                                                                                               \
        const QString why_ = ::testsupport::ShopNetwork::unavailableReason();                                          \
        if (!why_.isEmpty()) {                                                                                         \
            if (qEnvironmentVariableIsSet("CI"))                                                                       \
                FAIL() << why_.toStdString();                                                                          \
            GTEST_SKIP() << why_.toStdString();                                                                        \
        }                                                                                                              \
    } while (false)

namespace testsupport {

// A shop's LAN on this machine (tests/support/shop-network.sh): PDV hosts 1..N, each a network namespace with its own
// address and its own Firebird 3 server serving the PDV database at one path shared by all hosts, from a file of its
// own. Brought up by the constructor, torn down by the destructor; when the test process dies instead, the script's
// keeper tears it down. Needs root.
class ShopNetwork final {
public:
    // Brings up the hosts; with installPdv each gets a fresh PDV database. Host i runs Firebird versions[i - 1]
    // (Debian's 3.0 beyond the list). Throws std::runtime_error on failure.
    explicit ShopNetwork(int hosts, bool installPdv = true, const QList<FbVersion>& versions = {});
    ~ShopNetwork();
    ShopNetwork(const ShopNetwork&) = delete;
    ShopNetwork& operator=(const ShopNetwork&) = delete;

    // Why a shop network cannot be made here (not root, a tool missing), empty when it can.
    static QString unavailableReason();

    int hosts() const { return m_hosts; }
    int slot() const { return m_slot; }
    QString ip(int host) const;
    // The address of the instance's own side of the LAN (the bridge in this machine's namespace).
    const QString& gatewayIp() const { return m_gateway; }
    // The network namespace that stands for the host, for tests that run something inside it.
    QString namespaceName(int host) const;
    // The PDV database path every host serves, each from its own file.
    const QString& pdvDatabasePath() const { return m_pdvPath; }
    QString databaseString(int host) const { return ip(host) + u':' + m_pdvPath; }

    // Replaces the host's database with a fresh copy of the PDV template of its version.
    void installPdvDatabase(int host);
    FbVersion version(int host) const;

    // A connection of the test's own (UTF8) to the host's database, for seeding rows and reading them back.
    fb::ConnectParams params(int host) const;
    fb::Connection& admin(int host);
    void exec(int host, const QString& sql, const QVariantList& params = {});
    QList<QVariantList> rows(int host, const QString& sql, const QVariantList& params = {});
    QVariant scalar(int host, const QString& sql, const QVariantList& params = {});

    // Faults of a shop's LAN. Those that cut the host off first close the admin connection to it, whose detach
    // would otherwise wait for a host that no longer answers.
    void noping(int host, bool on); // ignores ICMP echo; Firebird still reachable
    void blackhole(int host, bool on); // drops everything silently
    void firewall(int host, bool on); // answers echo, drops TCP to port 3050 silently
    // Answers echo requests with the ICMP error named as nftables names it (host-unreachable, admin-prohibited...);
    // an empty type answers them normally again.
    void rejectEcho(int host, const QString& icmpType);
    void fbstop(int host); // Firebird server stopped: connection refused
    void fbstart(int host);
    void unplug(int host); // cable pulled: ICMP host unreachable once the ARP attempts fail
    void plug(int host);

    // Runs the script for this instance; returns its standard output, throws when it fails.
    QString command(const QStringList& arguments) const;

    static QString scriptPath();

private:
    void closeAdmin(int host);
    void checkHost(int host) const;

    int m_hosts = 0;
    int m_slot = 0;
    QString m_pdvPath;
    QString m_gateway;
    QStringList m_ips;
    QList<FbVersion> m_versions;
    std::map<int, std::unique_ptr<fb::Connection>> m_admin;
};

} // namespace testsupport
