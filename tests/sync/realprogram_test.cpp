// The real program against real servers when it is killed at random moments and when several copies run at once:
// afterwards every PDV row is central exactly once, under its own sale, and the stock is lowered exactly once.

#include "net/ping.h"
#include "support/randomstart.h"
#include "support/rows.h"
#include "support/saleshop.h"
#include "support/shopfixture.h"
#include "support/turns.h"

#include <QElapsedTimer>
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

// Each with one turn at a time and with turns side by side (PDVS_SIMULTANEOS), where the turn runs on a thread and
// connections of its own.
class RealProgram : public testing::TestWithParam<int> { };

INSTANTIATE_TEST_SUITE_P(Turns, RealProgram, testsupport::kTurnsBothWays, testsupport::turnsCaseName);

TEST_P(RealProgram, KilledAtRandomMomentsOfAFewHundredSalesItLosesAndDoublesNothing)
{
    requirePing();
    constexpr int kSales = 400;
    ShopFixture shop;
    shop.simultaneousTurns = GetParam();
    fillSales(shop, kSales);
    shop.start();

    const unsigned start = testsupport::randomStart();
    SCOPED_TRACE("RECEBE_RANDOM_START=" + std::to_string(start));
    std::mt19937 random(start);
    // Where a kill lands is chosen by the program's progress, not by the clock alone, so that it lands in the
    // middle of the transfer on a fast machine and on a slow one: during start-up (before anything moved), or a
    // few milliseconds after some more sales have become central.
    std::bernoulli_distribution duringStartUp(0.25);
    std::uniform_int_distribution<int> startUpMs(0, 150);
    std::uniform_int_distribution<int> moreSales(1, 40);
    std::uniform_int_distribution<int> afterMs(0, 20);
    auto moved = [&] { return count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")); };
    int kills = 0;
    int killsMidTransfer = 0;
    for (int run = 0; run < 30; ++run) {
        const qlonglong before = moved();
        QProcess program;
        startProgram(program, shop.root());
        if (duringStartUp(random)) {
            if (program.waitForFinished(startUpMs(random)))
                break; // it got to the end by itself
        } else {
            const qlonglong target = before + moreSales(random);
            QElapsedTimer waited;
            waited.start();
            while (moved() < target && program.state() != QProcess::NotRunning && waited.elapsed() < 30000)
                program.waitForFinished(2);
            if (program.waitForFinished(afterMs(random)))
                break;
        }
        program.kill();
        program.waitForFinished();
        ++kills;
        const qlonglong after = moved();
        if (after > 0 && after < kSales)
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
TEST_P(RealProgram, ThreeCopiesAtOnceDoubleNothing)
{
    requirePing();
    constexpr int kSales = 30;
    for (const bool twoRoots : {false, true}) {
        SCOPED_TRACE(twoRoots ? "two root folders" : "one root folder");
        ShopFixture shop;
        shop.simultaneousTurns = GetParam();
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
