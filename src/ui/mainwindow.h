#pragma once

#include "app/shell.h"
#include "app/shellview.h"
#include "sync/platform.h"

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

class DailyLogFile;
class LogPanesWidget;
class MessageBoxes;
class PdvCommands;
class PdvGrid;
class PdvGridModel;
class RegisterCommands;

// FrmSincronizaPDV, the main window: the PDV register with its commands above, the seven log panes below, the tray
// icon. A thin shell: the engine does the work, the commands live in app/ (PdvCommands, RegisterCommands); the window
// owns the widgets and forwards the operator's commands. Its widgets carry their design names as object names.
class MainWindow final : public QWidget, public ShellView, public MessagePump, public ErrorReporter {
    Q_OBJECT
public:
    static const QString kEditarMessage;
    static const QString kApagaTitle;
    static const QString kApagaQuestion;
    static const QString kDestravarCaption;

    explicit MainWindow(EngineSettings settings, Probe* probe = nullptr, Clock* clock = nullptr);
    ~MainWindow() override;

    Shell& shell() { return *m_shell; }
    Engine& engine() { return m_shell->engine(); }

    // Where the window's boxes go; the window keeps using Qt's own boxes until told otherwise.
    void setMessageBoxes(MessageBoxes* boxes);

    // FormCreate: the shell's start-up work plus the window's own (first tab, read-only grid), then the timers start.
    void startUp();

    // ShellView
    void setCaption(const QString& caption) override;
    void setConnectionLabel(const QString& text, Color color) override;
    void setDatabaseLabel(const QString& text) override;
    void setStatusPanels(bool watchdogOn, bool syncOn) override;
    void showAlert(const QString& message, bool modal, int interval, int size) override;
    // MessagePump
    void processEvents() override;
    // ErrorReporter
    void showMessage(const QString& text) override;

    // The operator's commands. Each shows an exception in the application's error box and returns.
    void onEditPdvs(); // BtnEditar
    void onNewPdv(); // BtnNovoPDV
    void onDeletePdv(); // BtnApagaPDV
    void onSavePdv(); // BtnGravaPDV
    void onStopTimers(); // BtnParar
    void onContinueTimers(); // BtnContinuar
    void onTerminate(); // btn1, erminar1 and FinalizarPrograma1
    void onShowWindow(); // MostrarSincronizador1
    void onPing(); // Ping1
    void onUnlockSales(); // Enviarcomando...1: the unlock of the current PDV's finished sales

    // One tick of TIMER_BUSCA: the sync cycle, then the commands it held back are offered again.
    void TIMER_BUSCATimer();
    // Enables the commands that move the register or the PDV connection only between cycles.
    void refreshCommands();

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
    void addDailyLog(const Clock& clock);
    void buildMenus();
    void buildStatusBar();
    void showSelectedPdvOutcome();
    void terminate();
    // FormWindowStateChange: minimised, the window hides to the tray.
    void onWindowStateChange();
    void confirmAndDelete();
    // A command that moves the register under a running cycle says so and does nothing.
    bool refusedDuringCycle();
    void information(const QString& text);
    void showError(const QString& text);
    template <typename F> void guarded(F&& handler);

    std::unique_ptr<Probe> m_ownProbe;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<MessageBoxes> m_ownBoxes;
    MessageBoxes* m_boxes = nullptr;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<PdvCommands> m_pdvCommands;
    std::unique_ptr<RegisterCommands> m_registerCommands;
    std::unique_ptr<DailyLogFile> m_dailyLog;
    std::function<bool()> m_trayAvailable;
    bool m_inTray = false;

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
    QLabel* m_connectionLabel = nullptr;
    QLabel* m_databaseLabel = nullptr;
    QGroupBox* m_timersGroup = nullptr;
    QLabel* m_watchdogPanel = nullptr;
    QLabel* m_syncPanel = nullptr;
    QGroupBox* m_logGroup = nullptr;
    LogPanesWidget* m_logPanes = nullptr;
    QStatusBar* m_statusBar = nullptr;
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
