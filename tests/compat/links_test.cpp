// What each Firebird version a shop runs tells at attach, and links as safe as each server allows: Srp and an
// encrypted link for 3.0 and newer, Legacy_Auth for 2.5 alone unless the settings allow it for that server; 4.0 and
// newer answer in types the Firebird 3 client library reads.

#include "db/dberror.h"
#include "db/statement.h"
#include "support/fbserver.h"
#include "support/rows.h"
#include "support/shopfixture.h"
#include "sync/cycle/connections.h"
#include "sync/cycle/serverfleet.h"

#include <gtest/gtest.h>

using testsupport::FbVersion;
using testsupport::FirebirdServer;
using testsupport::TestDatabase;

namespace {

// Whether the version can run here; where it cannot, the case is left out with its reason (a failure under CI,
// unless its tarball is absent).
bool available(FbVersion version)
{
    const QString why = testsupport::serverUnavailable(version);
    if (why.isEmpty())
        return true;
    if (qEnvironmentVariableIsSet("CI") && !testsupport::tarballMissing(version))
        ADD_FAILURE() << why.toStdString();
    else
        std::printf("left out: %s\n", qPrintable(why));
    return false;
}

} // namespace

TEST(ServerLinks, EachVersionIsKnownAtAttachWithItsLoginAndItsLink)
{
    const struct {
        FbVersion version;
        const char* engine;
        int ods;
        const char* login;
        bool encrypted;
    } cases[] = {
        {FbVersion::V25, "2.5.9", 11, "Legacy_Auth", false},
        {FbVersion::V30, "3.0.", 12, "Srp", true},
        {FbVersion::V40, "4.0.7", 13, "Srp256", true},
        {FbVersion::V50, "5.0.4", 13, "Srp256", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        if (!available(c.version))
            continue;
        TestDatabase db(TestDatabase::Kind::Central, FirebirdServer::shared(c.version));
        db.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, TOTAL) VALUES (1, 1234.56)"));
        db.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, TOTAL) VALUES (2, 0.05)"));
        fb::Connection c1;
        c1.open(db.params(QStringLiteral("ISO8859_1")));
        const fb::ServerInfo& server = c1.serverInfo();
        EXPECT_TRUE(server.version.startsWith(QLatin1String(c.engine))) << server.version.toStdString();
        EXPECT_EQ(server.odsMajor, c.ods);
        EXPECT_EQ(server.charset, QStringLiteral("ISO8859_1"));
        EXPECT_EQ(server.authMethod, QLatin1String(c.login));
        EXPECT_EQ(server.wireEncrypted, c.encrypted);
        // IT is told what to do about a 2.5 server; nothing about a newer one on an encrypted Srp link.
        EXPECT_EQ(recebe::ServerFleet::warning(server).isEmpty(), c.encrypted);
        // A SUM over NUMERIC(15,2) (NUMERIC(38,2) on 4.0 and newer) and CURRENT_TIMESTAMP (WITH TIME ZONE there) come
        // as an exact decimal and a timestamp.
        const QVariantList row
            = c1.execute(QStringLiteral("SELECT SUM(TOTAL), CURRENT_TIMESTAMP FROM MOV_VENDAS")).rows().value(0);
        ASSERT_EQ(row.size(), 2);
        EXPECT_EQ(testsupport::show(row[0]), QStringLiteral("1234.61"));
        EXPECT_EQ(row[1].metaType(), QMetaType::fromType<QDateTime>());
    }
}

TEST(ServerLinks, APlaintextLinkToANewerServerIsRefusedUnlessTheSettingsAllowIt)
{
    if (!available(FbVersion::V40))
        return;
    FirebirdServer server(FbVersion::V40, {{QStringLiteral("WireCrypt = Disabled")}});
    TestDatabase db(TestDatabase::Kind::Central, server);
    fb::ConnectParams params = db.params(QStringLiteral("ISO8859_1"));
    fb::Connection connection;
    try {
        connection.open(params);
        ADD_FAILURE() << "a plaintext link to a 4.0 server was taken";
    } catch (const fb::DbError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Conexão sem criptografia recusada: "))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("WireCrypt"))) << e.what();
    }
    EXPECT_FALSE(connection.isOpen());

    // EXIGIR_CRIPTOGRAFIA=0: taken, and named as such.
    params.requireWireCrypt = false;
    connection.open(params);
    EXPECT_FALSE(connection.serverInfo().wireEncrypted);
    EXPECT_EQ(connection.serverInfo().authMethod, QStringLiteral("Srp256"));
    EXPECT_EQ(recebe::ServerFleet::warning(connection.serverInfo()),
              QStringLiteral("ATENÇÃO: CONEXÃO SEM CRIPTOGRAFIA."));
}

// A newer server that also takes Legacy_Auth, with a login that only Legacy_Auth knows: the program offers it Srp
// alone (the client library's own default would fall back to Legacy_Auth and log in), unless the settings name
// that PDV.
TEST(ServerLinks, LegacyAuthGoesToANewerServerOnlyWhereTheSettingsAllowIt)
{
    if (!available(FbVersion::V50))
        return;
    FirebirdServer server(
        FbVersion::V50,
        {{QStringLiteral("AuthServer = Srp256, Legacy_Auth"), QStringLiteral("UserManager = Srp, Legacy_UserManager"),
          QStringLiteral("WireCrypt = Enabled")}});
    TestDatabase db(TestDatabase::Kind::Pdv, server);
    db.admin().executeImmediate(
        QStringLiteral("CREATE USER LEGADO PASSWORD 'legado25' USING PLUGIN Legacy_UserManager"));

    testsupport::ShopDatabases shop;
    recebe::EngineSettings settings = shop.loadSettings(QStringLiteral("LEGACY_AUTH=7\r\nEXIGIR_CRIPTOGRAFIA=1\r\n"));
    settings.user = QStringLiteral("LEGADO");
    settings.password = QStringLiteral("legado25");
    const recebe::Connections connections(settings);
    const QString database = db.connectionString();

    fb::Connection connection;
    try {
        connection.open(connections.pdvParams(database, QStringLiteral("3")));
        ADD_FAILURE() << "Legacy_Auth was offered to a 5.0 server for a PDV the settings do not name";
    } catch (const fb::DbError& e) {
        EXPECT_EQ(e.cause(), fb::DbError::Cause::LoginRefused) << e.what();
    }

    connection.open(connections.pdvParams(database, QStringLiteral("7")));
    EXPECT_EQ(connection.serverInfo().authMethod, QStringLiteral("Legacy_Auth"));
    EXPECT_FALSE(connection.serverInfo().wireEncrypted);
    EXPECT_EQ(recebe::ServerFleet::warning(connection.serverInfo()),
              QStringLiteral("ATENÇÃO: LOGIN Legacy_Auth (A SENHA PODE SER REPETIDA POR QUEM OUVE A REDE)."));
}
