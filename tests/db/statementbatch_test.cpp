// Statements sent together as EXECUTE BLOCKs (fb::StatementBatch) against the real server: they leave what each
// would leave sent alone, within a request's limits, and a block the server refuses is undone whole with the refused
// statement's own message.

#include "db/connection.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "db/statementbatch.h"
#include "db/transaction.h"
#include "support/faults.h"
#include "support/fbtest.h"

#include <QDate>
#include <gtest/gtest.h>

using testsupport::TestDatabase;

namespace {

const QString kInsert
    = QStringLiteral("INSERT INTO BATCHED (ID, NAME, AMOUNT, DIA, NOTE, FLAG) VALUES (?, ?, ?, ?, ?, ?)");
const QString kLower = QStringLiteral("UPDATE BATCHED SET AMOUNT = AMOUNT - ? WHERE ID = ?");

// A table of every kind of value the transfers send, on a central database reached as the program reaches it
// (ISO8859_1), its NAME refusing a text that starts with "X".
struct BatchedTable {
    BatchedTable()
    {
        db.admin().executeImmediate(
            QStringLiteral("CREATE TABLE BATCHED (ID INTEGER NOT NULL, NAME VARCHAR(20) CHARACTER SET WIN1252, AMOUNT "
                           "NUMERIC(15,2), DIA DATE, NOTE BLOB SUB_TYPE TEXT, FLAG SMALLINT, CONSTRAINT CK_NAME CHECK "
                           "(NAME IS NULL OR NAME NOT STARTING WITH 'X'))"));
        central.open(db.params(QStringLiteral("ISO8859_1")));
    }
    QStringList rows()
    {
        QStringList out;
        for (const QVariantList& row :
             db.rows(QStringLiteral("SELECT ID, NAME, AMOUNT, DIA, NOTE, FLAG FROM BATCHED ORDER BY ID"))) {
            QStringList values;
            for (const QVariant& v : row)
                values.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
            out.append(values.join(u'|'));
        }
        return out;
    }

    TestDatabase db{TestDatabase::Kind::Central};
    fb::Connection central;
};

QVariantList row(int id, const QVariant& name, const char* amount)
{
    return {id,
            name,
            amount ? QVariant::fromValue(*fb::Decimal::parse(QString::fromLatin1(amount))) : QVariant(),
            QDate(2026, 12, 16).addDays(id),
            id % 2 ? QVariant(QStringLiteral("nota da linha %1 com ação").arg(id)) : QVariant(),
            id % 3 == 0 ? QVariant(1) : QVariant()};
}

} // namespace

// Texts with accents and a quoted question mark, exact decimals, dates, text blobs and nulls, in one block and one
// statement at a time: the same rows.
TEST(StatementBatch, LeavesTheRowsItsStatementsLeaveOneByOne)
{
    BatchedTable alone;
    BatchedTable batched;
    const QList<QVariantList> rows{row(1, QStringLiteral("AÇÃO"), "150.50"), row(2, QVariant(), nullptr),
                                   row(3, QStringLiteral("O'Brien?"), "-0.01"), row(4, QStringLiteral(""), "1234.56")};
    const QString marked = QStringLiteral("UPDATE BATCHED SET NAME = NAME || '?' WHERE ID = ?");
    {
        fb::Transaction unit(alone.central);
        for (const QVariantList& r : rows)
            alone.central.execute(kInsert, r);
        alone.central.execute(kLower, {QVariant::fromValue(fb::Decimal{50, 2}), 1});
        alone.central.execute(marked, {3});
        unit.commit();
    }
    {
        fb::Transaction unit(batched.central);
        fb::StatementBatch batch(batched.central);
        for (const QVariantList& r : rows)
            batch.add(kInsert, r);
        batch.add(kLower, {QVariant::fromValue(fb::Decimal{50, 2}), 1});
        batch.add(marked, {3});
        EXPECT_EQ(batch.size(), 6);
        // A block for each statement: the four INSERTs in one.
        EXPECT_EQ(batch.send(), 3);
        EXPECT_TRUE(batch.isEmpty());
        unit.commit();
    }
    EXPECT_EQ(batched.rows(), alone.rows());
    EXPECT_EQ(batched.rows().value(0), QStringLiteral("1|AÇÃO|150.00|2026-12-17|nota da linha 1 com ação|<null>"));
    EXPECT_EQ(batched.rows().value(2).section(u'|', 1, 1), QStringLiteral("O'Brien??"));
}

// Blocks as a request takes them, in copies of a statement by powers of two: by contexts (an UPDATE two, an INSERT
// one), by the message's bytes, and by a 2.5 server's 64 KB of text; each block is one request to the server, told to
// the fault seam after its statements one by one.
TEST(StatementBatch, SplitsWhatOneRequestCannotTake)
{
    const struct Case {
        const char* name;
        fb::StatementBatch::Limits limits;
        int blocks;
    } cases[] = {
        {"a server's limits: 16 and 4", {}, 2},
        {"ten contexts: four updates a block", {65535, 65535, 10}, 5},
        // An UPDATE's two parameters, NUMERIC(15,2) and INTEGER, and the copy's tag: 48 bytes with their flags and
        // alignment.
        {"a message of 180 bytes: two updates a block", {65535, 180, 255}, 10},
        {"a short text", {700, 65535, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchedTable t;
        for (int id = 1; id <= 20; ++id)
            t.db.exec(kInsert, row(id, QStringLiteral("LINHA"), "100.00"));
        fb::Transaction unit(t.central);
        fb::StatementBatch batch(t.central, c.limits);
        for (int id = 1; id <= 20; ++id)
            batch.add(kLower, {QVariant::fromValue(fb::Decimal{id, 0}), id});
        const int blocks = batch.blocks();
        if (c.blocks > 0)
            EXPECT_EQ(blocks, c.blocks);
        else
            EXPECT_GT(blocks, 2);
        testsupport::faults::set({});
        EXPECT_EQ(batch.send(), blocks);
        EXPECT_EQ(testsupport::faults::statementsSeen(), 20 + blocks);
        testsupport::faults::clear();
        unit.commit();
        const QStringList rows = t.rows();
        ASSERT_EQ(rows.size(), 20);
        for (int id = 1; id <= 20; ++id)
            EXPECT_EQ(rows[id - 1].section(u'|', 2, 2), QStringLiteral("%1.00").arg(100 - id)) << id;
    }
}

// Statements that read tables take more of a request than one context: 100 INSERTs of three rows selected from
// RDB$DATABASE (five contexts each, with their unions) are cut where the server's 255 end, and every row is stored.
TEST(StatementBatch, AnInsertOfSelectedRowsTakesAContextPerTableItReads)
{
    BatchedTable t;
    const QString select = QStringLiteral("SELECT CAST(? AS INTEGER), CAST('LINHA' AS VARCHAR(20)) FROM RDB$DATABASE");
    const QString insert = QStringLiteral("INSERT INTO BATCHED (ID, NAME) ") + select + QStringLiteral(" UNION ALL ")
        + select + QStringLiteral(" UNION ALL ") + select;
    fb::Transaction unit(t.central);
    fb::StatementBatch batch(t.central);
    for (int i = 0; i < 100; ++i)
        batch.add(insert, {3 * i, 3 * i + 1, 3 * i + 2});
    EXPECT_GT(batch.blocks(), 1);
    batch.send();
    unit.commit();
    EXPECT_EQ(t.rows().size(), 300);
}

// A statement the server refuses in the third block (two INSERTs a block): that block is undone whole and the message
// is the statement's own; the first two blocks stand until their caller undoes them.
TEST(StatementBatch, ABlockTheServerRefusesIsUndoneWholeWithTheStatementsMessage)
{
    BatchedTable t;
    fb::Transaction unit(t.central);
    fb::StatementBatch batch(t.central, {65535, 65535, 3});
    for (int id = 1; id <= 6; ++id)
        batch.add(kInsert, row(id, id == 5 ? QStringLiteral("XIS") : QStringLiteral("LINHA"), "1.00"));
    QString message;
    try {
        batch.send();
    } catch (const fb::ConnectionLost&) {
        FAIL() << "a refused statement is no lost connection";
    } catch (const fb::DbError& e) {
        message = e.message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("CK_NAME"))) << message.toStdString();
    EXPECT_TRUE(batch.isEmpty());
    const QList<QVariantList> stored
        = t.central.execute(QStringLiteral("SELECT ID FROM BATCHED ORDER BY ID")).takeRows();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.last().value(0).toInt(), 4);
}

// A statement guarded by a selection runs only where the selection finds nothing.
TEST(StatementBatch, AGuardedStatementRunsOnlyWhenItsSelectionFindsNoRow)
{
    BatchedTable t;
    t.db.exec(kInsert, row(7, QStringLiteral("EXISTE"), "1.00"));
    const QString find = QStringLiteral("SELECT ID FROM BATCHED WHERE ID = ?");
    fb::Transaction unit(t.central);
    fb::StatementBatch batch(t.central);
    for (int id : {7, 8, 8})
        batch.addUnlessFound(find, {id}, kInsert, row(id, QStringLiteral("NOVA"), "2.00"));
    EXPECT_EQ(batch.send(), 2); // two copies, then one
    unit.commit();
    const QStringList rows = t.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].section(u'|', 1, 1), QStringLiteral("EXISTE"));
    EXPECT_EQ(rows[1].section(u'|', 1, 1), QStringLiteral("NOVA"));
}

// A tagged statement the server refuses, in a block of tagged and untagged ones: the block is undone whole with its
// message, and the batch names the refused statement's tag; the next failure names its own, or none.
TEST(StatementBatch, ARefusedStatementIsNamedByItsTag)
{
    BatchedTable t;
    fb::Transaction unit(t.central);
    const auto sendRefusing = [&](int refused, bool tagged) {
        fb::StatementBatch batch(t.central);
        for (int id = 1; id <= 4; ++id)
            batch.add(kInsert,
                      row(10 * refused + id, id == refused ? QStringLiteral("XIS") : QStringLiteral("LINHA"), "1.00"),
                      tagged ? 100 + id : 0);
        QString message;
        try {
            batch.send();
        } catch (const fb::ConnectionLost&) {
            ADD_FAILURE() << "a refused statement is no lost connection";
        } catch (const fb::DbError& e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(QStringLiteral("CK_NAME"))) << message.toStdString();
        return batch.failedTag();
    };
    EXPECT_EQ(sendRefusing(3, true), 103);
    EXPECT_EQ(sendRefusing(1, true), 101);
    EXPECT_EQ(sendRefusing(2, false), 0);
    EXPECT_TRUE(t.central.execute(QStringLiteral("SELECT ID FROM BATCHED")).takeRows().isEmpty());
}
