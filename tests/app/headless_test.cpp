// The program itself, headless: sincronizador-recebe --once.

#include "support/fbtest.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::TestDatabase;

namespace {

struct RunResult {
    int exitCode;
    QString out;
    QString err;
};

RunResult runOnce(const QString& root, const QString& password)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), testsupport::Credentials::get().user);
    env.insert(QStringLiteral("ISC_PASSWORD"), password);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(RECEBE_BINARY), {QStringLiteral("--once"), QStringLiteral("--root"), root});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

void writeIni(const QTemporaryDir& root, const QString& database, const QString& pdvPath = QString())
{
    QFile ini(root.filePath(QStringLiteral("01.INI")));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\n")
                  .arg(database, pdvPath)
                  .toUtf8());
}

TEST(Headless, OnceRunsOneCycleAndPrintsItsLines)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'sem-digitos')"));
    QTemporaryDir root;
    writeIni(root, central.connectionString(), pdv.path());
    const RunResult r = runOnce(root.path(), testsupport::Credentials::get().password);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("[RichEventos] "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS\n")));
    EXPECT_TRUE(r.out.contains(
        QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). CAIXA 01\n")));
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV")).toInt(), 0);
    // The password never shows.
    EXPECT_FALSE(r.out.contains(testsupport::Credentials::get().password));
    EXPECT_FALSE(r.err.contains(testsupport::Credentials::get().password));
}

TEST(Headless, OnceExitsWithTwoAndTheReasonWhenTheCentralDatabaseCannotBeReached)
{
    QTemporaryDir root;
    writeIni(root, QStringLiteral("127.0.0.1/1:/nao/existe.fdb"));
    const RunResult r = runOnce(root.path(), testsupport::Credentials::get().password);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("127.0.0.1/1:/nao/existe.fdb"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("porta 1"))) << r.err.toStdString();

    // A wrong password is refused by the server; the reason is told, the password is not.
    TestDatabase central(TestDatabase::Kind::Central);
    writeIni(root, central.connectionString());
    const RunResult bad = runOnce(root.path(), QStringLiteral("senha-errada-123"));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_FALSE(bad.err.isEmpty());
    EXPECT_FALSE(bad.err.contains(QStringLiteral("senha-errada-123")));
    EXPECT_FALSE(bad.out.contains(QStringLiteral("senha-errada-123")));
}

} // namespace
