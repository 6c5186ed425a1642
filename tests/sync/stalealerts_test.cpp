// The stale alerts weighed by the clock the test drives: each episode opens once and ends once, and a restart neither
// forgets an open episode nor opens it again.

#include "support/casename.h"
#include "sync/reports/stalealerts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace recebe;
using namespace Qt::StringLiterals;
using testsupport::CaseNamedByName;

namespace {

using Kind = PdvOutcome::Kind;
using Alert = StaleAlert::Kind;

// The minutes in these tests count from this local time, so at(45) is 10:45:00 and at(-5) is
// 09:55:00. The alert texts expected further down spell out this date and hour and have to change
// with it.
const QDateTime kStart(QDate(2026, 12, 16), QTime(10, 0, 0));
// The code "1" must match the one passed to observe. The register is handed to evaluate on each
// call, so a test can add or withdraw a PDV between two weighings.
const QList<RegisteredPdv> kRegister{{QStringLiteral("1"), QStringLiteral("CAIXA 01")}};

QDateTime at(int minute)
{
    return kStart.addSecs(60LL * minute);
}

// The same minute on both clocks of the engine (no step of the wall clock in between).
Moment when(int minute)
{
    return {at(minute), 60000LL * minute};
}

// A turn of the PDV, as the cycle records it.
struct Turn {
    int minute;
    Kind kind = Kind::Synced;
    int pending = 0;
    int oldestPendingMinute = 0; // the oldest pending sale's DATA and HORA
    QStringList failedKeys = {}; // MOV_VENDAS rows that failed in the turn
    int renumbered = 0; // rows stored under keys the ledger held for others
    std::optional<qint64> clockOffset = std::nullopt; // the PDV server's clock minus this computer's, as read
};

PdvOutcome outcomeOf(const Turn& t)
{
    PdvOutcome o;
    o.kind = t.kind;
    o.at = at(t.minute);
    o.atMonotonicMs = when(t.minute).monotonicMs;
    o.pendingSales = t.pending;
    if (t.pending > 0)
        o.oldestPending = at(t.oldestPendingMinute);
    for (const QString& key : t.failedKeys)
        o.failedRows.append({QStringLiteral("MOV_VENDAS"), key, QStringLiteral("marca recusada")});
    o.rowsFailed = int(o.failedRows.size());
    o.renumberedRows = t.renumbered;
    o.pdvClockOffsetSeconds = t.clockOffset;
    if (t.kind == Kind::TurnFailed)
        o.step = QStringLiteral("VENDAS");
    return o;
}

// "+NoSync" for an episode opened, "-NoSync" for one ended.
QString shown(const AlertEvent& e)
{
    static const QHash<Alert, QString> names{
        {Alert::NoSync, QStringLiteral("NoSync")},           {Alert::StuckSales, QStringLiteral("StuckSales")},
        {Alert::FailingRows, QStringLiteral("FailingRows")}, {Alert::PdvClock, QStringLiteral("PdvClock")},
        {Alert::Renumbered, QStringLiteral("Renumbered")},
    };
    return (e.opened ? u'+' : u'-') + names.value(e.kind);
}

// Each turn is observed and the alerts weighed at its minute; what opened and ended there is compared.
void walk(StaleAlerts& alerts, const QList<std::pair<Turn, QStringList>>& turns)
{
    for (const auto& [turn, expected] : turns) {
        SCOPED_TRACE(turn.minute);
        alerts.observe(QStringLiteral("1"), outcomeOf(turn));
        QStringList events;
        for (const AlertEvent& e : alerts.evaluate(when(turn.minute), kRegister))
            events.append(shown(e));
        EXPECT_EQ(events, expected);
    }
}

struct EpisodeCase {
    const char* name;
    QList<std::pair<Turn, QStringList>> turns;
};

void PrintTo(const EpisodeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<EpisodeCase> episodeCases()
{
    const QStringList none;
    const QStringList x{QStringLiteral("X")};
    return {
        {"off line for half an hour, then back",
         {{{0}, none},
          {{10, Kind::NoEchoReply}, none},
          {{29, Kind::PortUnreachable}, none},
          {{30, Kind::NoEchoReply}, {u"+NoSync"_s}},
          {{40, Kind::NoEchoReply}, none},
          {{90, Kind::LoginRefused}, none},
          {{91}, {u"-NoSync"_s}},
          {{95}, none}}},
        {"turns cut short are no sync",
         {{{0}, none},
          {{20, Kind::TurnFailed}, none},
          {{31, Kind::TurnFailed}, {u"+NoSync"_s}},
          {{32}, {u"-NoSync"_s}}}},
        {"a ready sale stuck on a reachable PDV",
         {{{0, Kind::Synced, 2, -5}, none},
          {{10, Kind::Synced, 2, -5}, none},
          {{15, Kind::Synced, 2, -5}, {u"+StuckSales"_s}},
          {{20, Kind::Synced, 1, -5}, none},
          {{25, Kind::Synced, 0}, {u"-StuckSales"_s}}}},
        {"a busy PDV whose pending sales come and go",
         {{{0, Kind::Synced, 1, -1}, none},
          {{10, Kind::Synced, 1, 9}, none},
          {{20, Kind::Synced, 1, 19}, none},
          {{30, Kind::Synced, 1, 29}, none}}},
        {"the PDV away does not end the stuck sale",
         {{{0, Kind::Synced, 1, -1}, none},
          {{16, Kind::Synced, 1, -1}, {u"+StuckSales"_s}},
          {{20, Kind::NoEchoReply}, none},
          {{25, Kind::TurnFailed}, none},
          {{26, Kind::Synced, 0}, {u"-StuckSales"_s}}}},
        {"the same row failing three turns in a row",
         {{{0, Kind::Synced, 0, 0, x}, none},
          {{1, Kind::Synced, 0, 0, x}, none},
          {{2, Kind::Synced, 0, 0, x}, {u"+FailingRows"_s}},
          {{3, Kind::Synced, 0, 0, x}, none},
          {{4, Kind::Synced, 0, 0, {QStringLiteral("Y")}}, {u"-FailingRows"_s}}}},
        {"another row each turn",
         {{{0, Kind::Synced, 0, 0, {QStringLiteral("A")}}, none},
          {{1, Kind::Synced, 0, 0, {QStringLiteral("B")}}, none},
          {{2, Kind::Synced, 0, 0, {QStringLiteral("A")}}, none},
          {{3, Kind::Synced, 0, 0, {QStringLiteral("B")}}, none}}},
        {"a row moved in between starts again",
         {{{0, Kind::Synced, 0, 0, x}, none},
          {{1, Kind::Synced, 0, 0, x}, none},
          {{2}, none},
          {{3, Kind::Synced, 0, 0, x}, none},
          {{4, Kind::Synced, 0, 0, x}, none}}},
        {"a PDV that numbers its rows from 1 again: once, until a day without it",
         {{{0, Kind::Synced, 0, 0, {}, 3}, {u"+Renumbered"_s}},
          {{10, Kind::Synced, 0, 0, {}, 2}, none},
          {{20, Kind::NoEchoReply}, none},
          {{10 + 1439}, none},
          {{10 + 1440}, {u"-Renumbered"_s}},
          {{10 + 1441}, none}}},
        {"a PDV clock more than ten minutes off, until a turn reads it right",
         {{{0, Kind::Synced, 0, 0, {}, 0, 601}, {u"+PdvClock"_s}},
          {{1, Kind::Synced, 0, 0, {}, 0, -3600}, none},
          {{2, Kind::NoEchoReply}, none},
          {{3, Kind::Synced, 0, 0, {}, 0, -600}, {u"-PdvClock"_s}},
          {{4, Kind::Synced}, none}}},
        {"turns that did not reach the row neither break nor count",
         {{{0, Kind::Synced, 0, 0, x}, none},
          {{1, Kind::NoEchoReply}, none},
          {{2, Kind::TurnFailed}, none},
          {{3, Kind::Synced, 0, 0, x}, none},
          {{4, Kind::Stopped, 0, 0, x}, {u"+FailingRows"_s}}}},
    };
}

class StaleAlertEpisodes : public testing::TestWithParam<EpisodeCase> { };

TEST_P(StaleAlertEpisodes, OpenOnceAndEndOnce)
{
    StaleAlerts alerts(AlertThresholds{});
    walk(alerts, GetParam().turns);
}

INSTANTIATE_TEST_SUITE_P(StaleAlerts, StaleAlertEpisodes, testing::ValuesIn(episodeCases()), CaseNamedByName());

TEST(StaleAlerts, ThresholdsComeFromSettingsAndZeroSwitchesAnAlertOff)
{
    StaleAlerts quick(AlertThresholds{5, 1, 1});
    walk(quick,
         {{{0, Kind::Synced, 1, 0, {QStringLiteral("X")}}, {u"+FailingRows"_s}},
          {{1, Kind::Synced, 1, 0, {QStringLiteral("X")}}, {u"+StuckSales"_s}},
          {{6, Kind::NoEchoReply}, {u"+NoSync"_s}}});

    StaleAlerts off(AlertThresholds{0, 0, 0, 0});
    walk(off,
         {{{0, Kind::Synced, 1, -60, {QStringLiteral("X")}, 0, 3600}, {}},
          {{100, Kind::Synced, 1, -60, {QStringLiteral("X")}}, {}},
          {{10000, Kind::NoEchoReply}, {}}});
}

TEST(StaleAlerts, LinesNameThePdvWhatIsWrongAndSinceWhen)
{
    StaleAlerts alerts(AlertThresholds{});
    PdvOutcome synced;
    synced.kind = Kind::Synced;
    synced.at = at(0);
    synced.atMonotonicMs = when(0).monotonicMs;
    alerts.observe(QStringLiteral("1"), synced);
    alerts.evaluate(when(0), kRegister);
    PdvOutcome away;
    away.kind = Kind::NoEchoReply;
    away.at = at(45);
    away.atMonotonicMs = when(45).monotonicMs;
    alerts.observe(QStringLiteral("1"), away);
    const QList<AlertEvent> opened = alerts.evaluate(when(45), kRegister);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].text,
              QStringLiteral("ALERTA - PDV CAIXA 01: SEM SINCRONISMO HÁ 45 MINUTOS (ÚLTIMO SINCRONISMO EM "
                             "16/12/2026 10:00:00). MOTIVO: OFF LINE: não respondeu ao ping (desligado "
                             "ou fora da rede)."));
    EXPECT_EQ(StaleAlerts::lineOf(opened[0]), QStringLiteral("16/12/2026 - 10:45:00 - ") + opened[0].text);
    ASSERT_EQ(alerts.openAlerts(QStringLiteral("1")).size(), 1);
    EXPECT_EQ(alerts.openAlerts(QStringLiteral("1"))[0].text, opened[0].text);

    // A failed row's key and message come from the databases: a line break in them stays inside the line.
    PdvOutcome failing = synced;
    failing.at = at(50);
    failing.failedRows
        = {{QStringLiteral("MOV_VENDAS"), QStringLiteral("7 (SERIE \"1\")"), QStringLiteral("linha 1\nlinha 2 %1")}};
    QList<AlertEvent> events;
    for (int turn = 0; turn < 3; ++turn) {
        failing.at = at(50 + turn);
        failing.atMonotonicMs = when(50 + turn).monotonicMs;
        alerts.observe(QStringLiteral("1"), failing);
        events += alerts.evaluate(when(50 + turn), kRegister);
    }
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].text,
              QStringLiteral("ALERTA ENCERRADO - PDV CAIXA 01: SINCRONIZADO DE NOVO EM 16/12/2026 10:50:00."));
    EXPECT_EQ(events[1].text,
              QStringLiteral("ALERTA - PDV CAIXA 01: 1 REGISTRO FALHANDO HÁ 3 CICLOS SEGUIDOS; O "
                             "PRIMEIRO: [MOV_VENDAS] CHAVE NO PDV:7 (SERIE \"1\") - linha 1\\nlinha 2 %1"));

    // A PDV taken out of the register takes its episodes with it, each with its line.
    const QList<AlertEvent> gone = alerts.evaluate(when(60), {});
    ASSERT_EQ(gone.size(), 1);
    EXPECT_FALSE(gone[0].opened);
    EXPECT_EQ(gone[0].text, QStringLiteral("ALERTA ENCERRADO - PDV CAIXA 01: RETIRADO DA LISTA DE PDVS."));
    EXPECT_TRUE(alerts.openAlerts(QStringLiteral("1")).isEmpty());
}

// The texts count right in the singular ("1 MINUTO", "1 VENDA PRONTA PARADA", "1 CICLO SEGUIDO"); a no-sync
// episode that opens while the sync is held off gives that as its reason, not the last visit's.
TEST(StaleAlerts, TextsCountInTheSingularAndAPauseIsTheReasonOfANoSyncAlert)
{
    StaleAlerts alerts(AlertThresholds{1, 1, 1});
    SyncPause paused{SyncPause::Cause::Operator, at(0), QString()};
    alerts.setPause(paused);
    QList<AlertEvent> events;
    for (const Turn& turn :
         {Turn{0, Kind::Synced, 1, 0, {QStringLiteral("X")}}, Turn{1, Kind::Synced, 1, 0, {QStringLiteral("X")}}}) {
        alerts.observe(QStringLiteral("1"), outcomeOf(turn));
        events += alerts.evaluate(when(turn.minute), kRegister);
    }
    QStringList texts;
    for (const AlertEvent& e : std::as_const(events))
        texts.append(e.text);
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("ALERTA - PDV CAIXA 01: 1 REGISTRO FALHANDO HÁ 1 CICLO SEGUIDO; O PRIMEIRO: "
                                          "[MOV_VENDAS] CHAVE NO PDV:X - marca recusada"),
                           QStringLiteral("ALERTA - PDV CAIXA 01: 1 VENDA PRONTA PARADA NO PDV HÁ MAIS DE 1 MINUTO (A "
                                          "MAIS ANTIGA DE 16/12/2026 10:00:00).")}));

    const QList<AlertEvent> noSync = alerts.evaluate(when(2), kRegister);
    ASSERT_EQ(noSync.size(), 1);
    EXPECT_EQ(noSync[0].text,
              QStringLiteral("ALERTA - PDV CAIXA 01: SEM SINCRONISMO HÁ 1 MINUTO (ÚLTIMO SINCRONISMO EM 16/12/2026 "
                             "10:01:00). MOTIVO: Sincronismo parado pelo botão PARAR em 16/12/2026 às 10:00:00; ele "
                             "só volta com CONTINUAR."));
}

// An episode that ends because its limit was raised says so; only a sync after it opened is "SINCRONIZADO DE NOVO".
TEST(StaleAlerts, ANoSyncEpisodeEndedByARaisedLimitClaimsNoSync)
{
    StaleAlerts before(AlertThresholds{3, 0, 0});
    before.observe(QStringLiteral("1"), outcomeOf({0, Kind::NoEchoReply}));
    before.evaluate(when(0), kRegister);
    ASSERT_EQ(before.evaluate(when(4), kRegister).size(), 1);
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("pdvs"), before.toJson(when(4))}}).toJson();
    StaleAlerts raised(AlertThresholds{60, 0, 0});
    raised.restore(QJsonDocument::fromJson(file).object().value(QStringLiteral("pdvs")).toArray(), when(5));
    const QList<AlertEvent> ended = raised.evaluate(when(5), kRegister);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended[0].opened);
    EXPECT_EQ(ended[0].text,
              QStringLiteral("ALERTA ENCERRADO - PDV CAIXA 01: SEM SINCRONISMO AINDA DENTRO DO LIMITE DE 60 MINUTOS."));
}

// What status.json holds is enough to go on after a restart: the episodes open stay open without a second line, and
// each ends once; what they are counted from is kept too.
TEST(StaleAlerts, ARestartNeitherForgetsNorRepeatsAnEpisode)
{
    const QStringList x{QStringLiteral("X")};
    StaleAlerts before(AlertThresholds{});
    walk(before,
         {{{0, Kind::Synced, 1, -1, x}, {}},
          {{1, Kind::Synced, 1, -1, x}, {}},
          {{2, Kind::Synced, 1, -1, x}, {u"+FailingRows"_s}},
          {{16, Kind::Synced, 1, -1, x}, {u"+StuckSales"_s}},
          {{46, Kind::NoEchoReply}, {u"+NoSync"_s}}});
    // A row failing twice when the program stops: its third failure after the restart opens the episode.
    const QStringList y{QStringLiteral("X"), QStringLiteral("Y")};
    StaleAlerts other(AlertThresholds{});
    walk(other,
         {{{0, Kind::Synced, 0, 0, {QStringLiteral("Y")}}, {}}, {{1, Kind::Synced, 0, 0, {QStringLiteral("Y")}}, {}}});

    for (StaleAlerts* program : {&before, &other}) {
        const QByteArray file
            = QJsonDocument(QJsonObject{{QStringLiteral("pdvs"), program->toJson(when(47))}}).toJson();
        StaleAlerts after(AlertThresholds{});
        after.restore(QJsonDocument::fromJson(file).object().value(QStringLiteral("pdvs")).toArray(), when(47));
        if (program == &before) {
            EXPECT_EQ(after.openAlerts(QStringLiteral("1")).size(), 3);
            walk(after,
                 {{{50, Kind::NoEchoReply}, {}},
                  {{51, Kind::Synced, 1, -1, x}, {u"-NoSync"_s}},
                  {{52, Kind::Synced, 0}, {u"-StuckSales"_s, u"-FailingRows"_s}},
                  {{53, Kind::Synced, 0}, {}}});
        } else {
            walk(after, {{{50, Kind::Synced, 0, 0, y}, {u"+FailingRows"_s}}});
        }
    }
}

// A restart in the same boot goes on with the spans of the last run, whatever the wall clock did in between; after a
// reboot the times count from their wall times, and one that lies ahead of the clock (set back since) from the restart.
TEST(StaleAlerts, ARestartKeepsTheSpansOfTheMonotonicClockOrElseNoTimeLiesAhead)
{
    StaleAlerts before(AlertThresholds{}, QStringLiteral("boot-1"));
    walk(before, {{{0}, {}}, {{5, Kind::NoEchoReply}, {}}});
    const QJsonArray file = before.toJson(when(5));
    // The wall clock was set back two hours while the program was away; 20 minutes passed.
    const Moment restart{at(25).addSecs(-7200), when(25).monotonicMs};
    const struct {
        const char* name;
        QString epoch;
        int minutesToAlert; // after the restart
    } cases[] = {
        {"the same boot", QStringLiteral("boot-1"), 5},
        {"another boot", QStringLiteral("boot-2"), 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StaleAlerts after(AlertThresholds{}, c.epoch);
        after.restore(file, restart);
        PdvOutcome away;
        away.kind = Kind::NoEchoReply;
        for (int minute = 0; minute <= c.minutesToAlert; ++minute) {
            away.at = restart.wall.addSecs(60LL * minute);
            away.atMonotonicMs = restart.monotonicMs + 60000LL * minute;
            after.observe(QStringLiteral("1"), away);
            const QList<AlertEvent> events = after.evaluate({away.at, away.atMonotonicMs}, kRegister);
            EXPECT_EQ(events.size(), minute == c.minutesToAlert ? 1 : 0) << minute;
        }
        const QJsonObject pdv = after.toJson({away.at, away.atMonotonicMs})[0].toObject();
        EXPECT_EQ(QDateTime::fromString(pdv.value(QStringLiteral("ultimo_sincronismo")).toString(), Qt::ISODate),
                  at(0));
    }
}

// Each PDV's entry tells its state, reason, last sync, pending sales with the age of the oldest, rows failing and
// open alerts.
TEST(StaleAlerts, StatusEntriesTellEachPdvsState)
{
    StaleAlerts alerts(AlertThresholds{});
    const QList<RegisteredPdv> two{{QStringLiteral("1"), QStringLiteral("CAIXA 01")},
                                   {QStringLiteral("2"), QStringLiteral("CAIXA 02")}};
    PdvOutcome o = outcomeOf({0, Kind::Synced, 3, -7, {QStringLiteral("X")}});
    alerts.observe(QStringLiteral("1"), o);
    alerts.evaluate(when(0), two);
    const QJsonArray pdvs = alerts.toJson(when(2));
    ASSERT_EQ(pdvs.size(), 2);
    const QJsonObject first = pdvs[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("codigo")).toString(), QStringLiteral("1"));
    EXPECT_EQ(first.value(QStringLiteral("estado")).toString(), QStringLiteral("SINCRONIZADO_COM_FALHAS"));
    EXPECT_EQ(first.value(QStringLiteral("motivo")).toString(), o.reason());
    EXPECT_EQ(QDateTime::fromString(first.value(QStringLiteral("ultimo_sincronismo")).toString(), Qt::ISODate), at(0));
    EXPECT_EQ(first.value(QStringLiteral("vendas_pendentes")).toInt(), 3);
    EXPECT_EQ(first.value(QStringLiteral("idade_venda_pendente_mais_antiga_s")).toInt(), 9 * 60);
    EXPECT_EQ(first.value(QStringLiteral("falhas_seguidas")).toArray().size(), 1);
    EXPECT_TRUE(first.value(QStringLiteral("alertas")).toArray().isEmpty());
    // The last failure stays, however the panes are trimmed, until a later one replaces it.
    const QJsonObject failure = first.value(QStringLiteral("ultima_falha")).toObject();
    EXPECT_EQ(QDateTime::fromString(failure.value(QStringLiteral("em")).toString(), Qt::ISODate), at(0));
    EXPECT_EQ(failure.value(QStringLiteral("motivo")).toString(), o.reason());
    const QJsonObject second = pdvs[1].toObject();
    EXPECT_TRUE(second.value(QStringLiteral("ultima_falha")).isNull());
    EXPECT_EQ(second.value(QStringLiteral("estado")).toString(), QStringLiteral("NAO_VERIFICADO"));
    EXPECT_TRUE(second.value(QStringLiteral("ultimo_sincronismo")).isNull());
    EXPECT_TRUE(second.value(QStringLiteral("idade_venda_pendente_mais_antiga_s")).isNull());
}

} // namespace
