// The sync cycle against real central and PDV databases; the ICMP probe is the fake one.

#include "support/shopfixture.h"
#include "sync/engine.h"

#include <gtest/gtest.h>

using recebe::Pane;
using recebe::PdvRegister;
using recebe::SyncCycle;
using testsupport::ShopFixture;

namespace {

const QString kStamp = QStringLiteral("16/12/2026 - 10:00:00");
const QString kOffline = QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). ");
const QString kTurn = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ");
const QString kTurnOk = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]");

int onlineOf(ShopFixture& shop, int codigo)
{
    const QVariant v = shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = ?"), {codigo});
    return v.isNull() ? -1 : v.toInt();
}

TEST(SyncCycle, EmptyRegisterWritesTheStartLinesAndSwitchesBothTimersOn)
{
    ShopFixture shop;
    shop.connect();
    shop.engine().TIMER_BUSCA().stop();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_GE(ev.size(), 2);
    EXPECT_EQ(ev[0], kStamp + QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"));
    EXPECT_EQ(ev[1], kStamp + QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."));
    EXPECT_TRUE(shop.engine().TIMER_BUSCA().isActive());
    EXPECT_TRUE(shop.engine().TimerBanco().isActive());
    EXPECT_EQ(shop.probe.asked.size(), 1); // only the start-up probe of the central host
}

TEST(SyncCycle, APdvThatAnswersGetsATurnOnItsDatabase)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.connect();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_GE(ev.size(), 4);
    EXPECT_EQ(ev[0], kStamp + kTurnOk + QStringLiteral("CAIXA 01"));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kTurn + QStringLiteral("CAIXA 01")));
    EXPECT_EQ(onlineOf(shop, 1), 1);
    EXPECT_TRUE(shop.view.caption.endsWith(QStringLiteral(" - DESCONECTADO")));
    ASSERT_GE(shop.view.captions.size(), 2);
    EXPECT_EQ(shop.view.captions[shop.view.captions.size() - 2],
              shop.shell().versionText() + QStringLiteral(" - CONECTADO COM: 127.0.0.1:") + shop.pdv.path());
    EXPECT_FALSE(shop.engine().ZConnection_OUT().isOpen());
}

TEST(SyncCycle, PdvsThatCannotBeReachedAreMarkedOfflineAndTheWalkGoesOn)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("SEM IP"), QString(), false);
    shop.registerPdv(2, QStringLiteral("LETRAS"), QStringLiteral("abc"), true);
    shop.registerPdv(3, QStringLiteral("DESLIGADO"), QStringLiteral("10.77.0.3"), false);
    shop.registerPdv(4, QStringLiteral("CAIXA 04"));
    shop.central.exec(QStringLiteral("UPDATE CAD_PDV SET ONLINE = 1"));
    shop.connect();
    shop.probe.asked.clear();
    shop.cycle();
    // No probe for an empty IP or an IP without digits.
    EXPECT_EQ(shop.probe.asked, (QStringList{QStringLiteral("10.77.0.3"), QStringLiteral("127.0.0.1")}));
    EXPECT_EQ(onlineOf(shop, 1), 0);
    EXPECT_EQ(onlineOf(shop, 2), 0);
    EXPECT_EQ(onlineOf(shop, 3), 0);
    EXPECT_EQ(onlineOf(shop, 4), 1);
    for (const char* nome : {"SEM IP", "LETRAS", "DESLIGADO"})
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kOffline + QString::fromLatin1(nome))) << nome;
    EXPECT_EQ(shop.pane(Pane::RichEventos)[0], kStamp + kTurnOk + QStringLiteral("CAIXA 04"));
}

TEST(SyncCycle, TheIpTextIsUsedAsStoredBlanksIncluded)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral(" 127.0.0.1 "));
    shop.connect();
    shop.probe.asked.clear();
    shop.cycle();
    EXPECT_EQ(shop.probe.asked, QStringList{QStringLiteral(" 127.0.0.1 ")});
    EXPECT_EQ(onlineOf(shop, 1), 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kTurn + QStringLiteral("CAIXA 01")));
    // The client library is handed " 127.0.0.1 :<path>" and does not take the blank host: the turn fails on it.
    EXPECT_TRUE(shop.pane(Pane::RichEventos).last().contains(QStringLiteral("\"127.0.0.1 \"")))
        << shop.pane(Pane::RichEventos).last().toStdString();
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, kTurnOk));
}

TEST(SyncCycle, APdvWhoseDatabaseCannotBeOpenedIsReportedAndTheNextOneVisited)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("127.0.0.1/1")); // no server on port 1
    shop.registerPdv(2, QStringLiteral("CAIXA 02"));
    shop.connect();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    EXPECT_EQ(onlineOf(shop, 1), 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kTurn + QStringLiteral("CAIXA 01")));
    // The connection error is the last line, bare, and names the host that did not answer.
    EXPECT_FALSE(ev.last().startsWith(kStamp));
    EXPECT_TRUE(ev.last().contains(QStringLiteral("127.0.0.1"))) << ev.last().toStdString();
    EXPECT_EQ(ev[0], kStamp + kTurnOk + QStringLiteral("CAIXA 02"));
    EXPECT_EQ(shop.shell().cycle().lastOutcome(), SyncCycle::Outcome::Completed);
    EXPECT_TRUE(shop.engine().TIMER_BUSCA().isActive());
}

TEST(SyncCycle, AFailureOutsideAPdvTurnEndsTheCycleWithBothTimersOff)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("abc"));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("abc"));
    shop.connect();
    // At the first message point the central server drops the program's attachment: posting ONLINE fails.
    bool dropped = false;
    shop.pump.onPump = [&] {
        if (!dropped) {
            dropped = true;
            shop.central.exec(
                QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
        }
    };
    shop.cycle();
    EXPECT_EQ(shop.shell().cycle().lastOutcome(), SyncCycle::Outcome::Aborted);
    EXPECT_FALSE(shop.engine().TIMER_BUSCA().isActive());
    EXPECT_FALSE(shop.engine().TimerBanco().isActive());
    const QStringList& ev = shop.pane(Pane::RichEventos);
    EXPECT_FALSE(ev.last().startsWith(kStamp));
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, kOffline));
}

TEST(SyncCycle, PanesHoldingMoreThanAHundredLinesAreClearedAtTheStart)
{
    ShopFixture shop;
    shop.connect();
    recebe::LogPanes& panes = shop.engine().panes();
    for (int i = 0; i < 101; ++i) {
        panes.log(Pane::RichEventos, QStringLiteral(" - antiga"));
        panes.log(Pane::RichInutilizadas, QStringLiteral(" - antiga"));
    }
    for (int i = 0; i < 100; ++i)
        panes.log(Pane::RichVendas, QStringLiteral(" - antiga"));
    shop.cycle();
    EXPECT_EQ(shop.pane(Pane::RichEventos).size(), 2); // cleared, then the two start lines
    EXPECT_EQ(shop.pane(Pane::RichVendas).size(), 100);
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 101);
    for (int i = 0; i < 60; ++i)
        panes.log(Pane::RichInutilizadas, QStringLiteral(" - antiga"));
    shop.cycle();
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 161);
}

TEST(SyncCycle, ARowAddedInTheRegisterIsVisitedByTheNextCycle)
{
    ShopFixture shop;
    shop.connect();
    PdvRegister& pdv = shop.engine().TBLPDV();
    pdv.append();
    pdv.setValue(QStringLiteral("CODIGO"), 7);
    pdv.setValue(QStringLiteral("NOME"), QStringLiteral("CAIXA 07"));
    pdv.setValue(QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    pdv.post();
    shop.cycle();
    EXPECT_EQ(shop.pane(Pane::RichEventos)[0], kStamp + kTurnOk + QStringLiteral("CAIXA 07"));
    EXPECT_EQ(onlineOf(shop, 7), 1);
}

TEST(SyncCycle, NoCycleStartsWhileOneRunsOrWhileARowIsBeingTyped)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.connect();
    int nested = 0;
    shop.pump.onPump = [&] {
        ++nested;
        shop.shell().TIMER_BUSCATimer(); // a tick reaching a message point of the running cycle
    };
    shop.cycle();
    EXPECT_GT(nested, 0);
    EXPECT_EQ(shop.pane(Pane::RichEventos).filter(QStringLiteral("INICIO SINCRONISMO AUTOMÁTICO.")).size(), 2);
    shop.pump.onPump = nullptr;

    PdvRegister& pdv = shop.engine().TBLPDV();
    pdv.append();
    pdv.setValue(QStringLiteral("NOME"), QStringLiteral("CAIXA 0"));
    const int lines = shop.pane(Pane::RichEventos).size();
    shop.cycle();
    EXPECT_EQ(shop.shell().cycle().lastOutcome(), SyncCycle::Outcome::Skipped);
    EXPECT_EQ(shop.pane(Pane::RichEventos).size(), lines);
    EXPECT_EQ(pdv.state(), PdvRegister::State::Insert);
    EXPECT_EQ(pdv.text(QStringLiteral("NOME")), QStringLiteral("CAIXA 0"));
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).toInt(), 1);
}

} // namespace
