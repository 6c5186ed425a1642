// The program itself, headless: sincronizador-recebe --once.

#include "programrunner.h"
#include "support/fbtest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::TestDatabase;

namespace {

using testsupport::ProgramResult;

ProgramResult runOnce(const QString& root, const QString& password)
{
    return testsupport::runProgram({QStringLiteral("--once"), QStringLiteral("--root"), root},
                                   testsupport::ProgramRunner::Mode::Headless, password);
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
    const ProgramResult r = runOnce(root.path(), testsupport::Credentials::get().password);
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
    const ProgramResult r = runOnce(root.path(), testsupport::Credentials::get().password);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("127.0.0.1/1:/nao/existe.fdb"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("porta 1"))) << r.err.toStdString();

    // A wrong password is refused by the server; the reason is told, the password is not.
    TestDatabase central(TestDatabase::Kind::Central);
    writeIni(root, central.connectionString());
    const ProgramResult bad = runOnce(root.path(), QStringLiteral("senha-errada-123"));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_FALSE(bad.err.isEmpty());
    EXPECT_FALSE(bad.err.contains(QStringLiteral("senha-errada-123")));
    EXPECT_FALSE(bad.out.contains(QStringLiteral("senha-errada-123")));
}

// Every ERRO line of the watchdog is followed by its reason, and what start-up found wrong in 01.INI comes first.
TEST(Headless, OnceSaysWhyInPlainWords)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    const QString erro = QStringLiteral(" -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]\n");
    struct Case {
        const char* name;
        QByteArray ini; // no 01.INI when null
        QString password;
        QStringList lines; // each a whole line of the output, after "[RichEventos] <stamp>"
    };
    QTemporaryDir rootDir;
    const QString root = rootDir.path();
    const QString iniFile = QDir::toNativeSeparators(root + QStringLiteral("/01.INI"));
    const QByteArray good = QStringLiteral("[GENERAL]\nDATABASE=%1\n").arg(central.connectionString()).toUtf8();
    const Case cases[] = {
        {"wrong password",
         good,
         QStringLiteral("senha-errada"),
         {QStringLiteral(" -   MOTIVO: O SERVIDOR RECUSOU O LOGIN DO USUÁRIO %1. VERIFIQUE ISC_USER E ISC_PASSWORD.")
              .arg(testsupport::Credentials::get().user)}},
        {"no 01.INI",
         QByteArray(),
         testsupport::Credentials::get().password,
         {QStringLiteral(" - CONFIGURAÇÃO: %1: ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO. USANDO O BANCO DE DADOS "
                         "PADRÃO 127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB.")
              .arg(iniFile)}},
        {"a typo in the key",
         "[GENERAL]\r\nDATABSE=" + central.connectionString().toUtf8() + "\r\n",
         testsupport::Credentials::get().password,
         {QStringLiteral(" - CONFIGURAÇÃO: %1, LINHA 2: CHAVE DATABSE DESCONHECIDA NA SEÇÃO [GENERAL]; IGNORADA (SERIA "
                         "DATABASE?).")
              .arg(iniFile),
          QStringLiteral(" - CONFIGURAÇÃO: %1: FALTA A CHAVE DATABASE NA SEÇÃO [GENERAL]. USANDO O BANCO DE DADOS "
                         "PADRÃO 127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB.")
              .arg(iniFile)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(root + QStringLiteral("/01.INI"));
        if (!c.ini.isNull()) {
            QFile ini(root + QStringLiteral("/01.INI"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.ini);
        }
        const ProgramResult r = runOnce(root, c.password);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        const QStringList out = r.out.split(u'\n');
        for (const QString& expected : c.lines) {
            const bool found = std::any_of(out.begin(), out.end(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("[RichEventos] ")) && line.endsWith(expected);
            });
            EXPECT_TRUE(found) << expected.toStdString() << "\n" << r.out.toStdString();
        }
        // The reason comes right after the ERRO line, every time.
        const qsizetype erroAt = r.out.indexOf(erro);
        ASSERT_GE(erroAt, 0) << r.out.toStdString();
        const QString next = r.out.mid(erroAt + erro.size()).section(u'\n', 0, 0);
        EXPECT_TRUE(next.startsWith(QStringLiteral("[RichEventos] ")) && next.contains(QStringLiteral(" -   MOTIVO: ")))
            << next.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("senha-errada")));
        EXPECT_FALSE(r.err.contains(QStringLiteral("senha-errada")));
    }
}

} // namespace
