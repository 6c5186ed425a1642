#pragma once

#include "db/threadowner.h"
#include "statusfile.h"
#include "sync/cycle/enginesettings.h"
#include "sync/cycle/pdvoutcome.h"
#include "sync/reports/stalealerts.h"

#include "sync/cycle/outage.h"
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace recebe {

class HistoryStore;

// What the engine's cycles leave for the people and tools who watch the shop: the stale alerts, status.json and the
// hourly history. It runs on a thread of its own (EngineThread starts it), so neither the disk's sync of status.json
// nor SQLite's transaction ever lengthens the engine's cycle: the engine hands over each outcome and each cycle's end
// with the time of its own clock and goes on. At each cycle's end it weighs the alerts, writes status.json once and
// the cycle's history in one transaction.
class SyncMonitor final : public QObject {
    Q_OBJECT
public:
    // Reads status.json back: the episodes open when the program last ended stay open, and are not opened again.
    // `monotonicEpoch`: what the engine clock's monotonic times are counted from (Clock::monotonicEpoch).
    SyncMonitor(const EngineSettings& settings, const QString& monotonicEpoch, QObject* parent = nullptr);
    ~SyncMonitor() override;

    // A PDV's turn as the cycle recorded it.
    void outcomeRecorded(const QString& codigo, const PdvOutcome& outcome);
    // The end of a cycle, or a while without one (summary empty): the register as it stands, or nothing while it is
    // closed (the last one known stands), the engine's time, and whether the sync is held off.
    void cycleEnded(const Moment& now, const std::optional<QList<RegisteredPdv>>& registered,
                    const std::optional<CycleSummary>& summary, const SyncPause& pause = SyncPause());
    // Closes the history file; on the thread that used it, before the thread ends.
    void close();

    // The monitor's own thread, as every entry point above.
    const StaleAlerts& alerts() const
    {
        fb::checkOwnThread(this, Q_FUNC_INFO);
        return m_alerts;
    }

Q_SIGNALS:
    // An episode opened or ended.
    void alertChanged(const recebe::AlertEvent& event);
    // The texts of a PDV's open alerts, whenever they change (the first evaluation tells those restored at start).
    void openAlertsChanged(const QString& codigo, const QStringList& texts);
    // status.json or the history could not be written (or status.json read at start): said once per outage.
    void problemFound(const QString& text);

private:
    static constexpr int kHistoryRetrySeconds = 60;
    // The files the monitor keeps beside the sync: each failure of one is said when its outage begins.
    enum class SideFile { Status, Prometheus, History, Count };
    QJsonObject document(const Moment& now) const;
    // What status.json held at start, weighed at the first time the engine hands over.
    void restoreAt(const Moment& now);
    // The history file opened (a damaged one moved aside), or tried again when it could not be.
    void openHistory(const Moment& now);
    void failed(SideFile file, const QString& text);
    void recovered(SideFile file);

    EngineSettings m_settings;
    StatusFile m_statusFile;
    StaleAlerts m_alerts;
    std::unique_ptr<HistoryStore> m_history; // opened on the monitor's thread, at the first cycle's end
    std::optional<Moment> m_lastHistoryTry;
    QList<std::pair<QString, PdvOutcome>> m_turns; // of the cycle running now
    QHash<QString, QStringList> m_shownAlerts;
    std::optional<CycleSummary> m_lastSummary;
    QDateTime m_lastSummaryAt;
    SyncPause m_pause;
    QString m_startProblem;
    std::optional<QJsonArray> m_restored;
    Outage m_outages[int(SideFile::Count)];
};

} // namespace recebe
