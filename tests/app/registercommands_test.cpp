// The register commands without the window, against a real central database: what each leaves in CAD_PDV, in the
// register and in the timers.

#include "app/registercommands.h"
#include "db/dberror.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"

#include <functional>
#include <gtest/gtest.h>

using recebe::PdvRegister;
using recebe::RegisterCommands;
using testsupport::ShopFixture;

namespace {

// A shop with three registered PDVs, connected (the sync timer on), and the register commands on its engine.
class RegisterShop : public ShopFixture {
public:
    // Codes 1 to 3 sit at row indexes 0 to 2, and the tests count on it: index 1 is CAIXA 02, and
    // an appended row gets index 3.
    RegisterShop()
    {
        registerPdv(1, QStringLiteral("CAIXA 01"));
        registerPdv(2, QStringLiteral("CAIXA 02"));
        registerPdv(3, QStringLiteral("CAIXA 03"));
        connect();
        commands = std::make_unique<RegisterCommands>(parts().pdvRegister(), parts().timers());
    }

    PdvRegister& pdv() { return parts().pdvRegister(); }
    // The tests delete rows through central, behind the register's back; closing and opening makes
    // the register read the table again.
    void reread()
    {
        pdv().close();
        pdv().open(parts().connections().central());
    }
    // Reads the table itself, not the register's rows, so a test sees what was really stored. The
    // ORDER BY lets the result be compared with a plain list.
    QList<int> codes()
    {
        QList<int> out;
        for (const QVariantList& row : central.rows(QStringLiteral("SELECT CODIGO FROM CAD_PDV ORDER BY CODIGO")))
            out.append(row.value(0).toInt());
        return out;
    }

    std::unique_ptr<RegisterCommands> commands;
};

TEST(RegisterCommands, DeleteTakesTheRowTheOperatorAskedAboutFoundAgainByItsCode)
{
    ASSERT_TRUE(testsupport::serverRunning());
    const struct {
        const char* name;
        // What happens between the question and the answer, behind the operator's back.
        std::function<void(RegisterShop&)> meanwhile;
        QList<int> left;
        bool fails;
    } cases[] = {
        {"nothing", [](RegisterShop&) {}, {1, 3}, false},
        {"a row above it went and the register was reread",
         [](RegisterShop& s) {
             // Code 2 moves from index 1 to index 0 here. Deleting at the old index would take
             // code 3 and leave {2}; finding the row by its code leaves {3}.
             s.central.exec(QStringLiteral("DELETE FROM CAD_PDV WHERE CODIGO = 1"));
             s.reread();
         },
         {3},
         false},
        {"the row itself went and the register was reread",
         [](RegisterShop& s) {
             // Index 1 now holds code 3. The delete has to throw instead of taking that row, so
             // {1, 3} stays.
             s.central.exec(QStringLiteral("DELETE FROM CAD_PDV WHERE CODIGO = 2"));
             s.reread();
         },
         {1, 3},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterShop shop;
        const int asked = 1;
        // The code is noted before the table changes, because afterwards the index alone no longer
        // tells which row was meant.
        const QVariant codigo = shop.pdv().valueAt(asked, QStringLiteral("CODIGO"));
        ASSERT_EQ(codigo.toInt(), 2);
        c.meanwhile(shop);
        const int target = shop.commands->findAgain(asked, codigo);
        if (c.fails)
            EXPECT_THROW(shop.commands->deleteRow(target), fb::DbError);
        else
            shop.commands->deleteRow(target);
        EXPECT_EQ(shop.codes(), c.left);
        // The register has to agree with the table, after a refused delete as well as after a
        // successful one.
        EXPECT_EQ(shop.pdv().recordCount(), c.left.size());
    }
}

TEST(RegisterCommands, SavePostsWhatWasTypedDropsAnUntouchedNewRowAndSwitchesTheSyncOn)
{
    ASSERT_TRUE(testsupport::serverRunning());
    const struct {
        const char* name;
        // Leaves the register in the middle of an edit or insert; the loop then checks the timer,
        // saves and looks at the result.
        std::function<void(RegisterShop&)> typed;
        QList<int> codes;
        QString nome2;
    } cases[] = {
        {"an edited row",
         [](RegisterShop& s) {
             s.commands->startEditing();
             // Index 1 is code 2, the row whose NOME the loop reads back.
             s.pdv().moveTo(1);
             s.pdv().edit();
             s.pdv().setValue(QStringLiteral("NOME"), QStringLiteral("OUTRO NOME"));
         },
         {1, 2, 3},
         QStringLiteral("OUTRO NOME")},
        {"a new row typed in",
         [](RegisterShop& s) {
             EXPECT_EQ(s.commands->appendRow(), 3);
             s.pdv().setValue(QStringLiteral("CODIGO"), 7);
             s.pdv().setValue(QStringLiteral("NOME"), QStringLiteral("CAIXA 07"));
         },
         {1, 2, 3, 7},
         QStringLiteral("CAIXA 02")},
        {"a new row nobody typed into",
         [](RegisterShop& s) { s.commands->appendRow(); },
         {1, 2, 3},
         QStringLiteral("CAIXA 02")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterShop shop;
        c.typed(shop);
        EXPECT_FALSE(shop.parts().timers().sync.isActive()) << "the sync waits while the operator types";
        shop.commands->save();
        // Browse after the untouched row too: it is dropped, not posted, so its case still ends
        // with codes {1, 2, 3}.
        EXPECT_EQ(shop.pdv().state(), PdvRegister::State::Browse);
        EXPECT_EQ(shop.codes(), c.codes);
        EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT NOME FROM CAD_PDV WHERE CODIGO = 2")).toString(), c.nome2);
        EXPECT_TRUE(shop.parts().timers().sync.isActive());
    }
}

TEST(RegisterCommands, ARowTheServerRefusesStaysBeingTypedAndTheSyncStaysOff)
{
    ASSERT_TRUE(testsupport::serverRunning());
    RegisterShop shop;
    shop.commands->appendRow();
    shop.pdv().setValue(QStringLiteral("CODIGO"), 2); // CAIXA 02's code
    EXPECT_THROW(shop.commands->save(), fb::DbError);
    // Still Insert, so the typed row is not lost and its code can be corrected and saved again.
    EXPECT_EQ(shop.pdv().state(), PdvRegister::State::Insert);
    EXPECT_FALSE(shop.parts().timers().sync.isActive());
    EXPECT_EQ(shop.codes(), (QList<int>{1, 2, 3}));
}

TEST(RegisterCommands, EditingStopsBothTimersANewRowOnlyTheSync)
{
    ASSERT_TRUE(testsupport::serverRunning());
    RegisterShop shop;
    recebe::SyncTimers& timers = shop.parts().timers();
    // Started by hand, so that finding it active after appendRow() proves that the new row left it
    // alone.
    timers.watchdog.start();
    shop.commands->appendRow();
    EXPECT_FALSE(timers.sync.isActive());
    EXPECT_TRUE(timers.watchdog.isActive());
    EXPECT_EQ(shop.pdv().state(), PdvRegister::State::Insert);
    // recNo() counts from zero: with three rows at 0 to 2, the new one is 3.
    EXPECT_EQ(shop.pdv().recNo(), 3);
    // The sync is already off and the row is still being inserted; what this call adds is stopping
    // the watchdog.
    shop.commands->startEditing();
    EXPECT_FALSE(timers.watchdog.isActive());
}

} // namespace
