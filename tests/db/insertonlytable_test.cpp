// The insert-only central tables of the engine and the column copy, against the real server.

#include "db/dataset.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/insertonlytable.h"
#include "support/fbtest.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/tables.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using fb::Decimal;
using fb::InsertOnlyTable;
using testsupport::TestDatabase;

namespace {

// Checks the engine's insert-only central tables against real Firebird databases, one fresh
// central database per test. The fixture builds that database, then an engine pointed at it. The
// tests drive a table through open, append, setValue or copyFrom, and post, and read the stored
// rows back through the test database's own helpers rather than through the table. The tests for
// failures share one rule: a row that could not be filled or stored is dropped at once, so a later
// post has nothing to send.
class InsertOnlyTableTest : public ::testing::Test {
protected:
    // The order matters: the engine's settings take their connection string from the central
    // database, which must exist by then. A failed assertion returns from here with engine still
    // null.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::serverRunning()) << "Firebird server not running on 127.0.0.1:3050";
        ASSERT_TRUE(m_root.isValid());
        central = std::make_unique<TestDatabase>(TestDatabase::Kind::Central);
        recebe::EngineSettings settings;
        settings.root = m_root.path();
        settings.centralDatabase = central->connectionString();
        settings.user = testsupport::Credentials::get().user;
        settings.password = testsupport::Credentials::get().password;
        engine = std::make_unique<recebe::SyncParts>(settings, recebe::Platform{clock, reporter, probe});
    }

    // Runs even when SetUp stopped early, hence the null check. Both connections are closed while
    // the engine that owns them is still alive, and the engine goes before the central database,
    // which is destroyed with the fixture.
    void TearDown() override
    {
        if (engine) {
            engine->connections().pdv().close();
            engine->connections().central().close();
        }
        engine.reset();
    }

    // Opens the engine's central connection on first use; later calls in the same test get the
    // same open connection back, so several tables can share it.
    fb::Connection& in()
    {
        if (!engine->connections().central().isOpen())
            engine->connections().central().open(engine->connections().centralParams());
        return engine->connections().central();
    }

    // The name goes into the SQL as it stands, so callers pass plain table names. The answer comes
    // through the test database, not through the connection the tables write with.
    int count(const QString& table) { return central->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    QTemporaryDir m_root;
    std::unique_ptr<TestDatabase> central;
    testsupport::FakeClock clock;
    testsupport::RecordingReporter reporter;
    testsupport::FakeProbe probe;
    // Declared last, so that it is destroyed before the database and the fakes it was built from
    // even if TearDown does not reset it.
    std::unique_ptr<recebe::SyncParts> engine;
};

// Runs the same steps over all five tables; the company flag decides whether EMPRESA must be among
// the columns and hold its default, or be absent altogether.
TEST_F(InsertOnlyTableTest, TheCompanyDefaultIsSetOnEveryAppendForTheFourTablesAndNotForTheCashBook)
{
    struct Case {
        const char* name;
        // A function rather than a reference, so that the row of the array names the table and the
        // loop fetches it from the engine.
        std::function<InsertOnlyTable&(recebe::SyncParts&)> table;
        const char* key;
        bool company;
    } cases[] = {
        {"TBL_IN_VENDAS", [](recebe::SyncParts& e) -> InsertOnlyTable& { return e.centralTables().sales; }, "COD_VENDA",
         true},
        {"TBL_IN_SUBTVENDAS", [](recebe::SyncParts& e) -> InsertOnlyTable& { return e.centralTables().items; },
         "COD_SUBVENDA", true},
        {"TBL_IN_MOV_RECEBER", [](recebe::SyncParts& e) -> InsertOnlyTable& { return e.centralTables().receivables; },
         "CODIGO", true},
        {"TBL_IN_MOV_LIQCRECEBER",
         [](recebe::SyncParts& e) -> InsertOnlyTable& { return e.centralTables().settlements; }, "CODIGO", true},
        {"TBL_IN_MOV_CAIXA", [](recebe::SyncParts& e) -> InsertOnlyTable& { return e.centralTables().cashBook; },
         "CODIGO", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InsertOnlyTable& t = c.table(*engine);
        // Ties the case to the table the getter returned; a mismatch would make the rest of the
        // checks speak of the wrong table.
        ASSERT_EQ(t.name(), QString::fromLatin1(c.name));
        t.open(in());
        // Two rounds, because a default set at open instead of at append would pass the first and
        // fail the second.
        for (int key = 1; key <= 2; ++key) {
            t.append();
            // Right after the append, before the transfer fills anything: EMPRESA holds "1", nothing else is set.
            for (const QString& column : t.columns()) {
                // An unset column reads as an invalid QVariant, which tells it apart from one that
                // was set to a value such as 0 or an empty text.
                SCOPED_TRACE(column.toStdString());
                if (c.company && column == QLatin1String("EMPRESA"))
                    EXPECT_EQ(t.value(column), QVariant(QStringLiteral("1")));
                else
                    EXPECT_FALSE(t.value(column).isValid());
            }
            EXPECT_EQ(t.columns().contains(QStringLiteral("EMPRESA")), c.company);
            // The key is the one value a test must supply; 1 and 2 keep the two rows from
            // colliding.
            t.setValue(QString::fromLatin1(c.key), key);
            t.post();
            EXPECT_FALSE(t.hasPendingRow());
        }
        // The cash book has no EMPRESA to select, so the constant 1 stands in for it and the loop
        // below serves both kinds: two rows, each giving 1. The text "1" set by the append comes
        // back as the number 1.
        const QString select = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                   .arg(c.company ? QStringLiteral("EMPRESA") : QStringLiteral("1"), t.table(),
                                        QString::fromLatin1(c.key));
        const auto rows = central->rows(select);
        ASSERT_EQ(rows.size(), 2);
        for (const auto& row : rows)
            EXPECT_EQ(row.value(0).toInt(), 1);
    }
}

// Tells a column sent as null from a column left out of the INSERT: the server applies a default
// just in the second case. Row 1 goes through the table and must show nulls, row 2 through plain
// SQL and must show 1 and 'E'.
TEST_F(InsertOnlyTableTest, UnfilledColumnsAreStoredAsNullNotAsTheTableDefault)
{
    // The defaults are put in place before the table is opened, so that its INSERT meets them
    // whenever it is prepared.
    central->admin().executeImmediate(
        QStringLiteral("ALTER TABLE MOV_LIVROCAIXA ALTER COLUMN CONFERIDO SET DEFAULT 1"));
    central->admin().executeImmediate(QStringLiteral("ALTER TABLE MOV_LIVROCAIXA ALTER COLUMN TIPO SET DEFAULT 'E'"));
    InsertOnlyTable& caixa = engine->centralTables().cashBook;
    caixa.open(in());
    caixa.append();
    caixa.setValue(QStringLiteral("CODIGO"), 1);
    caixa.setValue(QStringLiteral("historico"), QStringLiteral("SANGRIA")); // any spelling of the column name
    caixa.post();
    // The defaults are real: a statement that leaves the columns out gets them.
    central->exec(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO) VALUES (2)"));
    EXPECT_EQ(
        central->rows(QStringLiteral("SELECT CODIGO, HISTORICO, CONFERIDO, TIPO FROM MOV_LIVROCAIXA ORDER BY CODIGO")),
        (QList<QVariantList>{{1, QStringLiteral("SANGRIA"), QVariant(), QVariant()},
                             {2, QVariant(), 1, QStringLiteral("E")}}));
}

// One good row with key 1 is stored first. It gives the duplicate case something to collide with
// and fixes the count at 1, which every failed post must leave unchanged.
TEST_F(InsertOnlyTableTest, AFailedStoreLeavesNoRowAndTheNextAppendIsClean)
{
    InsertOnlyTable& receber = engine->centralTables().receivables;
    receber.open(in());
    receber.append();
    receber.setValue(QStringLiteral("CODIGO"), 1);
    receber.post();

    struct Case {
        const char* name;
        QVariant codigo;
        // Decimal takes the unscaled digits and the scale, so {1000, 2} is 10.00. It is a valid
        // amount, which leaves the key as the cause of failure in the first two cases.
        QVariant valor;
    } cases[] = {
        {"duplicate key", 1, QVariant::fromValue(Decimal{1000, 2})},
        {"null key", QVariant(), QVariant::fromValue(Decimal{1000, 2})},
        {"text that is no number", 2, QStringLiteral("dez reais")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        receber.append();
        receber.setValue(QStringLiteral("CODIGO"), c.codigo);
        // Filled so that the append after the loop can show that nothing of a failed row is
        // carried over.
        receber.setValue(QStringLiteral("CLIENTE_NOME"), QStringLiteral("JOSÉ"));
        receber.setValue(QStringLiteral("VALORTITULO"), c.valor);
        EXPECT_THROW(receber.post(), fb::DbError);
        EXPECT_FALSE(receber.hasPendingRow());
        // The failed row is gone: a later post has nothing to store.
        EXPECT_THROW(receber.post(), fb::DbError);
        // Still just the row with key 1: neither the failed post nor the repeated one added
        // anything.
        EXPECT_EQ(count(QStringLiteral("MOV_RECEBER")), 1);
    }

    // The clean row has lost the name and the amount of the last failure, but has its EMPRESA
    // default again, since each append sets it anew.
    receber.append();
    EXPECT_FALSE(receber.value(QStringLiteral("CLIENTE_NOME")).isValid());
    EXPECT_FALSE(receber.value(QStringLiteral("VALORTITULO")).isValid());
    EXPECT_EQ(receber.value(QStringLiteral("EMPRESA")), QVariant(QStringLiteral("1")));
    receber.setValue(QStringLiteral("CODIGO"), 3);
    receber.post();
    EXPECT_EQ(central->rows(
                  QStringLiteral("SELECT CODIGO, EMPRESA, CLIENTE_NOME, VALORTITULO FROM MOV_RECEBER ORDER BY CODIGO")),
              (QList<QVariantList>{{1, 1, QVariant(), QVariant()}, {3, 1, QVariant(), QVariant()}}));
}

// Covers failures before post: in setValue, in copyFrom, outside the table, and in the append
// handler. The first two and the last drop the pending row themselves; after the third, the next
// append does it.
TEST_F(InsertOnlyTableTest, ARowWhoseFillingFailedIsNeverStored)
{
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    fb::Connection out;
    out.open(engine->connections().pdvParams(pdv.connectionString()));
    fb::Dataset pdvRow(QStringLiteral("TBLOUT_CAIXA"));
    // The PDV table is empty here, so the second SELECT supplies the one row that rowAt(0) needs;
    // RDB$DATABASE holds exactly one row. CODIGO is the sole column, which makes TOTAL a column
    // the row lacks.
    pdvRow.setSql(
        {QStringLiteral("SELECT CODIGO FROM MOV_LIVROCAIXA"), QStringLiteral("UNION ALL SELECT 1 FROM RDB$DATABASE")});
    pdvRow.open(out);

    InsertOnlyTable& vendas = engine->centralTables().sales;
    vendas.open(in());
    struct Case {
        const char* name;
        std::function<void()> failingStep;
    } cases[] = {
        {"a column the table lacks", [&] { vendas.setValue(QStringLiteral("NAO_EXISTE"), 1); }},
        {"a column the PDV row lacks", [&] { vendas.copyFrom(pdvRow.rowAt(0), QStringLiteral("TOTAL")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vendas.append();
        // The key is valid and already set, so a row that survived the failing step could be
        // stored; that is what the post and the count below would reveal.
        vendas.setValue(QStringLiteral("COD_VENDA"), 1);
        EXPECT_THROW(c.failingStep(), fb::DbError);
        EXPECT_FALSE(vendas.hasPendingRow());
        EXPECT_THROW(vendas.post(), fb::DbError);
        EXPECT_EQ(count(QStringLiteral("MOV_VENDAS")), 0);
    }

    // A failure outside the table (a key that cannot be drawn) ends the transfer with the row half filled; the
    // next append starts afresh and the half-filled row is never stored.
    vendas.append();
    vendas.setValue(QStringLiteral("NOMECLIENTE"), QStringLiteral("MEIO PREENCHIDO"));
    // This error comes from the key generator, which knows nothing of the pending row, so vendas
    // still holds its half-filled row afterwards.
    EXPECT_THROW(engine->keys().nextKey(QStringLiteral("gen_nao_existe")), fb::DbError);
    vendas.append();
    vendas.setValue(QStringLiteral("COD_VENDA"), engine->keys().nextKey(QStringLiteral("gen_mov_vendas_id")));
    vendas.post();
    // COD_VENDA is 1 because this is the first key drawn from that generator in a fresh database.
    // The null NOMECLIENTE shows that the second append discarded the earlier text.
    EXPECT_EQ(central->rows(QStringLiteral("SELECT COD_VENDA, EMPRESA, NOMECLIENTE FROM MOV_VENDAS")),
              (QList<QVariantList>{{1, 1, QVariant()}}));

    // A handler that fails makes the append fail and leaves no row.
    InsertOnlyTable broken(QStringLiteral("TBL_X"), QStringLiteral("MOV_LIVROCAIXA"), {QStringLiteral("CODIGO")},
                           [](InsertOnlyTable& t) { t.setValue(QStringLiteral("EMPRESA"), QStringLiteral("1")); });
    // Opening succeeds, since CODIGO exists. The handler runs at append and sets EMPRESA, which is
    // not among the listed columns, so its exception leaves append.
    broken.open(in());
    EXPECT_THROW(broken.append(), fb::DbError);
    EXPECT_FALSE(broken.hasPendingRow());
    EXPECT_THROW(broken.post(), fb::DbError);
    EXPECT_EQ(count(QStringLiteral("MOV_LIVROCAIXA")), 0);
}

// A listed column that is missing in the database is reported at open, before any row can be
// filled, and the table stays closed.
TEST_F(InsertOnlyTableTest, OpeningATableThatLacksAListedColumnFails)
{
    InsertOnlyTable t(QStringLiteral("TBL_IN_MOV_CAIXA"), QStringLiteral("MOV_LIVROCAIXA"),
                      {QStringLiteral("CODIGO"), QStringLiteral("EMPRESA"), QStringLiteral("HISTORICO")}, {});
    // Written out instead of EXPECT_THROW because the message is checked too: it must name the
    // missing column. FAIL returns from the test at once.
    try {
        t.open(in());
        FAIL() << "open should fail";
    } catch (const fb::DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("EMPRESA"))) << e.message().toStdString();
    }
    EXPECT_FALSE(t.isOpen());
    EXPECT_THROW(t.append(), fb::DbError);
}

// Fills one PDV row per table, copies it column by column as a transfer would, and compares both
// databases with the same query.
TEST_F(InsertOnlyTableTest, TheColumnCopyCarriesThePdvValueExactly)
{
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    // Every kind of column the transfers copy, and a null of each.
    pdv.exec(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, COD_CAIXA, COD_PLANOCONTA, CONFERIDO, HISTORICO, "
                            "HISTORICO_COMPLEMENTAR, ENTRADA, SAIDA, VALOR, DATA, HORARIO, VENDA_SERIE) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {41, 3, QStringLiteral("1.01.002"), 0, QStringLiteral("VENDA D'ÁVILA – AÇÚCAR"),
              QStringLiteral("linha 1\nlinha 2"), QVariant::fromValue(Decimal{9999999999999, 2}),
              QVariant::fromValue(Decimal{-5, 2}), QStringLiteral("0.01"), QDate(2026, 12, 16), QTime(23, 59, 58),
              QString()});
    pdv.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, TOTAL, TOTALITENS, DATA_HORA_CREATE, NFE_XML, "
                            "OBSERVACAO) VALUES (?, ?, ?, ?, ?, ?)"),
             {1234, QVariant::fromValue(Decimal{123456, 2}), QVariant::fromValue(Decimal{1235, 3}),
              QDateTime(QDate(2026, 12, 16), QTime(9, 59, 59, 123)), QStringLiteral("<nfe>ção</nfe>"), QVariant()});

    fb::Connection& out = engine->connections().pdv();
    out.open(engine->connections().pdvParams(pdv.connectionString()));
    // The target is a reference because the tables belong to the engine; the cases just borrow
    // them.
    struct Case {
        const char* table;
        InsertOnlyTable& target;
        const char* key;
    } cases[] = {
        {"MOV_LIVROCAIXA", engine->centralTables().cashBook, "CODIGO"},
        {"MOV_VENDAS", engine->centralTables().sales, "COD_VENDA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        fb::Dataset source(QStringLiteral("TBLOUT"));
        source.setSql({QStringLiteral("SELECT * FROM %1").arg(QLatin1String(c.table))});
        source.open(out);
        ASSERT_EQ(source.recordCount(), 1);
        c.target.open(in());
        c.target.append();
        QStringList copied;
        for (const QString& column : c.target.columns()) {
            // EMPRESA is left out because the append has already set it, and a column the PDV
            // table lacks would make copyFrom throw and drop the row.
            if (column != QLatin1String("EMPRESA") && source.hasColumn(column)) {
                c.target.copyFrom(source.rowAt(0), column);
                copied.append(column);
            }
        }
        c.target.post();
        // Keeps the comparison from passing on little or nothing: if the name matching broke,
        // copied would be short and the loop below would check almost no values.
        ASSERT_GE(copied.size(), 20);
        // Compared byte for byte where text is concerned: the central row holds what the PDV row holds.
        QStringList exprs;
        // OCTETS makes the server return the stored bytes without converting them between
        // character sets, so accents, dashes and line breaks are compared exactly. Numbers and
        // dates are compared in the server's own text form.
        for (const QString& column : copied)
            exprs.append(QStringLiteral("CAST(%1 AS VARCHAR(200) CHARACTER SET OCTETS)").arg(column));
        const QString select
            = QStringLiteral("SELECT %1 FROM %2").arg(exprs.join(QLatin1String(", ")), QLatin1String(c.table));
        const auto want = pdv.rows(select);
        const auto got = central->rows(select);
        ASSERT_EQ(want.size(), 1);
        ASSERT_EQ(got.size(), 1);
        for (int i = 0; i < copied.size(); ++i) {
            SCOPED_TRACE(copied[i].toStdString());
            // Checked apart from the bytes, because a null and an empty text both give an empty
            // byte array.
            EXPECT_EQ(got[0][i].isNull(), want[0][i].isNull());
            EXPECT_EQ(got[0][i].toByteArray(), want[0][i].toByteArray());
        }
    }
    // Comparing two databases would miss an error made alike in both, so two amounts are also
    // checked against known text: 9999999999999 at scale 2 is 99999999999.99, and 1235 at scale 3
    // is 1.235.
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT ENTRADA FROM MOV_LIVROCAIXA")).value<Decimal>().toString(),
              QStringLiteral("99999999999.99"));
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT TOTALITENS FROM MOV_VENDAS")).value<Decimal>().toString(),
              QStringLiteral("1.235"));
    // This value was not copied; it comes from the append.
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT EMPRESA FROM MOV_VENDAS")).toInt(), 1);
    out.close();
}

} // namespace
