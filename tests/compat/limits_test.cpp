// The mark blocks at the limits of Firebird 2.5, the oldest server a PDV runs, on a UTF8 PDV (where a VARCHAR(n)
// parameter costs the message 4n bytes): 255 contexts (an UPDATE takes two), 64 KB of message, a VARCHAR of 32765
// bytes. A block the server refused would throw; each sale's outcome shows its block ran.

#include "db/connection.h"
#include "db/transaction.h"
#include "support/faults.h"
#include "support/fbserver.h"
#include "support/salerows.h"
#include "sync/transfers/salegroup.h"

#include <gtest/gtest.h>

using testsupport::FbVersion;
using testsupport::FirebirdServer;
using testsupport::TestDatabase;
namespace salegroup = recebe::salegroup;

namespace {

struct Blocks {
    QList<salegroup::MarkOutcome> outcomes;
    int statements = 0; // one per block sent
};

// Sales 1..n of the database; sale s names `keys` items that are not there (the block changes no item, so the
// sale is undone at its marks: it ran). keys 0: only the write-back, which marks it.
Blocks mark(TestDatabase& pdv, int sales, int keys)
{
    fb::Connection connection;
    connection.open(pdv.params(QStringLiteral("UTF8")));
    QList<salegroup::SaleMarking> markings;
    for (int s = 1; s <= sales; ++s) {
        QList<recebe::Mark> marks;
        for (int k = 0; k < keys; ++k)
            marks.append({QStringLiteral("MOV_SUBTVENDAS"), 10000000 + k});
        markings.append({{s, QStringLiteral("1"), QStringLiteral("A")}, 500 + s, marks});
    }
    Blocks blocks;
    testsupport::faults::set({});
    fb::Transaction unit(connection);
    blocks.outcomes = salegroup::markSales(connection, markings);
    blocks.statements = testsupport::faults::statementsSeen();
    testsupport::faults::clear();
    unit.rollback();
    return blocks;
}

} // namespace

TEST(BlockLimits, MarkBlocksOfAUtf8PdvStayWithinTheLimitsOf25)
{
    REQUIRE_FIREBIRD(FbVersion::V25);
    TestDatabase pdv(TestDatabase::Kind::Pdv, FirebirdServer::shared(FbVersion::V25), QStringLiteral("UTF8"));
    fb::Connection& admin = pdv.admin();
    admin.begin();
    for (int s = 1; s <= 26; ++s)
        testsupport::addSale(admin, s);
    admin.commit();

    const struct {
        const char* what;
        int sales;
        int keys; // per sale, ",I10000000," each: 10 characters
        int statements;
        bool ranAlone; // false: too many keys for any block, left to the caller statement by statement
    } cases[] = {
        // 25 sales of 5 UPDATEs are 250 contexts; a 26th would pass 255.
        {"the contexts of 25 sales", 26, 0, 2, true},
        // 820 keys are 8,201 characters: VARCHAR(8256) of 33,024 bytes passes 32,765, so no block takes the sale.
        {"a key text no VARCHAR holds in UTF8", 1, 820, 0, false},
        // 810 keys are 8,101 characters: VARCHAR(8128), 32,512 bytes, one sale to a block.
        {"the widest key text a block takes", 2, 810, 2, true},
        // 80 keys are 801 characters: VARCHAR(832) takes 3,330 bytes, a sale about 3,700: 17 sales to 64 KB.
        {"the message of 20 sales with 80 keys each", 20, 80, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Blocks b = mark(pdv, c.sales, c.keys);
        ASSERT_EQ(b.outcomes.size(), c.sales);
        EXPECT_EQ(b.statements, c.statements);
        for (int s = 0; s < c.sales; ++s) {
            SCOPED_TRACE(s + 1);
            const salegroup::MarkOutcome& o = b.outcomes[s];
            if (!c.ranAlone) {
                EXPECT_EQ(o.rows, -1);
                continue;
            }
            EXPECT_EQ(o.error, 0);
            if (c.keys == 0) {
                EXPECT_TRUE(o.marked);
            } else {
                // Its write-back went through, its marks named items that are not there: undone at MOV_SUBTVENDAS.
                EXPECT_FALSE(o.marked);
                EXPECT_EQ(o.table, QStringLiteral("MOV_SUBTVENDAS"));
                EXPECT_EQ(o.rows, 0);
                EXPECT_EQ(o.expected, c.keys);
            }
        }
    }
}
