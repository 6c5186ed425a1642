#pragma once

#include "app/shell.h"
#include "app/shellview.h"
#include "sync/logpanes.h"
#include "sync/ping.h"
#include "sync/platform.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;

namespace recebe {

class DailyLogFile;
class MessageBoxes;
class PdvCommands;
class PdvGrid;
class PdvGridModel;
class PdvRegister;

// The main window: the PDV register with its commands above, the seven log panes below, the tray icon. A thin
// shell: the engine does the work; the window owns the widgets and forwards the operator's commands.
class TFrmSincronizaPDV final : public QWidget,
                                public ShellView,
                                public LogListener,
                                public MessagePump,
                                public ErrorReporter {
    Q_OBJECT
public:
    static const QString kEditarMessage;
    static const QString kApagaTitle;
    static const QString kApagaQuestion;
    static const QString kDestravarCaption;

    explicit TFrmSincronizaPDV(EngineSettings settings, Probe* probe = nullptr, Clock* clock = nullptr);
    ~TFrmSincronizaPDV() override;

    Shell& shell() { return *m_shell; }
    Engine& engine() { return m_shell->engine(); }

    // Where the window's boxes go; the window keeps using Qt's own boxes until told otherwise.
    void setMessageBoxes(MessageBoxes* boxes);

    // The create handler: the shell's start-up work plus the window's own (first tab, read-only grid), then the
    // timers start.
    void FormCreate();

    // ShellView
    void setCaption(const QString& caption) override;
    void setConnectionLabel(const QString& text, Color color) override;
    void setDatabaseLabel(const QString& text) override;
    void setStatusPanels(bool watchdogOn, bool syncOn) override;
    void showAlert(const QString& message, bool modal, int interval, int size) override;
    // LogListener
    void lineInserted(Pane pane, const QString& line) override;
    void linesAppended(Pane pane, const QStringList& lines) override;
    void paneCleared(Pane pane) override;
    // MessagePump
    void processEvents() override;
    // ErrorReporter
    void showMessage(const QString& text) override;

    // Components, by their names.
    PdvGrid* DBGrid1() const { return m_grid; }
    PdvGridModel* dtspdv() const { return m_gridModel; }
    QPushButton* BtnEditar() const { return m_btnEditar; }
    QPushButton* BtnNovoPDV() const { return m_btnNovo; }
    QPushButton* BtnApagaPDV() const { return m_btnApaga; }
    QPushButton* BtnGravaPDV() const { return m_btnGrava; }
    QPushButton* BtnParar() const { return m_btnParar; }
    QPushButton* BtnContinuar() const { return m_btnContinuar; }
    QPushButton* btn1() const { return m_btnFinalizar; }
    QLabel* LBLCONEXAO() const { return m_lblConexao; }
    QLabel* LBLBANCOGEN() const { return m_lblBancoGen; }
    QGroupBox* GroupBox1() const { return m_groupTimers; }
    QLabel* Panelbanco() const { return m_panelBanco; }
    QLabel* PanelEnvia() const { return m_panelEnvia; }
    QTabWidget* PageControl1() const { return m_pages; }
    QPlainTextEdit* pane(Pane p) const { return m_panes[size_t(p)]; }
    QGroupBox* GroupPDVSCad() const { return m_groupPdvs; }
    QGroupBox* GroupLog() const { return m_groupLog; }
    // Under the log panes: the last outcome of the PDV selected in the grid.
    QStatusBar* StatusBar() const { return m_statusBar; }
    QSystemTrayIcon* TrayIcon1() const { return m_tray; }
    QMenu* PopupMenu1() const { return m_popup1; }
    QMenu* PopupMenu2() const { return m_popup2; }
    QAction* erminar1() const { return m_actTerminar; }
    QAction* Ping1() const { return m_actPing; }
    QAction* Destravar1() const { return m_actDestravar; }
    QAction* MostrarSincronizador1() const { return m_actMostrar; }
    QAction* FinalizarPrograma1() const { return m_actFinalizar; }

    // Handlers. Each shows an exception in the application's error box and returns.
    void BtnEditarClick();
    void BtnNovoPDVClick();
    void BtnApagaPDVClick();
    void BtnGravaPDVClick();
    void BtnPararClick();
    void BtnContinuarClick();
    void btn1Click();
    void erminar1Click();
    void FinalizarPrograma1Click();
    void MostrarSincronizador1Click();
    void Ping1Click();
    void EnviarcomandoparaDestravartodasasvendasQuandoosincronizadornoconseguepuxarasvendas1Click();
    // Posts the data source's row when it is being edited or inserted.
    void grava(PdvRegister& dataSource);

    // One tick of TIMER_BUSCA: the sync cycle, then the commands it held back are offered again.
    void TIMER_BUSCATimer();
    // Enables the commands that move TBLPDV or ZConnection_OUT only between cycles.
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
    void addDailyLog(const Clock& clock);
    void buildMenus();
    void buildStatusBar();
    void showSelectedPdvOutcome();
    void terminate();
    void FormWindowStateChange();
    void deleteGridRow(int row, const QVariant& codigo);
    void confirmAndDelete();
    // A command that moves TBLPDV under a running cycle says so and does nothing.
    bool refusedDuringCycle();
    void information(const QString& text);
    void showError(const QString& text);
    template <typename F> void guarded(F&& handler);

    std::unique_ptr<Probe> m_ownProbe;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<MessageBoxes> m_ownBoxes;
    MessageBoxes* m_boxes = nullptr;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<PdvCommands> m_commands;
    std::unique_ptr<DailyLogFile> m_dailyLog;
    std::function<bool()> m_trayAvailable;
    bool m_inTray = false;

    QGroupBox* m_groupPdvs = nullptr;
    PdvGrid* m_grid = nullptr;
    PdvGridModel* m_gridModel = nullptr;
    QPushButton* m_btnEditar = nullptr;
    QPushButton* m_btnNovo = nullptr;
    QPushButton* m_btnApaga = nullptr;
    QPushButton* m_btnGrava = nullptr;
    QPushButton* m_btnParar = nullptr;
    QPushButton* m_btnContinuar = nullptr;
    QPushButton* m_btnFinalizar = nullptr;
    QLabel* m_lblConexao = nullptr;
    QLabel* m_lblBancoGen = nullptr;
    QGroupBox* m_groupTimers = nullptr;
    QLabel* m_panelBanco = nullptr;
    QLabel* m_panelEnvia = nullptr;
    QGroupBox* m_groupLog = nullptr;
    QTabWidget* m_pages = nullptr;
    std::array<QPlainTextEdit*, kPaneCount> m_panes{};
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_popup1 = nullptr;
    QMenu* m_popup2 = nullptr;
    QAction* m_actTerminar = nullptr;
    QAction* m_actPing = nullptr;
    QAction* m_actDestravar = nullptr;
    QAction* m_actMostrar = nullptr;
    QAction* m_actFinalizar = nullptr;
    QStatusBar* m_statusBar = nullptr;
};

} // namespace recebe
