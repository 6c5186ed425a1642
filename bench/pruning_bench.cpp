// The ledger's daily pruning of a busy PDV, on the loopback server.
//
//   bench_pruning [sales per day] [old days] [rounds]          defaults: 5000 3 3
//
// The ledger: a PDV that sells `sales per day` sales of 5 items a day, so each day adds six entries per sale, with
// `old days` of them older than the days kept and one recent day; a few of the old entries belong to PDV rows still
// unmarked. Each round fills it afresh and times
//   - the PDV's turn whose end prunes it (the program's pruning: the PDV asked for its unmarked rows, every old day
//     deleted a day at a time), the turn's own time taken out;
//   - a raw client deleting the same old entries with one statement on its own connection, the unmarked rows'
//     entries left out by key: the least a pruning can cost.
// Then the medians of the rounds with their spread (min-max). Each run checks its own answer: only the recent day and
// the unmarked rows' entries are left.

#include "db/statement.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kKeepDays = 30;

// Days of entries, each its own block of keys; the first day's hold the keys of sale 7 and its item 75.
void fill(testsupport::ShopFixture& shop, int perDay, int oldDays)
{
    shop.central.exec(QStringLiteral("DELETE FROM SINC_RECEBIDOS"));
    const QDate today = shop.clock.current.date();
    for (int day = 0; day <= oldDays; ++day) {
        const int age = day < oldDays ? kKeepDays + 1 + oldDays - day : 1;
        shop.central.exec(
            QStringLiteral("EXECUTE BLOCK (N INTEGER = ?, BASE INTEGER = ?, EM TIMESTAMP = ?) AS DECLARE I INTEGER = "
                           "1; DECLARE J INTEGER; BEGIN WHILE (I <= N) DO BEGIN INSERT INTO SINC_RECEBIDOS (PDV, "
                           "TABELA, CHAVE_PDV, COMPLEMENTO, CHAVE_SERVIDOR, RECEBIDO_EM) VALUES (1, 'MOV_VENDAS', "
                           ":BASE + :I, '1:1|1:A', :BASE + :I, :EM); J = 1; WHILE (J <= 5) DO BEGIN INSERT INTO "
                           "SINC_RECEBIDOS (PDV, TABELA, CHAVE_PDV, CHAVE_SERVIDOR, RECEBIDO_EM) VALUES (1, "
                           "'MOV_SUBTVENDAS', (:BASE + :I) * 10 + :J, (:BASE + :I) * 10 + :J, :EM); J = J + 1; END I "
                           "= I + 1; END END"),
            {perDay, 1000000 * day, QDateTime(today.addDays(-age), QTime(12, 0))});
    }
}

void check(testsupport::ShopFixture& shop, int perDay, const char* who)
{
    const qlonglong left = testsupport::ledgerEntries(shop.central);
    if (left != 6LL * perDay + 2)
        throw std::runtime_error(std::string(who) + ": " + std::to_string(left) + " entries left instead of "
                                 + std::to_string(6LL * perDay + 2));
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int perDay = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int oldDays = argc > 2 ? std::atoi(argv[2]) : 3;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    if (perDay < 1 || oldDays < 1) {
        std::fprintf(stderr, "usage: bench_pruning [sales per day] [old days] [rounds]\n");
        return 64;
    }
    if (!testsupport::serverRunning()) {
        std::fprintf(stderr, "bench_pruning: no Firebird server on 127.0.0.1:3050 (scripts/firebird-start.sh)\n");
        return 1;
    }
    try {
        testsupport::ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        // Sale 7 and its item 75 stay unmarked: their old entries stay.
        testsupport::addSale(shop.pdv, 7,
                             {{QStringLiteral("TOTAL"), QStringLiteral("0")},
                              {QStringLiteral("PRONTO"), 0},
                              {QStringLiteral("SINCRONIZADO"), QVariant()}});
        testsupport::addItem(shop.pdv, 75, 7);
        shop.start(QStringLiteral("DIAS_RECEBIDOS=%1\r\n").arg(kKeepDays));
        shop.connect();
        std::printf("a PDV of %d sales of 5 items a day: %d old days of %d entries and one recent day; loopback "
                    "server\n",
                    perDay, oldDays, 6 * perDay);
        std::vector<double> program, raw, ratio;
        for (int round = 1; round <= rounds; ++round) {
            // A turn once the day's pruning is done, for the turn's own time.
            fill(shop, perDay, oldDays);
            shop.cycle();
            fill(shop, perDay, oldDays);
            QElapsedTimer idle;
            idle.start();
            shop.cycle();
            const double turnAlone = idle.nsecsElapsed() / 1e9;
            shop.clock.current = shop.clock.current.addDays(1);
            fill(shop, perDay, oldDays);
            QElapsedTimer t;
            t.start();
            shop.cycle();
            const double seconds = t.nsecsElapsed() / 1e9 - turnAlone;
            check(shop, perDay, "program");

            fill(shop, perDay, oldDays);
            fb::Connection c;
            QElapsedTimer r;
            r.start();
            c.open(shop.central.params());
            c.execute(QStringLiteral("DELETE FROM SINC_RECEBIDOS WHERE PDV = 1 AND RECEBIDO_EM < ? AND NOT ((TABELA = "
                                     "'MOV_VENDAS' AND CHAVE_PDV = '7') OR (TABELA = 'MOV_SUBTVENDAS' AND CHAVE_PDV = "
                                     "'75'))"),
                      {QDateTime(shop.clock.current.date().addDays(-kKeepDays), QTime(0, 0))});
            c.commit();
            c.close();
            const double rawSeconds = r.nsecsElapsed() / 1e9;
            check(shop, perDay, "raw client");
            program.push_back(seconds);
            raw.push_back(rawSeconds);
            ratio.push_back(seconds / rawSeconds);
            std::printf("round %d: pruning %.3f s (%d entries), raw client %.3f s, ratio %.2f\n", round, seconds,
                        6 * perDay * oldDays - 2, rawSeconds, seconds / rawSeconds);
            std::fflush(stdout);
        }
        const Spread p = spread(program), w = spread(raw), q = spread(ratio);
        std::printf("medians of %d round(s) [min-max]\n", rounds);
        std::printf("  pruning of %d days:   %6.3f s [%.3f-%.3f]  (%.0f entries/s)\n", oldDays, p.median, p.min, p.max,
                    (6.0 * perDay * oldDays - 2) / p.median);
        std::printf("  raw client:          %6.3f s [%.3f-%.3f]\n", w.median, w.min, w.max);
        std::printf("  pruning / raw:       %6.2f   [%.2f-%.2f]\n", q.median, q.min, q.max);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pruning: %s\n", e.what());
        return 1;
    }
    return 0;
}
