// Many PDVs in one cycle, one of them slow: how long the fast ones wait for it, and how long a whole cycle takes. Each
// PDV is a host of the shop network (its own namespace, address and Firebird server) behind a delayed link
// (bench/hostdelay.h); the central database is on loopback. The slow PDV comes first in the register, 50 ms away with
// 200 ready sales; every fast PDV is 1 ms away with 20 ready sales; every sale has 5 items of the same 50 products, so
// the PDVs' turns lower the same stock rows.
//
//   bench_pdvs [rounds] [fast PDVs ...]      defaults: 3 1 10 30 60
//
// For each number of fast PDVs, with the slow one and (for the largest number) without it, and each round, one real
// sync cycle of the program (ShopFixture) with PDVS_SIMULTANEOS=1 (one turn after the other, as before) and one with
// the program's default, in alternating order. Per run: the cycle's seconds, when the first and the last fast PDV's
// turn had ended (its sales central, its outcome recorded) counted from the cycle's start, when the slow PDV's had,
// and the most memory the process held (VmHWM). Medians of the rounds. Each run starts from fresh databases and is
// checked afterwards: every sale and item of every PDV central once and marked, every stock row lowered by what all of
// them sold. Needs root.

#include "benchshop.h"
#include "db/statement.h"
#include "hostdelay.h"
#include "support/shopfixture.h"
#include "support/shopnetwork.h"
#include "sync/syncparts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using benchshop::median;
using testsupport::ShopNetwork;

namespace {

constexpr int kSlowHost = 1;
constexpr int kSlowSales = 200;
constexpr int kSlowDelayUs = 50000;
constexpr int kFastSales = 20;
constexpr int kFastDelayUs = 1000;
constexpr int kItemsPerSale = 5;

struct Figures {
    double cycle = 0; // seconds
    double firstFast = 0; // seconds from the cycle's start until the first fast PDV's turn ended
    double lastFast = 0;
    double slow = 0;
    long long peakRssKib = 0;
};

struct Shop {
    ShopNetwork& net;
    std::vector<std::unique_ptr<benchshop::HostDelay>>& links;
    int fast; // fast PDVs: hosts 2..fast+1
    bool withSlow;

    std::vector<int> hosts() const
    {
        std::vector<int> h;
        if (withSlow)
            h.push_back(kSlowHost);
        for (int i = 0; i < fast; ++i)
            h.push_back(kSlowHost + 1 + i);
        return h;
    }
    int salesOf(int host) const { return host == kSlowHost ? kSlowSales : kFastSales; }
};

void checkAll(const Shop& shop, fb::Connection& central)
{
    auto count = [](fb::Connection& db, const QString& sql) {
        const qlonglong n = db.execute(sql).scalar().toLongLong();
        db.commit();
        return n;
    };
    qlonglong sales = 0;
    std::map<qlonglong, int> sold; // product code -> items sold (1.5 units each)
    for (int host : shop.hosts()) {
        const int n = shop.salesOf(host);
        sales += n;
        for (qlonglong item = 1; item <= qlonglong(n) * kItemsPerSale; ++item)
            ++sold[7891000000000LL + item % benchshop::kProducts];
        fb::Connection& pdv = shop.net.admin(host);
        if (count(pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")) != n
            || count(pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE SINCRONIZADO = 1"))
                != n * kItemsPerSale)
            benchshop::wrong("engine", QStringLiteral("PDV host %1 not marked whole").arg(host));
    }
    if (const qlonglong n = count(central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")); n != sales)
        benchshop::wrong("engine", QStringLiteral("%1 central sales instead of %2").arg(n).arg(sales));
    if (const qlonglong n = count(central,
                                  QStringLiteral("SELECT COUNT(DISTINCT CAIXA || '/' || IDENTIFICA) FROM "
                                                 "MOV_VENDAS"));
        n != sales)
        benchshop::wrong("engine", QStringLiteral("%1 distinct PDV sales centrally instead of %2").arg(n).arg(sales));
    if (const qlonglong n = count(central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS"));
        n != sales * kItemsPerSale)
        benchshop::wrong("engine", QStringLiteral("%1 central items").arg(n));
    const QList<QVariantList> stock
        = central
              .execute(QStringLiteral("SELECT COD_BARRAS, CAST(QTD * 1000 AS BIGINT), CAST(QTDX * 1000 AS BIGINT) FROM "
                                      "CAD_PRODUTOS_ESTOQUE"))
              .takeRows();
    central.commit();
    for (const QVariantList& row : stock) {
        const qlonglong expected = 1000000 - 1500LL * sold[row[0].toLongLong()];
        if (row[1].toLongLong() != expected || row[2].toLongLong() != expected)
            benchshop::wrong("engine",
                             QStringLiteral("stock of %1 is QTD %2, QTDX %3 thousandths instead of %4: an "
                                            "update was lost or made twice")
                                 .arg(row[0].toString(), row[1].toString(), row[2].toString())
                                 .arg(expected));
    }
}

// One cycle over fresh databases; `simultaneous` 0 leaves the program's default.
Figures engineRun(Shop& s, int simultaneous)
{
    for (auto& link : s.links)
        link->stop();
    testsupport::ShopFixture shop;
    shop.pdvDatabasePath = s.net.pdvDatabasePath();
    bool products = true;
    for (int host : s.hosts()) {
        s.net.installPdvDatabase(host);
        benchshop::fill(s.net.admin(host), shop.central.admin(), s.salesOf(host), kItemsPerSale, 1, products);
        products = false;
        shop.registerPdv(host, QStringLiteral("CAIXA %1").arg(host, 2, 10, QLatin1Char('0')), s.net.ip(host));
    }
    for (int host : s.hosts())
        s.links[size_t(host - 1)]->set(host == kSlowHost ? kSlowDelayUs : kFastDelayUs);
    shop.simultaneousTurns = simultaneous;
    shop.start();
    shop.shell().watchdogTick();
    if (!shop.parts().pdvRegister().isOpen())
        throw std::runtime_error(shop.shell().lastWatchdogError().toStdString());

    Figures f;
    QElapsedTimer timer;
    std::vector<double> fastEnds;
    shop.shell().cycle().outcomes().setChangedHook([&](const QString& codigo) {
        const double at = timer.nsecsElapsed() / 1e9;
        if (codigo.toInt() == kSlowHost)
            f.slow = at;
        else
            fastEnds.push_back(at);
    });
    benchshop::peakrss::reset();
    timer.start();
    shop.cycle();
    f.cycle = timer.nsecsElapsed() / 1e9;
    f.peakRssKib = benchshop::peakrss::kib();
    shop.shell().cycle().outcomes().setChangedHook({});
    for (auto& link : s.links)
        link->stop();
    if (int(fastEnds.size()) != s.fast)
        benchshop::wrong("engine",
                         QStringLiteral("%1 fast PDVs ended their turn, not %2").arg(fastEnds.size()).arg(s.fast));
    std::sort(fastEnds.begin(), fastEnds.end());
    f.firstFast = fastEnds.front();
    f.lastFast = fastEnds.back();
    if (!shop.reporter.messages.isEmpty())
        throw std::runtime_error("engine: " + shop.reporter.messages.first().toStdString());
    checkAll(s, shop.central.admin());
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {1, 10, 30, 60};
    const QString unavailable = ShopNetwork::unavailableReason();
    if (!unavailable.isEmpty() || !testsupport::serverRunning()) {
        std::fprintf(stderr, "bench_pdvs: %s\n",
                     unavailable.isEmpty() ? "no Firebird server on 127.0.0.1:3050" : qPrintable(unavailable));
        return 2;
    }
    try {
        const int most = *std::max_element(counts.begin(), counts.end());
        QElapsedTimer setUp;
        setUp.start();
        ShopNetwork net(most + 1, false);
        std::vector<std::unique_ptr<benchshop::HostDelay>> links;
        for (int h = 1; h <= most + 1; ++h)
            links.push_back(std::make_unique<benchshop::HostDelay>(net, h));
        std::printf("%d PDV hosts up in %.1f s; slow PDV: %d sales, +%d ms; fast PDVs: %d sales, +%d ms; %d items a "
                    "sale; central on loopback; %d round(s)\n",
                    most + 1, setUp.elapsed() / 1000.0, kSlowSales, kSlowDelayUs / 1000, kFastSales,
                    kFastDelayUs / 1000, kItemsPerSale, rounds);
        struct Config {
            int fast;
            bool withSlow;
        };
        std::vector<Config> configs;
        for (int n : counts)
            configs.push_back({n, true});
        configs.push_back({most, false});
        struct Row {
            Config config;
            Figures serial, parallel; // medians
        };
        std::vector<Row> table;
        for (const Config& config : configs) {
            Shop shop{net, links, config.fast, config.withSlow};
            std::vector<double> cycle[2], firstFast[2], lastFast[2], slow[2], rss[2];
            for (int round = 1; round <= rounds; ++round) {
                for (int k = 0; k < 2; ++k) {
                    const int which = (k + round) % 2; // 0: one turn at a time, 1: the default
                    const Figures f = engineRun(shop, which == 0 ? 1 : 0);
                    cycle[which].push_back(f.cycle);
                    firstFast[which].push_back(f.firstFast);
                    lastFast[which].push_back(f.lastFast);
                    slow[which].push_back(f.slow);
                    rss[which].push_back(double(f.peakRssKib));
                    std::printf("  %2d fast PDVs%s round %d, %s: cycle %.2f s, fast PDVs done at %.2f .. %.2f s, slow "
                                "at %.2f s, peak RSS %lld MiB\n",
                                config.fast, config.withSlow ? " + slow" : "       ", round,
                                which == 0 ? "PDVS_SIMULTANEOS=1" : "default           ", f.cycle, f.firstFast,
                                f.lastFast, f.slow, f.peakRssKib / 1024);
                    std::fflush(stdout);
                }
            }
            auto medians = [&](int which) {
                return Figures{median(cycle[which]), median(firstFast[which]), median(lastFast[which]),
                               median(slow[which]), static_cast<long long>(median(rss[which]))};
            };
            table.push_back({config, medians(0), medians(1)});
        }
        std::printf("\n| PDVs | one turn at a time: cycle s / last fast PDV done s / slow done s | default: cycle s / "
                    "last fast PDV done s / slow done s | cycle ratio | peak RSS MiB (one / default) |\n"
                    "|---|---|---|---|---|\n");
        for (const Row& r : table)
            std::printf("| %d fast%s | %.2f / %.2f / %s | %.2f / %.2f / %s | %.2f | %lld / %lld |\n", r.config.fast,
                        r.config.withSlow ? " + 1 slow" : "", r.serial.cycle, r.serial.lastFast,
                        r.config.withSlow ? qPrintable(QString::number(r.serial.slow, 'f', 2)) : "-", r.parallel.cycle,
                        r.parallel.lastFast,
                        r.config.withSlow ? qPrintable(QString::number(r.parallel.slow, 'f', 2)) : "-",
                        r.serial.cycle / r.parallel.cycle, r.serial.peakRssKib / 1024, r.parallel.peakRssKib / 1024);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pdvs: %s\n", e.what());
        return 1;
    }
    return 0;
}
