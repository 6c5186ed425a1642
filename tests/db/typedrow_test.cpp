// Typed reads against the real server: each column type the program reads arrives as its own C++ type, and a read of
// the wrong type, of a NULL or of the wrong column count is an error naming the column, never a silent 0.

#include "db/connection.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "db/typedrow.h"
#include "support/casename.h"
#include "support/fbtest.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <functional>
#include <gtest/gtest.h>

using fb::Decimal;
using testsupport::TestDatabase;

namespace {

// One column type: a value of it, read as its own type (and the types that take it), and read as a type that does
// not take it.
struct TypeCase {
    const char* name;
    const char* expression; // SELECT <expression> AS V FROM RDB$DATABASE
    std::function<void(const fb::Statement&)> readsAsItself;
    std::function<void(const fb::Statement&)> readAsAnother;
    const char* held; // how the refusal names what the column held
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

const TypeCase kTypes[] = {
    {"Smallint", "CAST(-7 AS SMALLINT)",
     [](const fb::Statement& s) {
         EXPECT_EQ(s.scalarAs<qint32>(), -7);
         EXPECT_EQ(s.scalarAs<qint64>(), -7);
         EXPECT_EQ(s.scalarAs<Decimal>(), (Decimal{-7, 0}));
     },
     [](const fb::Statement& s) { s.scalarAs<QString>(); }, "um inteiro (\"-7\")"},
    {"Integer", "CAST(2147483647 AS INTEGER)",
     [](const fb::Statement& s) { EXPECT_EQ(s.scalarAs<qint32>(), 2147483647); },
     [](const fb::Statement& s) { s.scalarAs<double>(); }, "um inteiro (\"2147483647\")"},
    {"BigintInRange", "(SELECT COUNT(*) FROM RDB$DATABASE)",
     [](const fb::Statement& s) {
         EXPECT_EQ(s.scalarAs<qint32>(), 1);
         EXPECT_EQ(s.scalarAs<qint64>(), 1);
     },
     [](const fb::Statement& s) { s.scalarAs<bool>(); }, "um inteiro de 64 bits (\"1\")"},
    // Past 32 bits a BIGINT is no qint32: it is refused, not wrapped.
    {"BigintPast32Bits", "CAST(9000000000 AS BIGINT)",
     [](const fb::Statement& s) { EXPECT_EQ(s.scalarAs<qint64>(), 9000000000LL); },
     [](const fb::Statement& s) { s.scalarAs<qint32>(); }, "um inteiro de 64 bits (\"9000000000\")"},
    {"Numeric15_2", "CAST(1234.56 AS NUMERIC(15,2))",
     [](const fb::Statement& s) {
         EXPECT_EQ(s.scalarAs<Decimal>(), (Decimal{123456, 2}));
     },
     [](const fb::Statement& s) { s.scalarAs<double>(); }, "um decimal (1234.56)"},
    {"Double", "CAST(0.5 AS DOUBLE PRECISION)", [](const fb::Statement& s) { EXPECT_EQ(s.scalarAs<double>(), 0.5); },
     [](const fb::Statement& s) { s.scalarAs<Decimal>(); }, "um número de ponto flutuante (\"0.5\")"},
    {"Date", "DATE '2026-12-05'", [](const fb::Statement& s) { EXPECT_EQ(s.scalarAs<QDate>(), QDate(2026, 12, 5)); },
     [](const fb::Statement& s) { s.scalarAs<QDateTime>(); }, "uma data (\"2026-12-05\")"},
    {"Time", "TIME '09:30:15'", [](const fb::Statement& s) { EXPECT_EQ(s.scalarAs<QTime>(), QTime(9, 30, 15)); },
     [](const fb::Statement& s) { s.scalarAs<QString>(); }, "uma hora"},
    {"Timestamp", "TIMESTAMP '2026-12-05 09:30:15'",
     [](const fb::Statement& s) {
         EXPECT_EQ(s.scalarAs<QDateTime>(), QDateTime(QDate(2026, 12, 5), QTime(9, 30, 15)));
     },
     [](const fb::Statement& s) { s.scalarAs<QDate>(); }, "uma data e hora"},
    {"CharWithoutItsPadding", "CAST('ab' AS CHAR(5))",
     [](const fb::Statement& s) { EXPECT_EQ(s.scalarAs<QString>(), QStringLiteral("ab")); },
     [](const fb::Statement& s) { s.scalarAs<qint32>(); }, "um texto (\"ab\")"},
    // A text that looks like a number is still a text: no read turns it into one.
    {"VarcharOfDigits", "CAST('12' AS VARCHAR(10))",
     [](const fb::Statement& s) { EXPECT_EQ(s.scalarAs<QString>(), QStringLiteral("12")); },
     [](const fb::Statement& s) { s.scalarAs<qint64>(); }, "um texto (\"12\")"},
};

class TypedReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::serverRunning()) << "Firebird server not running on 127.0.0.1:3050";
        db = std::make_unique<TestDatabase>(TestDatabase::Kind::Central);
    }

    fb::Statement& run(const char* sql) { return db->admin().execute(QString::fromLatin1(sql)); }

    std::unique_ptr<TestDatabase> db;
};

class TypedColumn : public TypedReads, public ::testing::WithParamInterface<TypeCase> { };

TEST_P(TypedColumn, ReadsAsItsOwnTypeAndIsRefusedByNameAsAnother)
{
    const TypeCase& c = GetParam();
    const fb::Statement& s
        = db->admin().execute(QStringLiteral("SELECT %1 AS V FROM RDB$DATABASE").arg(QLatin1String(c.expression)));
    c.readsAsItself(s);
    try {
        c.readAsAnother(s);
        ADD_FAILURE() << "no error";
    } catch (const fb::ConversionError& e) {
        const QString message = e.message();
        EXPECT_TRUE(message.startsWith(QStringLiteral("A coluna V (1ª) deu ") + QString::fromUtf8(c.held)))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.expression))) << "names the statement: " << message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(FirebirdTypes, TypedColumn, ::testing::ValuesIn(kTypes), testsupport::CaseNamedByName());

TEST_F(TypedReads, AWholeRowArrivesAsATupleWithItsNullsAsEmptyOptionals)
{
    const fb::Statement& s = run("SELECT CAST(3 AS INTEGER) AS CODIGO, CAST(NULL AS NUMERIC(15,2)) AS TOTAL, "
                                 "CAST('x' AS VARCHAR(5)) AS NOME FROM RDB$DATABASE");
    const auto [codigo, total, nome] = *s.rowAs<qint32, std::optional<Decimal>, QString>();
    EXPECT_EQ(codigo, 3);
    EXPECT_FALSE(total.has_value());
    EXPECT_EQ(nome, QStringLiteral("x"));
    // A QVariant takes the NULL as it came.
    EXPECT_TRUE(std::get<1>(*s.rowAs<qint32, QVariant, QString>()).isNull());

    // NULL where the read allows none: the column is named, and so is what it held.
    try {
        s.rowAs<qint32, Decimal, QString>();
        ADD_FAILURE() << "no error";
    } catch (const fb::ConversionError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("A coluna TOTAL (2ª) deu NULL onde se lê um decimal")))
            << e.message().toStdString();
    }
}

TEST_F(TypedReads, TheColumnCountMustMatchTheTypesAskedFor)
{
    const fb::Statement& two = run("SELECT 1 AS A, 2 AS B FROM RDB$DATABASE");
    EXPECT_THROW(two.rowsAs<qint32>(), fb::UsageError);
    EXPECT_THROW((two.rowsAs<qint32, qint32, qint32>()), fb::UsageError);
    EXPECT_THROW(two.scalarAs<qint32>(), fb::UsageError);
    // Checked even when the statement gave no row, so a mistake shows on an empty table too.
    const fb::Statement& none = run("SELECT 1 AS A, 2 AS B FROM RDB$DATABASE WHERE 1 = 2");
    EXPECT_THROW(none.rowAs<qint32>(), fb::UsageError);
    EXPECT_FALSE((none.rowAs<qint32, qint32>().has_value()));
    EXPECT_TRUE((none.rowsAs<qint32, qint32>().isEmpty()));

    // Rest takes the columns after those typed, however many (none included), and no fewer than those typed.
    const fb::Statement& three = run("SELECT 7 AS CODIGO, 'a' AS X, 2.5 AS Y FROM RDB$DATABASE");
    const auto [codigo, rest] = *three.rowAs<qint32, fb::Rest>();
    EXPECT_EQ(codigo, 7);
    ASSERT_EQ(rest.values.size(), 2);
    EXPECT_EQ(rest.values[0].toString(), QStringLiteral("a"));
    EXPECT_TRUE(std::get<3>(*three.rowAs<qint32, QString, Decimal, fb::Rest>()).values.isEmpty());
    EXPECT_THROW((three.rowAs<qint32, QString, Decimal, qint32, fb::Rest>()), fb::UsageError);
}

TEST_F(TypedReads, AScalarOfNoRowIsNull)
{
    const fb::Statement& none = run("SELECT CAST(1 AS INTEGER) AS A FROM RDB$DATABASE WHERE 1 = 2");
    EXPECT_EQ(none.scalarAs<std::optional<qint32>>(), std::nullopt);
    EXPECT_THROW(none.scalarAs<qint32>(), fb::ConversionError);
}

// What each kind of failure is caught as: a per-row handler catches Refusal, and a usage error or a lost connection
// is never one.
TEST_F(TypedReads, AUsageErrorIsNoRefusalAndIsNamedAsTheProgramsFault)
{
    fb::Connection& c = db->admin();
    try {
        run("SELECT NOPE FROM RDB$DATABASE");
        ADD_FAILURE() << "no error";
    } catch (const fb::Refusal& e) {
        EXPECT_FALSE(fb::kindOf(e).contains(QStringLiteral("programa"))) << fb::kindOf(e).toStdString();
    }
    c.begin();
    try {
        c.begin();
        ADD_FAILURE() << "no error";
    } catch (const fb::Refusal&) {
        ADD_FAILURE() << "a transaction begun inside another is the program's mistake, not a refusal";
    } catch (const fb::UsageError& e) {
        EXPECT_TRUE(fb::explained(e).startsWith(QStringLiteral("Falha interna do programa")))
            << fb::explained(e).toStdString();
    }
    c.rollback();
    try {
        run("SELECT CAST('ab' AS VARCHAR(5)) AS V FROM RDB$DATABASE").scalarAs<qint32>();
        ADD_FAILURE() << "no error";
    } catch (const fb::Refusal&) {
        ADD_FAILURE() << "a typed read of the wrong type is a usage error";
    } catch (const fb::UsageError&) {
    }
}

} // namespace
