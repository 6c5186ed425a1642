// What the cycles of a real shop leave for whoever watches it: the stale alerts, status.json and the hourly history,
// by the fake clock, across a restart of the program.

#include "app/historystore.h"
#include "app/statusfile.h"
#include "app/syncmonitor.h"
#include "support/salerows.h"
#include "support/shopfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>

using namespace recebe;
using testsupport::ShopFixture;

namespace {

QDateTime today(int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 16), QTime(hour, minute));
}

// The monitor fed by the shop's cycles as the engine's thread feeds it, on the test's thread.
class Watched final {
public:
    explicit Watched(ShopFixture& shop)
        : m_shop(shop)
        , monitor(shop.parts().settings())
    {
        QObject::connect(&monitor, &SyncMonitor::alertChanged, [this](const AlertEvent& e) {
            events.append((e.opened ? u'+' : u'-') + StaleAlerts::kindName(e.kind));
        });
        QObject::connect(&monitor, &SyncMonitor::openAlertsChanged,
                         [this](const QString& codigo, const QStringList& texts) { shown[codigo] = texts; });
        QObject::connect(&monitor, &SyncMonitor::problemFound, [this](const QString& text) { problems.append(text); });
        SyncCycle& cycle = shop.shell().cycle();
        cycle.outcomes().setChangedHook([this](const QString& codigo) {
            monitor.outcomeRecorded(codigo, *m_shop.shell().cycle().outcomes().find(codigo));
        });
        cycle.setCycleEndHook([this](const CycleSummary& summary) {
            monitor.cycleEnded(m_shop.clock.now(), registeredPdvs(m_shop.parts().pdvRegister()), summary);
        });
    }
    ~Watched()
    {
        m_shop.shell().cycle().outcomes().setChangedHook({});
        m_shop.shell().cycle().setCycleEndHook({});
        monitor.close();
    }

    // One cycle at the time given; what opened and ended there.
    QStringList cycleAt(const QDateTime& at)
    {
        m_shop.clock.current = at;
        events.clear();
        m_shop.cycle();
        return events;
    }

private:
    ShopFixture& m_shop;

public:
    SyncMonitor monitor;
    QStringList events;
    QHash<QString, QStringList> shown;
    QStringList problems;
};

QJsonObject statusOf(ShopFixture& shop)
{
    QString error;
    const std::optional<QJsonObject> doc = StatusFile(shop.parts().settings().statusFile()).read(&error);
    EXPECT_TRUE(doc.has_value()) << error.toStdString();
    return doc.value_or(QJsonObject());
}

QStringList alertKinds(const QJsonObject& pdv)
{
    QStringList kinds;
    for (const QJsonValue& a : pdv.value(QStringLiteral("alertas")).toArray())
        kinds.append(a.toObject().value(QStringLiteral("tipo")).toString());
    return kinds;
}

// A sale whose PDV mark the PDV keeps refusing: it is central after the first turn, fails its mark at every turn and
// stays a ready sale on the PDV. After three turns its failures open an episode, fifteen minutes after the first turn
// its wait opens another; a restart opens neither again; once the PDV takes the mark both end, once each.
TEST(SyncMonitor, ARealStuckSaleOpensItsAlertsOnceAcrossARestartAndEndsThemOnce)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    const QTime sold[] = {QTime(9, 0), QTime(9, 30), QTime(9, 50)};
    for (int sale = 1; sale <= 3; ++sale) {
        testsupport::addSale(shop.pdv, sale,
                             {{QStringLiteral("DATA"), QDate(2026, 12, 16)}, {QStringLiteral("HORA"), sold[sale - 1]}});
        testsupport::addItem(shop.pdv, 10 * sale + 1, sale);
    }
    testsupport::refuseMarks(shop.pdv, QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), 3, 0);
    shop.start();
    shop.connect();

    auto watched = std::make_unique<Watched>(shop);
    EXPECT_EQ(watched->cycleAt(today(10, 0)), QStringList());
    EXPECT_EQ(watched->cycleAt(today(10, 5)), QStringList());
    EXPECT_EQ(watched->cycleAt(today(10, 10)), QStringList{QStringLiteral("+FALHAS_SEGUIDAS")});
    EXPECT_EQ(watched->cycleAt(today(10, 14)), QStringList());
    EXPECT_EQ(watched->cycleAt(today(10, 15)), QStringList{QStringLiteral("+VENDA_PARADA")});
    EXPECT_EQ(watched->shown.value(QStringLiteral("1")).size(), 2);
    EXPECT_TRUE(watched->problems.isEmpty()) << watched->problems.join(u'\n').toStdString();

    QJsonObject status = statusOf(shop);
    EXPECT_EQ(QDateTime::fromString(status.value(QStringLiteral("gravado_em")).toString(), Qt::ISODate), today(10, 15));
    ASSERT_EQ(status.value(QStringLiteral("pdvs")).toArray().size(), 1);
    QJsonObject pdv = status.value(QStringLiteral("pdvs")).toArray()[0].toObject();
    EXPECT_EQ(pdv.value(QStringLiteral("nome")).toString(), QStringLiteral("CAIXA 01"));
    EXPECT_EQ(pdv.value(QStringLiteral("estado")).toString(), QStringLiteral("SINCRONIZADO_COM_FALHAS"));
    EXPECT_EQ(pdv.value(QStringLiteral("vendas_pendentes")).toInt(), 1);
    EXPECT_EQ(pdv.value(QStringLiteral("idade_venda_pendente_mais_antiga_s")).toInt(), 25 * 60);
    EXPECT_EQ(alertKinds(pdv), (QStringList{QStringLiteral("FALHAS_SEGUIDAS"), QStringLiteral("VENDA_PARADA")}));
    const QJsonArray failing = pdv.value(QStringLiteral("falhas_seguidas")).toArray();
    ASSERT_EQ(failing.size(), 1);
    EXPECT_EQ(failing[0].toObject().value(QStringLiteral("ciclos")).toInt(), 5);
    EXPECT_TRUE(failing[0]
                    .toObject()
                    .value(QStringLiteral("mensagem"))
                    .toString()
                    .contains(QStringLiteral("marca recusada em MOV_VENDAS 3")));
    EXPECT_TRUE(status.value(QStringLiteral("ultimo_ciclo"))
                    .toObject()
                    .value(QStringLiteral("resumo"))
                    .toString()
                    .startsWith(QStringLiteral("RESUMO DO CICLO: ")));
    // Nothing of the credentials goes into the file.
    QFile file(shop.parts().settings().statusFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(shop.parts().settings().password.toUtf8()));
    EXPECT_FALSE(QFile::exists(shop.parts().settings().statusFile() + QStringLiteral(".tmp")));

    // The program ends and starts again on the same root folder: the episodes are still open, and said once.
    watched.reset();
    shop.start();
    shop.connect();
    watched = std::make_unique<Watched>(shop);
    EXPECT_EQ(watched->cycleAt(today(10, 20)), QStringList());
    EXPECT_EQ(watched->shown.value(QStringLiteral("1")).size(), 2) << "the window colours the row again";
    EXPECT_EQ(watched->cycleAt(today(10, 21)), QStringList());

    shop.pdv.exec(QStringLiteral("DROP TRIGGER T_MOV_VENDAS_3"));
    EXPECT_EQ(watched->cycleAt(today(10, 25)),
              (QStringList{QStringLiteral("-VENDA_PARADA"), QStringLiteral("-FALHAS_SEGUIDAS")}));
    EXPECT_EQ(watched->cycleAt(today(10, 26)), QStringList());
    EXPECT_TRUE(watched->shown.value(QStringLiteral("1")).isEmpty());
    pdv = statusOf(shop).value(QStringLiteral("pdvs")).toArray()[0].toObject();
    EXPECT_EQ(pdv.value(QStringLiteral("estado")).toString(), QStringLiteral("SINCRONIZADO"));
    EXPECT_EQ(pdv.value(QStringLiteral("vendas_pendentes")).toInt(), 0);
    EXPECT_TRUE(pdv.value(QStringLiteral("alertas")).toArray().isEmpty());
    watched.reset();

    // The hour 10:00 in the history: nine turns, the three sales with their lags (60, 30 and 10 minutes), one failed
    // row at each of the seven turns until the mark went through.
    HistoryStore history(shop.parts().settings().historyDatabase(), QStringLiteral("historico-teste"));
    ASSERT_TRUE(history.isOpen()) << history.error().toStdString();
    const QList<HistoryStore::Hour> hours = history.hours(QStringLiteral("1"), today(9, 0), today(11, 0));
    ASSERT_EQ(hours.size(), 1);
    EXPECT_EQ(hours[0].start, today(10, 0));
    EXPECT_EQ(hours[0].turns, 9);
    EXPECT_EQ(hours[0].unreachable, 0);
    EXPECT_EQ(hours[0].sales, 3);
    EXPECT_EQ(hours[0].failures, 7);
    EXPECT_EQ(hours[0].lagMedian, std::optional<qint64>(30 * 60));
    EXPECT_EQ(hours[0].lagP95, std::optional<qint64>(60 * 60));
}

// A registered PDV that stops answering: half an hour after its last sync the episode opens, and the visits that do
// not reach it count in its hour.
TEST(SyncMonitor, APdvThatStopsAnsweringOpensItsAlertAfterHalfAnHour)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.start(QStringLiteral("ALERTA_SEM_SINCRONISMO_MIN=20\n"));
    shop.connect();
    Watched watched(shop);
    EXPECT_EQ(watched.cycleAt(today(10, 0)), QStringList());
    shop.probe.answering.clear();
    EXPECT_EQ(watched.cycleAt(today(10, 10)), QStringList());
    EXPECT_EQ(watched.cycleAt(today(10, 20)), QStringList{QStringLiteral("+SEM_SINCRONISMO")});
    EXPECT_EQ(watched.cycleAt(today(10, 50)), QStringList());
    const QJsonObject pdv = statusOf(shop).value(QStringLiteral("pdvs")).toArray()[0].toObject();
    EXPECT_EQ(pdv.value(QStringLiteral("estado")).toString(), QStringLiteral("OFF_LINE"));
    EXPECT_EQ(QDateTime::fromString(pdv.value(QStringLiteral("ultimo_sincronismo")).toString(), Qt::ISODate),
              today(10, 0));
    shop.probe.answering.insert(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(watched.cycleAt(today(11, 5)), QStringList{QStringLiteral("-SEM_SINCRONISMO")});

    HistoryStore history(shop.parts().settings().historyDatabase(), QStringLiteral("historico-teste"));
    const QList<HistoryStore::Hour> hours = history.hours(QStringLiteral("1"), today(10, 0), today(12, 0));
    ASSERT_EQ(hours.size(), 2);
    EXPECT_EQ(hours[0].turns, 1);
    EXPECT_EQ(hours[0].unreachable, 3);
    EXPECT_EQ(hours[1].turns, 1);
    EXPECT_FALSE(hours[1].lagMedian.has_value());
}

} // namespace

namespace {

// Each time status.json stops being writable is said once, however many cycles it stays so; the next time it stops
// is said again.
TEST(SyncMonitor, EachOutageOfStatusJsonIsSaidOnce)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.start();
    shop.connect();
    Watched watched(shop);
    const QString blocker = shop.parts().settings().statusFile() + QStringLiteral(".tmp");
    const struct {
        bool writable;
        int problems; // said so far
    } steps[] = {{true, 0}, {false, 1}, {false, 1}, {false, 1}, {true, 1}, {true, 1}, {false, 2}, {false, 2}};
    int minute = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(minute);
        // A folder where the file's new copy is written makes every write fail.
        if (step.writable)
            QDir(blocker).removeRecursively();
        else
            QDir().mkpath(blocker);
        watched.cycleAt(today(10, minute++));
        EXPECT_EQ(watched.problems.size(), step.problems) << watched.problems.join(u'\n').toStdString();
    }
    for (const QString& problem : std::as_const(watched.problems))
        EXPECT_TRUE(problem.startsWith(QStringLiteral("STATUS.JSON NÃO PÔDE SER GRAVADO EM ") + shop.root()))
            << problem.toStdString();
}

// A PDV's name is the operator's text, "%1" included: the alert, status.json and the reconciliation's line name it
// as it is.
TEST(SyncMonitor, APdvNamedLikeAFormatIsNamedAsItIs)
{
    const QString name = QStringLiteral("%1 %2 %3");
    ShopFixture shop;
    shop.registerPdv(1, name);
    testsupport::addSale(shop.pdv, 1, {{QStringLiteral("DATA"), QDate(2026, 12, 16)}});
    testsupport::addSale(shop.pdv, 2, {{QStringLiteral("DATA"), QDate(2026, 12, 16)}, {QStringLiteral("PRONTO"), 0}});
    shop.start();
    shop.connect();
    Watched watched(shop);
    watched.cycleAt(today(10, 0));
    ASSERT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), 1);
    shop.central.exec(QStringLiteral("DELETE FROM MOV_VENDAS"));
    shop.shell().reconcileNow(7);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - CONFERÊNCIA DO PDV %1 %2 %3: 1 DIFERENÇA(S) ENTRE 10/12/2026 E "
                                            "16/12/2026 (VER CONFERÊNCIA).")));

    shop.probe.answering.clear();
    EXPECT_EQ(watched.cycleAt(today(10, 30)), QStringList{QStringLiteral("+SEM_SINCRONISMO")});
    const QString expected = QStringLiteral("ALERTA - PDV %1 %2 %3: SEM SINCRONISMO HÁ 30 MINUTOS (ÚLTIMO SINCRONISMO "
                                            "EM 16/12/2026 10:00:00). MOTIVO: ");
    ASSERT_EQ(watched.shown.value(QStringLiteral("1")).size(), 1);
    EXPECT_TRUE(watched.shown.value(QStringLiteral("1"))[0].startsWith(expected))
        << watched.shown.value(QStringLiteral("1"))[0].toStdString();
    const QJsonObject pdv = statusOf(shop).value(QStringLiteral("pdvs")).toArray()[0].toObject();
    EXPECT_EQ(pdv.value(QStringLiteral("nome")).toString(), name);
    EXPECT_TRUE(pdv.value(QStringLiteral("alertas"))
                    .toArray()[0]
                    .toObject()
                    .value(QStringLiteral("texto"))
                    .toString()
                    .startsWith(expected));
}

} // namespace
