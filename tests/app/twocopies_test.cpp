// Two real copies of the program on two root folders over one central database and one PDV that keeps selling: the
// later one names the earlier in Portuguese (computer, process, root folder), no cycle of either is cut, and every
// sale is central once with its stock lowered once.

#include "net/ping.h"
#include "programrunner.h"
#include "support/fbtest.h"
#include "support/salerows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using testsupport::ProgramRunner;
using testsupport::TestDatabase;

namespace {

// Whether the copy's lines name the other by its computer, process and root folder.
bool names(const ProgramRunner& copy, qint64 otherPid, const QString& otherRoot)
{
    return copy.output().contains(QStringLiteral(" - OUTRA CÓPIA DO SINCRONIZADOR TRABALHA NO MESMO BANCO DE DADOS "
                                                 "CENTRAL: COMPUTADOR %1 (127.0.0.1), PROCESSO %2, PASTA %3, USUÁRIO ")
                                      .arg(QSysInfo::machineHostName())
                                      .arg(otherPid)
                                      .arg(otherRoot));
}

TEST(TwoCopies, TheLaterNamesTheEarlierAndNeitherLosesACycle)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                "VALUES (1, '100', 5000, 5000, 1)"));
    QTemporaryDir rootA;
    QTemporaryDir rootB;
    for (const QTemporaryDir* root : {&rootA, &rootB}) {
        QFile ini(root->filePath(QStringLiteral("01.INI")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\n")
                      .arg(central.connectionString(), pdv.path())
                      .toUtf8());
    }
    ProgramRunner a({QStringLiteral("--headless"), QStringLiteral("--root"), rootA.path()});
    ProgramRunner b({QStringLiteral("--headless"), QStringLiteral("--root"), rootB.path()});
    // Both connect and cycle at once: their register writes meet.
    for (ProgramRunner* copy : {&a, &b}) {
        copy->environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
        copy->start();
    }
    // The PDV sells a sale of two items every 200 ms for 25 s.
    int sales = 0;
    QElapsedTimer selling;
    selling.start();
    while (selling.elapsed() < 25000) {
        ++sales;
        testsupport::addSale(pdv, sales);
        testsupport::addItem(pdv, 10 * sales + 1, sales);
        testsupport::addItem(pdv, 10 * sales + 2, sales);
        QThread::msleep(200);
    }
    // The newest sale moves too once both copies had a cycle after it.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt() >= sales; }, 40000))
        << a.output().toStdString() << b.output().toStdString();
    const qint64 pidA = a.pid();
    const qint64 pidB = b.pid();
    for (ProgramRunner* copy : {&a, &b}) {
        copy->signal(SIGTERM);
        ASSERT_TRUE(copy->waitForExit(20000));
        EXPECT_EQ(copy->exitCode(), 0) << copy->errors().toStdString();
    }

    EXPECT_TRUE(names(a, pidB, rootB.path()) || names(b, pidA, rootA.path())) << a.output().toStdString() << "\n----\n"
                                                                              << b.output().toStdString();
    for (const ProgramRunner* copy : {&a, &b}) {
        const QString out = copy->output();
        EXPECT_FALSE(out.contains(QStringLiteral("CICLO INTERROMPIDO"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive)) << out.toStdString();
        EXPECT_GE(out.count(QStringLiteral("[Resumo] ")), 3) << out.toStdString();
    }
    // Every sale once, each item once, the stock lowered once per item, every PDV row marked.
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), sales);
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS")).toInt(), sales);
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")).toInt(), 2 * sales);
    EXPECT_EQ(central
                  .scalar(QStringLiteral("SELECT CAST(QTD AS INTEGER) FROM CAD_PRODUTOS_ESTOQUE WHERE COD_BARRAS = "
                                         "'100'"))
                  .toInt(),
              5000 - 2 * sales);
    EXPECT_EQ(
        pdv.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO IS DISTINCT FROM 1")).toInt(), 0);
    EXPECT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS")).toInt(), 3 * sales);
}

} // namespace
