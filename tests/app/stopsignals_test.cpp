// Stop signals reach the event loop, and the Firebird client library's own handler never runs.

#include "app/stopsignals.h"
#include "db/connection.h"
#include "db/statement.h"
#include "support/fbtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using recebe::StopSignals;

namespace {

QList<int> waitForSignals(const QList<int>& received, int count)
{
    QElapsedTimer clock;
    clock.start();
    while (received.size() < count && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return received;
}

// Threads started before the signals were blocked (earlier tests of this process attached to Firebird) would take
// the signals themselves; the test then runs alone in a fresh process of this program.
bool ranInAFreshProcess()
{
    if (QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1)
        return false;
    QProcess alone;
    alone.setProcessChannelMode(QProcess::ForwardedChannels);
    alone.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=")
                 + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + u'.'
                 + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())});
    EXPECT_TRUE(alone.waitForFinished(60000));
    EXPECT_EQ(alone.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(alone.exitCode(), 0);
    return true;
}

TEST(StopSignals, AStopReachesTheLoopAndTheAttachmentsStayOpen)
{
    if (ranInAFreshProcess())
        return;
    ASSERT_TRUE(testsupport::serverRunning());
    StopSignals stopSignals({SIGTERM, SIGINT, SIGHUP});
    QList<int> received;
    QObject::connect(&stopSignals, &StopSignals::received, [&](int s) { received.append(s); });

    // The first attach of this process: the client library sets up its own SIGINT and SIGTERM handling here.
    testsupport::TestDatabase db(testsupport::TestDatabase::Kind::Central);
    fb::Connection connection;
    connection.open(db.params());

    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGINT);
    ::kill(::getpid(), SIGHUP);
    EXPECT_EQ(waitForSignals(received, 3), (QList<int>{SIGHUP, SIGINT, SIGTERM}));
    // Had the library's handler run, it would have closed every attachment of the process.
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(connection.execute(QStringLiteral("SELECT 1 FROM RDB$DATABASE")).rows().size(), 1);
    EXPECT_EQ(StopSignals::name(SIGTERM), QStringLiteral("SIGTERM"));
}

} // namespace
