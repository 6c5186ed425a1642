/*
 * Turns the engine's outcomes and cycle ends into alert signals, a status document, a Prometheus
 * text file and rows of history. Outcomes gather in m_turns and feed m_alerts as they arrive; the
 * end of a cycle weighs the alerts, emits what changed, writes both files from one document, then
 * records the gathered turns and empties the list. A file that fails does not stop the ones after
 * it, and its Outage decides whether the failure is told. Entry points that change state check the
 * calling thread first, since the members have no lock.
 */
#include "syncmonitor.h"

#include "atomicfile.h"
#include "db/threadowner.h"
#include "healthreport.h"
#include "sync/cycle/serverfleet.h"

#include "historystore.h"

#include <QFile>
#include <QJsonArray>

namespace recebe {

SyncMonitor::SyncMonitor(const EngineSettings& settings, const QString& monotonicEpoch, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_statusFile(settings.statusFile())
    , m_alerts(settings.alerts, monotonicEpoch)
{
    QString error;
    // A missing file is an ordinary first start and is passed over; one that exists but cannot be
    // read leaves a message in m_startProblem. That waits for the first cycleEnded, because
    // nothing can be connected to a signal while the constructor still runs.
    if (const std::optional<QJsonObject> previous = m_statusFile.read(&error))
        m_restored = previous->value(QStringLiteral("pdvs")).toArray();
    else if (QFile::exists(m_statusFile.path()))
        m_startProblem = QStringLiteral("STATUS.JSON DA EXECUÇÃO ANTERIOR ILEGÍVEL (%1): OS ALERTAS ABERTOS NELE SÃO "
                                        "AVALIADOS DE NOVO. %2")
                             .arg(error, m_statusFile.path());
}

// Defined here because the header only forward-declares HistoryStore, and unique_ptr needs the
// complete type to delete it.
SyncMonitor::~SyncMonitor() = default;

void SyncMonitor::restoreAt(const Moment& now)
{
    // The exchange empties m_restored, so only the first call restores, whether it comes from an
    // outcome or from a cycle's end.
    if (m_restored)
        m_alerts.restore(*std::exchange(m_restored, std::nullopt), now);
}

void SyncMonitor::outcomeRecorded(const QString& codigo, const PdvOutcome& outcome)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // Must come before observe, so that the new outcome is weighed on top of the restored episodes
    // and not overwritten by them.
    restoreAt({outcome.at, outcome.atMonotonicMs});
    m_alerts.observe(codigo, outcome);
    m_turns.append({codigo, outcome});
}

void SyncMonitor::cycleEnded(const Moment& now, const std::optional<QList<RegisteredPdv>>& registered,
                             const std::optional<CycleSummary>& summary, const SyncPause& pause)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    restoreAt(now);
    m_pause = pause;
    // An alert that opens while the sync is held off says so as its reason.
    m_alerts.setPause(pause);
    if (!m_startProblem.isEmpty())
        Q_EMIT problemFound(std::exchange(m_startProblem, QString()));
    // A call without a summary keeps the previous one and its end time, so the document goes on
    // showing the last cycle that really ended.
    if (summary) {
        m_lastSummary = summary;
        m_lastSummaryAt = now.wall;
    }

    // With the register closed, the list the alerts already hold is used again, so no PDV drops
    // out just because it could not be read.
    const QList<AlertEvent> events = m_alerts.evaluate(now, registered.value_or(m_alerts.registered()));
    for (const AlertEvent& event : events)
        Q_EMIT alertChanged(event);
    // Built from registered PDVs only, and without empty lists: a PDV that left the register is
    // missing here just like one whose alerts all ended, and the next loop clears both.
    QHash<QString, QStringList> shown;
    for (const RegisteredPdv& pdv : m_alerts.registered()) {
        QStringList texts;
        for (const StaleAlert& alert : m_alerts.openAlerts(pdv.codigo))
            texts.append(alert.text);
        if (!texts.isEmpty())
            shown.insert(pdv.codigo, texts);
    }
    for (auto it = m_shownAlerts.cbegin(); it != m_shownAlerts.cend(); ++it) {
        if (!shown.contains(it.key()))
            Q_EMIT openAlertsChanged(it.key(), QStringList());
    }
    // A PDV not shown before compares as an empty list, which never equals an entry here, so its
    // first alert is told. One that goes from one text to two is told with both; an unchanged list
    // stays silent.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        if (m_shownAlerts.value(it.key()) != it.value())
            Q_EMIT openAlertsChanged(it.key(), it.value());
    }
    m_shownAlerts = shown;

    QString error;
    // Taken after evaluate, so the document already holds the episodes opened or ended just now.
    const QJsonObject status = document(now);
    if (m_statusFile.write(status, &error))
        recovered(SideFile::Status);
    else
        failed(SideFile::Status,
               QStringLiteral("STATUS.JSON NÃO PÔDE SER GRAVADO EM %1: %2").arg(m_statusFile.path(), error));
    // The same figures for Prometheus' node_exporter, read the way --check reads status.json.
    const QString textfile = m_settings.prometheusFile();
    if (writeFileAtomically(textfile, HealthReport::of(status, now.wall).prometheusText(m_settings.root), &error))
        recovered(SideFile::Prometheus);
    else
        failed(SideFile::Prometheus,
               QStringLiteral("ARQUIVO DO PROMETHEUS NÃO PÔDE SER GRAVADO EM %1: %2").arg(textfile, error));

    openHistory(now);
    QList<HistoryStore::Turn> turns;
    for (const auto& [codigo, outcome] : std::as_const(m_turns))
        turns.append({codigo, outcome});
    // Cleared before knowing whether the history is open: turns of a cycle that cannot be recorded
    // are dropped, which keeps the list from growing through a long outage.
    m_turns.clear();
    // The pointer is null when close() has run and the retry interval still holds off a new
    // opening.
    if (!m_history || !m_history->isOpen())
        return;
    if (m_history->record(turns, now.wall))
        recovered(SideFile::History);
    else
        failed(SideFile::History,
               QStringLiteral("HISTÓRICO %1 NÃO PÔDE SER GRAVADO: %2")
                   .arg(m_settings.historyDatabase(), m_history->error()));
}

void SyncMonitor::openHistory(const Moment& now)
{
    if (m_history && m_history->isOpen())
        return;
    // A file that could not be opened (a full disk, a folder not writable yet) is tried again, once a minute at most.
    if (m_lastHistoryTry && now.msecsSince(*m_lastHistoryTry) < kHistoryRetrySeconds * 1000)
        return;
    // Noted before the attempt, so a failed one counts too: 59,999 ms later the check above still
    // returns, at 60,000 ms the file is tried again.
    m_lastHistoryTry = now;
    // An open store returned above, so one that still exists here is one that did not open; only
    // then is the later success announced.
    const bool failedBefore = m_history != nullptr;
    m_history.reset(); // its connection name is free again
    const QString path = m_settings.historyDatabase();
    m_history = std::make_unique<HistoryStore>(path, QStringLiteral("historico-monitor"),
                                               HistoryStore::WhenDamaged::MoveAside);
    if (!m_history->movedAsideTo().isEmpty())
        Q_EMIT problemFound(QStringLiteral("HISTÓRICO %1 DANIFICADO (%2): GUARDADO COMO %3; UM HISTÓRICO NOVO FOI "
                                           "INICIADO.")
                                .arg(path, m_history->damage(), m_history->movedAsideTo()));
    if (!m_history->isOpen())
        failed(SideFile::History,
               QStringLiteral("HISTÓRICO %1 NÃO PÔDE SER ABERTO: %2; NOVA TENTATIVA A CADA MINUTO.")
                   .arg(path, m_history->error()));
    else if (failedBefore)
        Q_EMIT problemFound(QStringLiteral("HISTÓRICO %1 ABERTO: O HISTÓRICO POR HORA VOLTA A SER GRAVADO.").arg(path));
}

QJsonObject SyncMonitor::document(const Moment& now) const
{
    QJsonObject doc{
        {QStringLiteral("programa"), QStringLiteral("sincronizador-recebe")},
        {QStringLiteral("formato"), StatusFile::kFormat},
        {QStringLiteral("gravado_em"), StaleAlerts::isoText(now.wall)},
        {QStringLiteral("limites"),
         QJsonObject{{QStringLiteral("sem_sincronismo_min"), m_settings.alerts.noSyncMinutes},
                     {QStringLiteral("venda_parada_min"), m_settings.alerts.stuckSaleMinutes},
                     {QStringLiteral("falhas_seguidas"), m_settings.alerts.failingCycles},
                     {QStringLiteral("relogio_pdv_min"), m_settings.alerts.pdvClockMinutes}}},
        {QStringLiteral("pdvs"), m_alerts.toJson(now)},
        {QStringLiteral("sincronismo"),
         QJsonObject{{QStringLiteral("estado"), m_pause.stateName()},
                     {QStringLiteral("motivo"), m_pause.paused() ? QJsonValue(m_pause.reason()) : QJsonValue()},
                     {QStringLiteral("desde"),
                      m_pause.since.isValid() ? QJsonValue(StaleAlerts::isoText(m_pause.since)) : QJsonValue()}}},
    };
    // Absent until the first summary arrives, so a reader must not count on this key.
    if (m_lastSummary)
        doc.insert(QStringLiteral("ultimo_ciclo"),
                   QJsonObject{{QStringLiteral("fim"), StaleAlerts::isoText(m_lastSummaryAt)},
                               {QStringLiteral("duracao_ms"), m_lastSummary->durationMs},
                               {QStringLiteral("pdvs_sincronizados"), m_lastSummary->synced},
                               {QStringLiteral("pdvs_off_line"), m_lastSummary->offline},
                               {QStringLiteral("pdvs_com_falha"), m_lastSummary->failed},
                               {QStringLiteral("registros_recebidos"), m_lastSummary->rowsMoved},
                               {QStringLiteral("registros_nao_recebidos"), m_lastSummary->rowsFailed},
                               {QStringLiteral("interrompido"), m_lastSummary->interrupted},
                               {QStringLiteral("resumo"), m_lastSummary->text()}});
    if (m_lastSummary && m_lastSummary->central.known())
        doc.insert(QStringLiteral("central"),
                   QJsonObject{{QStringLiteral("servidor"), ServerFleet::toJson(m_lastSummary->central)}});
    return doc;
}

void SyncMonitor::failed(SideFile file, const QString& text)
{
    // Opening and recording the history share one Outage, and only a successful record ends it;
    // opening the file alone does not.
    if (m_outages[int(file)].failed())
        Q_EMIT problemFound(text);
}

void SyncMonitor::recovered(SideFile file)
{
    m_outages[int(file)].recovered();
}

void SyncMonitor::close()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // A cycleEnded arriving after this would open the file again once the retry interval has
    // passed, so close() belongs after the last one.
    m_history.reset();
}

} // namespace recebe
