/*
 * Decides by the clock when a PDV is reconciled and keeps what the reconciliation found. make()
 * reads and keeps nothing; keep() stamps the run, stores the report, logs it and tells the hook;
 * run() does both in turn. A PDV that was not read goes through recordUnchecked() and is kept in
 * the same way. Only the run stamps are under the lock, so keep() and latest() must not run at the
 * same time.
 */
#include "sync/reports/reconciliationschedule.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "sync/panes/logpanes.h"

namespace recebe {

ReconciliationSchedule::ReconciliationSchedule(const Clock& clock, LogPanes& panes, int days, qint64 intervalMs)
    : m_clock(clock)
    , m_panes(panes)
    , m_days(days)
    , m_intervalMs(intervalMs)
{
}

bool ReconciliationSchedule::due(const QString& pdv) const
{
    const std::lock_guard lock(m_lastRunLock);
    const auto last = m_lastRun.constFind(pdv);
    // A PDV with no stamp is due at once. With an interval of 3600000 ms, one stamped at 1000 is
    // due again from 3601000 on.
    return last == m_lastRun.cend() || m_clock.monotonicMs() - last.value() >= m_intervalMs;
}

Reconciliation ReconciliationSchedule::run(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdv,
                                           const QString& nome, int days)
{
    Reconciliation report = make(pdvDatabase, central, pdv, nome, days);
    keep(report);
    return report;
}

Reconciliation ReconciliationSchedule::make(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdv,
                                            const QString& nome, int days) const
{
    const QDateTime now = m_clock.now();
    const QDate to = now.date();
    Reconciliation report;
    try {
        // Both ends count, hence 1 - days: 7 days ending on the 10th start on the 4th.
        report = Reconciliation::make(pdvDatabase, central, pdv, nome, to.addDays(1 - days), to, now);
    } catch (const std::exception& e) {
        report = unchecked(pdv, nome, fb::messageOf(e), days);
    }
    return report;
}

Reconciliation ReconciliationSchedule::recordUnchecked(const QString& pdv, const QString& nome, const QString& failure,
                                                       int days)
{
    Reconciliation report = unchecked(pdv, nome, failure, days);
    keep(report);
    return report;
}

Reconciliation ReconciliationSchedule::unchecked(const QString& pdv, const QString& nome, const QString& failure,
                                                 int days) const
{
    Reconciliation report;
    report.pdv = pdv;
    report.nome = nome;
    report.at = m_clock.now();
    report.to = report.at.date();
    report.from = report.to.addDays(1 - days);
    // checked() looks only at whether failure is empty, so a failure without a message needs a
    // text or it would pass as a checked PDV.
    report.failure = failure.isEmpty() ? QStringLiteral("FALHA SEM MENSAGEM") : failure;
    return report;
}

void ReconciliationSchedule::keep(const Reconciliation& report)
{
    {
        // Failed runs are stamped too, so an unreachable PDV also waits out the interval. The
        // block frees the lock before the logging and the hook.
        const std::lock_guard lock(m_lastRunLock);
        m_lastRun.insert(report.pdv, m_clock.monotonicMs());
    }
    // Must come before the insert below, after which each PDV would seem known and none would
    // enter the order.
    if (!m_latest.contains(report.pdv))
        m_order.append(report.pdv);
    m_latest.insert(report.pdv, report);
    int differences = 0;
    for (const Reconciliation::Day& d : report.days)
        differences += int(d.differences.size());
    if (!report.checked())
        m_panes.log(Pane::RichEventos,
                    QStringLiteral(" - CONFERÊNCIA DO PDV %1 NÃO FEITA: %2").arg(report.nome, report.failure));
    else if (differences > 0)
        m_panes.log(Pane::RichEventos,
                    QStringLiteral(" - CONFERÊNCIA DO PDV %1: %2 DIFERENÇA(S) ENTRE %3 E %4 (VER CONFERÊNCIA).")
                        .arg(report.nome, QString::number(differences),
                             report.from.toString(QStringLiteral("dd/MM/yyyy")),
                             report.to.toString(QStringLiteral("dd/MM/yyyy"))));
    if (m_hook)
        m_hook(report);
}

QList<Reconciliation> ReconciliationSchedule::latest() const
{
    QList<Reconciliation> reports;
    for (const QString& pdv : m_order)
        reports.append(m_latest.value(pdv));
    return reports;
}

} // namespace recebe
