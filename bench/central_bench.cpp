// The sales transfer with the central database on another machine of the shop's LAN: the central database is served
// by a host of the shop network (its own namespace, address and Firebird server) behind a link that holds every
// packet reaching its database port for a set time (bench/hostdelay.h), and the PDV is another host of the same LAN.
// In the same run, at each delay:
//
//   engine      one real sync cycle of the program over the PDV (ShopFixture), then one more over nothing (idle);
//   per-sale    the raw libfbclient client (bench/rawsales.cpp) with the engine's per-sale statements, one central and
//               one PDV transaction per sale;
//   set-based   the project's own set-based client (bench/setsales.cpp): the engine's PDV side, and each group's
//               central rows with their ledger entries in a few EXECUTE BLOCKs.
//
//   bench_central [sales] [items per sale] [rounds] [added RTT in ms ...]      defaults: 300 5 3 0 1 5
//
// Per client: sales/s (medians of the rounds; the rounds rotate the order of the clients), the ratio to the per-sale
// client of the same round (median of the rounds), PDV and central round trips per sale (counted where the client
// library meets the network, bench/roundtrips.cpp, by server address), and the most memory the process held during
// the client's turn (VmHWM, reset before it). For the engine also the round trips of a cycle that finds nothing to
// move. Every client gets freshly filled databases and is checked afterwards (every sale and item central once and
// marked, every stock lowered by what it sold), and the engine and the set-based client must leave the same rows
// (benchshop::contents) as the per-sale client. Needs root.

#include "benchshop.h"
#include "db/statement.h"
#include "hostdelay.h"
#include "rawsales.h"
#include "roundtrips.h"
#include "setsales.h"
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

namespace {

constexpr int kCentralHost = 1;
constexpr int kPdvHost = 2;

struct Figures {
    double seconds = 0;
    long long pdvTrips = 0;
    long long centralTrips = 0;
    long long peakRssKib = 0;
    long long idlePdvTrips = -1; // the engine's cycle over nothing
    long long idleCentralTrips = -1;
    QStringList idleSteps; // PDV round trips before each statement of the idle cycle
    QByteArray contents;
};

// A fresh central database on its host and a fresh PDV database, with a connection of the benchmark's own to the
// central one (the shop network's admin connections are for PDV databases).
class FreshShop final {
public:
    FreshShop(ShopNetwork& net, int sales, int itemsPerSale)
        : m_net(net)
    {
        net.installPdvDatabase(kPdvHost);
        benchshop::installCentral(net, kCentralHost);
        m_central.open(net.params(kCentralHost));
        fill(net.admin(kPdvHost), m_central, sales, itemsPerSale);
    }
    fb::Connection& central() { return m_central; }
    fb::Connection& pdv() { return m_net.admin(kPdvHost); }

private:
    ShopNetwork& m_net;
    fb::Connection m_central;
};

class Meter final {
public:
    explicit Meter(ShopNetwork& net)
        : m_net(net)
    {
        benchshop::peakrss::reset();
        roundtrips::reset();
        m_timer.start();
    }
    void stop(Figures* f)
    {
        f->seconds = m_timer.nsecsElapsed() / 1e9;
        f->pdvTrips = roundtrips::to(m_net.ip(kPdvHost).toStdString());
        f->centralTrips = roundtrips::to(m_net.ip(kCentralHost).toStdString());
        f->peakRssKib = benchshop::peakrss::kib();
    }

private:
    ShopNetwork& m_net;
    QElapsedTimer m_timer;
};

Figures engineRun(ShopNetwork& net, int sales, int itemsPerSale)
{
    FreshShop fresh(net, sales, itemsPerSale);
    testsupport::ShopFixture shop;
    shop.centralDatabase = net.databaseString(kCentralHost);
    shop.pdvDatabasePath = net.pdvDatabasePath();
    fresh.central().execute(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (?, ?, ?)"),
                            {kPdvCode, QStringLiteral("CAIXA 01"), net.ip(kPdvHost)});
    fresh.central().commit();
    shop.probe.answering << net.ip(kPdvHost) << net.ip(kCentralHost);
    shop.start();
    shop.shell().watchdogTick();
    if (!shop.parts().pdvRegister().isOpen())
        throw std::runtime_error(shop.shell().lastWatchdogError().toStdString());
    Figures f;
    {
        Meter meter(net);
        shop.cycle();
        meter.stop(&f);
    }
    if (!shop.reporter.messages.isEmpty())
        throw std::runtime_error("engine: " + shop.reporter.messages.first().toStdString());
    {
        // Where the idle cycle's PDV round trips go: the count before each statement the engine sends the PDV.
        QStringList steps;
        const std::string pdvHost = net.ip(kPdvHost).toStdString();
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            if (&connection == &shop.parts().connections().pdv())
                steps.append(QStringLiteral("%1 %2").arg(roundtrips::to(pdvHost)).arg(sql.simplified().left(60)));
        });
        Figures idle;
        Meter meter(net);
        shop.cycle();
        meter.stop(&idle);
        f.idlePdvTrips = idle.pdvTrips;
        f.idleCentralTrips = idle.centralTrips;
        f.idleSteps = steps;
    }
    check("engine", fresh.central(), fresh.pdv(), sales, itemsPerSale);
    const qlonglong recorded
        = fresh.central().execute(QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS")).scalar().toLongLong();
    fresh.central().commit();
    if (recorded != qlonglong(sales) * (1 + itemsPerSale))
        benchshop::wrong("engine", QStringLiteral("%1 ledger entries").arg(recorded));
    f.contents = benchshop::contents(fresh.central(), fresh.pdv());
    return f;
}

Figures rawRun(ShopNetwork& net, int sales, int itemsPerSale)
{
    FreshShop fresh(net, sales, itemsPerSale);
    const QDate today = testsupport::FakeClock().current.date();
    rawbench::RawSalesClient client(
        rawbench::RawTarget{net.databaseString(kCentralHost).toStdString(), net.databaseString(kPdvHost).toStdString(),
                            testsupport::Credentials::get().user.toStdString(),
                            testsupport::Credentials::get().password.toStdString(), std::to_string(kPdvCode),
                            today.year(), today.month(), today.day()},
        rawbench::CommitMode::PerSale);
    client.attachCentral();
    Figures f;
    rawbench::RawCounts counts;
    {
        Meter meter(net);
        counts = client.runTurn();
        meter.stop(&f);
    }
    if (counts.sales != sales)
        benchshop::wrong("per-sale client", QStringLiteral("moved %1 sales").arg(counts.sales));
    check("per-sale client", fresh.central(), fresh.pdv(), sales, itemsPerSale);
    f.contents = benchshop::contents(fresh.central(), fresh.pdv());
    return f;
}

Figures setRun(ShopNetwork& net, int sales, int itemsPerSale)
{
    FreshShop fresh(net, sales, itemsPerSale);
    fb::ConnectParams central = net.params(kCentralHost);
    central.charset = QStringLiteral("ISO8859_1");
    fb::ConnectParams pdv = net.params(kPdvHost);
    pdv.charset = QStringLiteral("NONE");
    setbench::SetSalesClient client(
        setbench::SetTarget{central, pdv, QString::number(kPdvCode), testsupport::FakeClock().current.date()});
    client.attachCentral();
    Figures f;
    setbench::SetCounts counts;
    {
        Meter meter(net);
        counts = client.runTurn();
        meter.stop(&f);
    }
    if (counts.sales != sales)
        benchshop::wrong("set-based client", QStringLiteral("moved %1 sales").arg(counts.sales));
    check("set-based client", fresh.central(), fresh.pdv(), sales, itemsPerSale);
    const qlonglong recorded
        = fresh.central().execute(QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS")).scalar().toLongLong();
    fresh.central().commit();
    if (recorded != qlonglong(sales) * (1 + itemsPerSale))
        benchshop::wrong("set-based client", QStringLiteral("%1 ledger entries").arg(recorded));
    f.contents = benchshop::contents(fresh.central(), fresh.pdv());
    return f;
}

enum Client { Engine, PerSale, SetBased, kClients };
const char* const kNames[kClients] = {"engine", "per-sale", "set-based"};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<benchshop::DelayedRun> run = benchshop::delayedRun(argc, argv, "bench_central", {0, 1, 5});
    if (!run)
        return 2;
    const auto& [sales, itemsPerSale, rounds, delaysMs] = *run;
    try {
        ShopNetwork net(2, false);
        benchshop::HostDelay link(net, kCentralHost);
        std::printf("%d ready sales of %d items each; central database on host %s, PDV on host %s (shop network); "
                    "%d round(s) per delay of the central link\n",
                    sales, itemsPerSale, qPrintable(net.ip(kCentralHost)), qPrintable(net.ip(kPdvHost)), rounds);
        struct Row {
            int delayMs;
            double rate[kClients];
            double ratio[kClients]; // to the per-sale client, medians of the rounds
            Figures last[kClients];
        };
        std::vector<Row> table;
        for (int delay : delaysMs) {
            std::vector<double> rates[kClients], ratios[kClients];
            Figures f[kClients];
            for (int round = 1; round <= rounds; ++round) {
                link.set(delay * 1000);
                for (int k = 0; k < kClients; ++k) {
                    const int client = (k + round - 1) % kClients;
                    if (client == Engine)
                        f[Engine] = engineRun(net, sales, itemsPerSale);
                    else if (client == PerSale)
                        f[PerSale] = rawRun(net, sales, itemsPerSale);
                    else
                        f[SetBased] = setRun(net, sales, itemsPerSale);
                }
                const QString lateness = link.stop();
                for (int c = 0; c < kClients; ++c) {
                    rates[c].push_back(sales / f[c].seconds);
                    ratios[c].push_back(f[PerSale].seconds / f[c].seconds);
                }
                for (int c : {Engine, SetBased}) {
                    if (f[c].contents != f[PerSale].contents)
                        benchshop::wrong(kNames[c], QStringLiteral("left other rows than the per-sale client"));
                }
                std::printf("  +%d ms round %d:", delay, round);
                for (int c = 0; c < kClients; ++c)
                    std::printf(" | %s %.2f s %.1f sales/s (x%.2f), PDV %.2f central %.2f round trips/sale, peak RSS "
                                "%lld MiB",
                                kNames[c], f[c].seconds, sales / f[c].seconds, ratios[c].back(),
                                double(f[c].pdvTrips) / sales, double(f[c].centralTrips) / sales,
                                f[c].peakRssKib / 1024);
                std::printf(" | idle cycle: PDV %lld central %lld round trips  %s\n", f[Engine].idlePdvTrips,
                            f[Engine].idleCentralTrips, qPrintable(lateness));
                std::fflush(stdout);
            }
            Row row{delay, {}, {}, {}};
            for (int c = 0; c < kClients; ++c) {
                row.rate[c] = median(rates[c]);
                row.ratio[c] = median(ratios[c]);
                row.last[c] = f[c];
            }
            table.push_back(row);
        }
        std::printf("\nThe idle cycle's PDV statements, each after the round trips made before it (of %lld in all):\n",
                    table.back().last[Engine].idlePdvTrips);
        for (const QString& step : std::as_const(table.back().last[Engine].idleSteps))
            std::printf("  %s\n", qPrintable(step));
        std::printf(
            "\n| central RTT added | engine sales/s | per-sale sales/s | set-based sales/s | engine / per-sale | "
            "set-based / per-sale | central round trips per sale (engine / per-sale / set-based) | PDV round "
            "trips per sale (engine / per-sale / set-based) | idle cycle round trips (PDV / central) | peak "
            "RSS MiB (engine / per-sale / set-based) |\n|---|---|---|---|---|---|---|---|---|---|\n");
        for (const Row& r : table) {
            const Figures* l = r.last;
            std::printf("| %d ms | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %lld / "
                        "%lld | %lld / %lld / %lld |\n",
                        r.delayMs, r.rate[Engine], r.rate[PerSale], r.rate[SetBased], r.ratio[Engine],
                        r.ratio[SetBased], double(l[Engine].centralTrips) / sales,
                        double(l[PerSale].centralTrips) / sales, double(l[SetBased].centralTrips) / sales,
                        double(l[Engine].pdvTrips) / sales, double(l[PerSale].pdvTrips) / sales,
                        double(l[SetBased].pdvTrips) / sales, l[Engine].idlePdvTrips, l[Engine].idleCentralTrips,
                        l[Engine].peakRssKib / 1024, l[PerSale].peakRssKib / 1024, l[SetBased].peakRssKib / 1024);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_central: %s\n", e.what());
        return 1;
    }
    return 0;
}
