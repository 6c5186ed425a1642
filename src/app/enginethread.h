#pragma once

#include "db/dberror.h"
#include "db/handover.h"
#include "shell.h"
#include "shellview.h"
#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/platform.h"
#include "sync/cycle/registersnapshot.h"
#include "sync/panes/logpanes.h"
#include "sync/reports/stalealerts.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

namespace recebe {

class DailyLogFile;
class SyncMonitor;

// The engine on a thread of its own. The shell (its timers, the watchdog, the sync cycle), both connections and the
// commands that touch the databases live and run there, one thing at a time and never inside one another, so that
// neither the window nor the reading of the stop signals ever waits on a database. Work is handed over as queued
// calls; what the engine has to say comes back as signals emitted on its thread (db/handover.h's connectAcross()
// hands them to a receiver on another thread): the shell's view, the pane lines, the statement runners' boxes, the
// register after each change, each PDV's outcome, the summary of each cycle, whether a cycle runs, and the end of a
// stop.
class EngineThread final : public QObject, private ShellView, private ErrorReporter {
    Q_OBJECT
public:
    struct Options {
        EngineSettings settings;
        Clock* clock = nullptr; // the system clock when null
        Probe* probe = nullptr; // the ICMP probe when null; a missing ICMP socket is told in RichEventos
        QString dailyLogFolder; // every pane line also kept in a file per day there, when not empty
    };

    explicit EngineThread(Options options, QObject* parent = nullptr);
    // Closes both connections on the engine's thread, after whatever it has in hand, and ends the thread.
    ~EngineThread() override;

    // Hands work to the engine's thread: it runs after everything handed over before, never inside a cycle, and the
    // caller does not wait. A failure it throws is written in RichEventos.
    void post(std::function<void(Shell&)> work);
    // The same, with the result handed to done on the context's thread, or the failure's message to failed.
    template <typename Result>
    void call(std::function<Result(Shell&)> work, QObject* context, std::function<void(Result)> done,
              std::function<void(const QString&)> failed);
    // Work whose only answer is its failure, handed to failed on the context's thread.
    void run(std::function<void(Shell&)> work, QObject* context, std::function<void(const QString&)> failed);
    // Runs the work there and waits for it. Only where waiting is harmless: tests, and the end once the engine has
    // stopped.
    void runAndWait(const std::function<void(Shell&)>& work);

    // A stop asked for, from any thread: see Shell::requestStop. stopped() follows.
    void requestStop(const QString& reason);
    bool stopRequested() const;

    const EngineSettings& settings() const { return m_options.settings; }
    // The engine's clock; safe to read from any thread.
    const Clock& clock() const { return m_options.clock ? *m_options.clock : *m_ownClock; }
    QThread& workerThread() { return m_thread; }

Q_SIGNALS:
    // LogListener
    void lineInserted(recebe::Pane pane, const QString& line);
    void linesAppended(recebe::Pane pane, const QStringList& lines);
    void paneCleared(recebe::Pane pane);
    // ShellView
    void captionChanged(const QString& caption);
    void connectionLabelChanged(const QString& text, recebe::ShellView::Color color);
    void databaseLabelChanged(const QString& text);
    void statusPanelsChanged(bool watchdogOn, bool syncOn);
    void syncPauseChanged(const recebe::SyncPause& pause);
    void alertRequested(const QString& message, bool modal, int interval, int size);
    // ErrorReporter: the statement runners' box, never waited for.
    void messageRequested(const QString& text);
    // The register after each change, and each PDV's outcome as it is recorded.
    void registerChanged(const recebe::RegisterSnapshot& snapshot);
    void outcomeRecorded(const QString& codigo, const recebe::PdvOutcome& outcome);
    void cycleRunningChanged(bool running);
    // What a cycle that walked the register did.
    void cycleEnded(const recebe::CycleSummary& summary);
    // Each PDV's reconciliation as it is made, after a turn or on demand.
    void reconciliationMade(const recebe::Reconciliation& report);
    // The stop asked for is done: both connections are closed.
    void stopped();
    // The stale alerts (SyncMonitor), emitted on the monitor's thread: an episode opened or ended, and the texts of
    // a PDV's open alerts whenever they change.
    void alertChanged(const recebe::AlertEvent& event);
    void openAlertsChanged(const QString& codigo, const QStringList& texts);

private:
    void build();
    void startMonitor();
    // What the monitor is handed at a cycle's end, or after a minute without one (no summary then).
    void handToMonitor(const std::optional<CycleSummary>& summary);

    // ShellView
    void setCaption(const QString& caption) override { Q_EMIT captionChanged(caption); }
    void setConnectionLabel(const QString& text, Color color) override { Q_EMIT connectionLabelChanged(text, color); }
    void setDatabaseLabel(const QString& text) override { Q_EMIT databaseLabelChanged(text); }
    void setStatusPanels(bool watchdogOn, bool syncOn) override { Q_EMIT statusPanelsChanged(watchdogOn, syncOn); }
    void setSyncPause(const SyncPause& pause) override;
    void showAlert(const QString& message, bool modal, int interval, int size) override
    {
        Q_EMIT alertRequested(message, modal, interval, size);
    }
    // ErrorReporter
    void showMessage(const QString& text) override { Q_EMIT messageRequested(text); }

    // Hands the engine's pane lines on as the thread's signals.
    class PaneRelay final : public LogListener {
    public:
        explicit PaneRelay(EngineThread& thread)
            : m_thread(thread)
        {
        }
        void lineInserted(Pane pane, const QString& line) override { Q_EMIT m_thread.lineInserted(pane, line); }
        void linesAppended(Pane pane, const QStringList& lines) override { Q_EMIT m_thread.linesAppended(pane, lines); }
        void paneCleared(Pane pane) override { Q_EMIT m_thread.paneCleared(pane); }

    private:
        EngineThread& m_thread;
    };

    Options m_options;
    PaneRelay m_paneRelay{*this};
    QThread m_thread;
    std::unique_ptr<QObject> m_anchor; // lives on the engine's thread: queued work is delivered to it
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Probe> m_ownProbe;
    std::unique_ptr<DailyLogFile> m_dailyLog;
    std::unique_ptr<Shell> m_shell;
    QThread m_monitorThread;
    std::unique_ptr<SyncMonitor> m_monitor;
    Moment m_lastHandOver; // the engine's thread only (handToMonitor asserts it)
};

template <typename Result>
void EngineThread::call(std::function<Result(Shell&)> work, QObject* context, std::function<void(Result)> done,
                        std::function<void(const QString&)> failed)
{
    post([work = std::move(work), context, done = std::move(done), failed = std::move(failed)](Shell& shell) {
        std::optional<Result> result;
        QString failure;
        try {
            result = work(shell);
        } catch (const std::exception& e) {
            failure = fb::messageOf(e);
        }
        if (result)
            fb::postTo(context, [done, r = *result] { done(r); });
        else if (failed)
            fb::postTo(context, [failed, failure] { failed(failure); });
    });
}

} // namespace recebe
