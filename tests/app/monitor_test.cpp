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
        , monitor(shop.parts().settings(), shop.clock.monotonicEpoch())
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
            monitor.cycleEnded(m_shop.clock.moment(), registeredPdvs(m_shop.parts().pdvRegister()), summary);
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
    // One cycle after that many minutes have passed, whatever the wall clock says.
    QStringList cycleIn(int minutes) { return cycleAt(m_shop.clock.current.addSecs(60LL * minutes)); }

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

// A history file SQLite calls damaged is kept aside with a line and a new one started, whatever the damage; the
// sync's own work never waited on it.
TEST(SyncMonitor, ADamagedHistoryIsMovedAsideAndANewOneStarted)
{
    struct Case {
        const char* name;
        std::function<void(const QString& file)> damage;
    };
    const Case cases[] = {
        {"no database at all",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         }},
        {"a page in the middle overwritten",
         [](const QString& file) {
             {
                 HistoryStore full(file, QStringLiteral("historico-cheio"));
                 QList<HistoryStore::Turn> turns;
                 for (int pdv = 0; pdv < 400; ++pdv) {
                     PdvOutcome o;
                     o.kind = PdvOutcome::Kind::Synced;
                     o.at = today(9, 0);
                     o.lagSeconds = {1, 2, 3, 4, 5, 6, 7, 8};
                     turns.append({QStringLiteral("PDV %1").arg(pdv), o});
                 }
                 ASSERT_TRUE(full.record(turns, today(9, 0))) << full.error().toStdString();
             }
             QFile::remove(file + QStringLiteral("-wal"));
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_GT(f.size(), 6 * 4096);
             f.seek(3 * 4096);
             f.write(QByteArray(4096, '\xA5'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        const QString file = shop.root() + QStringLiteral("/historico.sqlite");
        c.damage(file);
        shop.start();
        shop.connect();
        {
            Watched watched(shop);
            watched.cycleAt(today(10, 0));
            ASSERT_EQ(watched.problems.size(), 1) << watched.problems.join(u'\n').toStdString();
            const QString line = watched.problems.first();
            EXPECT_TRUE(line.startsWith(QStringLiteral("HISTÓRICO %1 DANIFICADO (").arg(file))) << line.toStdString();
            EXPECT_TRUE(line.endsWith(QStringLiteral("; UM HISTÓRICO NOVO FOI INICIADO."))) << line.toStdString();
            const QString aside = line.section(QStringLiteral("GUARDADO COMO "), 1).section(u';', 0, 0);
            EXPECT_TRUE(aside.startsWith(file + QStringLiteral(".danificado-"))) << aside.toStdString();
            EXPECT_TRUE(QFile::exists(aside));
            watched.cycleAt(today(10, 1));
            EXPECT_EQ(watched.problems.size(), 1) << "said once";
        }
        HistoryStore history(file, QStringLiteral("historico-teste"));
        ASSERT_TRUE(history.isOpen()) << history.error().toStdString();
        const QList<HistoryStore::Hour> hours = history.hours(QStringLiteral("1"), today(10, 0), today(11, 0));
        ASSERT_EQ(hours.size(), 1);
        EXPECT_EQ(hours[0].turns, 2);
    }
}

// A history that could not be opened at the first cycle (the path taken by a folder, as a full disk or a folder not
// writable yet would do) is tried again a minute later, and once it opens the history is kept again, with a line.
TEST(SyncMonitor, AHistoryThatCouldNotBeOpenedIsTriedAgainAMinuteLater)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    const QString file = shop.root() + QStringLiteral("/historico.sqlite");
    ASSERT_TRUE(QDir().mkpath(file));
    shop.start();
    shop.connect();
    Watched watched(shop);
    watched.cycleAt(today(10, 0));
    ASSERT_EQ(watched.problems.size(), 1);
    EXPECT_TRUE(watched.problems[0].startsWith(QStringLiteral("HISTÓRICO %1 NÃO PÔDE SER ABERTO: ").arg(file)))
        << watched.problems[0].toStdString();
    EXPECT_TRUE(watched.problems[0].endsWith(QStringLiteral("; NOVA TENTATIVA A CADA MINUTO.")));
    ASSERT_TRUE(QDir(file).removeRecursively());
    // Within the minute: not tried again, nothing said again.
    watched.cycleAt(today(10, 0).addSecs(30));
    EXPECT_EQ(watched.problems.size(), 1);
    EXPECT_FALSE(QFile::exists(file));
    watched.cycleAt(today(10, 1).addSecs(5));
    ASSERT_EQ(watched.problems.size(), 2) << watched.problems.join(u'\n').toStdString();
    EXPECT_EQ(watched.problems[1],
              QStringLiteral("HISTÓRICO %1 ABERTO: O HISTÓRICO POR HORA VOLTA A SER GRAVADO.").arg(file));
    HistoryStore history(file, QStringLiteral("historico-teste"));
    const QList<HistoryStore::Hour> hours = history.hours(QStringLiteral("1"), today(10, 0), today(11, 0));
    ASSERT_EQ(hours.size(), 1);
    EXPECT_EQ(hours[0].turns, 1) << "the turn of the cycle that opened it";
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

namespace {

// --- clocks

// A PDV whose clock runs a day ahead dates its sales tomorrow: its clock alert opens at the first turn with the
// difference, and a ready sale it keeps is stuck 15 minutes after the turn that first saw it, never "from the future";
// no age is negative, in status.json or in --status, and its lag in the history is what it waited.
TEST(SyncMonitor, APdvWhoseClockRunsAheadRaisesItsAlertsAndNoAgeIsNegative)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    const qint64 ahead = 25 * 3600;
    shop.clock.serverAheadSeconds = ahead;
    const QDateTime sold = today(10, 0).addSecs(ahead);
    testsupport::addSale(shop.pdv, 1, {{QStringLiteral("DATA"), sold.date()}, {QStringLiteral("HORA"), sold.time()}});
    testsupport::addItem(shop.pdv, 11, 1);
    testsupport::refuseMarks(shop.pdv, QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), 1, 0);
    shop.start(QStringLiteral("ALERTA_FALHAS_SEGUIDAS=0\n"));
    shop.connect();
    Watched watched(shop);
    EXPECT_EQ(watched.cycleAt(today(10, 0)), QStringList{QStringLiteral("+RELOGIO_PDV")});
    EXPECT_TRUE(
        watched.shown.value(QStringLiteral("1"))
            .value(0)
            .startsWith(QStringLiteral(
                "ALERTA - PDV CAIXA 01: RELÓGIO DO PDV ADIANTADO 25 H 00 MIN EM RELAÇÃO A ESTE COMPUTADOR (HORA "
                "DO PDV 17/12/2026 11:00:00 ÀS 16/12/2026 10:00:00 DAQUI)")))
        << watched.shown.value(QStringLiteral("1")).value(0).toStdString();
    const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("1"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->pdvClockOffsetSeconds, std::optional<qint64>(ahead));
    EXPECT_EQ(outcome->clockText(), QStringLiteral("Relógio do PDV: 90000 s adiantado em relação a este computador."));
    EXPECT_EQ(watched.cycleIn(14), QStringList());
    EXPECT_EQ(watched.cycleIn(1), QStringList{QStringLiteral("+VENDA_PARADA")});

    const QJsonObject status = statusOf(shop);
    const QJsonObject pdv = status.value(QStringLiteral("pdvs")).toArray()[0].toObject();
    EXPECT_EQ(pdv.value(QStringLiteral("idade_venda_pendente_mais_antiga_s")).toInt(), 15 * 60);
    EXPECT_EQ(pdv.value(QStringLiteral("diferenca_relogio_pdv_s")).toInt(), ahead);
    const QString readable = StatusFile::readable(status, shop.clock.current);
    EXPECT_TRUE(readable.contains(QStringLiteral("(A MAIS ANTIGA DE 17/12/2026 11:00:00, HÁ 15 min)")))
        << readable.toStdString();
    EXPECT_TRUE(readable.contains(QStringLiteral("RELÓGIO DO PDV: 90000 S ADIANTADO EM RELAÇÃO A ESTE COMPUTADOR")));
    EXPECT_FALSE(readable.contains(QStringLiteral("HÁ -")));

    // Its sale was stored at the first turn, as soon as the PDV had sold it.
    HistoryStore history(shop.parts().settings().historyDatabase(), QStringLiteral("historico-teste"));
    const QList<HistoryStore::Hour> hours = history.hours(QStringLiteral("1"), today(9, 0), today(11, 0));
    ASSERT_EQ(hours.size(), 1);
    EXPECT_EQ(hours[0].lagMedian, std::optional<qint64>(0));
}

// A PDV stops answering, and the wall clock is set back or forward meanwhile, with or without a restart of the
// program: its no-sync episode opens half an hour after its last sync, as time passed, never earlier nor later.
TEST(SyncMonitor, AClockSetBackOrForwardNeitherSilencesNorFakesAnAlert)
{
    const struct {
        const char* name;
        qint64 step; // seconds, 10 minutes after the last sync
        bool restart;
    } cases[] = {
        {"set back two hours", -2 * 3600, false},
        {"set back two hours, then a restart", -2 * 3600, true},
        {"set forward two days", 2 * 86400, false},
        {"set forward two days, then a restart", 2 * 86400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        shop.start();
        shop.connect();
        auto watched = std::make_unique<Watched>(shop);
        EXPECT_EQ(watched->cycleAt(today(10, 0)), QStringList());
        shop.probe.answering.clear();
        EXPECT_EQ(watched->cycleIn(10), QStringList());
        shop.clock.step(c.step);
        EXPECT_EQ(watched->cycleIn(1), QStringList());
        if (c.restart) {
            watched.reset();
            shop.start();
            shop.connect();
            watched = std::make_unique<Watched>(shop);
        }
        EXPECT_EQ(watched->cycleIn(18), QStringList());
        EXPECT_EQ(watched->cycleIn(1), QStringList{QStringLiteral("+SEM_SINCRONISMO")});
        EXPECT_TRUE(
            watched->shown.value(QStringLiteral("1"))
                .value(0)
                .contains(QStringLiteral("SEM SINCRONISMO HÁ 30 MINUTOS (ÚLTIMO SINCRONISMO EM 16/12/2026 10:00:00)")))
            << watched->shown.value(QStringLiteral("1")).value(0).toStdString();
        const QJsonObject pdv = statusOf(shop).value(QStringLiteral("pdvs")).toArray()[0].toObject();
        EXPECT_EQ(QDateTime::fromString(pdv.value(QStringLiteral("ultimo_sincronismo")).toString(), Qt::ISODate),
                  today(10, 0));
    }
}

// Sales moved while this computer's clock ran two days ahead: their lags are what they waited (the PDV's clock never
// moved), and once the clock is set right the hours written ahead are brought back: the history holds no hour to come.
TEST(SyncMonitor, TheHistoryHoldsNoHourAheadAndNoLagOfAClockStep)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    testsupport::addSale(
        shop.pdv, 1, {{QStringLiteral("DATA"), today(9, 30).date()}, {QStringLiteral("HORA"), today(9, 30).time()}});
    testsupport::addSale(shop.pdv, 2, {{QStringLiteral("PRONTO"), 0}, {QStringLiteral("SINCRONIZADO"), QVariant()}});
    shop.start(QStringLiteral("ALERTA_RELOGIO_PDV_MIN=0\n"));
    shop.connect();
    auto watched = std::make_unique<Watched>(shop);
    watched->cycleAt(today(10, 0));
    shop.clock.step(2 * 86400);
    // Sold at 10:20 on the PDV's clock; moved 10 minutes later, at 10:30 two days ahead on this computer's.
    shop.pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET DATA = ?, HORA = ?, PRONTO = 1, SINCRONIZADO = 0 WHERE "
                                 "COD_VENDA = 2"),
                  {today(10, 20).date(), today(10, 20).time()});
    testsupport::addSale(shop.pdv, 3, {{QStringLiteral("PRONTO"), 0}, {QStringLiteral("SINCRONIZADO"), QVariant()}});
    watched->cycleIn(30);
    shop.clock.step(-2 * 86400);
    watched->cycleIn(10);
    watched.reset();

    HistoryStore history(shop.parts().settings().historyDatabase(), QStringLiteral("historico-teste"));
    const QList<HistoryStore::Hour> all = history.hours(QStringLiteral("1"), today(0, 0), today(0, 0).addDays(10));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].start, today(10, 0));
    EXPECT_EQ(all[0].turns, 3);
    EXPECT_EQ(all[0].sales, 2);
    EXPECT_EQ(all[0].lagMedian, std::optional<qint64>(20 * 60)); // 30 and 10 minutes
    EXPECT_EQ(all[0].lagP95, std::optional<qint64>(30 * 60));
}

} // namespace
