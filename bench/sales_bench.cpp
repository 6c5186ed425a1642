// Throughput of the sales transfer over a PDV with 1,000 ready sales of 5 items each (NFC-e numbered, 50 products),
// against the loopback server with forced writes on, in the same run for three clients:
//
//   engine      one real sync cycle of the program (ShopFixture), as the shop runs it;
//   per-sale    a raw client of libfbclient's C API (bench/rawsales.cpp) issuing the engine's sale-unit statements
//               in the same order with the same values, one central and one PDV transaction per sale;
//   per-stmt    the same raw client committing every statement that changes data at once (commit retaining), as an
//               auto-commit client does, without the row locks (it has no transaction to hold them in).
//
//   bench_sales [sales] [items per sale] [rounds]          defaults: 1000 5 3
//
// Each client gets freshly filled databases, and its clock runs over one PDV turn: the central attachment is made
// before (the engine's by its watchdog), the PDV's attachment and the preparing of every statement are part of it. The
// rounds rotate the order, so every client runs first, second and last once in three rounds; each round starts with the
// machine's load average, since two cores are shared. Per round and client: seconds and sales/s, and per sale the
// commits and statements the client asked for (the engine's counted by the database layer's fault seam with an empty
// plan, the raw clients' by themselves), the transactions and page writes the server's monitoring tables count
// (MON$DATABASE, MON$IO_STATS of both databases), how often the client waited (voluntary context switches: a round trip
// to the server), and the CPU of this process (getrusage) and of the server (/proc
// of the process listening on port 3050; a test run of someone else against the same server would show up there). The
// ratios are speeds, engine over client: higher is better for the engine. The raw clients keep no ledger of received
// rows, so the engine's figures include what its ledger costs; each round ends with that cost measured apart, and the
// ledger's growth per 1,000 sales. Then the medians of the rounds with their spread (min-max).
//
// After every run the central and PDV rows are checked (every sale and item arrived and is marked, every stock row
// lowered by what was sold) and the contents of both databases are compared with the engine's of the same round:
// the raw clients must leave exactly the rows the engine leaves. Any difference fails the run. Figures worth
// comparing come from a Release build run alone on the machine.

#include "benchshop.h"
#include "rawsales.h"
#include "support/faults.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/ledger/ledger.h"
#include "sync/syncparts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using testsupport::TestDatabase;

namespace {

using benchshop::check;
using benchshop::fill;
using benchshop::kPdvCode;
using benchshop::kProducts;
using benchshop::wrong;

// What the server counts for one database since it was opened.
struct DbCounters {
    qlonglong nextTransaction = 0;
    qlonglong pageWrites = 0;
};

DbCounters counters(TestDatabase& db)
{
    const auto rows = db.rows(QStringLiteral("SELECT d.MON$NEXT_TRANSACTION, io.MON$PAGE_WRITES, d.MON$FORCED_WRITES "
                                             "FROM MON$DATABASE d JOIN MON$IO_STATS io ON io.MON$STAT_ID = "
                                             "d.MON$STAT_ID"));
    if (rows.size() != 1)
        throw std::runtime_error("MON$DATABASE/MON$IO_STATS gave no row");
    if (rows[0][2].toInt() != 1)
        throw std::runtime_error("forced writes are off on " + db.path().toStdString());
    return {rows[0][0].toLongLong(), rows[0][1].toLongLong()};
}

// The process that listens on the loopback server's port, found through its socket in /proc (read only).
pid_t serverPid()
{
    std::vector<QByteArray> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // local_address ends in the port (hex), st 0A is LISTEN, the inode is the tenth field.
            if (fields.size() > 9 && fields[1].endsWith(":0BEA") && fields[3] == "0A")
                inodes.push_back("socket:[" + fields[9] + "]");
        }
    }
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool ok = false;
        const int n = pid.toInt(&ok);
        if (!ok)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(n));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char link[128];
            const ssize_t len = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link);
            if (len > 0 && std::find(inodes.begin(), inodes.end(), QByteArray(link, len)) != inodes.end())
                return pid_t(n);
        }
    }
    return 0;
}

// CPU seconds of a process, and how often this process waited (voluntary context switches: each round trip to
// the server is one, and so is each flush to the disk).
struct Usage {
    double user = 0;
    double system = 0;
    qlonglong waits = 0;

    Usage operator-(const Usage& o) const { return {user - o.user, system - o.system, waits - o.waits}; }
};

Usage ownUsage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6, double(u.ru_stime.tv_sec) + u.ru_stime.tv_usec / 1e6,
            u.ru_nvcsw};
}

Usage processUsage(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid == 0 || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    // The fields after the command name in parentheses, from the 3rd (state): utime is the 14th, stime the 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return {};
    const double tick = double(sysconf(_SC_CLK_TCK));
    return {fields[11].toLongLong() / tick, fields[12].toLongLong() / tick, 0};
}

// The machine's load average (1, 5, 15 minutes): the benchmark shares two cores with others.
QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() < 3 ? QByteArray("?") : fields[0] + ' ' + fields[1] + ' ' + fields[2];
}

struct Figures {
    double seconds = 0;
    qlonglong sales = 0;
    qlonglong items = 0;
    qlonglong commits = 0; // asked for by the client
    qlonglong statements = 0; // executed by the client
    qlonglong transactions = 0; // started on the two databases, as the server counts them
    qlonglong centralWrites = 0; // pages written to the central database
    qlonglong pdvWrites = 0; // pages written to the PDV database
    Usage client; // this process
    Usage server; // the server's process
    QByteArray contents; // digest of the rows the run leaves behind

    double perSale(double total) const { return total / double(sales); }
};

// The counters around one timed run.
class Meter final {
public:
    Meter(TestDatabase& central, TestDatabase& pdv, pid_t server)
        : m_central(central)
        , m_pdv(pdv)
        , m_server(server)
        , m_centralBefore(counters(central))
        , m_pdvBefore(counters(pdv))
        , m_client(ownUsage())
        , m_serverUsage(processUsage(server))
    {
        m_timer.start();
    }

    void stop(Figures* f)
    {
        f->seconds = m_timer.nsecsElapsed() / 1e9;
        f->client = ownUsage() - m_client;
        f->server = processUsage(m_server) - m_serverUsage;
        const DbCounters central = counters(m_central);
        const DbCounters pdv = counters(m_pdv);
        // Each reading runs in a transaction of its own: the later one is no part of the run.
        f->transactions = central.nextTransaction - m_centralBefore.nextTransaction - 1 + pdv.nextTransaction
            - m_pdvBefore.nextTransaction - 1;
        f->centralWrites = central.pageWrites - m_centralBefore.pageWrites;
        f->pdvWrites = pdv.pageWrites - m_pdvBefore.pageWrites;
    }

private:
    TestDatabase& m_central;
    TestDatabase& m_pdv;
    pid_t m_server;
    DbCounters m_centralBefore;
    DbCounters m_pdvBefore;
    Usage m_client;
    Usage m_serverUsage;
    QElapsedTimer m_timer;
};

// One cycle of the engine over a freshly filled shop.
Figures engineRun(int sales, int itemsPerSale, pid_t server)
{
    testsupport::ShopFixture shop;
    shop.registerPdv(kPdvCode, QStringLiteral("CAIXA 01"));
    fill(shop.pdv.admin(), shop.central.admin(), sales, itemsPerSale);
    shop.start();
    shop.shell().watchdogTick();
    if (!shop.parts().pdvRegister().isOpen())
        throw std::runtime_error(shop.shell().lastWatchdogError().toStdString());
    Figures f;
    {
        // An empty plan only counts the statements and commits the database layer runs.
        testsupport::faults::set(testsupport::FaultPlan{});
        Meter meter(shop.central, shop.pdv, server);
        shop.cycle();
        meter.stop(&f);
        f.statements = testsupport::faults::statementsSeen();
        f.commits = testsupport::faults::commitsSeen();
        testsupport::faults::clear();
    }
    if (!shop.reporter.messages.isEmpty())
        throw std::runtime_error("engine: " + shop.reporter.messages.first().toStdString());
    check("engine", shop.central.admin(), shop.pdv.admin(), sales, itemsPerSale);
    const qlonglong recorded = shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS")).toLongLong();
    if (recorded != qlonglong(sales) * (1 + itemsPerSale))
        wrong("engine",
              QStringLiteral("%1 ledger entries instead of %2").arg(recorded).arg(sales * (1 + itemsPerSale)));
    f.sales = sales;
    f.items = qlonglong(sales) * itemsPerSale;
    f.contents = benchshop::contents(shop.central.admin(), shop.pdv.admin());
    return f;
}

// The raw client over another freshly filled pair of databases.
Figures rawRun(rawbench::CommitMode mode, int sales, int itemsPerSale, pid_t server)
{
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    fill(pdv.admin(), central.admin(), sales, itemsPerSale);
    const QDate today = testsupport::FakeClock().current.date(); // the engine's date in ShopFixture
    rawbench::RawSalesClient client(
        rawbench::RawTarget{central.connectionString().toStdString(), pdv.connectionString().toStdString(),
                            testsupport::Credentials::get().user.toStdString(),
                            testsupport::Credentials::get().password.toStdString(), std::to_string(kPdvCode),
                            today.year(), today.month(), today.day()},
        mode);
    client.attachCentral();
    Figures f;
    rawbench::RawCounts counts;
    {
        Meter meter(central, pdv, server);
        counts = client.runTurn();
        meter.stop(&f);
    }
    const char* name = mode == rawbench::CommitMode::PerSale ? "per-sale client" : "per-statement client";
    if (counts.sales != sales || counts.items != qlonglong(sales) * itemsPerSale)
        wrong(name, QStringLiteral("moved %1 sales and %2 items").arg(counts.sales).arg(counts.items));
    check(name, central.admin(), pdv.admin(), sales, itemsPerSale);
    f.sales = counts.sales;
    f.items = counts.items;
    f.commits = counts.commits;
    f.statements = counts.executions;
    f.contents = benchshop::contents(central.admin(), pdv.admin());
    return f;
}

// What the ledger of received rows adds to a sale, measured apart on a fresh central database with the ledger: per
// group of twenty sales the engine looks the group up once (after locking it) and records each sale with its items in
// one statement, all inside the group's central transaction (whose commit the sale's own rows need anyway). Gives
// milliseconds per sale and the bytes the ledger grows by per 1,000 sales (pages allocated, as the server counts
// them).
struct LedgerCost {
    double msPerSale = 0;
    double bytesPer1000Sales = 0;
};

LedgerCost ledgerCost(int sales, int itemsPerSale)
{
    TestDatabase central(TestDatabase::Kind::Central);
    fb::ConnectParams p = central.params(QStringLiteral("ISO8859_1"));
    fb::Connection c;
    c.open(p);
    for (const QString& statement : recebe::Ledger::createStatements())
        c.executeImmediate(statement);
    auto pages = [&] {
        const auto row = c.execute(QStringLiteral("SELECT MON$PAGES, MON$PAGE_SIZE FROM MON$DATABASE")).oneRow();
        c.commit();
        return row->value(0).toLongLong() * row->value(1).toLongLong();
    };
    const qlonglong before = pages();
    QElapsedTimer t;
    t.start();
    int item = 1;
    constexpr int kGroup = 20;
    for (int first = 1; first <= sales; first += kGroup) {
        c.begin();
        QList<recebe::Ledger::Key> keys;
        for (int s = first; s < first + kGroup && s <= sales; ++s)
            keys.append(recebe::Ledger::saleKey(s, QStringLiteral("1"), QStringLiteral("A")));
        recebe::Ledger::find(c, kPdvCode, keys);
        for (int s = first; s < first + kGroup && s <= sales; ++s) {
            QList<recebe::Ledger::Entry> entries{{keys[s - first], 100000 + s}};
            for (int i = 0; i < itemsPerSale; ++i, ++item)
                entries.append({recebe::Ledger::rowKey(QStringLiteral("MOV_SUBTVENDAS"), item), 500000 + item});
            recebe::Ledger::record(c, kPdvCode, entries, QDateTime::currentDateTime());
        }
        c.commit();
    }
    LedgerCost cost;
    cost.msPerSale = t.nsecsElapsed() / 1e6 / sales;
    cost.bytesPer1000Sales = double(pages() - before) * 1000 / sales;
    c.close();
    return cost;
}

enum Client { Program, PerSale, PerStatement, kClients };
const char* const kNames[kClients]
    = {"engine (one sync cycle)", "raw, one transaction per sale", "raw, commit per statement"};
const char* const kShort[kClients] = {"engine", "per-sale", "per-statement"};

void printRow(Client c, const Figures& f)
{
    std::printf(
        "  %-30s %6.2f s %6.1f sales/s | per sale: %4.1f commits %4.1f statements %4.1f transactions "
        "%5.1f+%4.1f=%5.1f page writes %5.1f waits; CPU ms: client %4.2f (sys %4.2f) server %4.2f (sys %4.2f)\n",
        kNames[c], f.seconds, f.sales / f.seconds, f.perSale(f.commits), f.perSale(f.statements),
        f.perSale(f.transactions), f.perSale(f.centralWrites), f.perSale(f.pdvWrites),
        f.perSale(f.centralWrites + f.pdvWrites), f.perSale(f.client.waits),
        1000 * f.perSale(f.client.user + f.client.system), 1000 * f.perSale(f.client.system),
        1000 * f.perSale(f.server.user + f.server.system), 1000 * f.perSale(f.server.system));
}

struct Spread {
    double median;
    double min;
    double max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int itemsPerSale = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    if (sales < 1 || itemsPerSale < 1) {
        std::fprintf(stderr, "usage: bench_sales [sales] [items per sale] [rounds]\n");
        return 2;
    }
    if (!testsupport::serverRunning()) {
        std::fprintf(stderr, "bench_sales: no Firebird server on 127.0.0.1:3050 (scripts/firebird-start.sh)\n");
        return 2;
    }
    const pid_t server = serverPid();
    std::printf("%d ready sales of %d items each, NFC-e numbered, %d products; loopback server (pid %s), forced writes "
                "on, databases in %s\n",
                sales, itemsPerSale, kProducts, server ? std::to_string(server).c_str() : "not found",
                qPrintable(testsupport::testDatabaseDir()));
    std::printf("per sale: commits and statements the client asked for, transactions the server started, pages it "
                "wrote (central + PDV), waits of the client, CPU of the client and of the server\n");
    try {
        // The engine alone, once: for a profiler.
        if (qEnvironmentVariableIsSet("BENCH_ENGINE_ONLY")) {
            printRow(Program, engineRun(sales, itemsPerSale, server));
            return 0;
        }
        std::vector<double> seconds[kClients];
        std::vector<double> perSaleRatio;
        std::vector<double> perStatementRatio;
        std::vector<double> ledgerShare; // the ledger's work as a share of the engine's time per sale
        for (int round = 1; round <= rounds; ++round) {
            Figures f[kClients];
            std::printf("round %d (order:", round);
            for (int i = 0; i < kClients; ++i)
                std::printf(" %s", kShort[(round - 1 + i) % kClients]);
            std::printf(")  load average before: %s\n", loadAverage().constData());
            std::fflush(stdout);
            for (int i = 0; i < kClients; ++i) {
                const auto c = Client((round - 1 + i) % kClients);
                if (c == Program)
                    f[c] = engineRun(sales, itemsPerSale, server);
                else
                    f[c] = rawRun(c == PerSale ? rawbench::CommitMode::PerSale : rawbench::CommitMode::PerStatement,
                                  sales, itemsPerSale, server);
            }
            for (Client c : {PerSale, PerStatement}) {
                if (f[c].contents != f[Program].contents)
                    throw std::runtime_error(std::string(kShort[c])
                                             + " client left other rows than the engine in the same round");
            }
            for (int c = 0; c < kClients; ++c) {
                printRow(Client(c), f[c]);
                seconds[c].push_back(f[c].seconds);
            }
            perSaleRatio.push_back(f[PerSale].seconds / f[Program].seconds);
            perStatementRatio.push_back(f[PerStatement].seconds / f[Program].seconds);
            std::printf("  engine speed / per-sale client: %.3f (target >= 1.5); / per-statement client: %.3f "
                        "(target >= 2); rows identical in all three\n",
                        perSaleRatio.back(), perStatementRatio.back());
            const LedgerCost ledger = ledgerCost(sales, itemsPerSale);
            const double engineMs = 1000 * f[Program].seconds / sales;
            ledgerShare.push_back(ledger.msPerSale / engineMs);
            std::printf("  ledger (group lookup + one record per sale, in the group's transaction): %.3f ms per sale = "
                        "%.1f%% of the engine's %.2f ms; %.0f KiB per 1,000 sales\n",
                        ledger.msPerSale, 100 * ledgerShare.back(), engineMs, ledger.bytesPer1000Sales / 1024);
            std::fflush(stdout);
        }
        std::printf("medians of %d round(s) [min-max]\n", rounds);
        for (int c = 0; c < kClients; ++c) {
            const Spread s = spread(seconds[c]);
            std::printf("  %-30s %7.2f s [%.2f-%.2f]  %6.1f sales/s [%.1f-%.1f]\n", kNames[c], s.median, s.min, s.max,
                        sales / s.median, sales / s.max, sales / s.min);
        }
        const Spread a = spread(perSaleRatio);
        const Spread b = spread(perStatementRatio);
        std::printf("  engine speed / per-sale client:      %.3f [%.3f-%.3f]  target >= 1.5\n", a.median, a.min, a.max);
        std::printf("  engine speed / per-statement client: %.3f [%.3f-%.3f]  target >= 2\n", b.median, b.min, b.max);
        const Spread j = spread(ledgerShare);
        std::printf("  ledger / engine time per sale:       %.1f%% [%.1f%%-%.1f%%]\n", 100 * j.median, 100 * j.min,
                    100 * j.max);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sales: %s\n", e.what());
        return 1;
    }
    return 0;
}
