#include "enginethread.h"

#include "dailylog.h"
#include "db/threadowner.h"
#include "net/ping.h"
#include "syncmonitor.h"

namespace recebe {

EngineThread::EngineThread(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_anchor(std::make_unique<QObject>())
{
    qRegisterMetaType<recebe::Pane>();
    qRegisterMetaType<recebe::ShellView::Color>();
    qRegisterMetaType<recebe::RegisterSnapshot>();
    qRegisterMetaType<recebe::PdvOutcome>();
    qRegisterMetaType<recebe::CycleSummary>();
    qRegisterMetaType<recebe::Reconciliation>();
    qRegisterMetaType<recebe::AlertEvent>();
    qRegisterMetaType<recebe::SyncPause>();
    startMonitor();
    m_thread.setObjectName(QStringLiteral("engine"));
    m_anchor->moveToThread(&m_thread);
    m_thread.start();
    // Built on the engine's thread: the timers, and every object of the engine, belong to it. Nothing here touches a
    // database.
    fb::runOn(m_anchor.get(), [this] { build(); });
}

void EngineThread::startMonitor()
{
    m_monitor = std::make_unique<SyncMonitor>(
        m_options.settings, m_options.clock ? m_options.clock->monotonicEpoch() : SystemClock().monotonicEpoch());
    m_monitorThread.setObjectName(QStringLiteral("monitor"));
    m_monitor->moveToThread(&m_monitorThread);
    // Handed on where they are emitted, on the monitor's thread: the headless runner prints there, and a receiver on
    // another thread gets them through connectAcross().
    connect(
        m_monitor.get(), &SyncMonitor::alertChanged, this,
        [this](const AlertEvent& event) {
            // The window's day file keeps the Eventos line too, written on the engine's thread as the others.
            fb::postTo(m_anchor.get(), [this, line = StaleAlerts::lineOf(event)] {
                if (m_dailyLog)
                    m_dailyLog->lineInserted(Pane::RichEventos, line);
            });
            Q_EMIT alertChanged(event);
        },
        Qt::DirectConnection);
    connect(m_monitor.get(), &SyncMonitor::openAlertsChanged, this, &EngineThread::openAlertsChanged,
            Qt::DirectConnection);
    connect(
        m_monitor.get(), &SyncMonitor::problemFound, this,
        [this](const QString& text) {
            post([text](Shell& shell) { shell.parts().panes().log(Pane::RichEventos, QStringLiteral(" - ") + text); });
        },
        Qt::DirectConnection);
    m_monitorThread.start();
}

void EngineThread::handToMonitor(const std::optional<CycleSummary>& summary)
{
    fb::checkOwnThread(m_anchor.get(), Q_FUNC_INFO);
    SyncParts& e = m_shell->parts();
    m_lastHandOver = clock().moment();
    std::optional<QList<RegisteredPdv>> registered;
    if (e.pdvRegister().isOpen())
        registered = registeredPdvs(e.pdvRegister());
    fb::postTo(m_monitor.get(),
               [monitor = m_monitor.get(), now = m_lastHandOver, registered, summary, pause = m_shell->syncPause()] {
                   monitor->cycleEnded(now, registered, summary, pause);
               });
}

void EngineThread::setSyncPause(const SyncPause& pause)
{
    Q_EMIT syncPauseChanged(pause);
    // status.json and the alerts say it now, not a minute later.
    handToMonitor(std::nullopt);
}

void EngineThread::build()
{
    Clock* clock = m_options.clock;
    if (!clock) {
        m_ownClock = std::make_unique<SystemClock>();
        clock = m_ownClock.get();
    }
    Probe* probe = m_options.probe;
    if (!probe) {
        m_ownProbe = std::make_unique<net::IcmpProbe>([this](const QString& problem) {
            m_shell->parts().panes().log(Pane::RichEventos, QStringLiteral(" - ") + problem);
        });
        probe = m_ownProbe.get();
    }
    ShellView& view = *this;
    ErrorReporter& reporter = *this;
    m_shell = std::make_unique<Shell>(m_options.settings, Platform{*clock, reporter, *probe}, view);
    SyncParts& e = m_shell->parts();
    if (!m_options.dailyLogFolder.isEmpty()) {
        m_dailyLog = std::make_unique<DailyLogFile>(m_options.dailyLogFolder, *clock);
        // Said in Eventos on the engine's next turn, not from inside the line being written.
        m_dailyLog->setProblemHook([this](const QString& text) {
            post([text](Shell& shell) { shell.parts().panes().log(Pane::RichEventos, QStringLiteral(" - ") + text); });
        });
        e.panes().addListener(m_dailyLog.get());
    }
    e.panes().addListener(&m_paneRelay);
    e.pdvRegister().setChangedHook([this](int) { Q_EMIT registerChanged(m_shell->parts().pdvRegister().snapshot()); });
    SyncCycle& cycle = m_shell->cycle();
    cycle.outcomes().setChangedHook([this](const QString& codigo) {
        if (const PdvOutcome* outcome = m_shell->cycle().outcomes().find(codigo)) {
            Q_EMIT outcomeRecorded(codigo, *outcome);
            fb::postTo(m_monitor.get(),
                       [monitor = m_monitor.get(), codigo, o = *outcome] { monitor->outcomeRecorded(codigo, o); });
        }
    });
    cycle.setRunningHook([this](bool running) { Q_EMIT cycleRunningChanged(running); });
    cycle.setCycleEndHook([this](const CycleSummary& summary) {
        Q_EMIT cycleEnded(summary);
        handToMonitor(summary);
    });
    m_shell->reconciliations().setReportHook(
        [this](const Reconciliation& report) { Q_EMIT reconciliationMade(report); });
    connect(m_shell.get(), &Shell::stopped, this, &EngineThread::stopped);
    // Without cycles (PARAR, the central database lost) the alerts go on being weighed and status.json written, once
    // a minute; the first minute after start is the first cycle's.
    m_lastHandOver = clock->moment();
    connect(&e.timers().status, &QTimer::timeout, m_anchor.get(), [this] {
        if (!m_shell->parts().runState().cycleRunning() && this->clock().moment().msecsSince(m_lastHandOver) >= 60000)
            handToMonitor(std::nullopt);
    });
}

EngineThread::~EngineThread()
{
    // After whatever the engine has in hand: a running cycle ends after the row or sale in hand.
    m_shell->parts().runState().requestStop();
    fb::runOn(m_anchor.get(), [this] {
        m_shell->closeForExit();
        // The last status.json says the program ended.
        m_shell->statusTick();
        SyncParts& e = m_shell->parts();
        e.panes().removeListener(&m_paneRelay);
        e.pdvRegister().setChangedHook({});
        m_shell->cycle().outcomes().setChangedHook({});
        m_shell->cycle().setRunningHook({});
        m_shell->cycle().setCycleEndHook({});
        m_shell->reconciliations().setReportHook({});
    });
    // What the engine handed the monitor is done (the last cycle's alerts, status.json and history), and the
    // monitor's lines for the day file are queued on the engine's thread, before the engine goes.
    fb::runOn(m_monitor.get(), [this] { m_monitor->close(); });
    m_monitorThread.quit();
    m_monitorThread.wait();
    fb::runOn(m_anchor.get(), [this] {
        if (m_dailyLog)
            m_shell->parts().panes().removeListener(m_dailyLog.get());
        m_shell.reset();
        m_dailyLog.reset();
    });
    m_thread.quit();
    m_thread.wait();
    m_monitor.reset();
}

void EngineThread::post(std::function<void(Shell&)> work)
{
    fb::postTo(m_anchor.get(), [this, work = std::move(work)] {
        try {
            work(*m_shell);
        } catch (const std::exception& e) {
            m_shell->parts().panes().logAtBottom(Pane::RichEventos, QStringLiteral(" - ERRO: ") + fb::explained(e));
        }
    });
}

void EngineThread::run(std::function<void(Shell&)> work, QObject* context, std::function<void(const QString&)> failed)
{
    call<bool>(
        [work = std::move(work)](Shell& shell) {
            work(shell);
            return true;
        },
        context, [](bool) {}, std::move(failed));
}

void EngineThread::runAndWait(const std::function<void(Shell&)>& work)
{
    fb::runOn(m_anchor.get(), [this, &work] { work(*m_shell); });
}

void EngineThread::requestStop(const QString& reason)
{
    m_shell->requestStop(reason);
}

bool EngineThread::stopRequested() const
{
    return m_shell->parts().runState().stopRequested();
}

} // namespace recebe
