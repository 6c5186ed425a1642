// Generator keys, the two statement runners, their SQL error files and the failure journal, against the real server.

#include "db/dberror.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "support/fbtest.h"
#include "support/shopfixture.h"
#include "sync/transfers/failurejournal.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/statementrunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using fb::Decimal;
using testsupport::TestDatabase;

namespace {

// A missing file and an empty one both read as empty bytes, so the tests ask QFile::exists where
// the difference matters.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it. The old content is
// truncated away first.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Builds what an SQL error file must hold: the statement's lines in UTF-8, each ended by CR LF,
// the last one included. Bound values do not appear in it.
QByteArray crlfLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// The message box names the runner by its second identity text (SQL1 or SQL2) and ends each line
// with a plain line feed, unlike the error file.
QString boxText(const char* runner, const QStringList& lines)
{
    QString text = QStringLiteral("Erro no seguinte comando %1:\n").arg(QLatin1String(runner));
    for (const QString& line : lines)
        text += line + u'\n';
    return text;
}

enum class Runner { General, Stock };

// Both runners share one connection, one journal, one set of message boxes and one clock, and
// differ only in their identity. What they did is read back through the test database's own
// attachment, which sees a change only once it is committed, so most checks here also prove the
// commit.
class CentralWritingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::serverRunning()) << "Firebird server not running on 127.0.0.1:3050";
        ASSERT_TRUE(m_root.isValid());
        central = std::make_unique<TestDatabase>(TestDatabase::Kind::Central);
        // The program's own central connection: the character set it uses in production.
        connection.open(central->params(QStringLiteral("ISO8859_1")));
        // Created before the two runners, which are handed this same object and both write to it.
        failureJournal = std::make_unique<recebe::FailureJournal>(journal());
        keys = std::make_unique<recebe::KeyGenerator>(connection);
        general = std::make_unique<recebe::StatementRunner>(connection, identity(Runner::General), *failureJournal,
                                                            boxes, clock);
        stock = std::make_unique<recebe::StatementRunner>(connection, identity(Runner::Stock), *failureJournal, boxes,
                                                          clock);
    }

    void TearDown() override
    {
        // The runners and the key generator work on the connection, and the generator keeps
        // statements prepared on it, so they go before the connection is closed.
        general.reset();
        stock.reset();
        keys.reset();
        connection.close();
    }

    // As the engine names its two runners.
    recebe::StatementRunner::Identity identity(Runner r) const
    {
        // The three parts are the name in the journal's header line, the name in the message box,
        // and the path of the error file.
        if (r == Runner::General)
            return {QStringLiteral("execsql"), QStringLiteral("SQL1"), file1()};
        return {QStringLiteral("execsql2"), QStringLiteral("SQL2"), file2()};
    }
    QString file1() const { return m_root.filePath(QStringLiteral("LastErrorSql1.Txt")); }
    QString file2() const { return m_root.filePath(QStringLiteral("LastErrorSql2.Txt")); }
    QString journal() const { return m_root.filePath(QStringLiteral("ErrosSql.log")); }

    recebe::StatementRunner& runner(Runner r) { return r == Runner::General ? *general : *stock; }

    int count(const QString& table) { return central->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    // Declared first and so destroyed last: the folder with the error files and the journal
    // outlives the objects that write there.
    QTemporaryDir m_root;
    std::unique_ptr<TestDatabase> central;
    fb::Connection connection;
    // Moves only when a test sets clock.current, which makes the journal's time stamps exact.
    testsupport::FakeClock clock;
    testsupport::RecordingReporter reporter;
    // Built from the reporter, so it has to stay declared after it. The tests read the boxes shown
    // from reporter.messages.
    recebe::HeldMessageBoxes boxes{reporter};
    std::unique_ptr<recebe::FailureJournal> failureJournal;
    std::unique_ptr<recebe::KeyGenerator> keys;
    std::unique_ptr<recebe::StatementRunner> general;
    std::unique_ptr<recebe::StatementRunner> stock;
};

// --- generator keys ---

TEST_F(CentralWritingTest, SuccessiveDrawsFromEachGeneratorAreConsecutive)
{
    // The names exactly as the transfers pass them, mixed case included.
    for (const char* name : {"gen_mov_vendas_id", "gen_mov_subtvendas_id", "gen_mov_receber_id",
                             "GEN_MOV_LIQCRECEBER_ID", "gen_mov_cheques_id", "gen_MOV_NFE_INUTILIZADAS_ID"}) {
        SCOPED_TRACE(name);
        // The name also goes unquoted into the check statement below, where Firebird folds it to
        // upper case, so the mixed-case spellings reach the same generator.
        const QString generator = QString::fromLatin1(name);
        const qint32 first = keys->nextKey(generator);
        const qint32 second = keys->nextKey(generator);
        // The test database is new for each test and its generators start at 0, so the first draw
        // gives 1.
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, first + 1);
        // Each draw is spent on the server at once, seen from another attachment.
        EXPECT_EQ(central->scalar(QStringLiteral("SELECT gen_id(%1, 0) FROM rdb$database").arg(generator)).toLongLong(),
                  second);
    }
}

TEST_F(CentralWritingTest, TheDrawStatementIsPreparedOnceAndReused)
{
    auto statementIds = [&] {
        connection.commit(); // a fresh monitoring snapshot
        QList<qlonglong> ids;
        // Counts the draw statements of this connection alone. STARTING WITH is case sensitive, so
        // the lower-case prefix matches the generator's own text and not this query, which begins
        // with an upper-case SELECT. If the draw's wording changes, the prefix must change with
        // it.
        const auto rows = connection
                              .execute(QStringLiteral("SELECT MON$STATEMENT_ID FROM MON$STATEMENTS "
                                                      "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                                                      "AND MON$SQL_TEXT STARTING WITH 'select gen_id('"))
                              .rows();
        for (const auto& row : rows)
            ids.append(row.value(0).toLongLong());
        return ids;
    };
    // The first draw prepares the statement, so it has to come before the list is taken for
    // comparison.
    keys->nextKey(QStringLiteral("gen_mov_vendas_id"));
    const auto before = statementIds();
    ASSERT_EQ(before.size(), 1);
    for (int i = 0; i < 3; ++i)
        keys->nextKey(QStringLiteral("gen_mov_vendas_id"));
    // Compares the ids and not just their number: a statement dropped and prepared again would
    // still count as one but carry a new id. The commit inside the lambda must not lose it either.
    EXPECT_EQ(statementIds(), before);
    keys->nextKey(QStringLiteral("gen_mov_receber_id"));
    EXPECT_EQ(statementIds().size(), 2); // one per generator name
}

TEST_F(CentralWritingTest, ADrawThatCannotBeMadeRaises)
{
    EXPECT_THROW(keys->nextKey(QStringLiteral("gen_nao_existe")), fb::DbError);
    // Only a plain name reaches the statement text.
    EXPECT_THROW(keys->nextKey(QStringLiteral("gen_mov_vendas_id,100) from rdb$database --")), fb::DbError);
    EXPECT_THROW(keys->nextKey(QString()), fb::DbError);
    // Had the longer name above been pasted into the statement, the generator would have advanced
    // by 100. Reading it with a step of 0 leaves it unchanged and shows that none of the three
    // failed draws moved it.
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT gen_id(gen_mov_vendas_id, 0) FROM rdb$database")).toLongLong(), 0);
    // The connection is still good for the next draw.
    EXPECT_EQ(keys->nextKey(QStringLiteral("gen_mov_vendas_id")), 1);

    // A central database that cannot be reached.
    connection.close();
    // The statement for this name was prepared a moment ago, but a closed connection must still
    // raise the same error type and not return an old key.
    EXPECT_THROW(keys->nextKey(QStringLiteral("gen_mov_vendas_id")), fb::DbError);
}

TEST_F(CentralWritingTest, AValuePastTheSigned32BitRangeRaisesInsteadOfWrapping)
{
    // Each case sets the generator and draws once, which adds 1. From 2147483646 the draw gives
    // 2147483647, the largest value that fits; from 2147483647 it gives 2147483648, which does
    // not. At the lower end -2147483649 gives -2147483648, the smallest that fits, and -2147483650
    // gives -2147483649, one too low.
    struct Case {
        qlonglong current;
        // The key expected, or empty when the draw must raise.
        std::optional<qint32> drawn;
    } cases[] = {
        {2147483646LL, 2147483647},       {2147483647LL, std::nullopt},
        {4294967296LL, std::nullopt}, // would wrap to 1
        {-2147483649LL, -2147483647 - 1}, {-2147483650LL, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        central->admin().executeImmediate(QStringLiteral("SET GENERATOR GEN_MOV_CHEQUES_ID TO %1").arg(c.current));
        // Makes sure the generator really stands at the start value; otherwise the draw below
        // would test another number than the case names.
        ASSERT_EQ(
            central->scalar(QStringLiteral("SELECT gen_id(GEN_MOV_CHEQUES_ID, 0) FROM rdb$database")).toLongLong(),
            c.current);
        if (c.drawn) {
            EXPECT_EQ(keys->nextKey(QStringLiteral("gen_mov_cheques_id")), *c.drawn);
        } else {
            // Written out instead of EXPECT_THROW because the message is checked too: it must name
            // the value that did not fit, which is one more than the generator held.
            try {
                keys->nextKey(QStringLiteral("gen_mov_cheques_id"));
                ADD_FAILURE() << "no error";
            } catch (const fb::DbError& e) {
                EXPECT_TRUE(e.message().contains(QString::number(c.current + 1))) << e.message().toStdString();
            }
        }
    }
}

// --- statement runners ---

TEST_F(CentralWritingTest, ASuccessfulStatementEmptiesTheListAndLeavesTheErrorFileAlone)
{
    // Content of an earlier failure, put there to show that a success neither clears nor rewrites
    // the error file.
    writeFile(file1(), "SELECT 1\r\n");
    // The statement is handed over as separate lines with its values apart; the runner puts the
    // lines together and binds the values to the marks in order.
    runner(Runner::General)
        .execute({QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO)"), QStringLiteral("VALUES (?, ?)")},
                 {1, 1});
    EXPECT_TRUE(runner(Runner::General).statementList().lines().isEmpty());
    EXPECT_TRUE(runner(Runner::General).statementList().values().isEmpty());
    EXPECT_EQ(readFile(file1()), QByteArray("SELECT 1\r\n"));
    EXPECT_FALSE(QFile::exists(file2()));
    // The journal, like the error file, comes into being with the first failure; a successful
    // statement does not create it.
    EXPECT_FALSE(QFile::exists(journal()));
    EXPECT_TRUE(reporter.messages.isEmpty());
    // Committed at once: another attachment sees it.
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT VENDAS_BLOQUEADO FROM EMPRESA_2 WHERE CODIGO = 1")).toInt(), 1);

    // The value is the text "0" for a number column: the server converts it, and the row reads 0
    // afterwards.
    runner(Runner::Stock)
        .execute({QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = ? WHERE CODIGO = ?")},
                 {QStringLiteral("0"), 1});
    EXPECT_TRUE(runner(Runner::Stock).statementList().lines().isEmpty());
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT VENDAS_BLOQUEADO FROM EMPRESA_2 WHERE CODIGO = 1")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(file2()));
    EXPECT_TRUE(reporter.messages.isEmpty());
}

TEST_F(CentralWritingTest, ARejectedStatementIsFiledReportedOnceAndKeptAndTheCallerGoesOn)
{
    // The single row each case must leave as it is. It also supplies the key that the duplicate
    // insert collides with.
    central->exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    // The "half done" case first yields key 1 + 10 = 11, which is free, and then key 1, which is
    // taken. The row with 11 must vanish together with the failed statement. The flag selection
    // decides whether the lines go through select or execute; both must report failure in the same
    // way.
    struct Case {
        const char* name;
        bool selection;
        QStringList lines;
        QVariantList values;
    } cases[] = {
        {"syntax error",
         false,
         {QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO)"), QStringLiteral("VALUE (?, ?)")},
         {2, 1}},
        {"duplicate key",
         false,
         {QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO)"), QStringLiteral("VALUES (?, ?)")},
         {1, 1}},
        {"half done when it failed",
         false,
         {QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO)"),
          QStringLiteral("SELECT CODIGO + 10, 1 FROM EMPRESA_2"),
          QStringLiteral("UNION ALL SELECT 1, 1 FROM RDB$DATABASE")},
         {}},
        {"text that is no number",
         false,
         {QStringLiteral("UPDATE EMPRESA_2"), QStringLiteral("SET VENDAS_BLOQUEADO = ?"),
          QStringLiteral("WHERE CODIGO = ?")},
         {QStringLiteral("x"), 1}},
        {"a value missing", false, {QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = ? WHERE CODIGO = ?")}, {1}},
        {"unknown table in a selection",
         true,
         {QStringLiteral("SELECT * FROM NAO_EXISTE"), QStringLiteral("WHERE X = ?")},
         {QStringLiteral("D'ÁVILA")}},
    };
    // Much longer than any statement in the cases, so that writing the new text over it without
    // truncating the file would leave a visible tail.
    const QByteArray older = QByteArray("CONTEÚDO ANTIGO DE OUTRA FALHA, MAIS LONGO QUE O NOVO\r\n").repeated(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file1(), older);
        // Cleared for each case, so the single message expected below belongs to this failure
        // alone.
        reporter.messages.clear();
        if (c.selection)
            EXPECT_FALSE(runner(Runner::General).select(c.lines, c.values));
        else
            EXPECT_FALSE(runner(Runner::General).execute(c.lines, c.values));

        EXPECT_EQ(readFile(file1()), crlfLines(c.lines));
        ASSERT_EQ(reporter.messages.size(), 1);
        EXPECT_EQ(reporter.messages[0], boxText("SQL1", c.lines));
        // After a failure the runner keeps the lines and values it was given, while a success
        // empties both lists.
        EXPECT_EQ(runner(Runner::General).statementList().lines(), c.lines);
        EXPECT_EQ(runner(Runner::General).statementList().values(), c.values);
        EXPECT_FALSE(QFile::exists(file2()));
        // Nothing of the failed statement is left in the central database.
        EXPECT_EQ(central->rows(QStringLiteral("SELECT CODIGO, VENDAS_BLOQUEADO FROM EMPRESA_2")),
                  (QList<QVariantList>{{1, 0}}));
    }

    // The caller's next step runs as usual, and the file keeps the last failure.
    runner(Runner::General)
        .execute({QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = ? WHERE CODIGO = ?")}, {1, 1});
    EXPECT_TRUE(runner(Runner::General).statementList().lines().isEmpty());
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT VENDAS_BLOQUEADO FROM EMPRESA_2 WHERE CODIGO = 1")).toInt(), 1);
    // The success in between did not touch the file: it still shows the last case of the table,
    // the selection from an unknown table.
    EXPECT_EQ(readFile(file1()), crlfLines(cases[std::size(cases) - 1].lines));
    // Still the one message of the last case; the successful update added none.
    EXPECT_EQ(reporter.messages.size(), 1);
}

TEST_F(CentralWritingTest, ASecondRunnerFailureWritesOnlyTheSecondFile)
{
    writeFile(file1(), "INSERT INTO X\r\nVALUES (1)\r\n");
    const QStringList lines{QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE"), QStringLiteral("SET QTD = QTD - ?"),
                            QStringLiteral("WHERE COD_BARRAS = ? AND NAO_EXISTE = 1")};
    // Decimal{1500, 3} is 1.500. The values are valid; the statement fails on the column
    // NAO_EXISTE.
    runner(Runner::Stock).execute(lines, {QVariant::fromValue(Decimal{1500, 3}), QStringLiteral("7891234567890")});
    EXPECT_EQ(readFile(file2()), crlfLines(lines));
    EXPECT_EQ(readFile(file1()), QByteArray("INSERT INTO X\r\nVALUES (1)\r\n"));
    ASSERT_EQ(reporter.messages.size(), 1);
    EXPECT_EQ(reporter.messages[0], boxText("SQL2", lines));
    EXPECT_EQ(runner(Runner::Stock).statementList().lines(), lines);
    // Each runner has a statement list of its own, so the failure of one leaves nothing in the
    // other's.
    EXPECT_TRUE(runner(Runner::General).statementList().isEmpty());

    // A failure found before the statement could run is filed the same way.
    const QStringList other{QStringLiteral("UPDATE CAD_PRODUTOS SET DATA_ULT_VENDA = ?"),
                            QStringLiteral("WHERE COD_BARRAS = ?")};
    // No statement is sent here: the caller has found the fault itself and passes the reason
    // along. Filing, message box and kept list must match those of a statement the server refused.
    runner(Runner::Stock)
        .reportFailure(other, {QDate(2026, 12, 16), QStringLiteral("789")},
                       QStringLiteral("Quantidade inválida: 1,5x"));
    EXPECT_EQ(readFile(file2()), crlfLines(other));
    EXPECT_EQ(readFile(file1()), QByteArray("INSERT INTO X\r\nVALUES (1)\r\n"));
    ASSERT_EQ(reporter.messages.size(), 2);
    // The box shows only the statement. The reason passed in goes to the journal, where it is
    // looked for at the end of this test.
    EXPECT_EQ(reporter.messages[1], boxText("SQL2", other));
    EXPECT_EQ(runner(Runner::Stock).statementList().lines(), other);
    EXPECT_TRUE(QString::fromUtf8(readFile(journal())).contains(QStringLiteral("Quantidade inválida: 1,5x")));
}

TEST_F(CentralWritingTest, ASelectionGivesItsRowsAndAFailedOneNone)
{
    central->exec(
        QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD) VALUES (1, '789', 10.5)"));
    central->exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD) VALUES (1, '790', 2)"));
    const auto rows = runner(Runner::General)
                          .select({QStringLiteral("SELECT COD_BARRAS, QTD FROM CAD_PRODUTOS_ESTOQUE"),
                                   QStringLiteral("WHERE EMPRESA = ? AND COD_BARRAS = ?")},
                                  {1, QStringLiteral("789")});
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0).value(0).toString(), QStringLiteral("789"));
    // The column has three decimals, so the 10.5 inserted above comes back as 10.500.
    EXPECT_EQ(rows->at(0).value(1).value<Decimal>().toString(), QStringLiteral("10.500"));
    EXPECT_TRUE(runner(Runner::General).statementList().isEmpty());

    // A selection that finds nothing is no failure: no rows, nothing reported.
    const auto none = runner(Runner::Stock)
                          .select({QStringLiteral("SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE WHERE COD_BARRAS = ?")},
                                  {QStringLiteral("1")});
    // The two outcomes differ in the optional: an engaged one with an empty list means nothing was
    // found, an empty optional means the selection failed. Callers must test it before they use
    // the rows.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_TRUE(reporter.messages.isEmpty());

    // A failing one gives nothing, and is reported.
    EXPECT_FALSE(runner(Runner::General)
                     .select({QStringLiteral("SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE WHERE QTD = ?")},
                             {QStringLiteral("muito")}));
    // Only the failing selection was reported; the two before it had left the list of messages
    // empty.
    EXPECT_EQ(reporter.messages.size(), 1);
}

TEST_F(CentralWritingTest, BoundValuesReachTheServerExactly)
{
    // One list serves the whole test, but the last element is not part of the insert: that binds
    // "150" for NUMCUSTODIA, and "150.5" is kept for the update of VALOR at the end.
    const QVariantList values{
        1,
        qlonglong(7),
        QStringLiteral("D'ÁVILA"), // an apostrophe
        QStringLiteral("AÇÚCAR & CAFÉ LTDA. ção"), // accented text
        QStringLiteral("linha 1\r\nlinha 2\nfim"), // line breaks
        QVariant(), // null
        QDate(2024, 3, 15), // a date
        QVariant::fromValue(Decimal{123456789012, 2}), // a number past a double's exact cents
        QString(), // empty text stays empty text
        QStringLiteral("150.5"), // text the server converts into the number column
    };
    runner(Runner::General)
        .execute(
            {QStringLiteral("INSERT INTO MOV_CHEQUES (EMPRESA, CODIGO, SACADO, RESPONSAVEL, REPASSADOPARA, CHEQUE,"),
             QStringLiteral("EMISSAO, VALOR, TELEFONE, NUMCUSTODIA)"),
             QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")},
            {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8],
             QStringLiteral("150")});
    // Stops here if the insert was refused, with the messages as explanation, since there would be
    // no row to compare.
    ASSERT_TRUE(reporter.messages.isEmpty()) << reporter.messages.join(u'\n').toStdString();

    const auto row = central
                         ->rows(QStringLiteral("SELECT EMPRESA, CODIGO, SACADO, RESPONSAVEL, REPASSADOPARA, CHEQUE, "
                                               "EMISSAO, VALOR, TELEFONE, NUMCUSTODIA FROM MOV_CHEQUES"))
                         .value(0);
    ASSERT_EQ(row.size(), 10);
    EXPECT_EQ(row[0].toInt(), 1);
    EXPECT_EQ(row[1].toInt(), 7);
    EXPECT_EQ(row[2].toString(), values[2].toString());
    EXPECT_EQ(row[3].toString(), values[3].toString());
    EXPECT_EQ(row[4].toString(), values[4].toString());
    EXPECT_TRUE(row[5].isNull());
    EXPECT_EQ(row[6].toDate(), QDate(2024, 3, 15));
    // 123456789012 with two decimals is 1234567890.12; comparing the text shows that no digit was
    // rounded on the way.
    EXPECT_EQ(row[7].value<Decimal>().toString(), QStringLiteral("1234567890.12"));
    // Checked apart from the comparison that follows, because Qt treats a null and an empty
    // QString as equal; without this line a stored null would pass as empty text.
    EXPECT_FALSE(row[8].isNull());
    EXPECT_EQ(row[8].toString(), QString());
    EXPECT_EQ(row[9].toInt(), 150);

    // And back through a selection, with text as the selection's value.
    const auto back
        = runner(Runner::General)
              .select({QStringLiteral("SELECT CODIGO, VALOR FROM MOV_CHEQUES WHERE SACADO = ? AND CHEQUE IS NULL")},
                      {values[2]});
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 1);
    EXPECT_EQ(back->at(0).value(0).toInt(), 7);
    EXPECT_EQ(back->at(0).value(1).value<Decimal>().toString(), QStringLiteral("1234567890.12"));

    // A number given as text is converted by the server, never zeroed.
    runner(Runner::General)
        .execute({QStringLiteral("UPDATE MOV_CHEQUES SET VALOR = ? WHERE CODIGO = ?")}, {values[9], 7});
    // The text 150.5 arrives as a number, and the column's two decimals make it 150.50.
    EXPECT_EQ(central->scalar(QStringLiteral("SELECT VALOR FROM MOV_CHEQUES")).value<Decimal>().toString(),
              QStringLiteral("150.50"));
}

// --- failure journal ---

TEST_F(CentralWritingTest, TheJournalKeepsEveryFailureWhereTheFileKeepsOnlyTheLast)
{
    // Occupies the key (1, 5), so that the first statement below fails on the primary key.
    central->exec(QStringLiteral("INSERT INTO MOV_CHEQUES (EMPRESA, CODIGO) VALUES (1, 5)"));
    // Company 1 is written into the statement, so there are five marks and five values for six
    // columns, and the journal numbers the values 1 to 5 by mark, not by column.
    const QStringList first{QStringLiteral("INSERT INTO MOV_CHEQUES (SACADO, EMPRESA, CODIGO, VALOR, EMISSAO, BANCO)"),
                            QStringLiteral("VALUES (?, 1, ?, ?, ?, ?)")};
    runner(Runner::General)
        .execute(first,
                 {QStringLiteral("D'ÁVILA\nFILHO"), 5, QVariant::fromValue(Decimal{15050, 2}), QDate(2024, 3, 15),
                  QVariant()});

    // Five minutes later, so the second entry is stamped 10:05:00; one more minute makes the third
    // 10:06:00.
    clock.current = clock.current.addSecs(300);
    const QStringList second{QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE SET QTD = QTD - ? WHERE NAO_EXISTE = ?")};
    runner(Runner::Stock).execute(second, {2.5, QStringLiteral("789")});

    clock.current = clock.current.addSecs(60);
    const QStringList third{QStringLiteral("DELETE FROM EMPRESA_2 WHERE CODIGO = ?")};
    connection.close(); // the central database went away
    runner(Runner::General).execute(third, {9});

    // The third failure came from the same runner as the first and replaced it in this file; the
    // first statement can now be found only in the journal.
    EXPECT_EQ(readFile(file1()), crlfLines(third));
    EXPECT_EQ(readFile(file2()), crlfLines(second));
    ASSERT_EQ(reporter.messages.size(), 3);

    const QString text = QString::fromUtf8(readFile(journal()));
    // Each value stands on one line with its type: the apostrophe is doubled and the line break is
    // written as a backslash and n, so a text value cannot break up the entry.
    const qsizetype a
        = text.indexOf(QStringLiteral("=== 2026-12-16 10:00:00 execsql\n"
                                      "statement:\n"
                                      "  INSERT INTO MOV_CHEQUES (SACADO, EMPRESA, CODIGO, VALOR, EMISSAO, BANCO)\n"
                                      "  VALUES (?, 1, ?, ?, ?, ?)\n"
                                      "values:\n"
                                      "  1: text 'D''ÁVILA\\nFILHO'\n"
                                      "  2: integer 5\n"
                                      "  3: number 150.50\n"
                                      "  4: date 2024-03-15\n"
                                      "  5: null\n"
                                      "error:\n"));
    const qsizetype b
        = text.indexOf(QStringLiteral("=== 2026-12-16 10:05:00 execsql2\n"
                                      "statement:\n"
                                      "  UPDATE CAD_PRODUTOS_ESTOQUE SET QTD = QTD - ? WHERE NAO_EXISTE = ?\n"
                                      "values:\n"
                                      "  1: number 2.5\n"
                                      "  2: text '789'\n"
                                      "error:\n"));
    const qsizetype c = text.indexOf(QStringLiteral("=== 2026-12-16 10:06:00 execsql\n"));
    // The positions must be found and ascending before they are used: the checks below cut the
    // text from a to b and from b to c to look for each error inside its own entry.
    ASSERT_GE(a, 0) << text.toStdString();
    ASSERT_GT(b, a) << text.toStdString();
    ASSERT_GT(c, b) << text.toStdString();
    // The server's own messages.
    EXPECT_TRUE(text.mid(a, b - a).contains(QStringLiteral("PRIMARY or UNIQUE KEY"))) << text.toStdString();
    EXPECT_TRUE(text.mid(b, c - b).contains(QStringLiteral("NAO_EXISTE"))) << text.toStdString();
    EXPECT_TRUE(text.mid(c).contains(QStringLiteral("não está aberta"))) << text.toStdString();

    // A journal outlives the program run: a new runner on the same root appends to it.
    recebe::FailureJournal againJournal(journal());
    // Works on the connection closed above, so this statement fails as well and adds the fourth
    // entry.
    recebe::StatementRunner again(connection, identity(Runner::General), againJournal, boxes, clock);
    again.execute(third, {10});
    const QString after = QString::fromUtf8(readFile(journal()));
    // The earlier text must stand unchanged at the beginning, which shows that a new journal
    // object appends and does not start the file over.
    EXPECT_TRUE(after.startsWith(text));
    EXPECT_EQ(after.count(QStringLiteral("=== ")), 4);

    const QString password = testsupport::Credentials::get().password;
    // Needed for the checks below to mean anything: a search for an empty string always succeeds,
    // so an empty password would make them fail for the wrong reason.
    ASSERT_FALSE(password.isEmpty());
    EXPECT_FALSE(after.contains(password));
    EXPECT_FALSE(QString::fromUtf8(readFile(file1())).contains(password));
    EXPECT_FALSE(reporter.messages.join(u'\n').contains(password));
}

} // namespace

// The error file and the journal beside a runner that cannot be written (a folder where the file should be) are said
// in the box of the failure that found them so, once per outage: not in the boxes after it, again once they came
// back and failed anew.
TEST_F(CentralWritingTest, AnErrorFileOrJournalThatCannotBeWrittenIsSaidOncePerOutage)
{
    // The table does not exist, so the statement fails on every run and needs no values.
    const QStringList lines{QStringLiteral("UPDATE NAO_EXISTE SET X = 1")};
    // Runs the failing statement once and returns its box. value(0) yields an empty text if no
    // message came, so the checks that follow fail normally and do not read past the list.
    auto fail = [&] {
        reporter.messages.clear();
        runner(Runner::General).execute(lines, {});
        EXPECT_EQ(reporter.messages.size(), 1);
        return reporter.messages.value(0);
    };
    // The steps run in order on the same runner, whose memory of the outage is what is tested: all
    // writable, outage begins (said), goes on twice (silent), ends (silent), begins again (said).
    // The fourth and fifth steps matter together: only a successful write makes the next outage
    // worth saying.
    const struct {
        bool writable;
        bool said;
    } steps[] = {{true, false}, {false, true}, {false, false}, {false, false}, {true, false}, {false, true}};
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        // Both paths change together, so in an outage the two notices are expected in the same
        // box.
        for (const QString& path : {file1(), journal()}) {
            if (s.writable) {
                // Takes away the folder left by the step before; in the first step there is
                // nothing to remove.
                QDir(path).removeRecursively();
            } else {
                // Clears the file a writable step left, as a folder cannot be made in its place
                // otherwise. A folder blocks writing even for root, which removing write
                // permission would not. When the outage goes on, the folder is already there and
                // both calls change nothing.
                QFile::remove(path);
                QDir().mkpath(path);
            }
        }
        const QString box = fail();
        // Only the beginning is compared, because the notices about the files follow the statement
        // in the same box.
        EXPECT_TRUE(box.startsWith(boxText("SQL1", lines))) << box.toStdString();
        // Compares two truth values, so a notice in a step where none is due fails just as a
        // missing one does.
        EXPECT_EQ(box.contains(QStringLiteral("O ARQUIVO ") + file1() + QStringLiteral(" NÃO PÔDE SER GRAVADO")),
                  s.said)
            << box.toStdString();
        EXPECT_EQ(box.contains(QStringLiteral("O ARQUIVO ") + journal() + QStringLiteral(" NÃO PÔDE SER GRAVADO")),
                  s.said)
            << box.toStdString();
    }
}
