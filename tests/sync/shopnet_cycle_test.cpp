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
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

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

// --- turns side by side (PDVS_SIMULTANEOS above 1)

namespace {

// A shop of PDV hosts 1..n served side by side, each with `sales` ready sales of `items` items of product 100.
struct SideBySideShop {
    SideBySideShop(int hosts, int sales, int items)
        : net(hosts)
    {
        for (int h = 1; h <= hosts; ++h)
            seedSales(net, h, sales, items);
        shop.simultaneousTurns = hosts;
        shop.pdvDatabasePath = net.pdvDatabasePath();
        addProduct(shop);
        for (int h = 1; h <= hosts; ++h)
            shop.registerPdv(h, pdvName(h), net.ip(h));
        shop.connect();
    }

    // The host whose turn runs on the calling thread, as its statements on a PDV connection told; 0 before any.
    int hostOfThisThread(const fb::Connection& connection, const QString& sql)
    {
        QMutexLocker lock(&m_hostsLock);
        for (int h = 1; h <= net.hosts(); ++h) {
            if (connection.database() == net.databaseString(h))
                m_hosts[std::this_thread::get_id()] = h;
        }
        Q_UNUSED(sql);
        const auto it = m_hosts.find(std::this_thread::get_id());
        return it == m_hosts.end() ? 0 : it->second;
    }
    bool isCentral(const fb::Connection& connection) const
    {
        return connection.database() == shop.central.connectionString();
    }

    ShopNetwork net;
    ShopFixture shop;

private:
    QMutex m_hostsLock;
    std::map<std::thread::id, int> m_hosts;
};

// Waits on the calling thread (a turn's) until the condition holds, at most a minute: a turn that is never joined by
// the others would otherwise wait forever.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 60000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The lines of a PDV's turn in a pane held newest first: from its closing line up to its opening one.
QStringList turnBlock(const QStringList& pane, const QString& nome)
{
    const qsizetype end = pane.indexOf(linesEndingWith(pane, kTurnEnd + nome).value(0));
    const qsizetype start = pane.indexOf(linesEndingWith(pane, kTurnStart + nome).value(0));
    if (end < 0 || start < end)
        return {};
    return pane.mid(end, start - end + 1);
}

} // namespace

// A PDV whose turn is held up (a slow link, a busy server) holds up nobody else: the two others are served, their
// outcomes recorded, while it waits. Each PDV's lines stay together and in order; every row moves once, the shared
// stock row lowered by all three; the summary, ONLINE and the reconciliation after each turn are as with one turn at a
// time.
TEST(ShopNetworkSideBySide, APdvHeldUpHoldsUpOnlyItsOwnTurnAndEachPdvsLinesStayTogether)
{
    REQUIRE_NETWORK_ADMIN();
    constexpr int kSales = 5;
    SideBySideShop s(3, kSales, 2);
    std::atomic<int> othersDone{0};
    s.shop.shell().cycle().outcomes().setChangedHook([&](const QString& codigo) {
        if (codigo != QLatin1String("1"))
            ++othersDone;
    });
    std::atomic<bool> held{false};
    std::atomic<bool> othersFinishedMeanwhile{false};
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            if (s.hostOfThisThread(connection, sql) != 1 || held.exchange(true))
                return;
            othersFinishedMeanwhile = waitFor([&] { return othersDone == 2; });
        });
        s.shop.cycle();
    }
    s.shop.shell().cycle().outcomes().setChangedHook({});

    EXPECT_TRUE(held);
    EXPECT_TRUE(othersFinishedMeanwhile);
    EXPECT_EQ(s.shop.shell().cycle().lastOutcome(), recebe::SyncCycle::Outcome::Completed);
    const recebe::CycleSummary& summary = s.shop.shell().cycle().lastSummary();
    EXPECT_EQ(summary.synced, 3);
    EXPECT_EQ(summary.failed, 0);
    for (int h = 1; h <= 3; ++h) {
        SCOPED_TRACE(h);
        EXPECT_EQ(centralSales(s.shop, h), kSales);
        EXPECT_EQ(s.net.scalar(h, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(),
                  kSales);
        EXPECT_EQ(s.net.scalar(h, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE SINCRONIZADO = 1")).toInt(),
                  2 * kSales);
        EXPECT_EQ(s.shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = ?"), {h}).toInt(), 1);
        const recebe::PdvOutcome* outcome = s.shop.shell().cycle().outcomes().find(QString::number(h));
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->kind, recebe::PdvOutcome::Kind::Synced);
        EXPECT_EQ(outcome->salesMoved, kSales);
    }
    EXPECT_EQ(s.shop.central.scalar(QStringLiteral("SELECT QTD FROM CAD_PRODUTOS_ESTOQUE")).toString(),
              QStringLiteral("970.000"));
    EXPECT_EQ(testsupport::count(s.shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")),
              3 * 2 * kSales);

    // Each PDV's lines in one piece, none of another PDV among them; the held-up PDV's come last (newest).
    const QStringList& ev = s.shop.pane(Pane::RichEventos);
    QList<qsizetype> blockAt;
    for (int h = 1; h <= 3; ++h) {
        SCOPED_TRACE(h);
        const QStringList block = turnBlock(ev, pdvName(h));
        ASSERT_GT(block.size(), 2) << ev.join(u'\n').toStdString();
        for (int other = 1; other <= 3; ++other) {
            if (other == h)
                continue;
            for (const QString& line : block) {
                EXPECT_FALSE(line.contains(pdvName(other)) || line.contains(s.net.ip(other))) << line.toStdString();
            }
        }
        // A sale's line and the turn's closing line, in the order the turn wrote them.
        EXPECT_TRUE(block.first().endsWith(kTurnEnd + pdvName(h)));
        EXPECT_TRUE(block.last().endsWith(kTurnStart + pdvName(h)));
        blockAt.append(ev.indexOf(block.first()));
    }
    EXPECT_LT(blockAt[0], blockAt[1]);
    EXPECT_LT(blockAt[0], blockAt[2]);
    // The reconciliation after each turn, each on the turn's own connections.
    const QList<recebe::Reconciliation> reports = s.shop.shell().reconciliations().latest();
    ASSERT_EQ(reports.size(), 3);
    for (const recebe::Reconciliation& r : reports)
        EXPECT_TRUE(r.checked()) << r.failure.toStdString();
    EXPECT_TRUE(s.shop.reporter.messages.isEmpty()) << s.shop.reporter.messages.join(u'\n').toStdString();
}

// Two turns side by side sell the same product: one of them holds its stock row (its unit under way) while the other
// stores its own sales. The other waits for the stock row's gate, not for the row: nothing is refused, nothing waits
// for a lock, and the stock is lowered by every item of both.
TEST(ShopNetworkSideBySide, TwoTurnsLoweringOneStockRowNeitherWaitForEachOtherNorLoseAnUpdate)
{
    REQUIRE_NETWORK_ADMIN();
    constexpr int kSales = 3;
    SideBySideShop s(2, kSales, 2);
    std::atomic<bool> otherStoring{false};
    std::atomic<bool> held{false};
    std::atomic<bool> overlapped{false};
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            const int host = s.hostOfThisThread(connection, sql);
            if (!s.isCentral(connection))
                return;
            if (host == 2 && sql.startsWith(QLatin1String("INSERT INTO MOV_VENDAS")))
                otherStoring = true;
            if (host == 1 && sql.startsWith(QLatin1String("UPDATE CAD_PRODUTOS_ESTOQUE")) && !held.exchange(true))
                overlapped = waitFor([&] { return otherStoring.load(); });
        });
        s.shop.cycle();
    }

    EXPECT_TRUE(held);
    EXPECT_TRUE(overlapped);
    EXPECT_TRUE(s.shop.reporter.messages.isEmpty()) << s.shop.reporter.messages.join(u'\n').toStdString();
    EXPECT_FALSE(s.shop.paneHas(Pane::RichEventos, QStringLiteral("NÃO RECEBIDO")));
    for (int h = 1; h <= 2; ++h) {
        EXPECT_EQ(centralSales(s.shop, h), kSales) << h;
        EXPECT_EQ(s.net.scalar(h, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(),
                  kSales)
            << h;
    }
    const QVariantList stock
        = s.shop.central.rows(QStringLiteral("SELECT QTD, QTDX FROM CAD_PRODUTOS_ESTOQUE")).value(0);
    EXPECT_EQ(stock.value(0).toString(), QStringLiteral("988.000"));
    EXPECT_EQ(s.shop.central.scalar(QStringLiteral("SELECT DATA_ULT_VENDA FROM CAD_PRODUTOS")).toDate(),
              s.shop.clock.current.date());
}

// A stop asked for while two turns run side by side: each ends after the sale in hand, the cycle ends as stopped, and
// every sale that is central is marked on its PDV (no unit is left half done).
TEST(ShopNetworkSideBySide, AStopEndsEveryTurnAfterTheSaleInHand)
{
    REQUIRE_NETWORK_ADMIN();
    constexpr int kSales = 60;
    SideBySideShop s(2, kSales, 1);
    std::atomic<int> stored{0};
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            s.hostOfThisThread(connection, sql);
            if (s.isCentral(connection) && sql.startsWith(QLatin1String("INSERT INTO MOV_VENDAS")) && ++stored == 25)
                s.shop.parts().runState().requestStop();
        });
        s.shop.cycle();
    }
    EXPECT_EQ(s.shop.shell().cycle().lastOutcome(), recebe::SyncCycle::Outcome::Stopped);
    EXPECT_TRUE(s.shop.shell().cycle().lastSummary().stopped);
    qlonglong moved = 0;
    for (int h = 1; h <= 2; ++h) {
        SCOPED_TRACE(h);
        const qlonglong central = centralSales(s.shop, h);
        moved += central;
        EXPECT_EQ(s.net.scalar(h, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(),
                  central);
        const recebe::PdvOutcome* outcome = s.shop.shell().cycle().outcomes().find(QString::number(h));
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->kind, recebe::PdvOutcome::Kind::Stopped);
    }
    EXPECT_LT(moved, 2 * kSales);
    EXPECT_GE(moved, 20);
}

// The central server drops the program's attachments while a turn beside another writes there: the cycle ends as one
// the lost connection interrupted, the watchdog reconnects, and the next cycle moves what was left, once.
TEST(ShopNetworkSideBySide, ACentralConnectionLostInATurnBesideAnotherEndsTheCycleAndTheWatchdogRecovers)
{
    REQUIRE_NETWORK_ADMIN();
    constexpr int kSales = 30;
    SideBySideShop s(2, kSales, 1);
    recebe::Shell& shell = s.shop.shell();
    std::atomic<bool> dropped{false};
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            const int host = s.hostOfThisThread(connection, sql);
            if (host == 2 && s.isCentral(connection) && sql.startsWith(QLatin1String("INSERT INTO MOV_VENDAS"))
                && !dropped.exchange(true))
                s.shop.central.exec(
                    QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
        });
        shell.syncTick();
    }
    ASSERT_TRUE(dropped);
    EXPECT_EQ(shell.cycle().lastOutcome(), recebe::SyncCycle::Outcome::Aborted);
    EXPECT_TRUE(shell.centralLost());
    EXPECT_TRUE(s.shop.paneHas(Pane::RichEventos, QStringLiteral(": CONEXÃO COM O BANCO DE DADOS CENTRAL PERDIDA (")));
    EXPECT_FALSE(s.shop.parts().timers().sync.isActive());

    shell.watchdogTick();
    ASSERT_TRUE(s.shop.parts().connections().central().isOpen());
    shell.syncTick();
    EXPECT_EQ(shell.cycle().lastOutcome(), recebe::SyncCycle::Outcome::Completed);
    for (int h = 1; h <= 2; ++h) {
        EXPECT_EQ(centralSales(s.shop, h), kSales) << h;
        EXPECT_EQ(
            testsupport::count(s.shop.central,
                               QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS WHERE CAIXA = ?"),
                               {QStringLiteral("CAIXA_%1").arg(h)}),
            kSales)
            << h;
        EXPECT_EQ(s.net.scalar(h, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")).toInt(),
                  kSales)
            << h;
    }
}
