// A whole shop run by the real program under logins of the synchroniser's own, made by the packaged SQL scripts as
// shop IT would run them (isql, as SYSDBA): a central user on the loopback server and a PDV user on each PDV host's
// own server in the shop network, both through the role SINCRONIZADOR_RECEBE, read by the program from the user's
// credentials file. Everything moves; without the role, what the login may not do is refused with a clear line.
//
// The Firebird version of the servers is the parameter: 3.0 (Debian's server) and 2.5.9 (from its release tarball,
// Legacy_Auth, its users in security2.fdb).

#include "support/fbserver.h"
#include "support/fbtest.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopnetwork.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::Credentials;
using testsupport::FbVersion;
using testsupport::FirebirdServer;
using testsupport::ShopNetwork;
using testsupport::TestDatabase;

namespace {

const QString kScripts = QStringLiteral(RECEBE_TESTS_DIR "/../packaging/sql");

QString textOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct ServerVersion {
    const char* name;
    FbVersion version;
};

// A login made on one server for the length of the test, dropped after it.
class TemporaryUser final {
public:
    TemporaryUser(fb::Connection& admin, const QString& userName)
        : m_admin(admin)
        , name(userName)
        , password(QStringLiteral("s%1").arg(QRandomGenerator::global()->generate() % 100000000))
    {
        // The same statement on 2.5 (no USING PLUGIN there) and later versions, where it takes the default plugin.
        m_admin.executeImmediate(QStringLiteral("CREATE USER %1 PASSWORD '%2'").arg(name, password));
    }
    ~TemporaryUser()
    {
        try {
            m_admin.executeImmediate(QStringLiteral("DROP USER ") + name);
        } catch (...) {
        }
    }
    TemporaryUser(const TemporaryUser&) = delete;
    TemporaryUser& operator=(const TemporaryUser&) = delete;

private:
    fb::Connection& m_admin;

public:
    const QString name;
    const QString password;
};

// A packaged script run by isql as SYSDBA, its last GRANT given to the test's user, as the script says to do; `runs`
// times (a second run of the permission scripts changes nothing).
void runScript(const QString& script, const QString& database, const QString& user, int runs = 2)
{
    QString text = textOf(kScripts + u'/' + script);
    ASSERT_FALSE(text.isEmpty()) << script.toStdString();
    text.replace(QStringLiteral("GRANT SINCRONIZADOR_RECEBE TO SINCRONIZADOR;"),
                 QStringLiteral("GRANT SINCRONIZADOR_RECEBE TO %1;").arg(user));
    QTemporaryDir dir;
    const QString file = dir.filePath(script);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    for (int run = 0; run < runs; ++run) {
        QProcess isql;
        isql.start(QStringLiteral("isql-fb"),
                   {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"), Credentials::get().user,
                    QStringLiteral("-password"), Credentials::get().password, QStringLiteral("-i"), file, database});
        ASSERT_TRUE(isql.waitForFinished(60000));
        ASSERT_EQ(isql.exitCode(), 0) << script.toStdString() << " run " << run << ": "
                                      << isql.readAllStandardError().toStdString()
                                      << isql.readAllStandardOutput().toStdString();
    }
}

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// The real program, --once, with the logins from the user's own credentials file and none in its environment.
ProgramRun runOnce(const QString& root, const QString& credentials)
{
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral(".config/sincronizador-recebe"));
    QDir().mkpath(config);
    QFile f(config + QStringLiteral("/credenciais"));
    f.open(QIODevice::WriteOnly);
    f.write(credentials.toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"ISC_USER", "ISC_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(RECEBE_BINARY), {QStringLiteral("--once"), QStringLiteral("--root"), root});
    ProgramRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class LeastPrivilege : public ::testing::TestWithParam<ServerVersion> { };

TEST_P(LeastPrivilege, AWholeShopMovesUnderTheScriptsLoginsAndWhatTheyMayNotDoIsRefusedClearly)
{
    REQUIRE_NETWORK_ADMIN();
    ASSERT_TRUE(testsupport::serverRunning());
    const FbVersion version = GetParam().version;
    REQUIRE_FIREBIRD(version);
    constexpr int kHosts = 2;
    constexpr int kSales = 3;
    ShopNetwork net(kHosts, true, QList<FbVersion>(kHosts, version));
    TestDatabase central(TestDatabase::Kind::Central, FirebirdServer::shared(version));
    central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('100')"));
    central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                "VALUES (1, '100', 1000, 1000, 1)"));
    for (int h = 1; h <= kHosts; ++h) {
        central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (?, ?, ?)"),
                     {h, QStringLiteral("CAIXA %1").arg(h), net.ip(h)});
        fb::Connection& pdv = net.admin(h);
        for (int sale = 1; sale <= kSales; ++sale) {
            testsupport::addSale(pdv, sale);
            testsupport::addItem(pdv, 10 * sale + 1, sale);
            testsupport::addItem(pdv, 10 * sale + 2, sale);
            testsupport::insertRow(pdv, QStringLiteral("MOV_RECEBER"), testsupport::receivableRow(100 + sale, sale, 1));
            testsupport::insertRow(pdv, QStringLiteral("MOV_LIQCRECEBER"),
                                   testsupport::settlementRow(200 + sale, sale));
            testsupport::insertRow(pdv, QStringLiteral("MOV_CHEQUES"),
                                   testsupport::chequeRow(300 + sale, sale, "10.00"));
        }
        testsupport::insertRow(pdv, QStringLiteral("MOV_RECEBER"), testsupport::receivableRow(900, QVariant(), 1));
        testsupport::insertRow(pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), testsupport::voidedRangeRow(51));
        testsupport::insertRow(pdv, QStringLiteral("MOV_LIVROCAIXA"),
                               testsupport::cashEntryRow(61, QStringLiteral("TROCO")));
        pdv.commit();
    }

    // The logins: one on the central server, one on each PDV's own server, all through the role of the scripts.
    const QString suffix = QString::number(::getpid());
    TemporaryUser centralUser(central.admin(), QStringLiteral("SINC_C") + suffix);
    std::vector<std::unique_ptr<TemporaryUser>> pdvUsers;
    for (int h = 1; h <= kHosts; ++h)
        pdvUsers.push_back(std::make_unique<TemporaryUser>(net.admin(h), QStringLiteral("SINC_P") + suffix));
    // Each PDV server holds its own security database: one name, the same password on every PDV.
    const QString pdvPassword = pdvUsers.front()->password;
    for (int h = 2; h <= kHosts; ++h)
        net.admin(h).executeImmediate(
            QStringLiteral("ALTER USER %1 PASSWORD '%2'").arg(pdvUsers.front()->name, pdvPassword));
    runScript(QStringLiteral("sinc_recebidos.sql"), central.connectionString(), centralUser.name, 1);
    runScript(QStringLiteral("sinc_reenvios.sql"), central.connectionString(), centralUser.name, 1);
    runScript(QStringLiteral("permissoes_central.sql"), central.connectionString(), centralUser.name);
    // The audit of re-sends is granted once it exists: a re-send under this login can leave its line.
    EXPECT_EQ(central
                  .scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER = "
                                         "'SINCRONIZADOR_RECEBE' AND RDB$RELATION_NAME = 'SINC_REENVIOS' AND "
                                         "RDB$PRIVILEGE IN ('S', 'I')"))
                  .toInt(),
              2);
    for (int h = 1; h <= kHosts; ++h)
        runScript(QStringLiteral("permissoes_pdv.sql"), net.databaseString(h), pdvUsers.front()->name);

    QTemporaryDir root;
    {
        QFile ini(root.filePath(QStringLiteral("01.INI")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\n")
                      .arg(central.connectionString(), net.pdvDatabasePath())
                      .toUtf8());
    }
    const QString logins
        = QStringLiteral("ISC_USER=%1\nISC_PASSWORD=%2\nISC_ROLE=SINCRONIZADOR_RECEBE\n"
                         "PDV_ISC_USER=%3\nPDV_ISC_PASSWORD=\"%4\"\nPDV_ISC_ROLE=SINCRONIZADOR_RECEBE\n")
              .arg(centralUser.name, centralUser.password, pdvUsers.front()->name, pdvPassword);
    const ProgramRun moved = runOnce(root.path(), logins);
    EXPECT_EQ(moved.status, 0) << moved.out.toStdString() << moved.err.toStdString();
    EXPECT_TRUE(moved.out.contains(
        QStringLiteral("RESUMO DO CICLO: %1 PDV(s) sincronizado(s), 0 OFF LINE, 0 com falha").arg(kHosts)))
        << moved.out.toStdString();
    EXPECT_FALSE(moved.out.contains(QStringLiteral("[Mensagem]"))) << moved.out.toStdString();
    const auto count = [&](const QString& sql) { return central.scalar(sql).toInt(); };
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), kHosts * kSales);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), kHosts * kSales * 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER")), kHosts * (kSales + 1));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MOV_LIQCRECEBER")), kHosts * kSales);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MOV_CHEQUES")), kHosts * kSales);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MOV_NFE_INUTILIZADAS")), kHosts);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")), kHosts);
    EXPECT_EQ(count(QStringLiteral("SELECT CAST(QTD AS INTEGER) FROM CAD_PRODUTOS_ESTOQUE WHERE COD_BARRAS = '100'")),
              1000 - kHosts * kSales * 2);
    EXPECT_EQ(count(QStringLiteral("SELECT CAST(VENDAS_BLOQUEADO AS INTEGER) FROM EMPRESA_2")), 1);
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV WHERE ONLINE = 1")), 0);
    for (int h = 1; h <= kHosts; ++h) {
        SCOPED_TRACE(h);
        for (const QString& table : testsupport::pdvTables())
            EXPECT_EQ(
                net.scalar(h,
                           QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SINCRONIZADO IS DISTINCT FROM 1").arg(table))
                    .toInt(),
                0)
                << table.toStdString();
    }
    // The central server saw the program's attachments as the script's login, never as SYSDBA.
    EXPECT_FALSE(moved.out.contains(QStringLiteral("SYSDBA"))) << moved.out.toStdString();

    // The same logins without the role: the central login may read nothing, and the line says so and what to do.
    const QString withoutRole
        = QStringLiteral("ISC_USER=%1\nISC_PASSWORD=%2\n").arg(centralUser.name, centralUser.password);
    const ProgramRun refused = runOnce(root.path(), withoutRole);
    EXPECT_EQ(refused.status, 2) << refused.out.toStdString() << refused.err.toStdString();
    // The server's own words after the program's: "SELECT access" on 3.0, "read/select access" on 2.5.
    EXPECT_TRUE(refused.out.contains(
        QStringLiteral(
            " -   MOTIVO: O USUÁRIO %1 NÃO TEM PERMISSÃO PARA ISSO NO BANCO DE DADOS CENTRAL (no permission for ")
            .arg(centralUser.name)))
        << refused.out.toStdString();
    EXPECT_TRUE(
        refused.out.contains(QStringLiteral("/usr/share/sincronizador-recebe/permissoes_central.sql, PELO PAPEL "
                                            "SINCRONIZADOR_RECEBE: VERIFIQUE ISC_ROLE.")))
        << refused.out.toStdString();
    // Nowhere a password.
    for (const ProgramRun* r : {&moved, &refused}) {
        EXPECT_FALSE(r->out.contains(centralUser.password));
        EXPECT_FALSE(r->out.contains(pdvPassword));
    }
}

INSTANTIATE_TEST_SUITE_P(Firebird, LeastPrivilege,
                         ::testing::Values(ServerVersion{"3_0", FbVersion::V30}, ServerVersion{"2_5", FbVersion::V25}),
                         [](const ::testing::TestParamInfo<ServerVersion>& version) {
                             return std::string(version.param.name);
                         });

} // namespace
