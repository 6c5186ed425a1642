// PDV text in the panes: WIN1252 read byte for byte is shown as WIN1252.

#include "db/connection.h"
#include "support/fbtest.h"
#include "support/shopfixture.h"
#include "sync/panes/logpanes.h"
#include "sync/panes/panecharset.h"

#include <gtest/gtest.h>

using recebe::LogPanes;
using recebe::Pane;
using recebe::PaneCharsetForTurn;
using testsupport::TestDatabase;

namespace {

// The text as a connection without a character set hands it over: each WIN1252 byte as the character of that code.
QString asReadByteForByte(const QByteArray& win1252)
{
    return QString::fromLatin1(win1252);
}

// Read byte for byte, a WIN1252 PDV's 0x80..0x9F arrive as control characters (U+0080..U+009F): in a WIN1252 turn
// they show as the WIN1252 characters they stand for; the five codes WIN1252 leaves undefined, and any of them outside
// such a turn, stay control characters and show escaped, as every control character in a line does.
TEST(PaneDecoding, Win1252CharactersOfAPdvLineAreShownAsSuch)
{
    const struct {
        QByteArray bytes;
        QString shown; // in a WIN1252 turn
        QString outside; // in any other turn
    } cases[] = {
        {"CAF\xC9 \x96 \x80 \x93"
         "ESPECIAL\x94",
         QStringLiteral("CAFÉ – € “ESPECIAL”"), QStringLiteral("CAFÉ \\x96 \\x80 \\x93ESPECIAL\\x94")},
        {"\x85\x91\x92\x97\x99\x8A\x9F", QStringLiteral("…‘’—™ŠŸ"),
         QStringLiteral("\\x85\\x91\\x92\\x97\\x99\\x8A\\x9F")},
        // No WIN1252 character.
        {"\x81\x8D\x8F\x90\x9D", QStringLiteral("\\x81\\x8D\\x8F\\x90\\x9D"),
         QStringLiteral("\\x81\\x8D\\x8F\\x90\\x9D")},
        // The same in both sets.
        {"A\xA0"
         "B\xFF",
         QString::fromLatin1("A\xA0"
                             "B\xFF"),
         QString::fromLatin1("A\xA0"
                             "B\xFF")},
    };
    testsupport::FakeClock clock;
    LogPanes panes(clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        panes.setDisplayCharset(QStringLiteral("WIN1252"));
        panes.log(Pane::RichItens, QStringLiteral(" - ") + asReadByteForByte(c.bytes));
        panes.appendBottom(Pane::RichEventos, asReadByteForByte(c.bytes));
        EXPECT_EQ(panes.lines(Pane::RichItens).first(), QStringLiteral("16/12/2026 - 10:00:00 - ") + c.shown);
        EXPECT_EQ(panes.lines(Pane::RichEventos).last(), c.shown);
        panes.setDisplayCharset(QString());
        panes.log(Pane::RichItens, QStringLiteral(" - ") + asReadByteForByte(c.bytes));
        EXPECT_EQ(panes.lines(Pane::RichItens).first(), QStringLiteral("16/12/2026 - 10:00:00 - ") + c.outside);
    }
}

TEST(PaneDecoding, TheTurnTakesTheCharacterSetOfTheConnectionElseOfTheDatabase)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase pdv(TestDatabase::Kind::Pdv); // made with WIN1252 as its default set
    TestDatabase central(TestDatabase::Kind::Central); // ISO8859_1
    const struct {
        TestDatabase* db;
        const char* connectionCharset;
        const char* shownAs;
    } cases[] = {
        {&pdv, "NONE", "WIN1252"},
        {&pdv, "UTF8", "UTF8"},
        {&central, "NONE", "ISO8859_1"},
    };
    testsupport::FakeClock clock;
    LogPanes panes(clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connectionCharset) + " " + c.shownAs);
        fb::Connection connection;
        connection.open(c.db->params(QString::fromLatin1(c.connectionCharset)));
        {
            const PaneCharsetForTurn turn(panes, connection);
            EXPECT_EQ(panes.displayCharset(), QString::fromLatin1(c.shownAs));
        }
        EXPECT_TRUE(panes.displayCharset().isEmpty()) << "cleared when the turn ends";
    }
}

} // namespace
