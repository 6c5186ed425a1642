// The sync cycle over PDV hosts of a shop network: each host its own address, its own Firebird server and its own
// database file at the path every host shares.

#include "db/statement.h"
#include "net/ping.h"
#include "support/faults.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "support/shopnetwork.h"
#include "sync/syncparts.h"

#include "sync/cycle/pdvturn.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

using net::IcmpProbe;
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

const QString kUnreachable = QStringLiteral("Servidor de banco de dados inacessível em ");
const QString kFailure = QStringLiteral(" - FALHA NO SINCRONISMO AUTOMÁTICO - ");

// Ready sales 1..count on the host, each with its items, in one transaction of the test's own.
void seedSales(ShopNetwork& net, int host, int count, int itemsPerSale)
{
    fb::ConnectParams params = net.params(host);
    fb::Connection pdv;
    pdv.open(params);
    pdv.begin();
    int item = 1;
    for (int sale = 1; sale <= count; ++sale) {
        testsupport::addSale(pdv, sale);
        for (int i = 0; i < itemsPerSale; ++i)
            testsupport::addItem(pdv, item++, sale);
    }
    pdv.commit();
}

// Product 100, which every seeded item sells, in the back office with stock to lower.
void addProduct(ShopFixture& shop)
{
    testsupport::insertRow(shop.central, QStringLiteral("CAD_PRODUTOS"),
                           {{QStringLiteral("COD_BARRAS"), QStringLiteral("100")},
                            {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO 100")}});
    testsupport::insertRow(shop.central, QStringLiteral("CAD_PRODUTOS_ESTOQUE"),
                           {{QStringLiteral("EMPRESA"), 1},
                            {QStringLiteral("COD_BARRAS"), QStringLiteral("100")},
                            {QStringLiteral("QTD"), testsupport::dec("1000")},
                            {QStringLiteral("QTDX"), testsupport::dec("1000")},
                            {QStringLiteral("DEPARTAMENTO"), 1}});
}

qlonglong centralSales(ShopFixture& shop, int codigo)
{
    return testsupport::count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE CAIXA = ?"),
                              {QStringLiteral("CAIXA_%1").arg(codigo)});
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
    EXPECT_TRUE(shop.parts().timers().sync.isActive());
    EXPECT_TRUE(shop.parts().timers().watchdog.isActive());
}

// The first PDV's host fails in a way of its own; the second host is sound. The real probe decides ONLINE.
TEST(ShopNetworkCycle, AFailingPdvHostEndsItsTurnWithinSecondsAndTheNextPdvIsVisited)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(2);
    using Kind = recebe::PdvOutcome::Kind;
    struct Case {
        const char* name;
        std::function<void()> cut;
        std::function<void()> mend;
        const char* online;
        QString error; // the message of the line appended at the bottom of RichEventos; empty for an OFF LINE PDV
        Kind kind;
    };
    const QString host1 = net.ip(1);
    const Case cases[] = {
        {"Firebird server stopped", [&] { net.fbstop(1); }, [&] { net.fbstart(1); }, "1",
         QStringLiteral("Servidor de banco de dados inacessível em %1 (porta 3050): ").arg(host1),
         Kind::PortUnreachable},
        // Without a bound of its own the client would wait about 130 s for the TCP connect.
        {"firewall dropping port 3050", [&] { net.firewall(1, true); }, [&] { net.firewall(1, false); }, "1",
         QStringLiteral("Servidor de banco de dados inacessível em %1 (porta 3050): sem resposta em 5000 ms")
             .arg(host1),
         Kind::PortUnreachable},
        {"host ignoring the probe", [&] { net.noping(1, true); }, [&] { net.noping(1, false); }, "0", QString(),
         Kind::NoEchoReply},
        // The host's server keeps its own users: there the program's password is no longer SYSDBA's. Last, as nothing
        // mends it.
        {"password refused",
         [&] {
             net.admin(1).executeImmediate(QStringLiteral("ALTER USER SYSDBA PASSWORD 'outra-senha'"));
             net.fbstop(1);
             net.fbstart(1);
         },
         [] {}, "1", QString(), Kind::LoginRefused},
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
        // RichEventos as it stands before each statement of the cycle.
        QList<QStringList> atStatements;
        QElapsedTimer timer;
        {
            const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString&) {
                if (shop.programs(connection))
                    atStatements.append(shop.pane(Pane::RichEventos));
            });
            timer.start();
            shop.cycle();
        }
        const qint64 ms = timer.elapsed();
        c.mend();

        EXPECT_LT(ms, 8000);
        const QStringList& ev = shop.pane(Pane::RichEventos);
        const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("1"));
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(int(outcome->kind), int(c.kind)) << outcome->text().toStdString();
        ASSERT_FALSE(ev.isEmpty());
        EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = 1")).toString(),
                  QLatin1String(c.online));
        EXPECT_EQ(linesEndingWith(ev, kTurnEnd + pdvName(1)).size(), 0);
        const QString errorLine = QStringLiteral(" - ERRO - PDV %1 [CONEXÃO]: ").arg(pdvName(1));
        if (c.kind == Kind::LoginRefused) {
            EXPECT_TRUE(ev.last().endsWith(errorLine
                                           + QStringLiteral("Usuário ou senha recusados pelo servidor de banco "
                                                            "de dados: ")
                                           + outcome->message))
                << ev.last().toStdString();
            EXPECT_EQ(linesEndingWith(ev, kTurnStart + pdvName(1)).size(), 1);
        } else if (c.error.isEmpty()) {
            EXPECT_EQ(linesEndingWith(ev, kOffLine + pdvName(1)).size(), 1);
            EXPECT_EQ(linesEndingWith(ev, kTurnStart + pdvName(1)).size(), 0);
            EXPECT_FALSE(connectedCaptions(shop.view.captions).contains(net.databaseString(1)));
        } else {
            // The error names what was not reachable and stays the last line of the pane.
            EXPECT_TRUE(ev.last().contains(errorLine + c.error)) << ev.last().toStdString();
            // Right after the failed turn: its first line on top, the error at the bottom.
            const auto failed = std::find_if(atStatements.cbegin(), atStatements.cend(),
                                             [&](const QStringList& p) { return p.last() == ev.last(); });
            ASSERT_NE(failed, atStatements.cend());
            EXPECT_TRUE(failed->first().endsWith(kTurnStart + pdvName(1))) << failed->first().toStdString();
        }
        // The next PDV still had its turn, and the cycle completed.
        EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = 2")).toString(),
                  QLatin1String("1"));
        EXPECT_EQ(linesEndingWith(ev, kTurnEnd + pdvName(2)).size(), 1);
        EXPECT_TRUE(shop.parts().timers().sync.isActive());
        EXPECT_TRUE(shop.parts().timers().watchdog.isActive());
    }
}

// k PDVs that cannot be served (in turn a host dropping everything, one ignoring echo, one dropping port 3050)
// registered ahead of a sound one: the probe round waits for all of them at once, so the sound PDV's rows move in one
// cycle of under 8 s whatever k is, with ONLINE and the lines of every PDV as a walk one by one would leave them.
TEST(ShopNetworkCycle, UnreachablePdvsAheadOfASoundOneCostOneProbeLimitTogether)
{
    REQUIRE_NETWORK_ADMIN();
    constexpr int kSound = 9;
    constexpr int kSales = 5;
    ShopNetwork net(kSound);
    auto portDropped = [](int host) { return host % 3 == 0; };
    for (int h = 1; h < kSound; ++h) {
        if (h % 3 == 1)
            net.blackhole(h, true);
        else if (h % 3 == 2)
            net.noping(h, true);
        else
            net.firewall(h, true);
    }
    using Kind = recebe::PdvOutcome::Kind;
    for (const int k : {0, 1, 3, 8}) {
        SCOPED_TRACE(k);
        net.installPdvDatabase(kSound);
        seedSales(net, kSound, kSales, 1);
        ShopFixture shop;
        IcmpProbe icmp;
        shop.shellProbe = &icmp;
        shop.pdvDatabasePath = net.pdvDatabasePath();
        addProduct(shop);
        for (int h = 1; h <= k; ++h)
            shop.registerPdv(h, pdvName(h), net.ip(h));
        shop.registerPdv(kSound, pdvName(kSound), net.ip(kSound));
        shop.connect();
        QElapsedTimer timer;
        timer.start();
        shop.cycle();
        const qint64 ms = timer.elapsed();
        std::printf("cycle with %d unreachable PDV(s) ahead of a sound one: %lld ms\n", k, static_cast<long long>(ms));

        EXPECT_LT(ms, 8000);
        EXPECT_EQ(centralSales(shop, kSound), kSales);
        EXPECT_EQ(net.scalar(kSound, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(),
                  kSales);
        const QStringList& ev = shop.pane(Pane::RichEventos);
        // Each PDV's first line, in register order: newest on top, so each one further up than the one before.
        qsizetype previous = ev.size();
        QStringList refusedPorts;
        for (int h = 1; h <= k; ++h) {
            SCOPED_TRACE(h);
            EXPECT_EQ(
                shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = ?"), {h}).toString(),
                portDropped(h) ? QLatin1String("1") : QLatin1String("0"));
            const QStringList first = linesEndingWith(ev, (portDropped(h) ? kTurnStart : kOffLine) + pdvName(h));
            ASSERT_EQ(first.size(), 1);
            EXPECT_LT(ev.indexOf(first.first()), previous);
            previous = ev.indexOf(first.first());
            if (portDropped(h))
                refusedPorts.append(recebe::LogPanes::stampOf(shop.clock.current)
                                    + QStringLiteral(" - ERRO - PDV %1 [CONEXÃO]: ").arg(pdvName(h)) + kUnreachable
                                    + net.ip(h) + QStringLiteral(" (porta 3050): sem resposta em 5000 ms"));
            const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QString::number(h));
            ASSERT_NE(outcome, nullptr);
            EXPECT_EQ(int(outcome->kind), int(portDropped(h) ? Kind::PortUnreachable : Kind::NoEchoReply));
        }
        const QStringList soundStart = linesEndingWith(ev, kTurnStart + pdvName(kSound));
        ASSERT_EQ(soundStart.size(), 1);
        EXPECT_LT(ev.indexOf(soundStart.first()), previous);
        EXPECT_TRUE(ev.first().endsWith(kTurnEnd + pdvName(kSound))) << ev.first().toStdString();
        // The refused turns' errors at the bottom, in the order of the walk.
        EXPECT_EQ(ev.filter(kUnreachable), refusedPorts);
        const recebe::CycleSummary& summary = shop.shell().cycle().lastSummary();
        EXPECT_EQ(summary.synced, 1);
        EXPECT_EQ(summary.failed, refusedPorts.size());
        EXPECT_EQ(summary.offline, k - refusedPorts.size());
    }
}

// The first PDV's host goes silent in the middle of a transfer of 300 sales: its turn ends within the bound with a
// line naming the PDV and the step, the second PDV is served in the same cycle, and once the host is back the next
// cycle finishes the transfer.
TEST(ShopNetworkCycle, APdvCutInTheMiddleOfATransferIsLeftWithinTheBoundAndFinishedByTheNextCycle)
{
    REQUIRE_NETWORK_ADMIN();
    constexpr int kSales = 300;
    constexpr int kItemsPerSale = 2;
    ShopNetwork net(2);
    seedSales(net, 1, kSales, kItemsPerSale);
    seedSales(net, 2, 3, 1);
    ShopFixture shop;
    IcmpProbe icmp;
    shop.shellProbe = &icmp;
    shop.pdvDatabasePath = net.pdvDatabasePath();
    addProduct(shop);
    shop.registerPdv(1, pdvName(1), net.ip(1));
    shop.registerPdv(2, pdvName(2), net.ip(2));
    shop.connect();

    // Follows the sales begun (one line each in their pane) and when the cut PDV's failure line comes (the next
    // PDV's sales may clear the pane before the cycle ends).
    struct Watch final : recebe::LogListener {
        int sales = 0;
        QElapsedTimer sinceCut;
        qint64 failedAfterMs = -1;
        QStringList failures;
        void lineInserted(Pane pane, const QString& line) override
        {
            if (pane == Pane::RichVendas)
                ++sales;
            if (pane != Pane::RichEventos || !line.contains(kFailure))
                return;
            failures.append(line);
            if (sinceCut.isValid() && failedAfterMs < 0)
                failedAfterMs = sinceCut.elapsed();
        }
        void linesAppended(Pane, const QStringList&) override { }
        void paneCleared(Pane) override { }
    } watch;
    shop.parts().panes().addListener(&watch);
    bool cut = false;
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString&) {
            fb::Connection& out = shop.parts().connections().pdv();
            if (!cut && &connection == &out && watch.sales >= 100 && out.isOpen()
                && out.database() == net.databaseString(1)) {
                cut = true;
                net.blackhole(1, true);
                watch.sinceCut.start();
            }
        });
        shop.cycle();
    }
    shop.parts().panes().removeListener(&watch);

    ASSERT_TRUE(cut);
    std::printf("turn of the PDV cut in the middle of its transfer ended %lld ms after the cut\n",
                static_cast<long long>(watch.failedAfterMs));
    EXPECT_GE(watch.failedAfterMs, 0);
    EXPECT_LT(watch.failedAfterMs, 35000);
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_EQ(watch.failures.size(), 1);
    EXPECT_TRUE(watch.failures.first().contains(kFailure + QStringLiteral("[VENDAS]") + pdvName(1)
                                                + QStringLiteral(": CONEXÃO COM O PDV PERDIDA (")))
        << watch.failures.first().toStdString();
    EXPECT_EQ(linesEndingWith(ev, kTurnEnd + pdvName(1)).size(), 0);
    EXPECT_EQ(linesEndingWith(ev, kTurnEnd + pdvName(2)).size(), 1);
    EXPECT_EQ(centralSales(shop, 2), 3);
    EXPECT_EQ(shop.shell().cycle().lastOutcome(), recebe::SyncCycle::Outcome::Completed);
    const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("1"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, recebe::PdvOutcome::Kind::TurnFailed);
    EXPECT_EQ(outcome->step, QStringLiteral("VENDAS"));
    const qlonglong movedBeforeTheCut = centralSales(shop, 1);
    EXPECT_GT(movedBeforeTheCut, 0);
    EXPECT_LT(movedBeforeTheCut, kSales);

    net.blackhole(1, false);
    shop.cycle();
    EXPECT_EQ(linesEndingWith(shop.pane(Pane::RichEventos), kTurnEnd + pdvName(1)).size(), 1);
    // Every sale once in the back office, and every one taken on the PDV.
    EXPECT_EQ(centralSales(shop, 1), kSales);
    EXPECT_EQ(
        testsupport::count(shop.central,
                           QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS WHERE CAIXA = 'CAIXA_1'")),
        kSales);
    EXPECT_EQ(net.scalar(1, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(), kSales);
    // Child rows: every sale with exactly its items, none lost and none twice. This holds only when a sale and its
    // items are stored as one unit; where each statement commits alone, a cut between a sale's write-back and its
    // items leaves that sale without them.
    EXPECT_EQ(testsupport::count(
                  shop.central,
                  QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS V WHERE V.CAIXA = 'CAIXA_1' AND "
                                 "(SELECT COUNT(*) FROM MOV_SUBTVENDAS I WHERE I.COD_VENDA = V.COD_VENDA) <> ?"),
                  {kItemsPerSale}),
              0);
    EXPECT_EQ(
        testsupport::count(shop.central,
                           QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS I JOIN MOV_VENDAS V ON V.COD_VENDA = "
                                          "I.COD_VENDA WHERE V.CAIXA = 'CAIXA_1'")),
        kSales * kItemsPerSale);
}

// Slots are the machine's: a run that keeps its files in another folder neither reaps a live slot nor takes it.
TEST(ShopNetworkScript, ARunWithAnotherRunFolderLeavesALiveSlotAlone)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(1, false);
    QTemporaryDir otherRun;
    auto script = [&](const QStringList& arguments) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SHOPNET_RUN"), otherRun.path());
        env.insert(QStringLiteral("SHOPNET_OWNER"), QString::number(QCoreApplication::applicationPid()));
        env.remove(QStringLiteral("SHOPNET_SLOT"));
        p.setProcessEnvironment(env);
        p.start(ShopNetwork::scriptPath(), arguments);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    script({QStringLiteral("reap")});
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/run/netns/") + net.namespaceName(1)));
    EXPECT_TRUE(net::echoAnswered(net.ip(1), 2000));

    const QString up = script({QStringLiteral("up"), QStringLiteral("1")});
    const QString slot = up.section(QStringLiteral("SLOT="), 1).trimmed();
    EXPECT_FALSE(slot.isEmpty()) << up.toStdString();
    EXPECT_NE(slot, QString::number(net.slot()));
    script({QStringLiteral("-s"), slot, QStringLiteral("down")});
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/run/netns/") + net.namespaceName(1)));
    EXPECT_TRUE(net::echoAnswered(net.ip(1), 2000));
}

// A run whose slots are all held waits for one to be let go instead of failing, and says why when none is let go in
// time. The slot is restricted to the one this test holds, so the other tests of a parallel run are never kept out.
TEST(ShopNetworkScript, AnUpWithEverySlotHeldWaitsForOneAndSaysWhenTheWaitRunsOut)
{
    REQUIRE_NETWORK_ADMIN();
    auto net = std::make_unique<ShopNetwork>(1, false);
    const QString slot = QString::number(net->slot());
    auto up = [&](QProcess& p, int waitSeconds) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SHOPNET_SLOT"), slot);
        env.insert(QStringLiteral("SHOPNET_WAIT"), QString::number(waitSeconds));
        env.insert(QStringLiteral("SHOPNET_OWNER"), QString::number(QCoreApplication::applicationPid()));
        p.setProcessEnvironment(env);
        p.start(ShopNetwork::scriptPath(), {QStringLiteral("up"), QStringLiteral("1")});
    };

    QProcess refused;
    up(refused, 1);
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_NE(refused.exitCode(), 0);
    const QString why = QString::fromUtf8(refused.readAllStandardError());
    EXPECT_TRUE(why.contains(QStringLiteral("no free slot among: %1 after waiting 1 s (SHOPNET_WAIT)").arg(slot)))
        << why.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/run/netns/") + net->namespaceName(1)));

    QProcess waiting;
    up(waiting, 120);
    // It waits as long as the slot is held...
    EXPECT_FALSE(waiting.waitForFinished(1500));
    net.reset();
    // ...and takes it once it is let go.
    ASSERT_TRUE(waiting.waitForFinished(120000));
    EXPECT_EQ(waiting.exitCode(), 0) << waiting.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(waiting.readAllStandardOutput()).contains(QStringLiteral("SLOT=") + slot));
    QProcess down;
    down.start(ShopNetwork::scriptPath(), {QStringLiteral("-s"), slot, QStringLiteral("down")});
    ASSERT_TRUE(down.waitForFinished(120000));
    EXPECT_EQ(down.exitCode(), 0) << down.readAllStandardError().toStdString();
}
