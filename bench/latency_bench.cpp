// The sales transfer across a shop's LAN: the PDV is a host of the shop network (its own namespace, address and
// Firebird server), and every packet that reaches its database port is held for a set time (linkdelay, an NFQUEUE
// delayer inside the host's namespace; the reply is not held, so the delay is the whole added round-trip time). The
// central database stays on loopback. In the same run, at each delay:
//
//   engine      one real sync cycle of the program over the PDV (ShopFixture);
//   per-sale    the raw libfbclient client (bench/rawsales.cpp) with the engine's per-sale statements, one central and
//               one PDV transaction per sale.
//
//   bench_latency [sales] [items per sale] [rounds] [added RTT in ms ...]      defaults: 300 5 3 0 1 5 20
//
// Round trips are counted where the client library meets the network (send()/recv() interposed in this program,
// bench/roundtrips.cpp): a burst of sends after a receive is one, by server address, so PDV and central ones apart.
// A round-trip count does not move with the machine's load; the seconds do, so each figure is the median of the
// rounds and the rounds alternate the order of the clients. Both clients get freshly filled databases and are checked
// afterwards (every sale and item central once and marked, every stock lowered by what it sold). Needs root.

#include "benchshop.h"
#include "hostdelay.h"
#include "rawsales.h"
#include "roundtrips.h"
#include "support/shopfixture.h"
#include "support/shopnetwork.h"
#include "sync/syncparts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using benchshop::check;
using benchshop::fill;
using benchshop::kPdvCode;
using benchshop::median;
using testsupport::ShopNetwork;
using testsupport::TestDatabase;

namespace {

struct Figures {
    double seconds = 0;
    long long pdvTrips = 0;
    long long centralTrips = 0;
};

Figures engineRun(ShopNetwork& net, int sales, int itemsPerSale)
{
    net.installPdvDatabase(1);
    testsupport::ShopFixture shop;
    shop.pdvDatabasePath = net.pdvDatabasePath();
    shop.registerPdv(kPdvCode, QStringLiteral("CAIXA 01"), net.ip(1));
    fill(net.admin(1), shop.central.admin(), sales, itemsPerSale);
    shop.start();
    shop.shell().watchdogTick();
    if (!shop.parts().pdvRegister().isOpen())
        throw std::runtime_error(shop.shell().lastWatchdogError().toStdString());
    Figures f;
    roundtrips::reset();
    QElapsedTimer timer;
    timer.start();
    shop.cycle();
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.pdvTrips = roundtrips::to(net.ip(1).toStdString());
    f.centralTrips = roundtrips::to("127.0.0.1");
    if (!shop.reporter.messages.isEmpty())
        throw std::runtime_error("engine: " + shop.reporter.messages.first().toStdString());
    check("engine", shop.central.admin(), net.admin(1), sales, itemsPerSale);
    return f;
}

Figures rawRun(ShopNetwork& net, int sales, int itemsPerSale)
{
    net.installPdvDatabase(1);
    TestDatabase central(TestDatabase::Kind::Central);
    fill(net.admin(1), central.admin(), sales, itemsPerSale);
    const QDate today = testsupport::FakeClock().current.date();
    rawbench::RawSalesClient client(
        rawbench::RawTarget{central.connectionString().toStdString(), net.databaseString(1).toStdString(),
                            testsupport::Credentials::get().user.toStdString(),
                            testsupport::Credentials::get().password.toStdString(), std::to_string(kPdvCode),
                            today.year(), today.month(), today.day()},
        rawbench::CommitMode::PerSale);
    client.attachCentral();
    Figures f;
    roundtrips::reset();
    QElapsedTimer timer;
    timer.start();
    const rawbench::RawCounts counts = client.runTurn();
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.pdvTrips = roundtrips::to(net.ip(1).toStdString());
    f.centralTrips = roundtrips::to("127.0.0.1");
    if (counts.sales != sales)
        benchshop::wrong("per-sale client", QStringLiteral("moved %1 sales").arg(counts.sales));
    check("per-sale client", central.admin(), net.admin(1), sales, itemsPerSale);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<benchshop::DelayedRun> run = benchshop::delayedRun(argc, argv, "bench_latency", {0, 1, 5, 20});
    if (!run)
        return 2;
    const auto& [sales, itemsPerSale, rounds, delaysMs] = *run;
    try {
        ShopNetwork net(1);
        benchshop::HostDelay link(net, 1);
        std::printf("%d ready sales of %d items each on PDV host %s (shop network), central on loopback, %d round(s) "
                    "per delay\n",
                    sales, itemsPerSale, qPrintable(net.ip(1)), rounds);
        struct Row {
            int delayMs;
            double engine, raw; // sales/s, medians
            double enginePdv, rawPdv, engineCentral, rawCentral; // round trips per sale
        };
        std::vector<Row> table;
        for (int delay : delaysMs) {
            std::vector<double> engineRate, rawRate, ratio;
            Figures e, r;
            for (int round = 1; round <= rounds; ++round) {
                link.set(delay * 1000);
                const bool engineFirst = round % 2 == 1;
                if (engineFirst)
                    e = engineRun(net, sales, itemsPerSale);
                r = rawRun(net, sales, itemsPerSale);
                if (!engineFirst)
                    e = engineRun(net, sales, itemsPerSale);
                const QString lateness = link.stop();
                engineRate.push_back(sales / e.seconds);
                rawRate.push_back(sales / r.seconds);
                ratio.push_back(r.seconds / e.seconds);
                std::printf(
                    "  +%2d ms round %d: engine %7.2f s %7.1f sales/s, PDV %.2f central %.2f round trips/sale | "
                    "per-sale client %7.2f s %7.1f sales/s, PDV %.2f central %.2f | ratio %.2f  %s\n",
                    delay, round, e.seconds, sales / e.seconds, double(e.pdvTrips) / sales,
                    double(e.centralTrips) / sales, r.seconds, sales / r.seconds, double(r.pdvTrips) / sales,
                    double(r.centralTrips) / sales, ratio.back(), qPrintable(lateness));
                std::fflush(stdout);
            }
            table.push_back({delay, median(engineRate), median(rawRate), double(e.pdvTrips) / sales,
                             double(r.pdvTrips) / sales, double(e.centralTrips) / sales,
                             double(r.centralTrips) / sales});
            std::printf("  +%2d ms: engine / per-sale client, median of %d: %.2f\n", delay, rounds, median(ratio));
        }
        std::printf("\n| added RTT | engine sales/s | per-sale client sales/s | engine / client | PDV round trips per "
                    "sale (engine / client) | central round trips per sale (engine / client) |\n|---|---|---|---|---|"
                    "---|\n");
        for (const Row& row : table)
            std::printf("| %d ms | %.1f | %.1f | %.2f | %.2f / %.2f | %.2f / %.2f |\n", row.delayMs, row.engine,
                        row.raw, row.engine / row.raw, row.enginePdv, row.rawPdv, row.engineCentral, row.rawCentral);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_latency: %s\n", e.what());
        return 1;
    }
    return 0;
}
