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

const QString kStamp = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// How status.json names the state of a PDV's last turn, and back.
struct StateName {
    Kind kind;
    bool clean;
    const char* name;
};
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
        if (s.kind == kind && (kind != Kind::Synced || s.clean == clean))
            return QLatin1String(s.name);
    }
    return QStringLiteral("NAO_VERIFICADO");
}

const StateName* stateNamed(const QString& name)
{
    for (const StateName& s : kStateNames) {
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

constexpr StaleAlert::Kind kKinds[]
    = {StaleAlert::Kind::NoSync, StaleAlert::Kind::StuckSales, StaleAlert::Kind::FailingRows};

QJsonValue timeValue(const QDateTime& at)
{
    return at.isValid() ? QJsonValue(StaleAlerts::isoText(at)) : QJsonValue();
}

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

} // namespace

QList<RegisteredPdv> registeredPdvs(const PdvRegister& pdvs)
{
    QList<RegisteredPdv> list;
    for (int row = 0; row < pdvs.recordCount(); ++row)
        list.append({pdvs.textAt(row, QStringLiteral("CODIGO")), pdvs.textAt(row, QStringLiteral("NOME"))});
    return list;
}

StaleAlerts::StaleAlerts(AlertThresholds thresholds)
    : m_thresholds(thresholds)
{
}

QString StaleAlerts::kindName(StaleAlert::Kind kind)
{
    switch (kind) {
    case StaleAlert::Kind::NoSync:
        return QStringLiteral("SEM_SINCRONISMO");
    case StaleAlert::Kind::StuckSales:
        return QStringLiteral("VENDA_PARADA");
    case StaleAlert::Kind::FailingRows:
        return QStringLiteral("FALHAS_SEGUIDAS");
    }
    return QString();
}

QString StaleAlerts::isoText(const QDateTime& at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

void StaleAlerts::observe(const QString& codigo, const PdvOutcome& outcome)
{
    Watch& w = m_watches[codigo];
    w.lastKind = outcome.kind;
    w.lastClean = outcome.clean();
    w.lastSeen = outcome.at;
    w.reason = outcome.reason();
    if (outcome.server.known())
        w.server = outcome.server;
    if (outcome.failed()) {
        w.lastFailureAt = outcome.at;
        w.lastFailure = w.reason;
    }
    if (outcome.kind == Kind::Synced) {
        // Only a turn that ran to its end tells how many ready sales the PDV keeps.
        w.lastSync = outcome.at;
        w.pendingSales = outcome.pendingSales;
        w.oldestPending = outcome.oldestPending;
        if (outcome.pendingSales == 0)
            w.pendingSince = QDateTime();
        else if (!w.pendingSince.isValid())
            w.pendingSince = outcome.at;
    }
    if (!reachedDatabase(outcome.kind))
        return; // an unreachable PDV says nothing about its rows
    QList<FailingRow> next;
    for (const PdvOutcome::FailedRow& failed : outcome.failedRows) {
        const auto same = [&](const FailingRow& r) { return r.table == failed.table && r.key == failed.key; };
        if (std::any_of(next.cbegin(), next.cend(), same))
            continue; // one turn counts once, however many lines it wrote about the row
        const auto before = std::find_if(w.failing.cbegin(), w.failing.cend(), same);
        next.append({failed.table, failed.key, failed.message, before == w.failing.cend() ? 1 : before->turns + 1});
    }
    // A turn cut short did not reach every row: the streaks of those it did not reach go on unbroken.
    if (outcome.kind != Kind::Synced) {
        for (const FailingRow& r : std::as_const(w.failing)) {
            if (std::none_of(next.cbegin(), next.cend(),
                             [&](const FailingRow& n) { return n.table == r.table && n.key == r.key; }))
                next.append(r);
        }
    }
    w.failing = next;
}

bool StaleAlerts::enabled(StaleAlert::Kind kind) const
{
    switch (kind) {
    case StaleAlert::Kind::NoSync:
        return m_thresholds.noSyncMinutes > 0;
    case StaleAlert::Kind::StuckSales:
        return m_thresholds.stuckSaleMinutes > 0;
    case StaleAlert::Kind::FailingRows:
        return m_thresholds.failingCycles > 0;
    }
    return false;
}

QString StaleAlerts::lineOf(const AlertEvent& event)
{
    return LogPanes::stampOf(event.at) + QStringLiteral(" - ") + event.text;
}

QList<StaleAlerts::FailingRow> StaleAlerts::failingTooLong(const Watch& watch) const
{
    QList<FailingRow> rows;
    if (m_thresholds.failingCycles <= 0)
        return rows;
    for (const FailingRow& r : watch.failing) {
        if (r.turns >= m_thresholds.failingCycles)
            rows.append(r);
    }
    return rows;
}

QList<AlertEvent> StaleAlerts::evaluate(const QDateTime& now, const QList<RegisteredPdv>& registered)
{
    QList<AlertEvent> events;
    for (const RegisteredPdv& gone : std::as_const(m_registered)) {
        if (std::any_of(registered.cbegin(), registered.cend(),
                        [&](const RegisteredPdv& r) { return r.codigo == gone.codigo; }))
            continue;
        const Watch w = m_watches.take(gone.codigo);
        for (const StaleAlert& a : w.open)
            events.append({gone.codigo, w.nome, a.kind, false, now,
                           QStringLiteral("ALERTA ENCERRADO - PDV %1: RETIRADO DA LISTA DE PDVS.").arg(w.nome)});
    }
    m_registered = registered;

    for (const RegisteredPdv& pdv : registered) {
        Watch& w = m_watches[pdv.codigo];
        w.nome = pdv.nome;
        if (!w.watchedSince.isValid())
            w.watchedSince = now;
        // An alert switched off in 01.INI since it opened ends without a line: nothing was resolved.
        w.open.removeIf([this](const StaleAlert& a) { return !enabled(a.kind); });

        const QDateTime syncedOrWatched = w.lastSync.isValid() ? w.lastSync : w.watchedSince;
        const bool noSync
            = m_thresholds.noSyncMinutes > 0 && syncedOrWatched.secsTo(now) >= qint64(m_thresholds.noSyncMinutes) * 60;
        const auto openNoSync = std::find_if(w.open.cbegin(), w.open.cend(),
                                             [](const StaleAlert& a) { return a.kind == StaleAlert::Kind::NoSync; });
        // A raised limit ends an episode too, without any sync to speak of.
        const bool syncedSince
            = openNoSync != w.open.cend() && w.lastSync.isValid() && w.lastSync >= openNoSync->openedAt;
        settle(
            w, pdv.codigo, StaleAlert::Kind::NoSync, noSync, now, [&] { return noSyncText(w, now); },
            [&] {
                if (!syncedSince)
                    return QStringLiteral("ALERTA ENCERRADO - PDV %1: SEM SINCRONISMO AINDA DENTRO DO LIMITE DE %2.")
                        .arg(w.nome,
                             plural(m_thresholds.noSyncMinutes, QStringLiteral("MINUTO"), QStringLiteral("MINUTOS")));
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: SINCRONIZADO DE NOVO EM %2.")
                    .arg(w.nome, w.lastSync.toString(kStamp));
            },
            events);

        // Counted from the later of the streak's first turn and the oldest sale's own time: sales that keep coming
        // and going on a busy PDV are no stuck sale, and a sale sold while the PDV was away waits from its turn on.
        bool stuck = false;
        if (m_thresholds.stuckSaleMinutes > 0 && w.pendingSales > 0 && w.pendingSince.isValid()) {
            const QDateTime from
                = w.oldestPending.isValid() ? std::max(w.pendingSince, w.oldestPending) : w.pendingSince;
            stuck = from.secsTo(now) >= qint64(m_thresholds.stuckSaleMinutes) * 60;
        }
        settle(
            w, pdv.codigo, StaleAlert::Kind::StuckSales, stuck, now, [&] { return stuckSalesText(w); },
            [&] {
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: NENHUMA VENDA PRONTA PARADA NO PDV.").arg(w.nome);
            },
            events);

        settle(
            w, pdv.codigo, StaleAlert::Kind::FailingRows, !failingTooLong(w).isEmpty(), now,
            [&] { return failingRowsText(w); },
            [&] {
                return QStringLiteral("ALERTA ENCERRADO - PDV %1: NENHUM REGISTRO FALHANDO HÁ %2.")
                    .arg(w.nome, cyclesText(m_thresholds.failingCycles));
            },
            events);
    }
    return events;
}

void StaleAlerts::settle(Watch& watch, const QString& codigo, StaleAlert::Kind kind, bool condition,
                         const QDateTime& now, const std::function<QString()>& openText,
                         const std::function<QString()>& endText, QList<AlertEvent>& events)
{
    const auto open
        = std::find_if(watch.open.begin(), watch.open.end(), [&](const StaleAlert& a) { return a.kind == kind; });
    const bool isOpen = open != watch.open.end();
    if (condition && !isOpen) {
        const QString text = openText();
        watch.open.append({kind, now, text});
        events.append({codigo, watch.nome, kind, true, now, text});
    } else if (!condition && isOpen) {
        watch.open.erase(open);
        events.append({codigo, watch.nome, kind, false, now, endText()});
    }
}

QString StaleAlerts::noSyncText(const Watch& watch, const QDateTime& now) const
{
    const QString since = watch.lastSync.isValid()
        ? QStringLiteral("ÚLTIMO SINCRONISMO EM %1").arg(watch.lastSync.toString(kStamp))
        : QStringLiteral("NENHUM SINCRONISMO DESDE %1").arg(watch.watchedSince.toString(kStamp));
    const QDateTime from = watch.lastSync.isValid() ? watch.lastSync : watch.watchedSince;
    QString reason
        = watch.lastKind == Kind::NotVisited ? QStringLiteral("Ainda não verificado pelo sincronismo.") : watch.reason;
    if (m_pause.paused())
        reason = m_pause.reason();
    const qint64 minutes = from.secsTo(now) / 60;
    return QStringLiteral("ALERTA - PDV %1: SEM SINCRONISMO HÁ %2 (%3). MOTIVO: ")
               .arg(watch.nome, plural(minutes, QStringLiteral("MINUTO"), QStringLiteral("MINUTOS")), since)
        + escapeControls(reason);
}

QString StaleAlerts::stuckSalesText(const Watch& watch) const
{
    const QString oldest = watch.oldestPending.isValid()
        ? QStringLiteral(" (A MAIS ANTIGA DE %1)").arg(watch.oldestPending.toString(kStamp))
        : QString();
    return QStringLiteral("ALERTA - PDV %1: %2 NO PDV HÁ MAIS DE %3%4.")
        .arg(
            watch.nome,
            plural(watch.pendingSales, QStringLiteral("VENDA PRONTA PARADA"), QStringLiteral("VENDAS PRONTAS PARADAS")),
            plural(m_thresholds.stuckSaleMinutes, QStringLiteral("MINUTO"), QStringLiteral("MINUTOS")), oldest);
}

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

QList<StaleAlert> StaleAlerts::openAlerts(const QString& codigo) const
{
    const auto it = m_watches.constFind(codigo);
    return it == m_watches.cend() ? QList<StaleAlert>() : it->open;
}

QJsonArray StaleAlerts::toJson(const QDateTime& now) const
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
        const bool pending = w.pendingSales > 0 && w.oldestPending.isValid();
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
             pending ? QJsonValue(w.oldestPending.secsTo(now)) : QJsonValue()},
            {QStringLiteral("vendas_pendentes_desde"), timeValue(w.pendingSince)},
            {QStringLiteral("observado_desde"), timeValue(w.watchedSince)},
            {QStringLiteral("ultima_falha"),
             w.lastFailureAt.isValid() ? QJsonValue(QJsonObject{{QStringLiteral("em"), timeValue(w.lastFailureAt)},
                                                                {QStringLiteral("motivo"), w.lastFailure}})
                                       : QJsonValue()},
            {QStringLiteral("falhas_seguidas"), failing},
            {QStringLiteral("alertas"), alerts},
        };
        if (w.server.known())
            entry.insert(QStringLiteral("servidor"), ServerFleet::toJson(w.server));
        pdvs.append(entry);
    }
    return pdvs;
}

void StaleAlerts::restore(const QJsonArray& pdvs)
{
    m_watches.clear();
    m_registered.clear();
    for (const QJsonValue& value : pdvs) {
        const QJsonObject o = value.toObject();
        const QString codigo = o.value(QStringLiteral("codigo")).toString();
        if (codigo.isEmpty() || m_watches.contains(codigo))
            continue;
        Watch w;
        w.nome = o.value(QStringLiteral("nome")).toString();
        if (const StateName* state = stateNamed(o.value(QStringLiteral("estado")).toString())) {
            w.lastKind = state->kind;
            w.lastClean = state->clean;
        }
        w.reason = o.value(QStringLiteral("motivo")).toString();
        w.lastSeen = timeOf(o.value(QStringLiteral("ultima_verificacao")));
        w.lastSync = timeOf(o.value(QStringLiteral("ultimo_sincronismo")));
        w.pendingSales = o.value(QStringLiteral("vendas_pendentes")).toInt();
        w.oldestPending = timeOf(o.value(QStringLiteral("venda_pendente_mais_antiga")));
        w.pendingSince = timeOf(o.value(QStringLiteral("vendas_pendentes_desde")));
        w.watchedSince = timeOf(o.value(QStringLiteral("observado_desde")));
        w.server = ServerFleet::fromJson(o.value(QStringLiteral("servidor")).toObject());
        const QJsonObject failure = o.value(QStringLiteral("ultima_falha")).toObject();
        w.lastFailureAt = timeOf(failure.value(QStringLiteral("em")));
        w.lastFailure = failure.value(QStringLiteral("motivo")).toString();
        for (const QJsonValue& f : o.value(QStringLiteral("falhas_seguidas")).toArray()) {
            const QJsonObject r = f.toObject();
            w.failing.append({r.value(QStringLiteral("tabela")).toString(), r.value(QStringLiteral("chave")).toString(),
                              r.value(QStringLiteral("mensagem")).toString(),
                              r.value(QStringLiteral("ciclos")).toInt()});
        }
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
        m_registered.append({codigo, w.nome});
    }
}

} // namespace recebe
