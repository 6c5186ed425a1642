// Which server each PDV runs: a line when a PDV is first reached and when its server changes, none otherwise.

#include "sync/cycle/serverfleet.h"

#include <gtest/gtest.h>

using recebe::ServerFleet;

namespace {

fb::ServerInfo server(const char* version, int odsMajor, int odsMinor, const char* login, bool encrypted)
{
    return fb::ServerInfo{QString::fromLatin1(version), odsMajor, odsMinor, QStringLiteral("WIN1252"),
                          QString::fromLatin1(login),   encrypted};
}

} // namespace

TEST(ServerFleet, APdvIsNamedWhenFirstReachedAndWhenItsServerChanges)
{
    ServerFleet fleet;
    const fb::ServerInfo old = server("2.5.9", 11, 2, "Legacy_Auth", false);
    const fb::ServerInfo upgraded = server("5.0.4", 13, 1, "Srp256", true);
    EXPECT_EQ(fleet.observe(QStringLiteral("1"), QStringLiteral("CAIXA 01"), old),
              QStringLiteral(" - PDV CAIXA 01: FIREBIRD 2.5.9, BANCO ODS 11.2 EM WIN1252, LOGIN Legacy_Auth, CONEXÃO "
                             "SEM CRIPTOGRAFIA. ATENÇÃO: O FIREBIRD 2.5.9 SÓ FAZ LOGIN Legacy_Auth (A SENHA PODE SER "
                             "REPETIDA POR QUEM OUVE A REDE) E NÃO CIFRA A CONEXÃO: ATUALIZE O SERVIDOR."));
    EXPECT_EQ(fleet.observe(QStringLiteral("1"), QStringLiteral("CAIXA 01"), old), std::nullopt);
    // Another PDV on the same server is its own.
    EXPECT_NE(fleet.observe(QStringLiteral("2"), QStringLiteral("CAIXA 02"), old), std::nullopt);
    // An attach that read nothing says nothing and forgets nothing.
    EXPECT_EQ(fleet.observe(QStringLiteral("1"), QStringLiteral("CAIXA 01"), fb::ServerInfo()), std::nullopt);
    EXPECT_EQ(fleet.observe(QStringLiteral("1"), QStringLiteral("CAIXA 01"), upgraded),
              QStringLiteral(" - PDV CAIXA 01: O SERVIDOR MUDOU (ERA FIREBIRD 2.5.9, ODS 11.2); AGORA FIREBIRD 5.0.4, "
                             "BANCO ODS 13.1 EM WIN1252, LOGIN Srp256, CONEXÃO CIFRADA."));
    EXPECT_EQ(fleet.observe(QStringLiteral("1"), QStringLiteral("CAIXA 01"), upgraded), std::nullopt);
    // status.json keeps what --status and the next start read back.
    EXPECT_EQ(ServerFleet::fromJson(ServerFleet::toJson(old)), old);
    EXPECT_EQ(ServerFleet::toJson(upgraded).value(QStringLiteral("aviso")).toString(), QString());
}
