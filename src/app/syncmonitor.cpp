#include "syncmonitor.h"

#include "sync/cycle/serverfleet.h"

#include "historystore.h"

#include <QFile>
#include <QJsonArray>

namespace recebe {

SyncMonitor::SyncMonitor(const EngineSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_statusFile(settings.statusFile())
    , m_alerts(settings.alerts)
{
    QString error;
    if (const std::optional<QJsonObject> previous = m_statusFile.read(&error))
        m_alerts.restore(previous->value(QStringLiteral("pdvs")).toArray());
    else if (QFile::exists(m_statusFile.path()))
        m_startProblem = QStringLiteral("STATUS.JSON DA EXECUÇÃO ANTERIOR ILEGÍVEL (%1): OS ALERTAS ABERTOS NELE SÃO "
                                        "AVALIADOS DE NOVO. %2")
                             .arg(error, m_statusFile.path());
}

SyncMonitor::~SyncMonitor() = default;

void SyncMonitor::outcomeRecorded(const QString& codigo, const PdvOutcome& outcome)
{
    m_alerts.observe(codigo, outcome);
    m_turns.append({codigo, outcome});
}

void SyncMonitor::cycleEnded(const QDateTime& now, const std::optional<QList<RegisteredPdv>>& registered,
                             const std::optional<CycleSummary>& summary, const SyncPause& pause)
{
    m_pause = pause;
    // An alert that opens while the sync is held off says so as its reason.
    m_alerts.setPause(pause);
    if (!m_startProblem.isEmpty())
        report(std::exchange(m_startProblem, QString()));
    if (summary) {
        m_lastSummary = summary;
        m_lastSummaryAt = now;
    }

    const QList<AlertEvent> events = m_alerts.evaluate(now, registered.value_or(m_alerts.registered()));
    for (const AlertEvent& event : events)
        Q_EMIT alertChanged(event);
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
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        if (m_shownAlerts.value(it.key()) != it.value())
            Q_EMIT openAlertsChanged(it.key(), it.value());
    }
    m_shownAlerts = shown;

    QString error;
    if (!m_statusFile.write(document(now), &error))
        report(QStringLiteral("STATUS.JSON NÃO PÔDE SER GRAVADO EM %1: %2").arg(m_statusFile.path(), error));

    if (!m_historyTried) {
        m_historyTried = true;
        m_history = std::make_unique<HistoryStore>(m_settings.historyDatabase(), QStringLiteral("historico-monitor"));
        if (!m_history->isOpen())
            report(QStringLiteral("HISTÓRICO %1 NÃO PÔDE SER ABERTO: %2; O HISTÓRICO POR HORA NÃO SERÁ GRAVADO.")
                       .arg(m_settings.historyDatabase(), m_history->error()));
    }
    QList<HistoryStore::Turn> turns;
    for (const auto& [codigo, outcome] : std::as_const(m_turns))
        turns.append({codigo, outcome});
    m_turns.clear();
    if (m_history->isOpen() && !m_history->record(turns, now))
        report(QStringLiteral("HISTÓRICO %1 NÃO PÔDE SER GRAVADO: %2")
                   .arg(m_settings.historyDatabase(), m_history->error()));
}

QJsonObject SyncMonitor::document(const QDateTime& now) const
{
    QJsonObject doc{
        {QStringLiteral("programa"), QStringLiteral("sincronizador-recebe")},
        {QStringLiteral("formato"), StatusFile::kFormat},
        {QStringLiteral("gravado_em"), StaleAlerts::isoText(now)},
        {QStringLiteral("limites"),
         QJsonObject{{QStringLiteral("sem_sincronismo_min"), m_settings.alerts.noSyncMinutes},
                     {QStringLiteral("venda_parada_min"), m_settings.alerts.stuckSaleMinutes},
                     {QStringLiteral("falhas_seguidas"), m_settings.alerts.failingCycles}}},
        {QStringLiteral("pdvs"), m_alerts.toJson(now)},
        {QStringLiteral("sincronismo"),
         QJsonObject{{QStringLiteral("estado"), m_pause.stateName()},
                     {QStringLiteral("motivo"), m_pause.paused() ? QJsonValue(m_pause.reason()) : QJsonValue()},
                     {QStringLiteral("desde"),
                      m_pause.since.isValid() ? QJsonValue(StaleAlerts::isoText(m_pause.since)) : QJsonValue()}}},
    };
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

void SyncMonitor::report(const QString& text)
{
    // The same failure at every cycle is said once, until another one (or none) comes.
    if (m_reported.contains(text))
        return;
    m_reported.append(text);
    Q_EMIT problemFound(text);
}

void SyncMonitor::close()
{
    m_history.reset();
}

} // namespace recebe
