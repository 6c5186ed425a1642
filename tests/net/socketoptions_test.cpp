// A server that goes silent under an open attachment: the statement in hand ends within the bound instead of the
// kernel's retransmission limit, and the connection says it is gone.

#include "db/dberror.h"
#include "db/statement.h"
#include "net/socketoptions.h"
#include "support/fbtest.h"
#include "support/shopnetwork.h"

#include <QElapsedTimer>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

using testsupport::ShopNetwork;
using testsupport::TestDatabase;

namespace {

// The TCP user timeout of every socket of this process connected to 127.0.0.1:port.
std::vector<unsigned int> loopbackUserTimeouts(quint16 port)
{
    std::vector<unsigned int> found;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (fd <= 2 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port || ntohl(peer.sin_addr.s_addr) != INADDR_LOOPBACK)
            continue;
        unsigned int timeout = 0;
        length = sizeof timeout;
        ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &length);
        found.push_back(timeout);
    }
    if (dir)
        ::closedir(dir);
    return found;
}

// Keeps the host's server busy for six seconds before it answers.
const QString kBusyStatement = QStringLiteral(
    "EXECUTE BLOCK RETURNS (N BIGINT) AS DECLARE STARTED TIMESTAMP; BEGIN STARTED = CAST('NOW' AS TIMESTAMP); N = 0; "
    "WHILE (DATEDIFF(MILLISECOND FROM STARTED TO CAST('NOW' AS TIMESTAMP)) < 6000) DO N = N + 1; SUSPEND; END");

} // namespace

TEST(DeadPeer, TheClientLibrarysOwnSocketIsFoundAndBounded)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase db(TestDatabase::Kind::Pdv);
    const auto before = loopbackUserTimeouts(3050);
    fb::Connection connection;
    connection.open(db.params());
    const auto after = loopbackUserTimeouts(3050);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const unsigned int timeout : after)
        EXPECT_EQ(timeout, unsigned(net::kDeadPeerLimitMs));
    // A database named without a host has no socket to look for.
    EXPECT_EQ(net::boundDeadPeer(db.path()), 0);
}

TEST(DeadPeer, ASilentServerEndsTheStatementInHandWithinTheBound)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(1);
    struct Case {
        const char* name;
        QString sql;
        int cutAfterMs; // the host goes silent this long after the statement started; -1: before it
    };
    const Case cases[] = {
        // The request is never acknowledged: the user timeout ends the retransmissions.
        {"silent before the request", QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS"), -1},
        // The request was acknowledged and the server works on it: only keepalive notices the silence.
        {"silent while the server works", kBusyStatement, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fb::Connection connection;
        connection.open(net.params(1));
        ASSERT_EQ(connection.execute(QStringLiteral("SELECT 1 FROM RDB$DATABASE")).rows().size(), 1);
        if (c.cutAfterMs < 0)
            net.blackhole(1, true);
        std::thread cutter;
        if (c.cutAfterMs >= 0) {
            cutter = std::thread([&net, ms = c.cutAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                net.command({QStringLiteral("blackhole"), QStringLiteral("1"), QStringLiteral("on")});
            });
        }
        QElapsedTimer timer;
        timer.start();
        bool threw = false;
        try {
            connection.execute(c.sql);
        } catch (const fb::DbError& e) {
            threw = true;
            SCOPED_TRACE(e.message().toStdString());
        }
        const qint64 ms = timer.elapsed();
        if (cutter.joinable())
            cutter.join();
        EXPECT_TRUE(threw);
        EXPECT_LT(ms, 30000);
        EXPECT_FALSE(connection.isOpen());
        // Letting the dead attachment go does not wait for the host either.
        timer.restart();
        connection.close();
        EXPECT_LT(timer.elapsed(), 5000);
        net.blackhole(1, false);
        // The host is back: a new attachment works.
        connection.open(net.params(1));
        EXPECT_EQ(connection.execute(QStringLiteral("SELECT 1 FROM RDB$DATABASE")).rows().size(), 1);
    }
}
