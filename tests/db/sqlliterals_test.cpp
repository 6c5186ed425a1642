// SQL literals and the statement-value slots: pure text, no server.

#include "db/sqlliterals.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Checks three helpers that turn values into text for SQL: dates as quoted month/day/year, doubles
// with two decimals, and a character replacement that also cuts its text at 255 characters. Each
// test walks a table of inputs and exact expected strings, with no state shared but the default
// locale, which the number test changes and puts back.
TEST(SqlLiterals, DateToSqlGivesTheQuotedMonthDayYearOfTheDatePart)
{
    struct Case {
        const char* name;
        // Dates, date-times and nulls travel in one QVariant column. Whatever holds no valid date
        // must give '12/30/1899', the same text as the zero date-time.
        QVariant value;
        const char* expected;
    } cases[] = {
        {"15 March 2024", QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)), "'03/15/2024'"},
        {"1 January 2025 23:59", QDateTime(QDate(2025, 1, 1), QTime(23, 59)), "'01/01/2025'"},
        {"last instant of a year", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)), "'12/31/1999'"},
        {"zero date-time", QDateTime(QDate(1899, 12, 30), QTime(0, 0)), "'12/30/1899'"},
        {"invalid date-time", QDateTime(), "'12/30/1899'"},
        {"DATE column", QDate(2024, 2, 29), "'02/29/2024'"},
        {"null column", QVariant(), "'12/30/1899'"},
        {"null DATE column", QVariant(QMetaType::fromType<QDate>()), "'12/30/1899'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = QString::fromLatin1(c.expected);
        EXPECT_EQ(fb::datetosql(c.value), expected);
        // The same value is also passed to the overload for its own type, so both ways in must
        // agree. An untyped null has no such overload and skips both branches.
        if (c.value.metaType() == QMetaType::fromType<QDateTime>()) {
            EXPECT_EQ(fb::datetosql(c.value.toDateTime()), expected);
        }
        if (c.value.metaType() == QMetaType::fromType<QDate>()) {
            EXPECT_EQ(fb::datetosql(c.value.toDate()), expected);
        }
    }
}

TEST(SqlLiterals, FloatToSqlGivesTwoDecimalsWithAPointWhateverTheLocale)
{
    // The expected text is rounded from the shortest decimal form: 0.005 becomes 0.01. A negative
    // that rounds to zero loses its sign, so -0.001 gives 0.00.
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {7, "7.00"},
        {2.999, "3.00"},
        {1000000, "1000000.00"},
        {-5, "-5.00"},
        {-0.126, "-0.13"},
        {1234.5, "1234.50"},
        {0, "0.00"},
        {2.675, "2.68"}, // half away from zero on the decimal digits, not on the binary value 2.67499...
        {-2.675, "-2.68"},
        {0.005, "0.01"},
        {-0.001, "0.00"},
        {123456789.125, "123456789.13"},
        {1e16, "10000000000000000.00"}, // past the exact range: still the number, never 0.00
    };
    // A default-constructed QLocale is the current default, kept here to be restored after the
    // loop for the tests that follow.
    const QLocale saved;
    for (const QLocale& locale :
         {QLocale::c(), QLocale(QLocale::Portuguese, QLocale::Brazil), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const auto& c : cases) {
            // Seventeen significant digits identify a double exactly, so a failure on 2.675 shows
            // the binary value that was really passed.
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(c.value, 0, 'g', 17).arg(locale.name()).toStdString());
            EXPECT_EQ(fb::floattosql(c.value), QString::fromLatin1(c.expected));
        }
    }
    QLocale::setDefault(saved);
}

TEST(SqlLiterals, ReplaceCharReplacesEveryOccurrenceWithinTheFirst255Characters)
{
    // 150 commas and 150 letters make 300 characters; cut at 255, 150 points and 105 letters
    // remain.
    const QString long300 = QString(150, u',') + QString(150, u'x');
    const QString expected255 = QString(150, u'.') + QString(105, u'x');
    struct Case {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"empty", QString(), QString()},
        {"absent", QStringLiteral("1234.50"), QStringLiteral("1234.50")},
        {"every occurrence", QStringLiteral(",1,,2,"), QStringLiteral(".1..2.")},
        {"accented text kept", QStringLiteral("AÇÚCAR,ção"), QStringLiteral("AÇÚCAR.ção")},
        {"exactly 255", QString(255, u','), QString(255, u'.')},
        {"300 characters", long300, expected255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString result = fb::ReplaceChar(c.text, u',', u'.');
        EXPECT_EQ(result, c.expected);
        // The result keeps the input's length up to 255, so 300 characters give 255 and an empty
        // text gives 0.
        EXPECT_EQ(result.size(), std::min<qsizetype>(c.text.size(), 255));
    }
}

} // namespace
