// The hourly history in its SQLite file: each hour's sums and lag figures, ninety days kept.

#include "app/historystore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recebe;

namespace {

const QDateTime kNoon(QDate(2026, 12, 16), QTime(12, 0));

PdvOutcome turn(const QDateTime& at, const QList<qint64>& lags, PdvOutcome::Kind kind = PdvOutcome::Kind::Synced)
{
    PdvOutcome o;
    o.kind = kind;
    o.at = at;
    o.salesMoved = int(lags.size());
    o.rowsMoved = 3 * int(lags.size());
    o.lagSeconds = lags;
    o.turnMs = 100 + 10 * lags.size();
    return o;
}

TEST(HistoryStore, MedianAndPercentile)
{
    struct Case {
        QList<qint64> sorted;
        std::optional<qint64> median;
        std::optional<qint64> p95;
    };
    QList<qint64> hundred;
    for (qint64 i = 1; i <= 100; ++i)
        hundred.append(i);
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{42}, 42, 42},
        {{10, 20}, 15, 20},
        {{10, 20, 31}, 20, 31},
        {{-61, -20}, -41, -20}, // a PDV whose clock runs ahead: rounded down
        {hundred, 50, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sorted.size());
        EXPECT_EQ(HistoryStore::median(c.sorted), c.median);
        EXPECT_EQ(HistoryStore::percentile95(c.sorted), c.p95);
    }
}

// The turns of several cycles add up in their hours; the lag figures are those of every sale of the hour, whichever
// cycle moved it; an hour past ninety days goes at the next cycle.
TEST(HistoryStore, CyclesAddUpInTheirHoursAndNinetyDaysAreKept)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("historico.sqlite"));
    {
        HistoryStore store(file, QStringLiteral("teste"));
        ASSERT_TRUE(store.isOpen()) << store.error().toStdString();
        const QDateTime old = kNoon.addDays(-HistoryStore::kKeepDays).addSecs(-3600);
        ASSERT_TRUE(store.record({{QStringLiteral("1"), turn(old, {5})}}, old));
        ASSERT_TRUE(store.record({{QStringLiteral("1"), turn(kNoon.addSecs(60), {600, 60})},
                                  {QStringLiteral("2"), turn(kNoon.addSecs(60), {}, PdvOutcome::Kind::NoEchoReply)}},
                                 kNoon.addSecs(60)));
        ASSERT_TRUE(store.record({{QStringLiteral("1"), turn(kNoon.addSecs(1800), {120})},
                                  {QStringLiteral("2"), turn(kNoon.addSecs(1800), {}, PdvOutcome::Kind::NoEchoReply)}},
                                 kNoon.addSecs(1800)));
        ASSERT_TRUE(store.record({{QStringLiteral("1"), turn(kNoon.addSecs(3700), {30})}}, kNoon.addSecs(3700)));
    }
    // Read again through another connection, as the window does.
    HistoryStore reader(file, QStringLiteral("leitor"));
    const QList<HistoryStore::Hour> one = reader.hours(QStringLiteral("1"), kNoon.addDays(-100), kNoon.addDays(1));
    ASSERT_EQ(one.size(), 2) << "the hour past ninety days is gone";
    EXPECT_EQ(one[0].start, kNoon);
    EXPECT_EQ(one[0].turns, 2);
    EXPECT_EQ(one[0].sales, 3);
    EXPECT_EQ(one[0].rows, 9);
    EXPECT_EQ(one[0].turnMsTotal, 120 + 110);
    EXPECT_EQ(one[0].turnMsMax, 120);
    EXPECT_EQ(one[0].lagMedian, std::optional<qint64>(120));
    EXPECT_EQ(one[0].lagP95, std::optional<qint64>(600));
    EXPECT_EQ(one[1].start, kNoon.addSecs(3600));
    EXPECT_EQ(one[1].lagMedian, std::optional<qint64>(30));
    const QList<HistoryStore::Hour> two = reader.hours(QStringLiteral("2"), kNoon, kNoon.addDays(1));
    ASSERT_EQ(two.size(), 1);
    EXPECT_EQ(two[0].turns, 0);
    EXPECT_EQ(two[0].unreachable, 2);
    EXPECT_FALSE(two[0].lagMedian.has_value());
    // The sales' own lags went with their hour.
    QSqlQuery count(QSqlDatabase::database(QStringLiteral("leitor")));
    ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*) FROM atraso_venda")));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 4);
}

// A file that is no database: the store says so and records nothing, and the program goes on.
TEST(HistoryStore, AFileThatIsNoDatabaseIsReportedNotFatal)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("historico.sqlite"));
    QFile junk(file);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    HistoryStore store(file, QStringLiteral("teste"));
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.error().isEmpty());
    EXPECT_FALSE(store.record({{QStringLiteral("1"), turn(kNoon, {1})}}, kNoon));
    EXPECT_TRUE(store.hours(QStringLiteral("1"), kNoon, kNoon).isEmpty());
}

} // namespace

namespace {

// A file written by an earlier version, without the count of sales dated ahead: the column is added and its hours
// stay, the new turns add to them.
TEST(HistoryStore, AFileOfAnEarlierVersionKeepsItsHours)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("historico.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("antigo"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE hora_pdv (pdv TEXT NOT NULL, hora INTEGER NOT NULL, turnos INTEGER NOT NULL DEFAULT 0,"
            " sem_conexao INTEGER NOT NULL DEFAULT 0, vendas INTEGER NOT NULL DEFAULT 0, registros INTEGER NOT NULL"
            " DEFAULT 0, falhas INTEGER NOT NULL DEFAULT 0, turno_ms_soma INTEGER NOT NULL DEFAULT 0, turno_ms_max"
            " INTEGER NOT NULL DEFAULT 0, atraso_mediana_s INTEGER, atraso_p95_s INTEGER, PRIMARY KEY (pdv, hora))")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO hora_pdv (pdv, hora, turnos, vendas) VALUES ('1', %1, 2, 5)")
                               .arg(HistoryStore::hourOf(kNoon).toSecsSinceEpoch())));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("antigo"));
    HistoryStore store(path, QStringLiteral("historico-teste"));
    ASSERT_TRUE(store.isOpen()) << store.error().toStdString();
    PdvOutcome ahead = turn(kNoon.addSecs(600), {0});
    ahead.salesDatedAhead = 1;
    ASSERT_TRUE(store.record({{QStringLiteral("1"), ahead}}, kNoon.addSecs(600))) << store.error().toStdString();
    const QList<HistoryStore::Hour> hours = store.hours(QStringLiteral("1"), kNoon, kNoon.addSecs(3600));
    ASSERT_EQ(hours.size(), 1);
    EXPECT_EQ(hours[0].turns, 3);
    EXPECT_EQ(hours[0].sales, 6);
    EXPECT_EQ(hours[0].salesDatedAhead, 1);
}

} // namespace
