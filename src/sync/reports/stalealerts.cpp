/*
 * Turns the outcomes of sync turns into alerts per PDV, each announced once when its condition
 * begins and once when it ends. observe() folds an outcome into the PDV's Watch without raising
 * anything; evaluate() then compares the watches with the thresholds and returns the events,
 * through settle(). Each point in time is held as a wall time for the texts and a monotonic value
 * for measuring spans. toJson() writes the watches of the PDVs last given to evaluate(), and
 * restore() reads that form back, replacing all held state, so it belongs before the first
 * observe().
 */
#include "sync/reports/stalealerts.h"

#include "sync/cycle/serverfleet.h"

#include "sync/cycle/pdvregister.h"
#include "sync/panes/logformat.h"
#include "sync/panes/logpanes.h"

#include <QJsonObject>
#include <algorithm>

namespace recebe {

namespace {

using Kind = PdvOutcome::Kind;

// Day first, as the alert texts show times to a person; the JSON takes isoText() instead.
const QString kStamp = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// How status.json names the state of a PDV's last turn, and back.
struct StateName {
    Kind kind;
    // Tells the two Synced rows apart. stateName() ignores it for the other kinds, but restore()
    // copies it into lastClean.
    bool clean;
    const char* name;
};
// Synced has two rows and the other kinds one, and no name repeats, so a name leads back to
// exactly one pair of kind and clean. The names are stored in the JSON: one that is changed here
// is no longer recognised in a state saved before.
constexpr StateName kStateNames[] = {
    {Kind::NotVisited, false, "NAO_VERIFICADO"},
    {Kind::Synced, true, "SINCRONIZADO"},
    {Kind::Synced, false, "SINCRONIZADO_COM_FALHAS"},
    {Kind::NoAddress, false, "SEM_ENDERECO"},
    {Kind::InvalidAddress, false, "ENDERECO_INVALIDO"},
    {Kind::NoEchoReply, false, "OFF_LINE"},
    {Kind::PortUnreachable, false, "SERVIDOR_NAO_ATENDE"},
    {Kind::LoginRefused, false, "LOGIN_RECUSADO"},
    {Kind::DatabaseNotFound, false, "BANCO_NAO_ENCONTRADO"},
    {Kind::ServerError, false, "ERRO_DO_SERVIDOR"},
    {Kind::TurnFailed, false, "INTERROMPIDO"},
    {Kind::Stopped, false, "PARADO"},
};

QString stateName(Kind kind, bool clean)
{
    for (const StateName& s : kStateNames) {
        // A kind other than Synced matches whatever `clean` says: NoEchoReply gives OFF_LINE with
        // true or false, while Synced with false passes over the first Synced row and takes the
        // second.
        if (s.kind == kind && (kind != Kind::Synced || s.clean == clean))
            return QLatin1String(s.name);
    }
    return QStringLiteral("NAO_VERIFICADO");
}

// The reverse of stateName(). The pointer leads into the constant table, so it stays valid and is
// not owned by the caller; null means an unknown name.
const StateName* stateNamed(const QString& name)
{
    for (const StateName& s : kStateNames) {
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

// The kinds restore() can bring back from their names. A kind left out here would lose its open
// alerts at a restart, and evaluate() would announce them a second time.
constexpr StaleAlert::Kind kKinds[]
    = {StaleAlert::Kind::NoSync, StaleAlert::Kind::StuckSales, StaleAlert::Kind::FailingRows,
       StaleAlert::Kind::PdvClock, StaleAlert::Kind::Renumbered};

// A PDV that renumbered its rows stays an episode until a day has passed without another row of it stored under a key
// held for another: a database made anew goes on meeting old keys until its numbers pass them.
constexpr qint64 kRenumberedQuietMs = 24LL * 3600 * 1000;

// An unset time becomes a JSON null, which timeOf() reads back as an unset time.
QJsonValue timeValue(const QDateTime& at)
{
    return at.isValid() ? QJsonValue(StaleAlerts::isoText(at)) : QJsonValue();
}

QJsonValue timeValue(const Moment& at)
{
    return timeValue(at.wall);
}

// The wall time decides whether the moment is set at all. A monotonic value of 0 can be a real
// reading, so it cannot serve as the mark for "none".
QJsonValue monotonicValue(const Moment& at)
{
    return at.wall.isValid() ? QJsonValue(at.monotonicMs) : QJsonValue();
}

// Null, missing or malformed values all end as an unset time. The others are brought to local
// time, since the texts print them without an offset.
QDateTime timeOf(const QJsonValue& value)
{
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODate);
    return at.isValid() ? at.toLocalTime() : QDateTime();
}

// Whether the turn opened the PDV's database, so that its failed rows say which rows failed.
bool reachedDatabase(Kind kind)
{
    return kind == Kind::Synced || kind == Kind::TurnFailed || kind == Kind::Stopped;
}

QString cyclesText(qint64 cycles)
{
    return plural(cycles, QStringLiteral("CICLO SEGUIDO"), QStringLiteral("CICLOS SEGUIDOS"));
}

// "2 H 05 MIN", "15 MIN", "40 S": a difference of clocks for a person.
QString spanText(qint64 seconds)
{
    // The sign is dropped here; pdvClockText() says in words whether the clock is ahead or behind.
    seconds = std::abs(seconds);
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" S");
    // Parts of a minute are cut off, not rounded: 119 seconds read "1 MIN".
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" MIN");
    // The minutes are padded to two digits: 7500 seconds are 2 hours and 300 seconds over, so "2 H
    // 05 MIN".
    return QString::number(seconds / 3600) + QStringLiteral(" H ")
        + QStringLiteral("%1").arg((seconds % 3600) / 60, 2, 10, QChar(u'0')) + QStringLiteral(" MIN");
}

} // namespace

// Copies code and name out of the register, in its row order, so evaluate() works on a list that
// does not depend on the register.
QList<RegisteredPdv> registeredPdvs(const PdvRegister& pdvs)
{
    QList<RegisteredPdv> list;
    for (int row = 0; row < pdvs.recordCount(); ++row)
        list.append({pdvs.textAt(row, QStringLiteral("CODIGO")), pdvs.textAt(row, QStringLiteral("NOME"))});
    return list;
}

// The epoch names the run of the monotonic clock. restore() trusts saved monotonic values only
// when they carry the same epoch, and never when it is empty.
StaleAlerts::StaleAlerts(AlertThresholds thresholds, QString monotonicEpoch)
    : m_thresholds(thresholds)
    , m_monotonicEpoch(std::move(monotonicEpoch))
{
}

// These names go into the JSON and restore() finds the kind by them, so changing one drops the
// open alerts saved under the old name.
QString StaleAlerts::kindName(StaleAlert::Kind kind)
{
    switch (kind) {
    case StaleAlert::Kind::NoSync:
        return QStringLiteral("SEM_SINCRONISMO");
    case StaleAlert::Kind::StuckSales:
        return QStringLiteral("VENDA_PARADA");
    case StaleAlert::Kind::FailingRows:
        return QStringLiteral("FALHAS_SEGUIDAS");
    case StaleAlert::Kind::PdvClock:
        return QStringLiteral("RELOGIO_PDV");
    case StaleAlert::Kind::Renumbered:
        return QStringLiteral("NUMERACAO_REINICIADA");
    }
    return QString();
}

QString StaleAlerts::isoText(const QDateTime& at)
{
    // A local time written as ISO text carries no offset. Fixing the offset first puts it in the
    // text, so the instant stays the same if the computer's time zone changes before it is read
    // back.
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

// Takes in one turn of a PDV. What the turn did not learn is left as the last turn that knew it
// set it, so an unreachable PDV keeps its pending sales, clock reading and failure streaks.
void StaleAlerts::observe(const QString& codigo, const PdvOutcome& outcome)
{
    // Creates the watch on the first outcome of a code. The name and watchedSince are filled in by
    // evaluate().
    Watch& w = m_watches[codigo];
    const Moment at{outcome.at, outcome.atMonotonicMs};
    w.lastKind = outcome.kind;
    w.lastClean = outcome.clean();
    w.lastSeen = outcome.at;
    w.reason = outcome.reason();
    // A turn that learned nothing of the server keeps the one known before.
    if (outcome.server.known())
        w.server = outcome.server;
    // Kept apart from `reason`, which the next turn overwrites: the last failure stays on record
    // after later turns succeed.
    if (outcome.failed()) {
        w.lastFailureAt = outcome.at;
        w.lastFailure = w.reason;
    }
    // Must come before the pending sales below, which use this offset to bring the sale's time to
    // this computer's clock.
    if (outcome.pdvClockOffsetSeconds) {
        w.pdvClockOffset = outcome.pdvClockOffsetSeconds;
        w.pdvClockReadAt = outcome.at;
    }
    // The count adds up over the whole episode and goes back to 0 when evaluate() ends the alert;
    // the time moves on with each new batch and restarts the quiet day.
    if (outcome.renumberedRows > 0) {
        w.renumberedAt = at;
        w.renumberedRows += outcome.renumberedRows;
    }
    if (outcome.kind == Kind::Synced) {
        // Only a turn that ran to its end tells how many ready sales the PDV keeps.
        w.lastSync = at;
        w.pendingSales = outcome.pendingSales;
        // With no sale left the streak is over, and the next pending sale starts a new one.
        // Clearing oldestPending also makes that sale count as a different one below.
        if (outcome.pendingSales == 0) {
            w.pendingSince = Moment();
            w.oldestPending = QDateTime();
        } else {
            // Set by the first turn that found sales waiting and left alone by the following ones,
            // so it marks the start of the streak.
            if (!w.pendingSince.wall.isValid())
                w.pendingSince = at;
            // Another oldest sale: its wait is its age on the engine's clock, none for a sale dated ahead of it.
            if (outcome.oldestPending != w.oldestPending) {
                w.oldestPending = outcome.oldestPending;
                // Example: the PDV's clock is 600 s ahead and the sale is dated 10:10, so it was
                // sold at 10:00 here. Seen at 10:05 it is 300000 ms old, and oldestPendingMs is
                // the turn's monotonic time less 300000.
                const QDateTime sold = outcome.oldestPending.addSecs(-w.pdvClockOffset.value_or(0));
                w.oldestPendingMs = at.monotonicMs
                    - (outcome.oldestPending.isValid() ? std::max<qint64>(0, sold.msecsTo(outcome.at)) : 0);
            }
        }
    }
    if (!reachedDatabase(outcome.kind))
        return; // an unreachable PDV says nothing about its rows
    // Built anew from this turn: after a Synced turn, a row that did not fail again is not carried
    // over, which ends its streak.
    QList<FailingRow> next;
    for (const PdvOutcome::FailedRow& failed : outcome.failedRows) {
        // Table and key together identify a row; the message may change from turn to turn without
        // breaking the streak.
        const auto same = [&](const FailingRow& r) { return r.table == failed.table && r.key == failed.key; };
        if (std::any_of(next.cbegin(), next.cend(), same))
            continue; // one turn counts once, however many lines it wrote about the row
        // A row that had failed in 2 turns and fails again goes to 3; one not listed before starts
        // at 1. The message stored is this turn's.
        const auto before = std::find_if(w.failing.cbegin(), w.failing.cend(), same);
        next.append({failed.table, failed.key, failed.message, before == w.failing.cend() ? 1 : before->turns + 1});
    }
    // A turn cut short did not reach every row: the streaks of those it did not reach go on unbroken.
    if (outcome.kind != Kind::Synced) {
        // Carried over with their count unchanged: a row at 2 stays at 2 until a turn reaches it.
        for (const FailingRow& r : std::as_const(w.failing)) {
            if (std::none_of(next.cbegin(), next.cend(),
                             [&](const FailingRow& n) { return n.table == r.table && n.key == r.key; }))
                next.append(r);
        }
    }
    w.failing = next;
}

// A threshold of 0 or below switches its alert off. Renumbered has no threshold and cannot be
// switched off.
bool StaleAlerts::enabled(StaleAlert::Kind kind) const
{
    switch (kind) {
    case StaleAlert::Kind::NoSync:
        return m_thresholds.noSyncMinutes > 0;
    case StaleAlert::Kind::StuckSales:
        return m_thresholds.stuckSaleMinutes > 0;
    case StaleAlert::Kind::FailingRows:
        return m_thresholds.failingCycles > 0;
    case StaleAlert::Kind::PdvClock:
        return m_thresholds.pdvClockMinutes > 0;
    case StaleAlert::Kind::Renumbered:
        return true;
    }
    return false;
}

QString StaleAlerts::lineOf(const AlertEvent& event)
{
    return LogPanes::stampOf(event.at) + QStringLiteral(" - ") + event.text;
}

// Both the condition and the text of the alert come from here, so the two agree on which rows
// count.
QList<StaleAlerts::FailingRow> StaleAlerts::failingTooLong(const Watch& watch) const
{
    QList<FailingRow> rows;
    // Without this, a limit of 0 would match every failing row instead of switching the alert off.
    if (m_thresholds.failingCycles <= 0)
        return rows;
    for (const FailingRow& r : watch.failing) {
        if (r.turns >= m_thresholds.failingCycles)
            rows.append(r);
    }
    return rows;
}

// Returns just the changes since the last call: an alert that stays open gives no further event.
// The list given replaces the previous one, and a PDV missing from it has its open alerts ended.
QList<AlertEvent> StaleAlerts::evaluate(const Moment& now, const QList<RegisteredPdv>& registered)
{
    QList<AlertEvent> events;
    for (const RegisteredPdv& gone : std::as_const(m_registered)) {
        if (std::any_of(registered.cbegin(), registered.cend(),
                        [&](const RegisteredPdv& r) { return r.codigo == gone.codigo; }))
            continue;
        // Takes the watch out of the map, so a PDV registered again later starts with no history.
        // The copy still gives the name and the open alerts for the closing lines.
        const Watch w = m_watches.take(gone.codigo);
        for (const StaleAlert& a : w.open)
            events.append({gone.codigo, w.nome, a.kind, false, now.wall,
                           QStringLiteral("ALERTA ENCERRADO - PDV %1: RETIRADO DA LISTA DE PDVS.").arg(w.nome)});
    }
    // Replaced after the loop above, which needs the previous list to find the PDVs that left.
    m_registered = registered;

    for (const RegisteredPdv& pdv : registered) {
        // A PDV that has had no turn yet gets its watch here, so it too can raise the alert for no
        // sync.
        Watch& w = m_watches[pdv.codigo];
        w.nome = pdv.nome;
        // The starting point for a PDV that never synced. Set once: moving it at each call would
        // keep that alert from ever opening.
        if (!w.watchedSince.wall.isValid())
            w.watchedSince = now;
        // An alert switched off in 01.INI since it opened ends without a line: nothing was resolved.
        w.open.removeIf([this](const StaleAlert& a) { return !enabled(a.kind); });

        const Moment& syncedOrWatched = w.lastSync.wall.isValid() ? w.lastSync : w.watchedSince;
        // Widened to 64 bits before multiplying: in 32 bits the product would overflow from 35792
        // minutes on.
        const bool noSync = m_thresholds.noSyncMinutes > 0
            && now.msecsSince(syncedOrWatched) >= qint64(m_thresholds.noSyncMinutes) * 60000;
        // Looked up before settle(), which erases the alert before it asks for the closing text.
        // That text needs to know whether a sync came after the opening, so the answer is worked
        // out beforehand.
        const auto openNoSync = std::find_if(w.open.cbegin(), w.open.cend(),
                                             [](const StaleAlert& a) { return a.kind == StaleAlert::Kind::NoSync; });
        // A raised limit ends an episode too, without any sync to speak of.
        const bool syncedSince
            = openNoSync != w.open.cend() && w.lastSync.wall.isValid() && w.lastSync.wall >= openNoSync->openedAt;
        settle(
            w, pdv.codigo, StaleAlert::Kind::NoSync, noSync, now, [&] { return noSyncText(w, now); },
            [&] {
                // The condition can end with no new sync, for instance when the limit goes from 30
                // to 60 minutes with the last sync 40 minutes ago.
                if (!syncedSince)
                    return QStringLiteral("ALERTA ENCERRADO - PDV %1: SEM SINCRONISMO AINDA DENTRO DO LIMITE DE %2.")
                        .arg(w.nome,
                             plural(m_thresholds.noSyncMinutes, QStringLiteral("MINUTO"), QStringLiteral("MINUTOS")));
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: SINCRONIZADO DE NOVO EM %2.")
                    .arg(w.nome, w.lastSync.wall.toString(kStamp));
            },
            events);

        // Counted from the later of the streak's first turn and the oldest sale's own time: sales that keep coming
        // and going on a busy PDV are no stuck sale, and a sale sold while the PDV was away waits from its turn on.
        bool stuck = false;
        // pendingSales comes from the last turn that ran to its end, so the wait goes on growing
        // while the PDV is out of reach.
        if (m_thresholds.stuckSaleMinutes > 0 && w.pendingSales > 0 && w.pendingSince.wall.isValid()) {
            // With a limit of 15 minutes, a streak begun at 10:00 and an oldest sale of 10:10
            // count from 10:10, so the alert opens at 10:25.
            const qint64 from = w.oldestPending.isValid() ? std::max(w.pendingSince.monotonicMs, w.oldestPendingMs)
                                                          : w.pendingSince.monotonicMs;
            stuck = now.monotonicMs - from >= qint64(m_thresholds.stuckSaleMinutes) * 60000;
        }
        settle(
            w, pdv.codigo, StaleAlert::Kind::StuckSales, stuck, now, [&] { return stuckSalesText(w); },
            [&] {
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: NENHUMA VENDA PRONTA PARADA NO PDV.").arg(w.nome);
            },
            events);

        // failingRowsText() takes the first of these rows and needs the list not to be empty.
        // settle() asks for the opening text only when the condition holds, which ensures that.
        settle(
            w, pdv.codigo, StaleAlert::Kind::FailingRows, !failingTooLong(w).isEmpty(), now,
            [&] { return failingRowsText(w); },
            [&] {
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: NENHUM REGISTRO FALHANDO HÁ %2.")
                    .arg(w.nome, cyclesText(m_thresholds.failingCycles));
            },
            events);

        // The offset must exceed the limit: with 5 minutes, 300 s raise nothing and 301 s do, in
        // either direction. The last reading stands until another turn reads the clock.
        const bool clockOff = m_thresholds.pdvClockMinutes > 0 && w.pdvClockOffset
            && std::abs(*w.pdvClockOffset) > qint64(m_thresholds.pdvClockMinutes) * 60;
        settle(
            w, pdv.codigo, StaleAlert::Kind::PdvClock, clockOff, now, [&] { return pdvClockText(w); },
            [&] {
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: RELÓGIO DO PDV ACERTADO (DIFERENÇA DE %2).")
                    .arg(w.nome, spanText(w.pdvClockOffset.value_or(0)));
            },
            events);

        const bool renumbered = w.renumberedAt.wall.isValid() && now.msecsSince(w.renumberedAt) < kRenumberedQuietMs;
        settle(
            w, pdv.codigo, StaleAlert::Kind::Renumbered, renumbered, now,
            [&] {
                return QStringLiteral("ALERTA - PDV %1: NUMERAÇÃO REINICIADA NO PDV (BANCO DE DADOS DO PDV REFEITO OU "
                                      "RESTAURADO?): %2; VEJA EVENTOS E A CONFERÊNCIA.")
                    .arg(w.nome,
                         plural(w.renumberedRows,
                                QStringLiteral("REGISTRO COM CHAVE JÁ RECEBIDA DE OUTRO, GRAVADO COMO NOVO"),
                                QStringLiteral("REGISTROS COM CHAVES JÁ RECEBIDAS DE OUTROS, GRAVADOS COMO "
                                               "NOVOS")));
            },
            [&] {
                // The closing text also resets the count. settle() calls it exactly once per
                // ending, so the next episode counts its own rows from 0.
                w.renumberedRows = 0;
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: NENHUMA CHAVE REPETIDA HÁ 24 HORAS.").arg(w.nome);
            },
            events);
    }
    return events;
}

// Brings one kind of alert in line with its condition. It acts only when the two disagree, so a
// PDV has at most one open alert of a kind; the texts are functions because most calls need
// neither.
void StaleAlerts::settle(Watch& watch, const QString& codigo, StaleAlert::Kind kind, bool condition, const Moment& now,
                         const std::function<QString()>& openText, const std::function<QString()>& endText,
                         QList<AlertEvent>& events)
{
    const auto open
        = std::find_if(watch.open.begin(), watch.open.end(), [&](const StaleAlert& a) { return a.kind == kind; });
    const bool isOpen = open != watch.open.end();
    if (condition && !isOpen) {
        const QString text = openText();
        // The text is fixed at the opening: openAlerts() and the JSON go on showing the figures of
        // that moment while the alert lasts.
        watch.open.append({kind, now.wall, text});
        events.append({codigo, watch.nome, kind, true, now.wall, text});
    } else if (!condition && isOpen) {
        // Erased before endText() runs, so a closing text must not look for the alert in the
        // watch.
        watch.open.erase(open);
        events.append({codigo, watch.nome, kind, false, now.wall, endText()});
    }
}

QString StaleAlerts::noSyncText(const Watch& watch, const Moment& now) const
{
    const QString since = watch.lastSync.wall.isValid()
        ? QStringLiteral("ÚLTIMO SINCRONISMO EM %1").arg(watch.lastSync.wall.toString(kStamp))
        : QStringLiteral("NENHUM SINCRONISMO DESDE %1").arg(watch.watchedSince.wall.toString(kStamp));
    // The same starting point evaluate() measures from, so the minutes shown agree with the limit
    // that was passed.
    const Moment& from = watch.lastSync.wall.isValid() ? watch.lastSync : watch.watchedSince;
    QString reason
        = watch.lastKind == Kind::NotVisited ? QStringLiteral("Ainda não verificado pelo sincronismo.") : watch.reason;
    // While synchronisation is paused, the pause is the reason given, in place of the outcome of
    // the last turn.
    if (m_pause.paused())
        reason = m_pause.reason();
    const qint64 minutes = now.msecsSince(from) / 60000;
    // The reason is joined on after arg(), so a percent sign with a digit in it is not taken for a
    // place marker.
    return QStringLiteral("ALERTA - PDV %1: SEM SINCRONISMO HÁ %2 (%3). MOTIVO: ")
               .arg(watch.nome, plural(minutes, QStringLiteral("MINUTO"), QStringLiteral("MINUTOS")), since)
        + escapeControls(reason);
}

QString StaleAlerts::stuckSalesText(const Watch& watch) const
{
    // Shown as the PDV dated it, with no correction for its clock. The text brings its own leading
    // space, which is why %3 and %4 touch in the message.
    const QString oldest = watch.oldestPending.isValid()
        ? QStringLiteral(" (A MAIS ANTIGA DE %1)").arg(watch.oldestPending.toString(kStamp))
        : QString();
    return QStringLiteral("ALERTA - PDV %1: %2 NO PDV HÁ MAIS DE %3%4.")
        .arg(
            watch.nome,
            plural(watch.pendingSales, QStringLiteral("VENDA PRONTA PARADA"), QStringLiteral("VENDAS PRONTAS PARADAS")),
            plural(m_thresholds.stuckSaleMinutes, QStringLiteral("MINUTO"), QStringLiteral("MINUTOS")), oldest);
}

// Needs at least one row past the limit. It gives the number of such rows but quotes just the
// first, in the order they are held.
QString StaleAlerts::failingRowsText(const Watch& watch) const
{
    const QList<FailingRow> rows = failingTooLong(watch);
    const FailingRow& first = rows.constFirst();
    // Keys and messages come from the databases: concatenated, never put through arg().
    return QStringLiteral("ALERTA - PDV %1: %2 FALHANDO HÁ %3; O PRIMEIRO: ")
               .arg(watch.nome, plural(rows.size(), QStringLiteral("REGISTRO"), QStringLiteral("REGISTROS")),
                    cyclesText(m_thresholds.failingCycles))
        + escapeControls(u'[' + first.table + QStringLiteral("] CHAVE NO PDV:") + first.key + QStringLiteral(" - ")
                         + first.message);
}

QString StaleAlerts::pdvClockText(const Watch& watch) const
{
    const qint64 offset = watch.pdvClockOffset.value_or(0);
    // The PDV's time is rebuilt from the reading: taken at 10:00:00 here with an offset of 600 s,
    // it shows 10:10:00. A positive offset means the PDV is ahead.
    return QStringLiteral("ALERTA - PDV %1: RELÓGIO DO PDV %2 %3 EM RELAÇÃO A ESTE COMPUTADOR (HORA DO PDV %4 ÀS %5 "
                          "DAQUI): AS VENDAS SÃO DATADAS PELO RELÓGIO DO PDV.")
        .arg(watch.nome, offset > 0 ? QStringLiteral("ADIANTADO") : QStringLiteral("ATRASADO"), spanText(offset),
             watch.pdvClockReadAt.addSecs(offset).toString(kStamp), watch.pdvClockReadAt.toString(kStamp));
}

QList<StaleAlert> StaleAlerts::openAlerts(const QString& codigo) const
{
    // Looked up without creating a watch; an unknown code gives an empty list.
    const auto it = m_watches.constFind(codigo);
    return it == m_watches.cend() ? QList<StaleAlert>() : it->open;
}

// Writes one object per PDV, in the order of the list last given to evaluate(). The keys are those
// restore() looks for, so the two must change together.
QJsonArray StaleAlerts::toJson(const Moment& now) const
{
    QJsonArray pdvs;
    for (const RegisteredPdv& pdv : m_registered) {
        const Watch w = m_watches.value(pdv.codigo);
        QJsonArray failing;
        for (const FailingRow& r : w.failing)
            failing.append(QJsonObject{{QStringLiteral("tabela"), r.table},
                                       {QStringLiteral("chave"), r.key},
                                       {QStringLiteral("mensagem"), r.message},
                                       {QStringLiteral("ciclos"), r.turns}});
        QJsonArray alerts;
        for (const StaleAlert& a : w.open)
            alerts.append(QJsonObject{{QStringLiteral("tipo"), kindName(a.kind)},
                                      {QStringLiteral("desde"), timeValue(a.openedAt)},
                                      {QStringLiteral("texto"), a.text}});
        // oldestPendingMs means something only beside a valid oldestPending, so the time, the age
        // and the monotonic value are all null without one.
        const bool pending = w.pendingSales > 0 && w.oldestPending.isValid();
        // What the spans are counted from on the monotonic clock, for a restart in the same boot.
        const QJsonObject monotonic{
            {QStringLiteral("origem"), m_monotonicEpoch},
            {QStringLiteral("ultimo_sincronismo_ms"), monotonicValue(w.lastSync)},
            {QStringLiteral("observado_desde_ms"), monotonicValue(w.watchedSince)},
            {QStringLiteral("vendas_pendentes_desde_ms"), monotonicValue(w.pendingSince)},
            {QStringLiteral("venda_pendente_mais_antiga_ms"), pending ? QJsonValue(w.oldestPendingMs) : QJsonValue()},
            {QStringLiteral("numeracao_reiniciada_ms"), monotonicValue(w.renumberedAt)},
        };
        QJsonObject entry{
            {QStringLiteral("codigo"), pdv.codigo},
            {QStringLiteral("nome"), w.nome},
            {QStringLiteral("estado"), stateName(w.lastKind, w.lastClean)},
            {QStringLiteral("motivo"), w.reason},
            {QStringLiteral("ultima_verificacao"), timeValue(w.lastSeen)},
            {QStringLiteral("ultimo_sincronismo"), timeValue(w.lastSync)},
            {QStringLiteral("vendas_pendentes"), w.pendingSales},
            {QStringLiteral("venda_pendente_mais_antiga"), pending ? timeValue(w.oldestPending) : QJsonValue()},
            {QStringLiteral("idade_venda_pendente_mais_antiga_s"),
             pending ? QJsonValue(std::max<qint64>(0, now.monotonicMs - w.oldestPendingMs) / 1000) : QJsonValue()},
            {QStringLiteral("vendas_pendentes_desde"), timeValue(w.pendingSince)},
            {QStringLiteral("observado_desde"), timeValue(w.watchedSince)},
            {QStringLiteral("diferenca_relogio_pdv_s"),
             w.pdvClockOffset ? QJsonValue(*w.pdvClockOffset) : QJsonValue()},
            {QStringLiteral("relogio_pdv_lido_em"), timeValue(w.pdvClockReadAt)},
            {QStringLiteral("numeracao_reiniciada_em"), timeValue(w.renumberedAt)},
            {QStringLiteral("registros_com_chave_reiniciada"), w.renumberedRows},
            {QStringLiteral("ultima_falha"),
             w.lastFailureAt.isValid() ? QJsonValue(QJsonObject{{QStringLiteral("em"), timeValue(w.lastFailureAt)},
                                                                {QStringLiteral("motivo"), w.lastFailure}})
                                       : QJsonValue()},
            {QStringLiteral("falhas_seguidas"), failing},
            {QStringLiteral("alertas"), alerts},
            {QStringLiteral("monotonico"), monotonic},
        };
        // Left out when unknown, where other unset values are written as null.
        if (w.server.known())
            entry.insert(QStringLiteral("servidor"), ServerFleet::toJson(w.server));
        pdvs.append(entry);
    }
    return pdvs;
}

// Rebuilds the watches from what toJson() wrote. `now` places the saved wall times on this run's
// monotonic clock when the saved monotonic values do not apply.
void StaleAlerts::restore(const QJsonArray& pdvs, const Moment& now)
{
    m_watches.clear();
    m_registered.clear();
    for (const QJsonValue& value : pdvs) {
        const QJsonObject o = value.toObject();
        const QString codigo = o.value(QStringLiteral("codigo")).toString();
        // An entry without a code cannot be matched to a PDV, and of two with the same code the
        // first one stands.
        if (codigo.isEmpty() || m_watches.contains(codigo))
            continue;
        const QJsonObject monotonic = o.value(QStringLiteral("monotonico")).toObject();
        // Two runs with no epoch would compare as equal, so an empty one counts as another boot.
        const bool sameBoot
            = !m_monotonicEpoch.isEmpty() && monotonic.value(QStringLiteral("origem")).toString() == m_monotonicEpoch;
        // A time of the last run: in the same boot its monotonic value holds; otherwise its age is its wall time's,
        // none for a time ahead of the clock (set back since), never below 0.
        auto moment = [&](const char* wallKey, const char* monotonicKey) {
            Moment m{timeOf(o.value(QLatin1String(wallKey))), 0};
            if (!m.wall.isValid())
                return m;
            const QJsonValue kept = monotonic.value(QLatin1String(monotonicKey));
            // Example in another boot: a sync at 10:00, now 10:30 with the clock at 50000 ms,
            // gives 50000 - 1800000 = -1750000. A value below 0 is in order: it lies before this
            // clock began.
            m.monotonicMs = sameBoot && kept.isDouble()
                ? qint64(kept.toDouble())
                : now.monotonicMs - std::max<qint64>(0, m.wall.msecsTo(now.wall));
            return m;
        };
        Watch w;
        w.nome = o.value(QStringLiteral("nome")).toString();
        // An unknown or missing state leaves the defaults of a new watch.
        if (const StateName* state = stateNamed(o.value(QStringLiteral("estado")).toString())) {
            w.lastKind = state->kind;
            w.lastClean = state->clean;
        }
        w.reason = o.value(QStringLiteral("motivo")).toString();
        w.lastSeen = timeOf(o.value(QStringLiteral("ultima_verificacao")));
        w.server = ServerFleet::fromJson(o.value(QStringLiteral("servidor")).toObject());
        const QJsonObject failure = o.value(QStringLiteral("ultima_falha")).toObject();
        w.lastFailureAt = timeOf(failure.value(QStringLiteral("em")));
        w.lastFailure = failure.value(QStringLiteral("motivo")).toString();
        w.lastSync = moment("ultimo_sincronismo", "ultimo_sincronismo_ms");
        w.pendingSales = o.value(QStringLiteral("vendas_pendentes")).toInt();
        w.oldestPending = timeOf(o.value(QStringLiteral("venda_pendente_mais_antiga")));
        if (w.oldestPending.isValid()) {
            const QJsonValue kept = monotonic.value(QStringLiteral("venda_pendente_mais_antiga_ms"));
            const QJsonValue age = o.value(QStringLiteral("idade_venda_pendente_mais_antiga_s"));
            // In another boot the saved age is used rather than the sale's time, which is on the
            // PDV's clock: an age of 120 s gives now less 120000 ms.
            w.oldestPendingMs = sameBoot && kept.isDouble()
                ? qint64(kept.toDouble())
                : now.monotonicMs - qint64(std::max(0.0, age.toDouble())) * 1000;
        }
        w.pendingSince = moment("vendas_pendentes_desde", "vendas_pendentes_desde_ms");
        w.watchedSince = moment("observado_desde", "observado_desde_ms");
        // A null must stay "never read"; taken as a number it would become an offset of 0, a clock
        // that is exactly right.
        if (const QJsonValue offset = o.value(QStringLiteral("diferenca_relogio_pdv_s")); offset.isDouble())
            w.pdvClockOffset = qint64(offset.toDouble());
        w.pdvClockReadAt = timeOf(o.value(QStringLiteral("relogio_pdv_lido_em")));
        w.renumberedAt = moment("numeracao_reiniciada_em", "numeracao_reiniciada_ms");
        w.renumberedRows = o.value(QStringLiteral("registros_com_chave_reiniciada")).toInt();
        for (const QJsonValue& f : o.value(QStringLiteral("falhas_seguidas")).toArray()) {
            const QJsonObject r = f.toObject();
            // The count comes back too, so a streak goes on across the restart instead of starting
            // at 1.
            w.failing.append({r.value(QStringLiteral("tabela")).toString(), r.value(QStringLiteral("chave")).toString(),
                              r.value(QStringLiteral("mensagem")).toString(),
                              r.value(QStringLiteral("ciclos")).toInt()});
        }
        // With these back in place, settle() finds the alert already open and does not announce it
        // again, and it can still write the line that ends it.
        for (const QJsonValue& a : o.value(QStringLiteral("alertas")).toArray()) {
            const QJsonObject alert = a.toObject();
            const QString kind = alert.value(QStringLiteral("tipo")).toString();
            for (StaleAlert::Kind k : kKinds) {
                if (kind == kindName(k))
                    w.open.append({k, timeOf(alert.value(QStringLiteral("desde"))),
                                   alert.value(QStringLiteral("texto")).toString()});
            }
        }
        m_watches.insert(codigo, w);
        // Makes this the previous list for the next evaluate(), so a PDV taken off the register
        // between the runs still gets its alerts ended.
        m_registered.append({codigo, w.nome});
    }
}

} // namespace recebe
