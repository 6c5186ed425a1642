#pragma once

#include "app/shell.h"
#include "app/shellview.h"
#include "sync/logpanes.h"
#include "sync/ping.h"
#include "sync/platform.h"

#include <QWidget>
#include <array>
#include <memory>

class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;

namespace recebe {

class PdvGridModel;

// The main window: the PDV register with its commands above, the seven log panes below, the tray icon. A thin
// shell: the engine does the work; the window owns the widgets and forwards the operator's commands.
class TFrmSincronizaPDV final : public QWidget,
                                public ShellView,
                                public LogListener,
                                public MessagePump,
                                public ErrorReporter {
    Q_OBJECT
public:
    explicit TFrmSincronizaPDV(EngineSettings settings, Probe* probe = nullptr, Clock* clock = nullptr);
    ~TFrmSincronizaPDV() override;

    Shell& shell() { return *m_shell; }
    Engine& engine() { return m_shell->engine(); }

    // The create handler: the shell's start-up work plus the window's own (first tab, read-only grid), then the
    // timers start.
    void FormCreate();

    // ShellView
    void setCaption(const QString& caption) override;
    void setLblConexao(const QString& text, Color color) override;
    void setLblBancoGen(const QString& text) override;
    void setStatusPanels(bool bancoEnabled, bool enviaEnabled) override;
    void verifique(const QString& message, bool modal, int interval, int size) override;
    // LogListener
    void lineInserted(Pane pane, const QString& line) override;
    void linesAppended(Pane pane, const QStringList& lines) override;
    void paneCleared(Pane pane) override;
    // MessagePump
    void processEvents() override;
    // ErrorReporter
    void showMessage(const QString& text) override;

    // Components, by their names.
    QTableView* DBGrid1() const { return m_grid; }
    QPushButton* BtnEditar() const { return m_btnEditar; }
    QPushButton* BtnNovoPDV() const { return m_btnNovo; }
    QPushButton* BtnApagaPDV() const { return m_btnApaga; }
    QPushButton* BtnGravaPDV() const { return m_btnGrava; }
    QPushButton* BtnParar() const { return m_btnParar; }
    QPushButton* BtnContinuar() const { return m_btnContinuar; }
    QPushButton* btn1() const { return m_btnFinalizar; }
    QLabel* LBLCONEXAO() const { return m_lblConexao; }
    QLabel* LBLBANCOGEN() const { return m_lblBancoGen; }
    QLabel* Panelbanco() const { return m_panelBanco; }
    QLabel* PanelEnvia() const { return m_panelEnvia; }
    QTabWidget* PageControl1() const { return m_pages; }
    QPlainTextEdit* pane(Pane p) const { return m_panes[size_t(p)]; }
    QGroupBox* GroupPDVSCad() const { return m_groupPdvs; }
    QGroupBox* GroupLog() const { return m_groupLog; }
    QSystemTrayIcon* TrayIcon1() const { return m_tray; }
    QMenu* PopupMenu1() const { return m_popup1; }
    QMenu* PopupMenu2() const { return m_popup2; }

    void BtnPararClick();
    void BtnContinuarClick();
    void btn1Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void terminate();

    std::unique_ptr<Probe> m_ownProbe;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Shell> m_shell;

    QGroupBox* m_groupPdvs = nullptr;
    QTableView* m_grid = nullptr;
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
};

} // namespace recebe
