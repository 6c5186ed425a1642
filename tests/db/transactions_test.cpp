// What a unit of work promises, against the real server: nothing of it is committed but by commit(), whatever else
// ends it, and a savepoint undoes a part of it only.

#include "db/connection.h"
#include "db/dberror.h"
#include "db/savepoint.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "support/fbtest.h"

#include <functional>
#include <gtest/gtest.h>
#include <typeinfo>

using testsupport::TestDatabase;

namespace {

// Checks what survives of a unit of work, using a fresh central database for each case. The first
// test inserts row 1 inside a unit, runs one step that may end the unit, then compares three
// things: what the step threw, whether the unit is still open, and which rows the database shows
// to another attachment. The second test covers statements run with no unit open and a guard whose
// unit was committed by hand. This enumeration reduces the exceptions to a value that can be
// compared.
enum class Thrown { Nothing, DbError, ConnectionLost, CommitInDoubt };

// Used in failure messages; the final return serves a value outside the enumeration.
const char* name(Thrown t)
{
    switch (t) {
    case Thrown::Nothing:
        return "nothing";
    case Thrown::DbError:
        return "DbError";
    case Thrown::ConnectionLost:
        return "ConnectionLost";
    case Thrown::CommitInDoubt:
        return "CommitInDoubt";
    }
    return "?";
}

// The special errors are caught before DbError, since a handler for a base class placed first
// would also take the classes derived from it. The message is left untouched when nothing is
// thrown, and exceptions of other kinds pass through to the test.
Thrown thrownBy(const std::function<void()>& step, QString* message)
{
    try {
        step();
        return Thrown::Nothing;
    } catch (const fb::CommitInDoubt& e) {
        *message = e.message();
        return Thrown::CommitInDoubt;
    } catch (const fb::ConnectionLost& e) {
        *message = e.message();
        return Thrown::ConnectionLost;
    } catch (const fb::DbError& e) {
        *message = e.message();
        return Thrown::DbError;
    }
}

// Joins the open unit if there is one, otherwise it is committed at once. Inserting the same
// codigo twice fails, which one case below relies on.
void insert(fb::Connection& c, int codigo)
{
    c.execute(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME) VALUES (?, 'PDV')"), {codigo});
}

// Ends the connection's attachment from another one, as an administrator or a server shutting it down would.
void killAttachment(TestDatabase& db, fb::Connection& victim)
{
    // Must be asked on the victim itself, as CURRENT_CONNECTION is the id of the attachment that
    // runs the query.
    const QVariant id = victim.execute(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")).scalar();
    // In Firebird, deleting a row of MON$ATTACHMENTS ends that attachment. The victim's object is
    // not told and finds out at its next call to the server.
    db.exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"), {id});
}

// One step and its expected outcome. A step that ends with the unit still open has row 1
// uncommitted, so its committed list is empty though nothing was undone.
struct UnitCase {
    const char* what;
    // Runs inside a unit in which row 1 is inserted already; what it throws is compared with `thrown`.
    std::function<void(fb::Connection& c, TestDatabase& db)> then;
    Thrown thrown;
    QList<int> committed; // the CAD_PDV rows another attachment sees afterwards
    bool unitGoesOn = false; // the step was refused and the unit is still open
};

TEST(UnitOfWork, NothingButCommitKeepsAUnit)
{
    ASSERT_TRUE(testsupport::serverRunning()) << "Firebird server not running on 127.0.0.1:3050";
    const QList<UnitCase> cases = {
        {"commit keeps it", [](fb::Connection& c, TestDatabase&) { c.commit(); }, Thrown::Nothing, {1}},
        {"rollback undoes it", [](fb::Connection& c, TestDatabase&) { c.rollback(); }, Thrown::Nothing, {}},
        {"close rolls it back", [](fb::Connection& c, TestDatabase&) { c.close(); }, Thrown::Nothing, {}},
        {"opening again rolls it back",
         [](fb::Connection& c, TestDatabase& db) { c.open(db.params()); },
         Thrown::Nothing,
         {}},
        {"an immediate statement is refused and sends nothing",
         [](fb::Connection& c, TestDatabase&) {
             // Row 2 must not appear, and neither must row 1, because its unit is still open when
             // the rows are read.
             c.executeImmediate(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME) VALUES (2, 'IMEDIATO')"));
         },
         Thrown::DbError,
         {},
         true},
        {"a refused immediate statement leaves the unit to go on",
         [](fb::Connection& c, TestDatabase&) {
             // Had the DELETE been run, row 1 would be missing from the expected {1, 2}.
             EXPECT_THROW(c.executeImmediate(QStringLiteral("DELETE FROM CAD_PDV")), fb::DbError);
             EXPECT_TRUE(c.inUnit());
             insert(c, 2);
             c.commit();
         },
         Thrown::Nothing,
         {1, 2}},
        {"a failed statement is undone alone",
         [](fb::Connection& c, TestDatabase&) {
             // Key 1 is already taken by the row inserted before the step. The server undoes just
             // this statement, so rows 1 and 2 are both committed.
             EXPECT_THROW(insert(c, 1), fb::DbError);
             insert(c, 2);
             c.commit();
         },
         Thrown::Nothing,
         {1, 2}},
        {"a second begin is refused, the first unit stands",
         [](fb::Connection& c, TestDatabase&) {
             EXPECT_THROW(c.begin(), fb::DbError);
             c.commit();
         },
         Thrown::Nothing,
         {1}},
        {"a savepoint rolled back to undoes what followed it only",
         [](fb::Connection& c, TestDatabase&) {
             // Row 2 lies between the mark and the rollback and is lost; rows 1 and 3 lie outside
             // that stretch and stay.
             fb::Savepoint mark(c, QStringLiteral("PARTE"));
             insert(c, 2);
             mark.rollback();
             insert(c, 3);
             c.commit();
         },
         Thrown::Nothing,
         {1, 3}},
        {"a savepoint kept keeps what followed it",
         [](fb::Connection& c, TestDatabase&) {
             {
                 // The inner block ends the savepoint's life before the commit, which shows that
                 // its destructor does not undo what keep() has confirmed.
                 fb::Savepoint mark(c, QStringLiteral("PARTE"));
                 insert(c, 2);
                 mark.keep();
             }
             c.commit();
         },
         Thrown::Nothing,
         {1, 2}},
        {"a savepoint left by an exception is rolled back to",
         [](fb::Connection& c, TestDatabase&) {
             try {
                 // Neither keep() nor rollback() is reached, so the destructor does the undoing
                 // while the exception leaves the block. Row 1 came before the mark and is
                 // committed.
                 fb::Savepoint mark(c, QStringLiteral("PARTE"));
                 insert(c, 2);
                 throw std::runtime_error("out");
             } catch (const std::runtime_error&) {
             }
             c.commit();
         },
         Thrown::Nothing,
         {1}},
        {"a savepoint with a name that is no identifier is refused",
         [](fb::Connection& c, TestDatabase&) { fb::Savepoint mark(c, QStringLiteral("A; COMMIT")); },
         Thrown::DbError,
         {},
         true},
        {"a lost attachment a statement found: commit says lost, nothing committed",
         [](fb::Connection& c, TestDatabase& db) {
             // The insert meets the loss first, so the connection already knows of it when commit
             // is called. No commit was ever sent, and the outcome is certain: ConnectionLost.
             killAttachment(db, c);
             EXPECT_THROW(insert(c, 2), fb::ConnectionLost);
             c.commit();
         },
         Thrown::ConnectionLost,
         {}},
        {"an attachment lost under the commit: the commit is in doubt",
         [](fb::Connection& c, TestDatabase& db) {
             // No statement runs in between, so the commit itself is the first to meet the loss.
             // The client cannot tell from that whether the server carried it out, hence
             // CommitInDoubt instead of ConnectionLost.
             killAttachment(db, c);
             c.commit();
         },
         Thrown::CommitInDoubt,
         {}},
    };
    for (const UnitCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Declared before the connection, so the connection is destroyed first, also in the cases
        // that leave a unit open.
        TestDatabase db(TestDatabase::Kind::Central);
        fb::Connection c;
        c.open(db.params());
        c.begin();
        insert(c, 1);
        QString message;
        const Thrown thrown = thrownBy([&] { k.then(c, db); }, &message);
        EXPECT_EQ(thrown, k.thrown) << name(thrown) << ": " << message.toStdString();
        // Read before the rows are queried and while the connection still exists, since its
        // destruction would end an open unit.
        EXPECT_EQ(c.inUnit(), k.unitGoesOn);
        QList<int> seen;
        for (const QVariantList& row : db.rows(QStringLiteral("SELECT CODIGO FROM CAD_PDV ORDER BY 1")))
            seen.append(row.value(0).toInt());
        EXPECT_EQ(seen, k.committed);
    }
}

// Rows 1 and 2 are written with no unit open, one by each way of executing, and must still be
// there after a close that would have rolled a unit back.
TEST(UnitOfWork, OutsideAUnitEachStatementStandsAlone)
{
    ASSERT_TRUE(testsupport::serverRunning()) << "Firebird server not running on 127.0.0.1:3050";
    TestDatabase db(TestDatabase::Kind::Central);
    fb::Connection c;
    c.open(db.params());
    insert(c, 1);
    // A savepoint marks a point within a unit, so creating one is refused when there is none.
    EXPECT_THROW(fb::Savepoint(c, QStringLiteral("PARTE")), fb::DbError);
    c.executeImmediate(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME) VALUES (2, 'IMEDIATO')"));
    c.close();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).toInt(), 2);

    // A guard ends its own unit only: one committed by hand is not rolled back at the guard's end.
    c.open(db.params());
    {
        fb::Transaction unit(c);
        insert(c, 3);
        unit.commit();
        // Row 4 is written after the guard's unit ended but before the guard's destructor runs. A
        // destructor that rolled back regardless would be acting on work that is not its own; the
        // count of 4 covers rows 1 to 4.
        insert(c, 4); // outside any unit now: committed at once
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).toInt(), 4);
}

} // namespace
