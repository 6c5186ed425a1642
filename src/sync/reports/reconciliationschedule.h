#pragma once

#include "sync/cycle/platform.h"
#include "sync/reports/reconciliation.h"

#include <QHash>
#include <QList>
#include <functional>
#include <mutex>

namespace fb {
class Connection;
}

namespace recebe {

class LogPanes;

// When the reconciliation of a PDV runs (Conferência) and what it found last: after a PDV's turn at most once per
// interval (an hour unless told otherwise), and whenever it is asked for. Each PDV's latest report is kept; a report
// that names differences also gets one line in RichEventos. due() and make() may run on a turn's own thread (a turn
// beside others); keep(), and with it run(), only on the engine's.
class ReconciliationSchedule final {
public:
    static constexpr qint64 kDefaultIntervalMs = 60 * 60 * 1000;

    ReconciliationSchedule(const Clock& clock, LogPanes& panes, int days, qint64 intervalMs = kDefaultIntervalMs);

    int days() const { return m_days; }
    // Whether the PDV's last reconciliation is older than the interval (or there was none).
    bool due(const QString& pdv) const;

    // Reconciles the PDV over the last `days` days (today included) on the two open connections. A failure of either
    // database becomes the report's failure, never an exception.
    Reconciliation make(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdv, const QString& nome,
                        int days) const;
    Reconciliation make(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdv,
                        const QString& nome) const
    {
        return make(pdvDatabase, central, pdv, nome, m_days);
    }
    // Keeps a report made: the PDV's latest, its line, the hook.
    void keep(const Reconciliation& report);
    // make() and keep().
    Reconciliation run(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdv, const QString& nome,
                       int days);
    Reconciliation run(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdv, const QString& nome)
    {
        return run(pdvDatabase, central, pdv, nome, m_days);
    }
    // A PDV that could not be read at all (not reachable, no address): its report says why, and is kept.
    Reconciliation recordUnchecked(const QString& pdv, const QString& nome, const QString& failure, int days);

    // The latest report of each PDV, in the order they were first made.
    QList<Reconciliation> latest() const;
    // Told each report as it is kept.
    void setReportHook(std::function<void(const Reconciliation&)> hook) { m_hook = std::move(hook); }

private:
    Reconciliation unchecked(const QString& pdv, const QString& nome, const QString& failure, int days) const;

    const Clock& m_clock;
    LogPanes& m_panes;
    int m_days;
    qint64 m_intervalMs;
    mutable std::mutex m_lastRunLock;
    QHash<QString, qint64>
        m_lastRun; // on the clock's monotonic clock: the hour is a span, whatever the wall clock does
    QHash<QString, Reconciliation> m_latest;
    QStringList m_order;
    std::function<void(const Reconciliation&)> m_hook;
};

} // namespace recebe
