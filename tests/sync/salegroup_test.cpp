// The group statements on a real PDV database: each sale of a block locked, written back and marked on its own,
// undone alone when anything of it fails or changes another number of rows than it names.

#include "db/connection.h"
#include "db/dberror.h"
#include "db/transaction.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "sync/transfers/salegroup.h"

#include <gtest/gtest.h>

using recebe::Mark;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::insertRow;
using testsupport::receivableRow;
using testsupport::rendered;
using testsupport::TestDatabase;
namespace salegroup = recebe::salegroup;

namespace {

// Sales 1..3, each with items 10s+1 and 10s+2 and receivable 100+s.
void fill(TestDatabase& pdv)
{
    for (int sale = 1; sale <= 3; ++sale) {
        addSale(pdv, sale);
        addItem(pdv, 10 * sale + 1, sale);
        addItem(pdv, 10 * sale + 2, sale);
        insertRow(pdv, QStringLiteral("MOV_RECEBER"), receivableRow(100 + sale, sale, 1));
    }
}

salegroup::SaleMarking marking(int sale, QList<Mark> marks)
{
    return {{sale, QStringLiteral("1"), QStringLiteral("A")}, 500 + sale, std::move(marks)};
}

QList<Mark> rowsOf(int sale)
{
    return {{QStringLiteral("MOV_SUBTVENDAS"), 10 * sale + 1},
            {QStringLiteral("MOV_SUBTVENDAS"), 10 * sale + 2},
            {QStringLiteral("MOV_RECEBER"), 100 + sale}};
}

// What the PDV holds of each sale: its flag and key on the server, its items' and receivable's flags.
QStringList state(TestDatabase& pdv)
{
    return rendered(
        pdv,
        QStringLiteral("SELECT V.COD_VENDA AS V, V.SINCRONIZADO AS S, CAST(V.COD_VENDA_SERVIDOR AS INTEGER) AS K, "
                       "(SELECT LIST(I.SINCRONIZADO) FROM MOV_SUBTVENDAS I WHERE I.COD_VENDA = V.COD_VENDA) AS "
                       "ITENS, (SELECT LIST(R.SINCRONIZADO) FROM MOV_RECEBER R WHERE R.VENDA = V.COD_VENDA) AS "
                       "RECEBER FROM MOV_VENDAS V ORDER BY V.COD_VENDA"));
}

struct Case {
    const char* name;
    QList<Mark> sale2; // what sale 2 names besides its write-back
    const char* pdvTrigger; // on MOV_SUBTVENDAS, or none
    QStringList state; // of sales 1..3 after the block
    QString failedTable; // sale 2's failure
    int rows; // rows sale 2's failed statement changed
    bool serverError; // refused by the server (else by the count)
};

TEST(SaleGroup, EachSaleOfABlockIsWrittenBackAndMarkedOrUndoneAlone)
{
    const QString ok1 = QStringLiteral("ITENS=1,1;K=501;RECEBER=1;S=1;V=1");
    const QString ok3 = QStringLiteral("ITENS=1,1;K=503;RECEBER=1;S=1;V=3");
    const QString untouched2 = QStringLiteral("ITENS=null;K=null;RECEBER=0;S=0;V=2");
    const Case cases[] = {
        {"every row named",
         rowsOf(2),
         nullptr,
         {ok1, QStringLiteral("ITENS=1,1;K=502;RECEBER=1;S=1;V=2"), ok3},
         QString(),
         0,
         false},
        {"an item of another sale named",
         {{QStringLiteral("MOV_SUBTVENDAS"), 21}, {QStringLiteral("MOV_SUBTVENDAS"), 31}},
         nullptr,
         {ok1, untouched2, ok3},
         QStringLiteral("MOV_SUBTVENDAS"),
         1,
         false},
        {"a receivable that is not there",
         {{QStringLiteral("MOV_RECEBER"), 999}},
         nullptr,
         {ok1, untouched2, ok3},
         QStringLiteral("MOV_RECEBER"),
         0,
         false},
        {"a trigger refusing an item",
         rowsOf(2),
         "CREATE TRIGGER T_RECUSA FOR MOV_SUBTVENDAS BEFORE UPDATE AS BEGIN IF (NEW.COD_SUBVENDA = 22) THEN "
         "EXCEPTION E_RECUSA; END",
         {ok1, untouched2, ok3},
         QStringLiteral("MOV_SUBTVENDAS"),
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase pdv(TestDatabase::Kind::Pdv);
        fill(pdv);
        if (c.pdvTrigger) {
            pdv.admin().executeImmediate(QStringLiteral("CREATE EXCEPTION E_RECUSA 'item recusado'"));
            pdv.admin().executeImmediate(QString::fromLatin1(c.pdvTrigger));
        }
        fb::ConnectParams params = pdv.params(QStringLiteral("NONE"));
        fb::Connection connection;
        connection.open(params);
        QList<salegroup::MarkOutcome> outcomes;
        {
            fb::Transaction unit(connection);
            outcomes
                = salegroup::markSales(connection, {marking(1, rowsOf(1)), marking(2, c.sale2), marking(3, rowsOf(3))});
            unit.commit();
        }
        EXPECT_EQ(state(pdv), c.state);
        ASSERT_EQ(outcomes.size(), 3);
        EXPECT_TRUE(outcomes[0].marked);
        EXPECT_TRUE(outcomes[2].marked);
        EXPECT_EQ(outcomes[1].marked, c.failedTable.isEmpty());
        if (!c.failedTable.isEmpty()) {
            EXPECT_EQ(outcomes[1].table, c.failedTable);
            EXPECT_EQ(outcomes[1].error != 0, c.serverError) << outcomes[1].error;
            if (!c.serverError) {
                EXPECT_EQ(outcomes[1].rows, c.rows);
            }
        }
    }
}

// A sale whose row another transaction holds fails alone after the lock wait; the others are locked, and another
// program then waits for them.
TEST(SaleGroup, ASaleAnotherTransactionHoldsFailsAloneWhenTheGroupIsLocked)
{
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    fill(pdv);
    fb::ConnectParams params = pdv.params(QStringLiteral("NONE"));
    params.lockTimeoutSeconds = 1;
    fb::Connection holder;
    holder.open(params);
    holder.begin();
    holder.execute(QStringLiteral("UPDATE MOV_VENDAS SET HORA = HORA WHERE COD_VENDA = 2"));

    fb::Connection connection;
    connection.open(params);
    fb::Transaction unit(connection);
    const QList<salegroup::LockOutcome> locks = salegroup::lockSales(connection,
                                                                     {{1, QStringLiteral("1"), QStringLiteral("A")},
                                                                      {2, QStringLiteral("1"), QStringLiteral("A")},
                                                                      {3, QStringLiteral("1"), QVariant()}});
    ASSERT_EQ(locks.size(), 3);
    EXPECT_EQ(locks[0].rows, 1);
    EXPECT_EQ(locks[0].error, 0);
    EXPECT_EQ(locks[0].sincronizado.toInt(), 0);
    EXPECT_NE(locks[1].error, 0);
    EXPECT_EQ(fb::DbError::causeOfCode(locks[1].error), fb::DbError::Cause::LockConflict);
    EXPECT_EQ(locks[2].rows, 0); // its ORDEM is "A", not null
    holder.rollback();

    // Sale 1 and its receivable are held by the unit now.
    fb::Connection other;
    other.open(params);
    for (const char* sql : {"UPDATE MOV_VENDAS SET HORA = HORA WHERE COD_VENDA = 1",
                            "UPDATE MOV_RECEBER SET TOTALRECEBER = TOTALRECEBER WHERE CODIGO = 101"}) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(other.execute(QString::fromLatin1(sql)), fb::DbError);
    }
    other.rollback();
}

} // namespace
