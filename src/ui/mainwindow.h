#pragma once

#include "app/enginethread.h"
#include "app/pdvcommands.h"
#include "app/shellview.h"
#include "pdvstate.h"
#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/platform.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;

namespace recebe {

class HistoryWindow;
class RegisterCommands;
class LogPanesWidget;
class MessageBoxes;
class PdvGrid;
class PdvGridModel;
class ReconciliationView;

// FrmSincronizaPDV, the main window: the PDV register with its commands above, the seven log panes below, the tray
// icon. A thin shell: the engine does the work on its own thread (EngineThread), the commands live in app/
// (PdvCommands, RegisterCommands); the window owns the widgets, shows what the engine's queued signals tell (lines,
// the register, outcomes, the view, the statement runners' boxes, whether a cycle runs) and hands the operator's
// commands to the engine's thread. It never waits on the engine. Its widgets carry their design names as object
// names.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static const QString kEditarMessage;
    static const QString kDeleteTitle;
    static const QString kDestravarCaption;
    static const QString kFinishTitle;

    // "Apaga PDV"'s question, naming the PDV it deletes.
    static QString deleteQuestion(const QString& codigo, const QString& nome, const QString& ip);

    explicit MainWindow(EngineSettings settings, Probe* probe = nullptr, Clock* clock = nullptr);
    ~MainWindow() override;

    EngineThread& engine() { return *m_engine; }

    // Where the window's boxes go; the window keeps using Qt's own boxes until told otherwise.
    void setMessageBoxes(MessageBoxes* boxes);

    // At creation: the window's own part (first tab, read-only grid, tray), then the shell's start-up work and the
    // timers, on the engine's thread.
    void startUp();

    // What the engine's shell shows (ShellView), reaching the window through queued signals.
    void setCaption(const QString& caption);
    void setConnectionLabel(const QString& text, ShellView::Color color);
    void setDatabaseLabel(const QString& text);
    void setStatusPanels(bool watchdogOn, bool syncOn);
    // Whether the sync is held off: the banner over PARAR and CONTINUAR, the grid's Situação, the tray.
    void setSyncPause(const SyncPause& pause);
    void showAlert(const QString& message, bool modal, int interval, int size);
    // A statement runner's box: queued, each shown once, one after the other; the engine has gone on meanwhile.
    void showEngineMessage(const QString& text);

    // The operator's commands. Each shows an exception in the application's error box and returns.
    void onEditPdvs();
    void onNewPdv();
    void onDeletePdv();
    void onSavePdv();
    void onStopTimers();
    void onContinueTimers();
    // The finish button and both menus' Terminar: ends the program once the operator confirms.
    void onTerminate();
    void onShowWindow(); // MostrarSincronizador1
    void onPing(); // Ping1
    void onUnlockSales(); // Enviarcomando...1: the unlock of the current PDV's finished sales
    void onShowReconciliation(); // BtnConferencia: the reconciliation view, shown and raised

    ReconciliationView& reconciliationView() { return *m_reconciliationView; }
    // The hourly history of the current PDV as a chart, in a window of its own.
    void onShowHistory();
    HistoryWindow* historyWindow() const { return m_historyWindow; }

    // A stale alert opened or ended: its line in Eventos, and for an opening a notification by the tray icon.
    void showAlertEvent(const AlertEvent& event);
    // Where the tray's notifications go (the tray icon's balloon unless told otherwise).
    void setTrayNotifier(std::function<void(const QString& title, const QString& text)> notifier)
    {
        m_trayNotifier = std::move(notifier);
    }

    // While a cycle runs the grid takes no typing; the commands that move the register or the PDV connection wait for
    // the cycle's end (queued, with the banner saying so).
    void refreshCommands();
    // Whether the engine said a sync cycle is running.
    bool cycleRunning() const { return m_cycleRunning; }
    // The captions of the commands waiting for the running cycle's end, in their order.
    QStringList queuedCommands() const;

    // What the tray icon says now.
    QString trayToolTip() const;
    PdvState::Kind trayState() const { return m_trayState; }

    // True while the window is hidden to the tray.
    bool inTray() const { return m_inTray; }
    // Whether the desktop shows tray icons (QSystemTrayIcon::isSystemTrayAvailable unless told otherwise): only then
    // does minimising hide the window.
    void setTrayAvailability(std::function<bool()> available) { m_trayAvailable = std::move(available); }

Q_SIGNALS:
    // The program is told to end (the three terminate commands and closing the window).
    void terminateRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildWidgets();
    void buildRegisterGroup();
    void buildTimersGroup(QWidget* parent);
    void buildLogGroup();
    void connectEngine();
    void buildMenus();
    void buildStatusBar();
    void showSelectedPdvOutcome();
    void terminate();
    // The question before the program ends: what stops with it. True for Yes.
    bool confirmTerminate();
    // The tray's icon and tooltip from the grid's states and the pause.
    void refreshTray();
    // The banner over PARAR and CONTINUAR: the pause, else the commands waiting for the cycle's end.
    void refreshNotice();
    // FormWindowStateChange: minimised, the window hides to the tray.
    void onWindowStateChange();
    void confirmAndDelete();
    // A command that moves the register given while a cycle runs waits for its end: true when it was queued so.
    bool queuedDuringCycle(const QString& caption, std::function<void()> command);
    // Ping and the unlock on the row's PDV, on the engine's thread; what they return is shown in a box.
    void runPdvCommand(const QString& caption, int row,
                       const std::function<PdvCommands::Outcome(PdvCommands&, int)>& command);
    void onCycleRunningChanged(bool running);
    // The register commands of the grid, handed to the engine; a failure comes back to the error box.
    void sendToRegister(std::function<void(RegisterCommands&)> command);
    void information(const QString& text);
    void showError(const QString& text);
    template <typename F> void guarded(F&& handler);

    std::unique_ptr<MessageBoxes> m_ownBoxes;
    MessageBoxes* m_boxes = nullptr;
    std::unique_ptr<EngineThread> m_engine;
    PdvOutcomes m_outcomes; // as the engine recorded them
    bool m_cycleRunning = false;
    struct QueuedCommand {
        QString caption;
        std::function<void()> run;
    };
    QList<QueuedCommand> m_queued; // given during a cycle, run at its end
    SyncPause m_pause;
    PdvState::Kind m_trayState = PdvState::Kind::NotVisited;
    QStringList m_engineMessages; // statement runners' boxes waiting for the one shown now
    bool m_showingEngineMessage = false;
    std::function<bool()> m_trayAvailable;
    bool m_inTray = false;
    std::function<void(const QString&, const QString&)> m_trayNotifier;
    HistoryWindow* m_historyWindow = nullptr;

    QGroupBox* m_registerGroup = nullptr;
    PdvGrid* m_grid = nullptr;
    PdvGridModel* m_gridModel = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_newButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_continueButton = nullptr;
    QPushButton* m_finishButton = nullptr;
    QPushButton* m_reconciliationButton = nullptr;
    ReconciliationView* m_reconciliationView = nullptr;
    QPushButton* m_historyButton = nullptr;
    QLabel* m_connectionLabel = nullptr;
    QLabel* m_databaseLabel = nullptr;
    QGroupBox* m_timersGroup = nullptr;
    QLabel* m_watchdogPanel = nullptr;
    QLabel* m_syncPanel = nullptr;
    QGroupBox* m_logGroup = nullptr;
    LogPanesWidget* m_logPanes = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_notice = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_pdvMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_terminateAction = nullptr;
    QAction* m_pingAction = nullptr;
    QAction* m_unlockAction = nullptr;
    QAction* m_showAction = nullptr;
    QAction* m_finishAction = nullptr;
};

} // namespace recebe
