// The real program against real servers when it is killed at random moments and when several copies run at once:
// afterwards every PDV row is central exactly once, under its own sale, and the stock is lowered exactly once.

#include "net/ping.h"
#include "support/rows.h"
#include "support/saleshop.h"
#include "support/shopfixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using testsupport::count;
using testsupport::expectEverySaleOnce;
using testsupport::fillSales;
using testsupport::ShopFixture;

namespace {

void startProgram(QProcess& program, const QString& root)
{
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(RECEBE_BINARY), {QStringLiteral("--once"), QStringLiteral("--root"), root});
    ASSERT_TRUE(program.waitForStarted());
}

// Runs the program once to its end, for what earlier runs left.
void finish(const QString& root)
{
    QProcess program;
    startProgram(program, root);
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// The program probes the PDV for real; without ICMP rights its cycle would visit no PDV.
void requirePing()
{
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
}

TEST(RealProgram, KilledAtRandomMomentsOfAFewHundredSalesItLosesAndDoublesNothing)
{
    requirePing();
    constexpr int kSales = 400;
    ShopFixture shop;
    fillSales(shop, kSales);
    shop.start();

    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(50, 500);
    int kills = 0;
    int killsMidTransfer = 0;
    for (int run = 0; run < 30; ++run) {
        QProcess program;
        startProgram(program, shop.root());
        if (program.waitForFinished(moment(random)))
            break; // it got to the end by itself
        program.kill();
        program.waitForFinished();
        ++kills;
        const qlonglong moved = count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS"));
        if (moved > 0 && moved < kSales)
            ++killsMidTransfer;
    }
    finish(shop.root());
    finish(shop.root());
    expectEverySaleOnce(shop, kSales);
    RecordProperty("kills", kills);
    // Kills landed in the middle of the transfer, not only before or after it.
    EXPECT_GE(killsMidTransfer, 3) << kills << " kills";
}

// Copies of the program started at once over the same PDV, on one root folder and then on two: a sale locked by one
// copy is skipped by the others, never taken twice.
TEST(RealProgram, ThreeCopiesAtOnceDoubleNothing)
{
    requirePing();
    constexpr int kSales = 30;
    for (const bool twoRoots : {false, true}) {
        SCOPED_TRACE(twoRoots ? "two root folders" : "one root folder");
        ShopFixture shop;
        fillSales(shop, kSales);
        shop.start();
        QTemporaryDir otherRoot;
        QFile::copy(shop.root() + QStringLiteral("/01.INI"), otherRoot.path() + QStringLiteral("/01.INI"));
        const QStringList roots{shop.root(), shop.root(), twoRoots ? otherRoot.path() : shop.root()};
        QProcess copies[3];
        for (int i = 0; i < 3; ++i)
            startProgram(copies[i], roots[i]);
        for (QProcess& copy : copies)
            ASSERT_TRUE(copy.waitForFinished(120000));
        for (const QString& root : {shop.root(), otherRoot.path()})
            finish(root);
        finish(shop.root());
        expectEverySaleOnce(shop, kSales);
    }
}

} // namespace
