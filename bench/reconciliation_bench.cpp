// The daily reconciliation of one PDV with many sales, on the loopback server.
//
//   bench_reconciliation [sales per day] [days] [rounds] [longe]   defaults: 5000 7 3
//
// The shop: one PDV whose sales (two items each, a receivable on every tenth) were all moved already, the central
// database holding their copies, written straight into both databases. Each round times
//   - the reconciliation of the PDV over the days, as the program makes it (both databases read, every sale compared);
//   - a raw client on its own connections asking only for the day totals on each side (count and sum of TOTAL per day
//     on the PDV and on the central database, items counted per day): the least any reconciliation reads;
//   - sync cycles ten seconds apart whose first turn makes the reconciliation, as it does once an hour: its time in
//     the cycle over an hour's cycle time (360 times the average idle cycle). The PDV has nothing to move: an idle
//     cycle is the shortest, so the share the reconciliation adds is the largest it can be.
// Then the medians of the rounds with their spread (min-max). The reconciliation checks its own answer: every day
// agrees, with sales per day as filled. With "longe" the last sale's NFC-e number is 999,999,999 and a hundred voided
// ranges fill the numbers between (the day still agrees): the continuity's cost is the rows', never the span's.

#include "db/statement.h"
#include "support/shopfixture.h"
#include "sync/reports/reconciliation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

namespace {

using recebe::Reconciliation;

constexpr qint32 kFirstCentralKey = 100000;
constexpr int kCycles = 60;

// Both databases at once, as if every sale had been moved: the PDV's marked with their central keys, the central
// copies under those keys.
void fill(testsupport::ShopFixture& shop, int perDay, int days, const QDate& firstDay)
{
    shop.pdv.exec(
        QStringLiteral("EXECUTE BLOCK (N INTEGER = ?, FIRST_DAY DATE = ?, FIRST_KEY INTEGER = ?) AS "
                       "DECLARE S INTEGER = 0; DECLARE D DATE; "
                       "BEGIN "
                       "  WHILE (S < N) DO BEGIN "
                       "    D = FIRST_DAY + S / %1; "
                       "    INSERT INTO MOV_VENDAS (COD_VENDA, SERIE, ORDEM, DATA, TOTAL, PRONTO, SINCRONIZADO, "
                       "      COD_VENDA_SERVIDOR, NFCE_NUMERO) VALUES (:S + 1, '1', 'A', :D, 10.50, 1, 1, :FIRST_KEY + "
                       ":S, :S + 1); "
                       "    INSERT INTO MOV_SUBTVENDAS (COD_SUBVENDA, COD_VENDA, PRODUTO, SUBTOTAL) "
                       "      VALUES (2 * :S + 1, :S + 1, '100', 5.25); "
                       "    INSERT INTO MOV_SUBTVENDAS (COD_SUBVENDA, COD_VENDA, PRODUTO, SUBTOTAL) "
                       "      VALUES (2 * :S + 2, :S + 1, '101', 5.25); "
                       "    IF (MOD(S, 10) = 0) THEN "
                       "      INSERT INTO MOV_RECEBER (CODIGO, VENDA, SINCRONIZADO, TOTALRECEBER, DATAEMISSAO) "
                       "        VALUES (:S + 1, :S + 1, 1, 17.50, :D); "
                       "    S = S + 1; "
                       "  END "
                       "END")
            .arg(perDay),
        {perDay * days, firstDay, kFirstCentralKey});
    shop.central.exec(
        QStringLiteral(
            "EXECUTE BLOCK (N INTEGER = ?, FIRST_DAY DATE = ?, FIRST_KEY INTEGER = ?) AS "
            "DECLARE S INTEGER = 0; DECLARE D DATE; "
            "BEGIN "
            "  WHILE (S < N) DO BEGIN "
            "    D = FIRST_DAY + S / %1; "
            "    INSERT INTO MOV_VENDAS (COD_VENDA, IDENTIFICA, CAIXA, DATA, TOTAL) "
            "      VALUES (:FIRST_KEY + :S, :S + 1, 'CAIXA_1', :D, 10.50); "
            "    INSERT INTO MOV_SUBTVENDAS (COD_SUBVENDA, COD_VENDA, PRODUTO, SUBTOTAL) "
            "      VALUES (2 * :S + 1, :FIRST_KEY + :S, '100', 5.25); "
            "    INSERT INTO MOV_SUBTVENDAS (COD_SUBVENDA, COD_VENDA, PRODUTO, SUBTOTAL) "
            "      VALUES (2 * :S + 2, :FIRST_KEY + :S, '101', 5.25); "
            "    IF (MOD(S, 10) = 0) THEN "
            "      INSERT INTO MOV_RECEBER (CODIGO, VENDA, TOTALRECEBER) VALUES (:S + 1, :FIRST_KEY + :S, 17.50); "
            "    S = S + 1; "
            "  END "
            "END")
            .arg(perDay),
        {perDay * days, firstDay, kFirstCentralKey});
}

void checkReport(const Reconciliation& r, int perDay, int days)
{
    if (!r.checked() || r.days.size() != days)
        throw std::runtime_error("reconciliation: no report of the days: " + r.failure.toStdString());
    for (const Reconciliation::Day& d : r.days) {
        const Reconciliation::KindDay& sales = d.of(Reconciliation::Kind::Sales);
        if (d.state() != Reconciliation::Day::State::Agrees || sales.pdvTaken.count != perDay
            || sales.central.count != perDay || d.of(Reconciliation::Kind::Items).central.count != 2 * perDay)
            throw std::runtime_error("reconciliation: day " + d.date.toString(Qt::ISODate).toStdString()
                                     + " is not what was filled: " + recebe::reconciliationTable({r}).toStdString());
    }
}

// The raw client: the day totals on each side, each on a connection of its own opened for the purpose.
double rawDayTotals(testsupport::ShopFixture& shop, const QDate& from, const QDate& to, int perDay)
{
    QElapsedTimer t;
    t.start();
    fb::Connection pdv;
    pdv.open(shop.pdv.params());
    fb::Connection central;
    central.open(shop.central.params());
    const auto pdvDays = pdv.execute(QStringLiteral("SELECT V.DATA, COUNT(*), SUM(V.TOTAL), SUM((SELECT COUNT(*) FROM "
                                                    "MOV_SUBTVENDAS I WHERE I.COD_VENDA = V.COD_VENDA)) FROM "
                                                    "MOV_VENDAS V WHERE V.DATA BETWEEN ? AND ? GROUP BY V.DATA"),
                                     {from, to})
                             .rows();
    const auto centralDays
        = central
              .execute(QStringLiteral("SELECT V.DATA, COUNT(*), SUM(V.TOTAL), SUM((SELECT COUNT(*) FROM MOV_SUBTVENDAS "
                                      "I WHERE I.COD_VENDA = V.COD_VENDA)) FROM MOV_VENDAS V WHERE V.COD_VENDA >= ? "
                                      "AND V.CAIXA = ? AND V.DATA BETWEEN ? AND ? GROUP BY V.DATA"),
                       {kFirstCentralKey, QStringLiteral("CAIXA_1"), from, to})
              .rows();
    pdv.close();
    central.close();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (pdvDays.size() != centralDays.size() || pdvDays.isEmpty() || pdvDays.first().value(1).toInt() != perDay)
        throw std::runtime_error("raw client: the day totals are not what was filled");
    return seconds;
}

// A run of sync cycles ten seconds apart, the first an hour after the last reconciliation, so that the first turn
// reconciles the PDV. The time inside the reconciliation is kept apart from the cycles' own.
struct CycleRun {
    double reconciliation = 0; // seconds inside it
    double cyclesAlone = 0; // the cycles' own seconds, the reconciliation taken out
    int reconciliations = 0;
};

CycleRun runCycles(testsupport::ShopFixture& shop, int cycles)
{
    recebe::SyncCycle& cycle = shop.shell().cycle();
    CycleRun run;
    cycle.setTurnEndHook([&](recebe::PdvTurn& turn) -> std::function<void()> {
        recebe::ReconciliationSchedule& schedule = shop.shell().reconciliations();
        if (!schedule.due(turn.row().codigo))
            return {};
        QElapsedTimer t;
        t.start();
        schedule.run(turn.pdv(), turn.central(), turn.row().codigo, turn.row().nome);
        run.reconciliation += t.nsecsElapsed() / 1e9;
        ++run.reconciliations;
        return {};
    });
    shop.clock.current = shop.clock.current.addSecs(3600);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < cycles; ++i) {
        shop.clock.current = shop.clock.current.addSecs(10);
        shop.cycle();
        if (cycle.lastOutcome() != recebe::SyncCycle::Outcome::Completed)
            throw std::runtime_error("cycle: not completed");
    }
    run.cyclesAlone = t.nsecsElapsed() / 1e9 - run.reconciliation;
    return run;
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

long maxRssKib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int perDay = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int days = argc > 2 ? std::atoi(argv[2]) : 7;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const bool farNumbers = argc > 4 && qstrcmp(argv[4], "longe") == 0;
    if (perDay < 1 || days < 1) {
        std::fprintf(stderr, "usage: bench_reconciliation [sales per day] [days] [rounds]\n");
        return 64;
    }
    if (!testsupport::serverRunning()) {
        std::fprintf(stderr,
                     "bench_reconciliation: no Firebird server on 127.0.0.1:3050 (scripts/firebird-start.sh)\n");
        return 1;
    }
    try {
        testsupport::ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        const QDate to = shop.clock.current.date();
        const QDate from = to.addDays(1 - days);
        QElapsedTimer filling;
        filling.start();
        fill(shop, perDay, days, from);
        if (farNumbers) {
            const int last = perDay * days;
            shop.pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET NFCE_NUMERO = 999999999 WHERE COD_VENDA = ?"), {last});
            const qint64 first = last, span = 999999999 - first;
            for (int i = 0; i < 100; ++i)
                shop.pdv.exec(
                    QStringLiteral("INSERT INTO MOV_NFE_INUTILIZADAS (EMPRESA, CODIGO, MODELO, SERIE, INICIAL, "
                                   "FINAL, SINCRONIZADO) VALUES (1, ?, 65, '1', ?, ?, 1)"),
                    {i + 1, first + span * i / 100, first + span * (i + 1) / 100 - 1});
            std::printf("the last sale's NFC-e number is 999999999, with 100 voided ranges before it\n");
        }
        shop.start(QStringLiteral("CONFERENCIA_DIAS=%1\r\n").arg(days));
        shop.connect();
        std::printf("%d sales a day for %d days (%d sales, %d items, %d receivables) on one PDV, all moved; loopback "
                    "server; filled in %.1f s\n",
                    perDay, days, perDay * days, 2 * perDay * days, (perDay * days + 9) / 10,
                    filling.nsecsElapsed() / 1e9);
        std::vector<double> reconciliation, raw, ratio, cycleMs, inCycle, share;
        recebe::Connections& connections = shop.parts().connections();
        const long rssBefore = maxRssKib();
        for (int round = 1; round <= rounds; ++round) {
            // The raw client first on odd rounds, second on even ones.
            double rawSeconds = 0;
            if (round % 2)
                rawSeconds = rawDayTotals(shop, from, to, perDay);
            QElapsedTimer t;
            t.start();
            connections.openPdv(QStringLiteral("127.0.0.1"));
            const Reconciliation r = Reconciliation::make(connections.pdv(), connections.central(), QStringLiteral("1"),
                                                          QStringLiteral("CAIXA 01"), from, to, shop.clock.current);
            connections.pdv().close();
            const double seconds = t.nsecsElapsed() / 1e9;
            connections.central().commit();
            checkReport(r, perDay, days);
            if (!(round % 2))
                rawSeconds = rawDayTotals(shop, from, to, perDay);
            reconciliation.push_back(seconds);
            raw.push_back(rawSeconds);
            ratio.push_back(seconds / rawSeconds);

            // An hour holds 360 cycles and one reconciliation per PDV: what it adds to the hour's cycle time is its
            // time over 360 times the average idle cycle, measured here over kCycles cycles.
            const CycleRun cycles = runCycles(shop, kCycles);
            if (cycles.reconciliations != 1)
                throw std::runtime_error(std::to_string(cycles.reconciliations) + " reconciliations in "
                                         + std::to_string(kCycles) + " cycles");
            const double perCycle = cycles.cyclesAlone / kCycles;
            const double added = cycles.reconciliation / (360 * perCycle);
            cycleMs.push_back(1000 * perCycle);
            inCycle.push_back(cycles.reconciliation);
            share.push_back(added);
            std::printf("round %d: reconciliation %.3f s (target < 2 s), raw day totals %.3f s, ratio %.2f; in the "
                        "cycle %.3f s, idle cycle %.1f ms: %+.2f%% of an hour's cycle time (target <= 5%%)\n",
                        round, seconds, rawSeconds, seconds / rawSeconds, cycles.reconciliation, 1000 * perCycle,
                        100 * added);
            std::fflush(stdout);
        }
        const Spread s = spread(reconciliation), w = spread(raw), q = spread(ratio), a = spread(cycleMs),
                     b = spread(inCycle), c = spread(share);
        std::printf("medians of %d round(s) [min-max]\n", rounds);
        std::printf("  reconciliation of %d days:      %6.3f s [%.3f-%.3f]  target < 2 s\n", days, s.median, s.min,
                    s.max);
        std::printf("  raw day totals, both sides:     %6.3f s [%.3f-%.3f]\n", w.median, w.min, w.max);
        std::printf("  reconciliation / raw:           %6.2f   [%.2f-%.2f]\n", q.median, q.min, q.max);
        std::printf("  idle cycle:                     %6.1f ms [%.1f-%.1f]\n", a.median, a.min, a.max);
        std::printf("  reconciliation in the cycle:    %6.3f s [%.3f-%.3f]\n", b.median, b.min, b.max);
        std::printf("  average cycle time added:       %+6.2f%% [%+.2f%%-%+.2f%%]  target <= 5%%\n", 100 * c.median,
                    100 * c.min, 100 * c.max);
        std::printf("  peak resident memory: %ld KiB before the rounds, %ld KiB after\n", rssBefore, maxRssKib());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reconciliation: %s\n", e.what());
        return 1;
    }
    return 0;
}
