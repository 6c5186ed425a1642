// The window answers while the engine works: a cycle over a shop network with a dead PDV, the window's event loop
// timed throughout.

#include "net/ping.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopnetwork.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

using recebe::Pane;
using testsupport::ShopNetwork;
using testsupport::WindowFixture;

namespace {

// How late each tick of a fast timer on the window's thread comes, at worst: the longest the window's event loop
// was kept from handling an event.
class LoopDelay final {
public:
    static constexpr int kTickMs = 10;

    LoopDelay()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ++m_ticks;
            m_worst = std::max(m_worst, m_sinceLast.restart() - kTickMs);
        });
        m_sinceLast.start();
        m_timer.start();
    }

    qint64 worstMs() const { return m_worst; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_worst = 0;
    int m_ticks = 0;
};

// A cycle on the engine's thread over two PDV hosts: the first moves its sales, the second drops everything, so the
// probe round waits its whole limit for it. Meanwhile the window's event loop is never held up for 100 ms.
TEST(WindowResponsiveness, TheEventLoopAnswersWithin100MsThroughACycleWithADeadPdv)
{
    REQUIRE_NETWORK_ADMIN();
    net::IcmpProbe icmp;
    ASSERT_TRUE(icmp.ping(QStringLiteral("127.0.0.1"))) << net::pingSocketProblem().toStdString();
    constexpr int kSales = 60;
    ShopNetwork net(2);
    {
        fb::ConnectParams params = net.params(1);
        fb::Connection pdv;
        pdv.open(params);
        pdv.begin();
        for (int sale = 1; sale <= kSales; ++sale) {
            testsupport::addSale(pdv, sale);
            testsupport::addItem(pdv, sale, sale);
        }
        pdv.commit();
    }
    net.blackhole(2, true);

    WindowFixture f;
    f.pdvDatabasePath = net.pdvDatabasePath();
    f.registerPdv(1, QStringLiteral("CAIXA 01"), net.ip(1));
    f.registerPdv(2, QStringLiteral("CAIXA 02"), net.ip(2));
    f.start(&icmp);
    f.connect();
    recebe::MainWindow& w = f.window();
    bool ended = false;
    fb::connectAcross(&w.engine(), &recebe::EngineThread::cycleEnded, &w,
                      [&](const recebe::CycleSummary&) { ended = true; });

    QElapsedTimer cycle;
    const LoopDelay delay;
    cycle.start();
    w.engine().post([](recebe::Shell& shell) { shell.syncTick(); });
    const QDeadlineTimer guard(120000);
    while (!ended && !guard.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, LoopDelay::kTickMs);
    ASSERT_TRUE(ended);
    std::printf("[          ] cycle of %lld ms; the window's event loop was held up %lld ms at worst over %d ticks\n",
                static_cast<long long>(cycle.elapsed()), static_cast<long long>(delay.worstMs()), delay.ticks());

    EXPECT_LT(delay.worstMs(), 100);
    f.settle();
    // The cycle was the one described: the dead PDV waited for, the other's sales moved.
    const auto kindOf = [&](const char* codigo) {
        return f.onEngine([&](recebe::Shell& s) {
            const recebe::PdvOutcome* outcome = s.cycle().outcomes().find(QString::fromLatin1(codigo));
            return outcome ? outcome->kind : recebe::PdvOutcome::Kind::NotVisited;
        });
    };
    EXPECT_EQ(kindOf("2"), recebe::PdvOutcome::Kind::NoEchoReply);
    EXPECT_EQ(kindOf("1"), recebe::PdvOutcome::Kind::Synced);
    EXPECT_EQ(testsupport::count(f.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), kSales);
    EXPECT_EQ(net.scalar(1, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(), kSales);
    // And the window showed it as it went.
    EXPECT_EQ(f.paneLines(Pane::RichVendas).size(), kSales);
}

} // namespace
