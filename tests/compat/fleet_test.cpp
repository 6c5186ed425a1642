// A shop whose PDVs run Firebird 2.5.9 and 5.0.4 on hosts of the shop network: the cycle reaches both through the
// real probe, Eventos names each PDV's server once, and status.json and --status carry it, the 2.5 PDV named as a
// link to upgrade.

#include "app/statusfile.h"
#include "net/ping.h"
#include "support/fbserver.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "support/shopnetwork.h"
#include "sync/reports/stalealerts.h"
#include "sync/syncparts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cstdlib>
#include <gtest/gtest.h>

using testsupport::FbVersion;

namespace {

// Counts matching lines, not matches: a line holding the text twice adds one, and an empty pane
// gives 0. The match is by substring, so the caller may leave out whatever a line carries before
// or after its text.
int linesContaining(const QStringList& pane, const QString& text)
{
    return int(std::count_if(pane.cbegin(), pane.cend(), [&](const QString& l) { return l.contains(text); }));
}

} // namespace

// The same two servers are followed through three outputs: the events pane, the JSON built from
// each PDV's outcome, and the text made of that JSON. Each stage feeds on the one before, so a
// wrong outcome shows up in the later checks too.
TEST(ShopFleet, PdvsOn25And50AreNamedWithTheirServersAndLinks)
{
    REQUIRE_NETWORK_ADMIN();
    REQUIRE_FIREBIRD(FbVersion::V25);
    REQUIRE_FIREBIRD(FbVersion::V50);
    // The order of the versions decides the hosts: host 1 gets 2.5 and host 2 gets 5.0, which the
    // expected texts for CAIXA 01 and CAIXA 02 rely on.
    testsupport::ShopNetwork net(2, true, {FbVersion::V25, FbVersion::V50});
    net::IcmpProbe probe;
    testsupport::ShopFixture shop;
    // The shop keeps only a pointer. The probe is declared before the shop, so it is destroyed
    // after it.
    shop.shellProbe = &probe;
    shop.pdvDatabasePath = net.pdvDatabasePath();
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), net.ip(1));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"), net.ip(2));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    for (int host = 1; host <= 2; ++host) {
        fb::Connection& pdv = net.admin(host);
        // Sale 10 goes to host 1 and sale 20 to host 2, so the PDVs share no sale number.
        testsupport::addSale(pdv, 10 * host);
        // Until this commit no other connection can see the sale.
        pdv.commit();
    }
    shop.start();
    shop.connect();
    shop.cycle();
    shop.cycle();

    const QStringList& events = shop.pane(recebe::Pane::RichEventos);
    // The text stops inside the warning, so the advice that follows it is not pinned here.
    const QString old = QStringLiteral(" - PDV CAIXA 01: FIREBIRD 2.5.9, BANCO ODS 11.2 EM WIN1252, LOGIN Legacy_Auth, "
                                       "CONEXÃO SEM CRIPTOGRAFIA. ATENÇÃO: O FIREBIRD 2.5.9 SÓ FAZ LOGIN Legacy_Auth");
    const QString recent
        = QStringLiteral(" - PDV CAIXA 02: FIREBIRD 5.0.4, BANCO ODS 13.1 EM WIN1252, LOGIN Srp256, CONEXÃO CIFRADA.");
    // Once each: the second cycle found the same servers.
    EXPECT_EQ(linesContaining(events, old), 1) << events.join(u'\n').toStdString();
    EXPECT_EQ(linesContaining(events, recent), 1) << events.join(u'\n').toStdString();
    // One sale from each PDV. The total is read after both cycles, so a sale copied again by the
    // second would raise it above 2.
    EXPECT_EQ(testsupport::count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 2);

    // What the monitor writes to status.json and --status prints of it.
    recebe::StaleAlerts alerts(recebe::AlertThresholds{});
    for (const QString& codigo : {QStringLiteral("1"), QStringLiteral("2")}) {
        const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(codigo);
        // Stops the test here, as the next lines dereference the pointer.
        ASSERT_NE(outcome, nullptr);
        EXPECT_TRUE(outcome->server.known());
        // Each version answers the turn's one read of the PDV server's clock: here the same as this computer's.
        ASSERT_TRUE(outcome->pdvClockOffsetSeconds.has_value()) << codigo.toStdString();
        // The two clocks are not read at the same instant, so one second either way is accepted.
        EXPECT_LE(std::abs(*outcome->pdvClockOffsetSeconds), 1) << codigo.toStdString();
        alerts.observe(codigo, *outcome);
    }
    // Runs after both outcomes were observed and before the JSON is taken, with the names keyed by
    // the same codes.
    alerts.evaluate(
        shop.clock.moment(),
        {{QStringLiteral("1"), QStringLiteral("CAIXA 01")}, {QStringLiteral("2"), QStringLiteral("CAIXA 02")}});
    const QJsonArray pdvs = alerts.toJson(shop.clock.moment());
    ASSERT_EQ(pdvs.size(), 2);
    // A missing key would read as an empty object, so the version comparison below would fail
    // without a crash.
    const QJsonObject first = pdvs[0].toObject().value(QStringLiteral("servidor")).toObject();
    EXPECT_EQ(first.value(QStringLiteral("versao")).toString(), QStringLiteral("2.5.9"));
    EXPECT_EQ(first.value(QStringLiteral("ods")).toString(), QStringLiteral("11.2"));
    EXPECT_EQ(first.value(QStringLiteral("login")).toString(), QStringLiteral("Legacy_Auth"));
    EXPECT_FALSE(first.value(QStringLiteral("criptografada")).toBool());
    EXPECT_FALSE(first.value(QStringLiteral("aviso")).toString().isEmpty());
    const QJsonObject second = pdvs[1].toObject().value(QStringLiteral("servidor")).toObject();
    EXPECT_EQ(second.value(QStringLiteral("versao")).toString(), QStringLiteral("5.0.4"));
    EXPECT_TRUE(second.value(QStringLiteral("criptografada")).toBool());
    EXPECT_TRUE(second.value(QStringLiteral("aviso")).toString().isEmpty());

    const QString printed
        = recebe::StatusFile::readable(QJsonObject{{QStringLiteral("programa"), QStringLiteral("sincronizador-recebe")},
                                                   {QStringLiteral("formato"), 1},
                                                   {QStringLiteral("pdvs"), pdvs}},
                                       shop.clock.current);
    EXPECT_TRUE(printed.contains(QStringLiteral("  SERVIDOR: FIREBIRD 2.5.9, BANCO ODS 11.2 EM WIN1252, LOGIN "
                                                "Legacy_Auth, CONEXÃO SEM CRIPTOGRAFIA. ATENÇÃO: ")))
        << printed.toStdString();
    // The line break right after the full stop proves that no warning follows on the 5.0 line.
    EXPECT_TRUE(printed.contains(QStringLiteral("  SERVIDOR: FIREBIRD 5.0.4, BANCO ODS 13.1 EM WIN1252, LOGIN Srp256, "
                                                "CONEXÃO CIFRADA\n")))
        << printed.toStdString();
}
