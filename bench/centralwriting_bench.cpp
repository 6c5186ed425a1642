// Generator draws and single-row inserts per second through the program's key generator and insert-only tables, next to
// the same statements issued directly through the Firebird layer and through Qt SQL (QIBASE), against throwaway
// databases on the loopback server. Each path has its own database so that every path inserts into a table of the same
// size. The paths take turns in short rounds, so that a load swing on a shared machine hits all of them alike; the
// figures are the best and the median round, and the ratios are medians of the per-round ratios.
//
// The databases run with asynchronous writes: with forced writes every auto-committed insert waits for the disk,
// which measures the disk and hides what the client side costs. --forced-writes keeps them on. Figures worth comparing
// come from a Release build: the Qt driver is optimised code.
//
//   bench_centralwriting [--draws N] [--inserts N] [--rounds N] [--forced-writes]

#include "db/connection.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "support/fbtest.h"
#include "sync/syncparts.h"
#include "sync/transfers/tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <ibase.h>
#include <memory>
#include <stdexcept>
#include <vector>

using fb::Decimal;
using testsupport::TestDatabase;

namespace {

const QString kGenerator = QStringLiteral("gen_mov_receber_id");
const QString kDrawSql = QStringLiteral("select gen_id(gen_mov_receber_id,1) from rdb$database");

class ThrowingReporter final : public recebe::ErrorReporter {
public:
    void showMessage(const QString& text) override { throw std::runtime_error(text.toStdString()); }
};

class NoProbe final : public recebe::Probe {
public:
    bool ping(const QString&) override { return true; }
};

// One receivable as a transfer fills it: the company default, the key and fifteen copied columns; the other 30
// columns of MOV_RECEBER go as null. Numbers are exact decimals for the Firebird paths.
struct Row {
    QStringList columns;
    QVariantList values;
};

Row receivable()
{
    Row r;
    auto set = [&](const char* column, const QVariant& value) {
        r.columns.append(QString::fromLatin1(column));
        r.values.append(value);
    };
    set("PARCELA", 1);
    set("TIPOTITULO", QStringLiteral("CREDIARIO"));
    set("CLIENTE", 123);
    set("CLIENTE_NOME", QStringLiteral("JOSÉ DA CONCEIÇÃO"));
    set("DATAEMISSAO", QDate(2026, 12, 16));
    set("DATAVENCTO", QDate(2027, 1, 16));
    set("AGENDADO_PARA", QVariant());
    set("REFERENTE", QStringLiteral("VENDA 1234"));
    set("PORTADOR", QStringLiteral("CARTEIRA"));
    set("OBSERVACAO", QVariant());
    set("ULTIMOPAGAMENTO", QVariant());
    set("VALORTITULO", QVariant::fromValue(Decimal{15050, 2}));
    set("VALORJAPAGO", QVariant::fromValue(Decimal{0, 2}));
    set("RESTANTE", QVariant::fromValue(Decimal{15050, 2}));
    set("TOTALRECEBER", QVariant::fromValue(Decimal{15050, 2}));
    return r;
}

QString insertSql()
{
    const QStringList& columns = recebe::tables::movReceber();
    QStringList markers;
    for (qsizetype i = 0; i < columns.size(); ++i)
        markers.append(QStringLiteral("?"));
    return QStringLiteral("INSERT INTO MOV_RECEBER (%1) VALUES (%2)")
        .arg(columns.join(QLatin1String(", ")), markers.join(QLatin1String(", ")));
}

// The full parameter list of the INSERT, in column order, as the direct paths bind it.
QVariantList fullRow(const Row& row, int key, bool decimalsAsDouble)
{
    const QStringList& columns = recebe::tables::movReceber();
    QVariantList values(columns.size());
    values[columns.indexOf(QStringLiteral("EMPRESA"))] = QStringLiteral("1");
    values[columns.indexOf(QStringLiteral("CODIGO"))] = key;
    for (qsizetype i = 0; i < row.columns.size(); ++i) {
        QVariant v = row.values[i];
        if (decimalsAsDouble && v.metaType() == QMetaType::fromType<Decimal>())
            v = v.value<Decimal>().toDouble();
        values[columns.indexOf(row.columns[i])] = v;
    }
    return values;
}

struct Path {
    const char* name;
    std::function<qint64()> draw;
    std::function<void(int key)> insert;
    std::vector<double> drawRates;
    std::vector<double> insertRates;
    std::vector<double> drawCpu; // client CPU microseconds per operation
    std::vector<double> insertCpu;
    int nextKey = 1;
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Switches a database to asynchronous writes through the service manager (what "gfix -write async" does).
void asyncWrites(const TestDatabase& db)
{
    const auto& credentials = testsupport::Credentials::get();
    const QByteArray user = credentials.user.toUtf8();
    const QByteArray password = credentials.password.toUtf8();
    QByteArray spb;
    spb.append(char(isc_spb_version));
    spb.append(char(isc_spb_current_version));
    spb.append(char(isc_spb_user_name));
    spb.append(char(user.size()));
    spb.append(user);
    spb.append(char(isc_spb_password));
    spb.append(char(password.size()));
    spb.append(password);
    ISC_STATUS_ARRAY status{};
    isc_svc_handle service = 0;
    char serviceName[] = "127.0.0.1:service_mgr";
    if (isc_service_attach(status, 0, serviceName, &service, static_cast<unsigned short>(spb.size()), spb.data()))
        throw std::runtime_error("service manager: cannot attach");
    const QByteArray path = db.path().toUtf8();
    QByteArray request;
    request.append(char(isc_action_svc_properties));
    request.append(char(isc_spb_dbname));
    request.append(char(path.size() & 0xff));
    request.append(char((path.size() >> 8) & 0xff));
    request.append(path);
    request.append(char(isc_spb_prp_write_mode));
    request.append(char(isc_spb_prp_wm_async));
    const bool failed
        = isc_service_start(status, &service, nullptr, static_cast<unsigned short>(request.size()), request.data())
        != 0;
    if (!failed) {
        // Wait until the service has done it.
        char items[] = {isc_info_svc_line};
        char buffer[1024];
        for (;;) {
            if (isc_service_query(status, &service, nullptr, 0, nullptr, sizeof items, items, sizeof buffer, buffer))
                break;
            if (buffer[0] != isc_info_svc_line || isc_vax_integer(buffer + 1, 2) == 0)
                break;
        }
    }
    ISC_STATUS_ARRAY detach{};
    isc_service_detach(detach, &service);
    if (failed)
        throw std::runtime_error("service manager: cannot switch to asynchronous writes");
}

// Runs the body n times; records the rate (operations per wall-clock second) and this thread's CPU time per
// operation in microseconds: the client side's own cost, which the server's and the machine's load hardly touch.
void timed(int n, const std::function<void()>& body, std::vector<double>& rates, std::vector<double>& cpu)
{
    QElapsedTimer t;
    const double cpu0 = threadCpuSeconds();
    t.start();
    for (int i = 0; i < n; ++i)
        body();
    const qint64 ns = std::max<qint64>(t.nsecsElapsed(), 1);
    cpu.push_back((threadCpuSeconds() - cpu0) * 1e6 / n);
    rates.push_back(double(n) * 1e9 / double(ns));
}

double best(const std::vector<double>& rates)
{
    return *std::max_element(rates.begin(), rates.end());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median over the rounds of a's rate divided by b's rate in the same round.
double ratio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); ++i)
        r.push_back(a[i] / b[i]);
    return median(r);
}

int intArg(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size())
        return fallback;
    bool ok = false;
    const int v = args[i + 1].toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int draws = intArg(args, QStringLiteral("--draws"), 300);
    const int inserts = intArg(args, QStringLiteral("--inserts"), 100);
    const int rounds = intArg(args, QStringLiteral("--rounds"), 11);
    const bool forcedWrites = args.contains(QStringLiteral("--forced-writes"));

    if (!testsupport::serverRunning()) {
        std::fprintf(stderr, "No Firebird server on 127.0.0.1:3050 (scripts/firebird-start.sh)\n");
        return 2;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE"))) {
        std::fprintf(stderr, "Qt SQL driver QIBASE not available (libqt6sql6-ibase)\n");
        return 2;
    }

    try {
        const Row row = receivable();
        const QString sql = insertSql();
        const auto& credentials = testsupport::Credentials::get();

        // Through the program: the program's own engine objects, company-default handler included.
        TestDatabase tkDb(TestDatabase::Kind::Central);
        TestDatabase fbDb(TestDatabase::Kind::Central);
        TestDatabase qtDb(TestDatabase::Kind::Central);
        if (!forcedWrites) {
            for (const TestDatabase* db : {&tkDb, &fbDb, &qtDb})
                asyncWrites(*db);
        }
        QTemporaryDir root;
        recebe::SystemClock clock;
        ThrowingReporter reporter;
        NoProbe probe;
        recebe::EngineSettings settings;
        settings.root = root.path();
        settings.centralDatabase = tkDb.connectionString();
        settings.user = credentials.user;
        settings.password = credentials.password;
        recebe::SyncParts engine(settings, recebe::Platform{clock, reporter, probe});
        fb::Connection& central = engine.connections().central();
        central.open(engine.connections().centralParams());
        fb::InsertOnlyTable& table = engine.centralTables().receivables;
        table.open(central);
        recebe::KeyGenerator& keys = engine.keys();

        // Directly through the Firebird layer: the same statements, prepared once.
        fb::Connection fbConnection;
        fbConnection.open(fbDb.params(QStringLiteral("ISO8859_1")));

        // Directly through Qt SQL: QIBASE, prepared once, auto-commit per statement.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("bench"));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setDatabaseName(qtDb.path());
            db.setUserName(credentials.user);
            db.setPassword(credentials.password);
            db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=ISO8859_1"));
            if (!db.open())
                throw std::runtime_error("QIBASE: " + db.lastError().text().toStdString());
        }
        QSqlDatabase qt = QSqlDatabase::database(QStringLiteral("bench"));
        auto qtDraw = std::make_unique<QSqlQuery>(qt);
        auto qtInsert = std::make_unique<QSqlQuery>(qt);
        if (!qtDraw->prepare(kDrawSql) || !qtInsert->prepare(sql))
            throw std::runtime_error("QIBASE prepare: " + qt.lastError().text().toStdString());

        std::vector<Path> paths;
        paths.push_back(Path{"program",
                             [&] { return qint64(keys.nextKey(kGenerator)); },
                             [&](int key) {
                                 table.append();
                                 table.setValue(QStringLiteral("CODIGO"), key);
                                 for (qsizetype i = 0; i < row.columns.size(); ++i)
                                     table.setValue(row.columns[i], row.values[i]);
                                 table.post();
                             },
                             {},
                             {},
                             {},
                             {}});
        paths.push_back(Path{"fb layer",
                             [&] { return fbConnection.execute(kDrawSql).rows().first().first().toLongLong(); },
                             [&](int key) { fbConnection.execute(sql, fullRow(row, key, false)); },
                             {},
                             {},
                             {},
                             {}});
        paths.push_back(Path{"Qt SQL (QIBASE)",
                             [&] {
                                 if (!qtDraw->exec() || !qtDraw->next())
                                     throw std::runtime_error(qtDraw->lastError().text().toStdString());
                                 return qtDraw->value(0).toLongLong();
                             },
                             [&](int key) {
                                 // The values change every row, as in a transfer: bound afresh each time.
                                 const QVariantList values = fullRow(row, key, true);
                                 for (qsizetype i = 0; i < values.size(); ++i)
                                     qtInsert->bindValue(int(i), values[i]);
                                 if (!qtInsert->exec())
                                     throw std::runtime_error(qtInsert->lastError().text().toStdString());
                             },
                             {},
                             {},
                             {},
                             {}});

        // Warm-up: prepare everything and touch the tables once.
        for (Path& p : paths) {
            p.draw();
            p.insert(p.nextKey++);
        }

        std::printf("%d rounds of %d generator draws and %d single-row inserts (MOV_RECEBER, %lld columns), %s\n",
                    rounds, draws, inserts, qlonglong(recebe::tables::movReceber().size()),
                    forcedWrites ? "forced writes" : "asynchronous writes");
        for (int r = 0; r < rounds; ++r) {
            for (Path& p : paths)
                timed(
                    draws, [&] { p.draw(); }, p.drawRates, p.drawCpu);
            for (Path& p : paths)
                timed(
                    inserts, [&] { p.insert(p.nextKey++); }, p.insertRates, p.insertCpu);
        }
        // Every path stored what it was asked to store.
        const int expectedRows = 1 + rounds * inserts;
        for (TestDatabase* db : {&tkDb, &fbDb, &qtDb}) {
            if (db->scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER")).toInt() != expectedRows)
                throw std::runtime_error("a path lost rows");
        }
        if (tkDb.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER WHERE EMPRESA = 1 AND "
                                       "VALORTITULO = 150.50 AND CLIENTE_NOME = 'JOSÉ DA CONCEIÇÃO'"))
                .toInt()
            != expectedRows)
            throw std::runtime_error("the program stored other values");

        std::printf("\n%-16s %10s %10s %12s %10s %10s %12s\n", "", "draws/s", "(median)", "client us", "inserts/s",
                    "(median)", "client us");
        for (const Path& p : paths) {
            std::printf("%-16s %10.0f %10.0f %12.1f %10.0f %10.0f %12.1f\n", p.name, best(p.drawRates),
                        median(p.drawRates), median(p.drawCpu), best(p.insertRates), median(p.insertRates),
                        median(p.insertCpu));
        }
        const Path& tk = paths[0];
        const Path& fbl = paths[1];
        const Path& qts = paths[2];
        std::printf("\nratios of rates, median of the rounds (above 1.00: the first is faster)\n");
        std::printf("  program / fb layer : draws %.3f, inserts %.3f\n", ratio(tk.drawRates, fbl.drawRates),
                    ratio(tk.insertRates, fbl.insertRates));
        std::printf("  program / Qt SQL   : draws %.3f, inserts %.3f\n", ratio(tk.drawRates, qts.drawRates),
                    ratio(tk.insertRates, qts.insertRates));
        std::printf("  fb layer / Qt SQL  : draws %.3f, inserts %.3f\n", ratio(fbl.drawRates, qts.drawRates),
                    ratio(fbl.insertRates, qts.insertRates));

        qtDraw.reset();
        qtInsert.reset();
        qt.close();
        qt = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
        fbConnection.close();
        central.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_centralwriting: %s\n", e.what());
        return 1;
    }
    return 0;
}
