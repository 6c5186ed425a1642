#pragma once

#include "db/dataset.h"
#include "othercopies.h"
#include "shellview.h"
#include "sync/cycle/cycle.h"
#include "sync/ledger/resend.h"
#include "sync/reports/reconciliationschedule.h"
#include "sync/syncparts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace recebe {

class Transfers;

// The program's timers and what they drive: start-up, the central database watchdog, the sync cycle and the status
// panels. Qt Core only: the window and the headless runner both sit on top of it, the shell on the engine's thread
// (EngineThread). Everything but requestStop runs on the thread the shell lives in.
class Shell final : public QObject {
    Q_OBJECT
public:
    static const QString kDesignCaption;
    static const QString kVersionSuffix;
    // What the connection label says until the watchdog has connected.
    static const QString kWaitingForCentral;

    Shell(EngineSettings settings, Platform platform, ShellView& view, QObject* parent = nullptr);
    ~Shell() override;

    SyncParts& parts() { return *m_parts; }
    SyncCycle& cycle() { return m_cycle; }
    const QString& versionText() const { return m_versionText; }

    // FormCreate: the start-up work, in its order, apart from what only the window does (first tab, grid mode).
    void startUp();
    // Connects the timers to their handlers and starts the watchdog and the status timer.
    void startTimers();

    // TimerBancoTimer: the watchdog's check. Opens the central connection when it is closed (and with it the
    // company queries and the PDV register), then switches the sync on.
    void watchdogTick();
    // One sync cycle, then what its end asks for: a line when the cycle is held back by a PDV row being typed, the
    // watchdog switched back on when the cycle lost the central connection.
    void syncTick();
    // TimerstatustimerTimer: the status panels painted by the state of the other two timers.
    void statusTick();

    // "PARAR" and "CONTINUAR": both timers off, and on again.
    void stopTimers();
    void restartTimers();
    // Whether the sync is held off, why and since when, as the status tick last found it: PARAR, the unlock command
    // or the register's editing while the sync timer stays off and no cycle runs, or a stop asked for.
    const SyncPause& syncPause() const { return m_pause; }

    // Each PDV's reconciliation (Conferência): run after a PDV's turn at most once an hour, and on demand.
    ReconciliationSchedule& reconciliations() { return m_reconciliations; }
    // Reconciles every PDV of the register now, over the last `days` days, each on its own bounded connection; a PDV
    // that cannot be reached or read gets a report that says why. Throws fb::DbError when the central database is
    // not open or has no ledger. Ends early, with the PDVs done so far, when a stop is asked for.
    QList<Reconciliation> reconcileNow(int days);

    // The re-send of a row the Conferência found marked on the PDV and absent centrally (Resend): the question the
    // operator answers, then, once answered, the re-send itself, said in one line of Eventos and given back. Each
    // opens the PDV's database for the purpose and closes it. Throw fb::DbError saying why not (no central database,
    // a PDV not registered or not reachable, a row that is central or not marked).
    QString describeResend(const Resend::Request& request);
    QString resend(const Resend::Request& request);

    // The company queries (QueryEmpresa, QueryEmpresa2) the watchdog opens on every new central connection.
    const fb::Dataset& companyQuery() const { return m_companyQuery; }
    const fb::Dataset& company2Query() const { return m_company2Query; }

    // The last watchdog failure's message (the pane shows the ERRO line and the reason in plain words).
    const QString& lastWatchdogError() const { return m_lastWatchdogError; }

    // Lines about 01.INI found while the settings were read; start-up writes them into RichEventos.
    void setStartupNotes(const QStringList& notes) { m_startupNotes = notes; }

    // After a cycle interrupted by anything but a lost central connection, the watchdog comes back by itself after
    // this long (0: it waits for the operator, as in the window).
    void setResumeAfterInterruption(int ms) { m_resumeAfterMs = ms; }
    QTimer& resumeTimer() { return m_resumeTimer; }
    // The watchdog switched back on, and its check run at once.
    void resumeWatchdog();
    // True from a cycle that lost the central connection until the watchdog has reopened it.
    bool centralLost() const { return m_centralLost; }

    // A stop asked for (a signal, the window's end), from any thread: the running cycle ends after the row or sale in
    // hand, its line is written before the engine's next one, and once the cycle has returned the shell's own thread
    // closes both connections (closeForExit) and emits stopped(). The program then shuts the client library down.
    void requestStop(const QString& reason);
    // All three timers off and both connections closed, with a line when one was open.
    void closeForExit();

    // --once: connects once and runs one cycle. Status 0 (every PDV synced and every row received, or a stop was
    // asked for), 1 (the cycle was interrupted), 2 (no connection to the central database: error says why),
    // kPartialSyncStatus (a PDV not synced or a row not received) or kNothingReachedStatus (no PDV's database
    // opened).
    struct OnceResult {
        int status = 0;
        QString error;
        bool noLedger = false; // connected, but the ledger of received rows could not be set up
    };
    OnceResult runOnce();
    // --conferencia: connects once and reconciles every PDV of the register over the last `days` days. Status 0
    // (every PDV agrees, or has rows only pending), 1 (a difference, or a PDV that could not be checked) or 2 (as
    // runOnce).
    struct ReconcileResult {
        OnceResult once;
        QList<Reconciliation> reports;
    };
    ReconcileResult reconcileOnce(int days);
    // --reenviar and the like: connects once, with the ledger; status 0, or 2 as runOnce.
    OnceResult connectOnce();

    static const QString kHeldLine;

    // The text before the first occurrence of the delimiter; empty when it does not occur (textoateocorrer).
    static QString textBefore(const QString& text, const QString& delimiter);
    // The host the start-up probe pings for a central database string.
    static QString centralHost(const QString& database);
    // Whether a PDV name may name a folder directly under the export folder.
    static bool isSafeFolderName(const QString& name);

Q_SIGNALS:
    // The stop asked for is done: the cycle has returned and both connections are closed.
    void stopped();

private:
    void finishStop();
    SyncPause pauseNow();
    void makeExportFolders();
    void afterInterruptedCycle();
    QString clockTextIn(int ms) const;
    void reopenCentral();
    // The register's name of the PDV, its database opened. Throws fb::DbError.
    QString openPdvOf(const QString& codigo);
    // Makes sure the central database has the ledger of received rows (SINC_RECEBIDOS), creating it when it can;
    // when it cannot, says why and which script creates it, and the sync stays off.
    void prepareLedger();
    // The caption follows the PDV connection.
    void onPdvConnected();
    void onPdvDisconnected();
    // Names the other copies of the program on the central database when they come and go (OtherCopies).
    void lookForOtherCopies();

    ShellView& m_view;
    std::unique_ptr<SyncParts> m_parts;
    fb::Dataset m_companyQuery{QStringLiteral("QueryEmpresa")};
    fb::Dataset m_company2Query{QStringLiteral("QueryEmpresa2")};
    SyncCycle m_cycle;
    ReconciliationSchedule m_reconciliations;
    std::unique_ptr<Transfers> m_transfers;
    QString m_versionText;
    QString m_lastWatchdogError;
    QStringList m_startupNotes;
    int m_resumeAfterMs = 0;
    QTimer m_resumeTimer;
    bool m_centralLost = false;
    bool m_holdReported = false;
    SyncPause m_pause; // as the view was last told
    QString m_stopReason;
    QString m_ledgerRefusal; // the last reason the ledger could not be set up, said once
    bool m_ageIndexReported = false;
    bool m_newerLedgerReported = false;
    OtherCopies m_otherCopies;
    QElapsedTimer m_copiesLookedAt; // a look now and then between cycles, and after a register conflict
    bool m_copiesLookDue = false;
    bool m_conflictSaid = false;
};

} // namespace recebe
