// The program itself, headless: one summary line per cycle, right after the cycle's own lines.

#include "support/fbtest.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::TestDatabase;

TEST(HeadlessSummary, EachCycleEndsWithOneLineOfWhatItDid)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    // Synced; offline (no digit to probe); failed (127.0.0.2 answers the echo, but the server listens on 127.0.0.1).
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (2, 'CAIXA 02', 'sem-digitos')"));
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (3, 'CAIXA 03', '127.0.0.2')"));
    QTemporaryDir root;
    QFile ini(root.filePath(QStringLiteral("01.INI")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // One turn at a time: the order of the cycle's lines is the register's.
    ini.write(QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\nPDVS_SIMULTANEOS=1\r\n")
                  .arg(central.connectionString(), pdv.path())
                  .toUtf8());
    ini.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), testsupport::Credentials::get().user);
    env.insert(QStringLiteral("ISC_PASSWORD"), testsupport::Credentials::get().password);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(RECEBE_BINARY), {QStringLiteral("--once"), QStringLiteral("--root"), root.path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // One PDV of three synced: --once says so.
    EXPECT_EQ(p.exitCode(), 5) << out.toStdString();

    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList summaries = lines.filter(QStringLiteral("[Resumo] "));
    ASSERT_EQ(summaries.size(), 1) << out.toStdString();
    // After the cycle's last line, the refused turn's error.
    const qsizetype at = lines.indexOf(summaries.first());
    qsizetype lastOfCycle = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QStringLiteral("Servidor de banco de dados inacessível em 127.0.0.2")))
            lastOfCycle = i;
    }
    EXPECT_GE(lastOfCycle, 0) << out.toStdString();
    EXPECT_EQ(at, lastOfCycle + 1) << out.toStdString();
    static const QRegularExpression summary(
        QStringLiteral("^\\[Resumo\\] \\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d - RESUMO DO CICLO: 1 PDV\\(s\\) "
                       "sincronizado\\(s\\), 1 OFF LINE, 1 com falha; 0 registro\\(s\\) recebido\\(s\\); duração "
                       "\\d+,\\d s$"));
    EXPECT_TRUE(summary.match(summaries.first()).hasMatch()) << out.toStdString();
}
