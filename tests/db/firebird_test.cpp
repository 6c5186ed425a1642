// The Firebird client layer against the real server: values arrive exactly as stored, in both directions.

#include "db/connection.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "net/remotehost.h"
#include "support/fbtest.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>

using fb::Decimal;
using testsupport::TestDatabase;

namespace {

// Checks decimals, text, dates and nulls on their way through fb::Connection, and how connection
// strings are read. The server tests write through a connection opened as the program does and
// mostly read back through TestDatabase's own, so a mistake made the same way in both directions
// does not cancel out. Each test creates the databases it needs, so no rows are shared. The
// Decimal and RemoteHost tests need no server. dec() dereferences the parse result unchecked, so
// it may only be given text that is a valid number.
Decimal dec(const char* text)
{
    return *Decimal::parse(QString::fromLatin1(text));
}

// The tests that use this fixture depend on the local server; a fatal failure in SetUp keeps their
// bodies from running.
class FirebirdLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::serverRunning()) << "Firebird server not running on 127.0.0.1:3050";
    }
};

TEST(Decimal, ParsesAndFormatsExactly)
{
    // canonical keeps the decimals as typed and drops only a plus sign; shortest also drops
    // trailing zeros and a point left bare, so 0.000 becomes 0 and +12.0 becomes 12.
    struct Case {
        const char* in;
        const char* canonical;
        const char* shortest;
    } cases[] = {
        {"1234.50", "1234.50", "1234.5"},
        {"-0.126", "-0.126", "-0.126"},
        {"7", "7", "7"},
        {"0.000", "0.000", "0"},
        {"+12.0", "12.0", "12"},
        {"9999999999999.99", "9999999999999.99", "9999999999999.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto d = Decimal::parse(QString::fromLatin1(c.in));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->toString(), QString::fromLatin1(c.canonical));
        EXPECT_EQ(d->toShortString(), QString::fromLatin1(c.shortest));
    }
    // A decimal comma and an exponent are refused, not interpreted, and so is text without a
    // single digit: empty, a lone sign or a lone point.
    for (const char* bad : {"", "1,5", "1e3", "abc", "1.2.3", "-", "."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Decimal::parse(QString::fromLatin1(bad)).has_value());
    }
}

TEST(Decimal, RoundsHalfAwayFromZero)
{
    EXPECT_EQ(dec("1.234").rounded(2).toString(), QStringLiteral("1.23"));
    EXPECT_EQ(dec("1.235").rounded(2).toString(), QStringLiteral("1.24"));
    // Away from zero means the size grows on a tie whatever the sign: -0.125 becomes -0.13, where
    // rounding towards plus infinity would give -0.12.
    EXPECT_EQ(dec("-0.125").rounded(2).toString(), QStringLiteral("-0.13"));
    EXPECT_EQ(dec("150.5").rounded(2).toString(), QStringLiteral("150.50"));
    // The double nearest to 2.675 lies slightly below it, so rounding its exact binary value would
    // give 2.67. The expected 2.68 needs the decimal reading of the number.
    EXPECT_EQ(Decimal::fromDouble(2.675, 2).toString(), QStringLiteral("2.68"));
    EXPECT_EQ(Decimal::fromDouble(2.999, 2).toString(), QStringLiteral("3.00"));
    // Equality goes by value, not by the number of decimals kept.
    EXPECT_TRUE(dec("1.50") == dec("1.5"));
}

TEST_F(FirebirdLayer, MoneyQuantitiesAndTextRoundTripExactly)
{
    TestDatabase central(TestDatabase::Kind::Central);
    fb::Connection c;
    c.open(central.params(QStringLiteral("ISO8859_1")));
    // Amounts past a double's reach, accented text and a BLOB, written and read back through the program's own
    // central connection (ISO8859_1).
    c.execute(
        QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, VALOR, HISTORICO, DATA, HORARIO) VALUES (?, ?, ?, ?, ?)"),
        {1, QVariant::fromValue(dec("9999999999999.99")), QStringLiteral("JOSÉ D'ÁVILA ção"), QDate(2024, 3, 15),
         QTime(10, 20, 30)});
    // TOTALITENS is bound as text on purpose, to show that a number given as text reaches a
    // numeric column too.
    c.execute(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, TOTAL, TOTALITENS, NFE_XML, DATA_HORA_CREATE) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {7, QVariant::fromValue(dec("0.285")), QStringLiteral("1.2345"), QStringLiteral("<xml>ção</xml>"),
               QDateTime(QDate(2024, 3, 15), QTime(23, 59, 1))});
    const auto caixa = c.execute(QStringLiteral("SELECT VALOR, HISTORICO, DATA, HORARIO FROM MOV_LIVROCAIXA")).rows();
    ASSERT_EQ(caixa.size(), 1);
    EXPECT_EQ(caixa[0][0].value<Decimal>().toString(), QStringLiteral("9999999999999.99"));
    EXPECT_EQ(caixa[0][1].toString(), QStringLiteral("JOSÉ D'ÁVILA ção"));
    EXPECT_EQ(caixa[0][2].toDate(), QDate(2024, 3, 15));
    EXPECT_EQ(caixa[0][3].toTime(), QTime(10, 20, 30));
    const auto venda
        = c.execute(QStringLiteral("SELECT TOTAL, TOTALITENS, NFE_XML, DATA_HORA_CREATE FROM MOV_VENDAS")).rows();
    ASSERT_EQ(venda.size(), 1);
    EXPECT_EQ(venda[0][0].value<Decimal>().toString(), QStringLiteral("0.29")); // NUMERIC(15,2) rounds the bound 0.285
    // The column keeps three decimals, so the bound text 1.2345 is a tie and ends as 1.235.
    EXPECT_EQ(venda[0][1].value<Decimal>().toString(), QStringLiteral("1.235"));
    EXPECT_EQ(venda[0][2].toString(), QStringLiteral("<xml>ção</xml>"));
    EXPECT_EQ(venda[0][3].toDateTime(), QDateTime(QDate(2024, 3, 15), QTime(23, 59, 1)));
    // The text is stored as Latin-1 in the ISO8859_1 database: one byte per accented letter.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT OCTET_LENGTH(HISTORICO) FROM MOV_LIVROCAIXA")).toInt(), 16);
}

TEST_F(FirebirdLayer, TextThatIsNoNumberIsAnErrorNotAZero)
{
    TestDatabase central(TestDatabase::Kind::Central);
    fb::Connection c;
    c.open(central.params(QStringLiteral("ISO8859_1")));
    for (const QString& bad : {QStringLiteral("1,5"), QStringLiteral("x")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(c.execute(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, VALOR) VALUES (1, ?)"), {bad}),
                     fb::DbError);
    }
    // Shows that the refused value did not leave a row behind with 0 or NULL in VALOR.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")).toInt(), 0);
}

TEST_F(FirebirdLayer, PdvTextReachesTheCentralDatabaseByteForByte)
{
    // The PDV connection names no character set: its text arrives as the database holds it and the central
    // connection (ISO8859_1) stores the same bytes, Portuguese letters and the WIN1252 dash alike.
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    TestDatabase central(TestDatabase::Kind::Central);
    pdv.exec(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, HISTORICO, VALOR) VALUES (1, ?, 1.5)"),
             {QStringLiteral("AÇÚCAR CRISTAL 5KG – ÓTIMO")});
    fb::Connection out;
    // With NONE no conversion takes place on the way out, which the byte comparison below depends
    // on.
    out.open(pdv.params(QStringLiteral("NONE")));
    fb::Connection in;
    in.open(central.params(QStringLiteral("ISO8859_1")));
    const auto row = out.execute(QStringLiteral("SELECT HISTORICO, VALOR FROM MOV_LIVROCAIXA")).rows().value(0);
    in.execute(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, HISTORICO, VALOR) VALUES (1, ?, ?)"),
               {row[0], row[1]});
    // The cast to OCTETS yields the stored bytes without any conversion, so the two databases can
    // be compared whatever character set each connection uses.
    const QString octets
        = QStringLiteral("SELECT CAST(HISTORICO AS VARCHAR(100) CHARACTER SET OCTETS) FROM MOV_LIVROCAIXA");
    EXPECT_EQ(central.scalar(octets).toByteArray().toHex(), pdv.scalar(octets).toByteArray().toHex());
    // Stops before the dash: its WIN1252 byte has no dash in ISO8859_1, so it would not read back
    // as the same character. The byte comparison above covers it.
    EXPECT_TRUE(central.scalar(QStringLiteral("SELECT HISTORICO FROM MOV_LIVROCAIXA"))
                    .toString()
                    .startsWith(QStringLiteral("AÇÚCAR CRISTAL 5KG ")));
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT VALOR FROM MOV_LIVROCAIXA")).value<Decimal>().toString(),
              QStringLiteral("1.50"));
}

TEST_F(FirebirdLayer, ACharacterTheConnectionCannotCarryIsAnError)
{
    TestDatabase central(TestDatabase::Kind::Central);
    fb::Connection in;
    in.open(central.params(QStringLiteral("ISO8859_1")));
    // The euro sign does not exist in ISO8859_1. The insert has to fail as a whole instead of
    // storing a substitute character.
    EXPECT_THROW(in.execute(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, HISTORICO) VALUES (1, ?)"),
                            {QStringLiteral("A € B")}),
                 fb::DbError);
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")).toInt(), 0);
}

TEST_F(FirebirdLayer, NullsAndRowsAffected)
{
    TestDatabase central(TestDatabase::Kind::Central);
    fb::Connection c;
    c.open(central.params(QStringLiteral("ISO8859_1")));
    // Binds two kinds of null, an untyped QVariant and a typed null date, next to an empty text,
    // which must stay apart from null. ONLINE is given as text and read back as a number.
    c.execute(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP, ULT_SINC, ONLINE) VALUES (?, ?, ?, ?, ?)"),
              {1, QVariant(), QStringLiteral(""), QVariant(QMetaType::fromType<QDate>()), QStringLiteral("1")});
    c.execute(QStringLiteral("INSERT INTO CAD_PDV (CODIGO) VALUES (2)"));
    const auto rows
        = c.execute(QStringLiteral("SELECT NOME, IP, ULT_SINC, ONLINE FROM CAD_PDV WHERE CODIGO = 1")).rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0][0].isNull());
    EXPECT_FALSE(rows[0][1].isNull());
    EXPECT_EQ(rows[0][1].toString(), QString());
    EXPECT_TRUE(rows[0][2].isNull());
    EXPECT_EQ(rows[0][3].toInt(), 1);
    // Both rows count, including the one inserted with nothing but its key; the DELETE that
    // matches nothing reports 0 and is not an error.
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE CAD_PDV SET ONLINE = 0")).rowsAffected(), 2);
    EXPECT_EQ(c.execute(QStringLiteral("DELETE FROM CAD_PDV WHERE CODIGO = ?"), {5}).rowsAffected(), 0);
}

TEST_F(FirebirdLayer, EveryStatementIsCommittedAtOnce)
{
    TestDatabase central(TestDatabase::Kind::Central);
    fb::Connection c;
    c.open(central.params(QStringLiteral("ISO8859_1")));
    c.execute(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME) VALUES (1, 'A')"));
    // Another attachment sees the row while the first one is still open and has not ended its transaction.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).toInt(), 1);
    // The repeated key is refused. The insert after it shows that the failed statement leaves the
    // connection usable, and the final count of 2 that only the duplicate was lost.
    EXPECT_THROW(c.execute(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME) VALUES (1, 'dup')")), fb::DbError);
    c.execute(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME) VALUES (2, 'B')"));
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).toInt(), 2);
}

TEST_F(FirebirdLayer, PreparesEachStatementOncePerConnection)
{
    TestDatabase central(TestDatabase::Kind::Central);
    fb::Connection c;
    c.open(central.params());
    fb::Statement& a = c.prepared(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV"));
    fb::Statement& b = c.prepared(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV"));
    // The same address means that the second call returned the statement already prepared for this
    // text.
    EXPECT_EQ(&a, &b);
    EXPECT_THROW(c.prepared(QStringLiteral("SELECT NOPE FROM CAD_PDV")), fb::DbError);
    // Closing ends the attachment the statements belong to, so a and b are not touched after this.
    // The same text must work on the reopened connection, which shows that no statement of the old
    // attachment is reused.
    c.close();
    c.open(central.params());
    EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).scalar().toInt(), 0);
}

TEST(RemoteHost, ParsesFirebirdConnectionStrings)
{
    // 3050 is Firebird's standard port and is expected wherever the string names none. Square
    // brackets keep the colons of an IPv6 address apart from the one before the path, and blanks
    // around the host are dropped.
    struct Case {
        const char* database;
        bool remote;
        const char* host;
        quint16 port;
    } cases[] = {
        {"127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB", true, "127.0.0.1", 3050},
        {"192.168.0.21:/dados/pdv.fdb", true, "192.168.0.21", 3050},
        {"srv/3051:/dados/x.fdb", true, "srv", 3051},
        {"[::1]:/dados/x.fdb", true, "::1", 3050},
        {"[::1]/3052:/dados/x.fdb", true, "::1", 3052},
        {"inet://10.0.0.5:3053//dados/x.fdb", true, "10.0.0.5", 3053},
        {" 127.0.0.1 :C:\\X.FDB", true, "127.0.0.1", 3050},
        {"/var/lib/x.fdb", false, "", 0},
        {"X.FDB", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        QString host;
        quint16 port = 0;
        EXPECT_EQ(net::parseRemoteHost(QString::fromLatin1(c.database), &host, &port), c.remote);
        // host and port carry a meaning only for a remote string, so they are not compared for the
        // local paths.
        if (c.remote) {
            EXPECT_EQ(host, QString::fromLatin1(c.host));
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST_F(FirebirdLayer, AClosedPortFailsAtOnceWithAClearMessage)
{
    fb::Connection c;
    fb::ConnectParams p;
    // The number after the slash is the port, as in srv/3051 above, and nothing is expected to
    // listen on port 1.
    p.database = QStringLiteral("127.0.0.1/1:/nowhere.fdb");
    // An upper limit for the attempt; a refused port should fail long before it.
    p.connectTimeoutMs = 5000;
    try {
        c.open(p);
        // Reached only when open() returns normally. FAIL() records the failure and leaves the
        // test.
        FAIL() << "open should fail";
    } catch (const fb::DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("127.0.0.1"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("porta 1"))) << e.message().toStdString();
    }
    // A failed open must not leave the connection object looking open.
    EXPECT_FALSE(c.isOpen());
}

} // namespace
