// The hourly history in its SQLite file: each hour's sums and lag figures, ninety days kept.

#include "app/historystore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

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

namespace {

// Runs statements on a file through a connection of the test's own, closed again before the store opens it.
void runOn(const QString& path, const QStringList& statements)
{
    const QString name = QStringLiteral("arquivo-de-teste");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& statement : statements)
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// What a store's file holds, read through the store's connection of its layout: the version and every table and index
// as SQLite keeps their DDL.
QStringList layoutOf(const QString& connectionName)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    QStringList layout;
    if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
        layout.append(QStringLiteral("user_version=") + q.value(0).toString());
    if (q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name"))) {
        while (q.next())
            layout.append(q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + q.value(2).toString());
    }
    return layout;
}

const QString kVersion1HourTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS hora_pdv ( pdv TEXT NOT NULL, hora INTEGER NOT NULL, turnos INTEGER NOT NULL DEFAULT 0,"
    " sem_conexao INTEGER NOT NULL DEFAULT 0, vendas INTEGER NOT NULL DEFAULT 0, registros INTEGER NOT NULL DEFAULT 0,"
    " falhas INTEGER NOT NULL DEFAULT 0, turno_ms_soma INTEGER NOT NULL DEFAULT 0, turno_ms_max INTEGER NOT NULL"
    " DEFAULT 0, atraso_mediana_s INTEGER, atraso_p95_s INTEGER, PRIMARY KEY (pdv, hora))");
const QString kLagTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS atraso_venda (pdv TEXT NOT NULL, hora INTEGER NOT NULL, segundos INTEGER NOT NULL)");
const QString kLagIndex = QStringLiteral("CREATE INDEX IF NOT EXISTS atraso_venda_hora ON atraso_venda (pdv, hora)");

// A file as an earlier program left it, with an hour of PDV 1 at noon: 2 turns, 5 sales, lags 30 and 90.
struct EarlierFile {
    const char* name;
    QStringList statements;
};

void PrintTo(const EarlierFile& file, std::ostream* out)
{
    *out << file.name;
}

class HistoryUpgrade : public ::testing::TestWithParam<EarlierFile> { };

// Whatever the earlier layout, opening gives the file the current one (the very layout of a new file, version
// included) and its hours stay, figures and lags; the next turns add to them.
TEST_P(HistoryUpgrade, GivesTheCurrentLayoutAndKeepsTheHours)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("historico.sqlite"));
    const qint64 noon = HistoryStore::hourOf(kNoon).toSecsSinceEpoch();
    QStringList statements = GetParam().statements;
    statements << QStringLiteral("INSERT INTO hora_pdv (pdv, hora, turnos, vendas, atraso_mediana_s, atraso_p95_s)"
                                 " VALUES ('1', %1, 2, 5, 60, 90)")
                      .arg(noon)
               << QStringLiteral("INSERT INTO atraso_venda (pdv, hora, segundos) VALUES ('1', %1, 30), ('1', %1, 90)")
                      .arg(noon);
    runOn(path, statements);

    HistoryStore fresh(dir.filePath(QStringLiteral("novo.sqlite")), QStringLiteral("novo"));
    ASSERT_TRUE(fresh.isOpen()) << fresh.error().toStdString();
    HistoryStore store(path, QStringLiteral("atualizado"), HistoryStore::WhenDamaged::MoveAside);
    ASSERT_TRUE(store.isOpen()) << store.error().toStdString();
    EXPECT_TRUE(store.movedAsideTo().isEmpty());
    const QStringList layout = layoutOf(QStringLiteral("atualizado"));
    EXPECT_EQ(layout, layoutOf(QStringLiteral("novo")));
    EXPECT_TRUE(layout.contains(QStringLiteral("user_version=%1").arg(HistoryStore::kSchemaVersion)))
        << layout.join(u'\n').toStdString();

    ASSERT_TRUE(store.record({{QStringLiteral("1"), turn(kNoon.addSecs(600), {60})}}, kNoon.addSecs(600)))
        << store.error().toStdString();
    const QList<HistoryStore::Hour> hours = store.hours(QStringLiteral("1"), kNoon, kNoon.addSecs(3600));
    ASSERT_EQ(hours.size(), 1);
    EXPECT_EQ(hours[0].turns, 3);
    EXPECT_EQ(hours[0].sales, 6);
    EXPECT_EQ(hours[0].lagMedian, std::optional<qint64>(60)) << "the earlier lags 30 and 90 count with the new 60";
    EXPECT_EQ(hours[0].lagP95, std::optional<qint64>(90));
}

INSTANTIATE_TEST_SUITE_P(
    HistoryStore, HistoryUpgrade,
    ::testing::Values(
        // What the program made before the file carried a version: the three statements, then the column added.
        EarlierFile{"WithoutAVersion",
                    {kVersion1HourTable, kLagTable, kLagIndex,
                     QStringLiteral("ALTER TABLE hora_pdv ADD COLUMN vendas_adiantadas INTEGER NOT NULL DEFAULT 0"),
                     QStringLiteral("PRAGMA journal_mode=WAL")}},
        // Before the count of sales dated ahead.
        EarlierFile{"WithoutTheSalesDatedAhead", {kVersion1HourTable, kLagTable, kLagIndex}},
        // Version 1 written by a program that knew only it.
        EarlierFile{"AtVersionOne",
                    {kVersion1HourTable, kLagTable, kLagIndex, QStringLiteral("PRAGMA user_version = 1")}}),
    [](const ::testing::TestParamInfo<EarlierFile>& param) { return std::string(param.param.name); });

// A file of a later version than the program knows is not opened, says why, and is left byte for byte as it was:
// neither moved aside as damaged nor changed by the opening.
TEST(HistoryStore, AFileOfALaterVersionIsLeftAsItIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("historico.sqlite"));
    runOn(path,
          {kVersion1HourTable, QStringLiteral("INSERT INTO hora_pdv (pdv, hora, turnos) VALUES ('1', 0, 1)"),
           QStringLiteral("PRAGMA user_version = %1").arg(HistoryStore::kSchemaVersion + 1)});
    auto contents = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    ASSERT_FALSE(before.isEmpty());
    {
        HistoryStore store(path, QStringLiteral("mais-novo"), HistoryStore::WhenDamaged::MoveAside);
        EXPECT_FALSE(store.isOpen());
        EXPECT_TRUE(store.movedAsideTo().isEmpty());
        EXPECT_TRUE(store.error().contains(QStringLiteral("versão %1").arg(HistoryStore::kSchemaVersion + 1)))
            << store.error().toStdString();
        EXPECT_FALSE(store.record({{QStringLiteral("1"), turn(kNoon, {1})}}, kNoon));
    }
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("historico.sqlite")});
}

// The store belongs to the thread that opened it (SQLite connections do): a use from another thread is stopped where
// it happens, in every build of the suite.
TEST(HistoryStoreDeathTest, AUseFromAnotherThreadIsStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    EXPECT_DEATH(
        {
            HistoryStore store(dir.filePath(QStringLiteral("historico.sqlite")), QStringLiteral("dono"));
            std::thread other([&store] { store.record({}, kNoon); });
            other.join();
        },
        "does not own the object");
}

} // namespace
