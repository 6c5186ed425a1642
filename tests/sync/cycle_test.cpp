// The sync cycle against real central and PDV databases; the ICMP probe is the fake one.

#include "support/shopfixture.h"
#include "sync/engine.h"

#include <gtest/gtest.h>

using recebe::Pane;
using testsupport::ShopFixture;

namespace {

TEST(SyncCycle, EmptyRegisterWritesTheStartLinesAndSwitchesBothTimersOn)
{
    ShopFixture shop;
    shop.connect();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_GE(ev.size(), 2);
    EXPECT_EQ(ev[0], QStringLiteral("16/12/2026 - 10:00:00 - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"));
    EXPECT_EQ(ev[1], QStringLiteral("16/12/2026 - 10:00:00 - INICIO SINCRONISMO AUTOMÁTICO."));
    EXPECT_TRUE(shop.engine().TIMER_BUSCA().isActive());
    EXPECT_TRUE(shop.engine().TimerBanco().isActive());
    EXPECT_TRUE(shop.probe.asked.size() == 1); // only the start-up probe of the central host
}

TEST(SyncCycle, APdvThatAnswersGetsATurnOnItsDatabase)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.connect();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_GE(ev.size(), 4);
    EXPECT_TRUE(ev[0].endsWith(QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]CAIXA 01")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 01")));
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = 1")).toInt(), 1);
    EXPECT_TRUE(shop.view.caption.endsWith(QStringLiteral(" - DESCONECTADO")));
    ASSERT_GE(shop.view.captions.size(), 2);
    EXPECT_TRUE(shop.view.captions[shop.view.captions.size() - 2].endsWith(
        QStringLiteral(" - CONECTADO COM: 127.0.0.1:") + shop.pdv.path()));
}

} // namespace
