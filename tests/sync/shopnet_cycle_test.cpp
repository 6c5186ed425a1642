// The sync cycle over PDV hosts of a shop network: each host its own address, its own Firebird server and its own
// database file at the path every host shares.

#include "db/statement.h"
#include "support/shopfixture.h"
#include "support/shopnetwork.h"
#include "sync/engine.h"
#include "sync/ping.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <functional>
#include "sync/pdvturn.h"

#include <gtest/gtest.h>

using recebe::IcmpProbe;
using recebe::Pane;
using testsupport::ShopFixture;
using testsupport::ShopNetwork;

namespace {

const QString kTurnStart = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ");
const QString kTurnEnd = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]");
const QString kOffLine = QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). ");

QString pdvName(int host)
{
    return QStringLiteral("CAIXA %1").arg(host, 2, 10, QLatin1Char('0'));
}

// Lines of the pane that end with the text, newest first.
QStringList linesEndingWith(const QStringList& pane, const QString& text)
{
    QStringList found;
    for (const QString& line : pane) {
        if (line.endsWith(text))
            found.append(line);
    }
    return found;
}

QStringList connectedCaptions(const QStringList& captions)
{
    QStringList found;
    for (const QString& caption : captions) {
        const int at = caption.indexOf(QLatin1String(" - CONECTADO COM: "));
        if (at >= 0)
            found.append(caption.mid(at + 18));
    }
    return found;
}

} // namespace

TEST(ShopNetworkCycle, ThreePdvsWithDistinctDatabasesAreVisitedInOrderInOneCycle)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(3);
    // What only each host's own database file holds.
    for (int h = 1; h <= 3; ++h) {
        net.admin(h).executeImmediate(QStringLiteral("CREATE TABLE HOST_MARK (MARK VARCHAR(20))"));
        net.admin(h).commit();
        net.exec(h, QStringLiteral("INSERT INTO HOST_MARK (MARK) VALUES (?)"), {QStringLiteral("terminal %1").arg(h)});
    }
    // This machine's own namespace has no file at that path: whatever a turn reads comes from its host's server.
    ASSERT_FALSE(QFileInfo::exists(net.pdvDatabasePath()));

    ShopFixture shop;
    IcmpProbe icmp;
    shop.shellProbe = &icmp;
    shop.pdvDatabasePath = net.pdvDatabasePath();
    for (int h = 1; h <= 3; ++h)
        shop.registerPdv(h, pdvName(h), net.ip(h));
    shop.start();
    // Each turn, on the connection it opened, reads its host's mark before the transfers run.
    QStringList seen;
    recebe::SyncCycle::Steps steps = shop.shell().cycle().steps();
    steps.sales = [&seen, sales = steps.sales](recebe::PdvTurn& turn) -> std::optional<qint32> {
        const auto rows = turn.pdv().execute(QStringLiteral("SELECT MARK FROM HOST_MARK")).takeRows();
        seen.append(turn.row().nome + u'='
                    + (rows.size() == 1 ? rows.first().first().toString() : QStringLiteral("?")));
        return sales ? sales(turn) : std::nullopt;
    };
    shop.shell().cycle().setSteps(steps);
    shop.connect();
    shop.cycle();

    EXPECT_EQ(seen,
              QStringList({QStringLiteral("CAIXA 01=terminal 1"), QStringLiteral("CAIXA 02=terminal 2"),
                           QStringLiteral("CAIXA 03=terminal 3")}));
    EXPECT_EQ(connectedCaptions(shop.view.captions),
              QStringList({net.databaseString(1), net.databaseString(2), net.databaseString(3)}));
    // Each turn closed with its line; newest on top, so the pane shows them in the reverse of the visiting order.
    const QStringList& ev = shop.pane(Pane::RichEventos);
    QList<qsizetype> closing;
    for (int h = 1; h <= 3; ++h) {
        const QStringList lines = linesEndingWith(ev, kTurnEnd + pdvName(h));
        ASSERT_EQ(lines.size(), 1) << h;
        closing.append(ev.indexOf(lines.first()));
    }
    EXPECT_GT(closing[0], closing[1]);
    EXPECT_GT(closing[1], closing[2]);
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV WHERE ONLINE = '1'")).toInt(), 3);
    EXPECT_TRUE(shop.engine().TIMER_BUSCA().isActive());
    EXPECT_TRUE(shop.engine().TimerBanco().isActive());
}

// The first PDV's host fails in a way of its own; the second host is sound. The real probe decides ONLINE.
TEST(ShopNetworkCycle, AFailingPdvHostEndsItsTurnWithinSecondsAndTheNextPdvIsVisited)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(2);
    struct Case {
        const char* name;
        std::function<void()> cut;
        std::function<void()> mend;
        const char* online;
        QString error; // the bare message appended at the bottom of RichEventos; empty for an OFF LINE PDV
    };
    const QString host1 = net.ip(1);
    const Case cases[] = {
        {"Firebird server stopped", [&] { net.fbstop(1); }, [&] { net.fbstart(1); }, "1",
         QStringLiteral("Servidor de banco de dados inacessível em %1 (porta 3050): ").arg(host1)},
        // Without a bound of its own the client would wait about 130 s for the TCP connect.
        {"firewall dropping port 3050", [&] { net.firewall(1, true); }, [&] { net.firewall(1, false); }, "1",
         QStringLiteral("Servidor de banco de dados inacessível em %1 (porta 3050): sem resposta em 5000 ms")
             .arg(host1)},
        {"host ignoring the probe", [&] { net.noping(1, true); }, [&] { net.noping(1, false); }, "0", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.cut();
        ShopFixture shop;
        IcmpProbe icmp;
        shop.shellProbe = &icmp;
        shop.pdvDatabasePath = net.pdvDatabasePath();
        shop.registerPdv(1, pdvName(1), net.ip(1));
        shop.registerPdv(2, pdvName(2), net.ip(2));
        shop.connect();
        // RichEventos as it stands at each message point of the cycle.
        QList<QStringList> atMessagePoints;
        shop.pump.onPump = [&] { atMessagePoints.append(shop.pane(Pane::RichEventos)); };
        QElapsedTimer timer;
        timer.start();
        shop.cycle();
        const qint64 ms = timer.elapsed();
        c.mend();

        EXPECT_LT(ms, 20000);
        const QStringList& ev = shop.pane(Pane::RichEventos);
        ASSERT_FALSE(ev.isEmpty());
        EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = 1")).toString(),
                  QLatin1String(c.online));
        EXPECT_EQ(linesEndingWith(ev, kTurnEnd + pdvName(1)).size(), 0);
        if (c.error.isEmpty()) {
            EXPECT_EQ(linesEndingWith(ev, kOffLine + pdvName(1)).size(), 1);
            EXPECT_EQ(linesEndingWith(ev, kTurnStart + pdvName(1)).size(), 0);
            EXPECT_FALSE(connectedCaptions(shop.view.captions).contains(net.databaseString(1)));
        } else {
            // The error names what was not reachable and stays the last line of the pane.
            EXPECT_TRUE(ev.last().startsWith(c.error)) << ev.last().toStdString();
            // Right after the failed turn: its first line on top, the error at the bottom.
            const auto failed = std::find_if(atMessagePoints.cbegin(), atMessagePoints.cend(),
                                             [&](const QStringList& p) { return p.last() == ev.last(); });
            ASSERT_NE(failed, atMessagePoints.cend());
            EXPECT_TRUE(failed->first().endsWith(kTurnStart + pdvName(1))) << failed->first().toStdString();
        }
        // The next PDV still had its turn, and the cycle completed.
        EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = 2")).toString(),
                  QLatin1String("1"));
        EXPECT_EQ(linesEndingWith(ev, kTurnEnd + pdvName(2)).size(), 1);
        EXPECT_TRUE(shop.engine().TIMER_BUSCA().isActive());
        EXPECT_TRUE(shop.engine().TimerBanco().isActive());
    }
}
