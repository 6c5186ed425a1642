// A turn beside others keeps its lines (TurnLines) and the engine writes them into the panes when it ends: the panes
// then hold exactly what they would hold had the turn written there itself, stamped when each line was written.

#include "support/shopfixture.h"
#include "sync/panes/logpanes.h"
#include "sync/panes/turnlines.h"

#include <gtest/gtest.h>

using recebe::LogPanes;
using recebe::Pane;
using recebe::PaneWriter;

namespace {

// What a turn writes: a line, a trim, PDV text read byte for byte from a WIN1252 database (U+0080..U+009F), a value
// with control characters, and the server's own multi-line message at the bottom; the clock moving between lines.
void writeTurn(PaneWriter& lines, testsupport::FakeClock& clock)
{
    lines.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 01"));
    lines.trim();
    lines.setDisplayCharset(QStringLiteral("WIN1252"));
    clock.current = clock.current.addSecs(3);
    lines.log(Pane::RichVendas, QStringLiteral(" - 1---------CAF") + QChar(0x80) + QStringLiteral(" ") + QChar(0x93));
    lines.log(Pane::RichEventos, QStringLiteral(" - NOME\nFORJADO\x1b"));
    lines.setDisplayCharset(QString());
    clock.current = clock.current.addSecs(1);
    lines.logAtBottom(Pane::RichEventos, QStringLiteral(" - ERRO - PDV CAIXA 01 [VENDAS]: primeira\nsegunda"));
}

TEST(TurnLines, WrittenIntoThePanesTheyAreWhatTheTurnWouldHaveWrittenThere)
{
    testsupport::FakeClock clock;
    const QDateTime start = clock.current;
    LogPanes direct(clock);
    // More than a hundred lines before the turn: its trim empties the pane in its place.
    for (int i = 0; i < 101; ++i)
        direct.log(Pane::RichEventos, QStringLiteral(" - ANTES %1").arg(i));
    LogPanes later(clock);
    for (int i = 0; i < 101; ++i)
        later.log(Pane::RichEventos, QStringLiteral(" - ANTES %1").arg(i));

    writeTurn(direct, clock);
    clock.current = start;
    recebe::TurnLines kept(clock);
    writeTurn(kept, clock);
    EXPECT_EQ(later.lines(Pane::RichVendas).size(), 0);
    // Written an hour later: the stamps are those of when the turn wrote them.
    clock.current = start.addSecs(3600);
    kept.writeInto(later);
    EXPECT_TRUE(kept.isEmpty());

    for (Pane pane : {Pane::RichEventos, Pane::RichVendas}) {
        SCOPED_TRACE(recebe::paneName(pane).toStdString());
        EXPECT_EQ(later.lines(pane), direct.lines(pane));
    }
    const QStringList& ev = later.lines(Pane::RichEventos);
    // The trim took the turn's first line with the hundred before it.
    ASSERT_EQ(ev.size(), 3);
    EXPECT_EQ(later.lines(Pane::RichVendas).value(0),
              LogPanes::stampOf(start.addSecs(3)) + QStringLiteral(" - 1---------CAF€ “"));
    EXPECT_EQ(ev.value(0), LogPanes::stampOf(start.addSecs(3)) + QStringLiteral(" - NOME\\nFORJADO\\x1B"));
    EXPECT_EQ(ev.value(1),
              LogPanes::stampOf(start.addSecs(4)) + QStringLiteral(" - ERRO - PDV CAIXA 01 [VENDAS]: primeira"));
    EXPECT_EQ(ev.value(2), QStringLiteral("segunda"));
}

} // namespace
