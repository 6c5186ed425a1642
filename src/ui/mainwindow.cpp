#include "mainwindow.h"

#include "app/dailylog.h"
#include "app/pdvcommands.h"
#include "pdvgrid.h"
#include "pdvgridmodel.h"
#include "pdvverifique.h"
#include "programicon.h"
#include "qtmessageboxes.h"
#include "sync/cycle.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace recebe {

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
constexpr int kUpperGroupHeight = 318;

// The client area of a group box, where its children are placed in pixels: below the caption line and inside the
// frame, as the layout's positions were drawn. The style's own margins are wider and would push the lowest
// controls of the upper group over its bottom edge.
QWidget* clientOf(QGroupBox* group)
{
    auto* client = new QWidget(group);
    client->setObjectName(group->objectName() + QLatin1String("Client"));
    return client;
}

void placeClient(QGroupBox* group)
{
    auto* client
        = group->findChild<QWidget*>(group->objectName() + QLatin1String("Client"), Qt::FindDirectChildrenOnly);
    if (!client)
        return;
    const int top = group->fontMetrics().height() + 2;
    client->setGeometry(2, top, std::max(0, group->width() - 4), std::max(0, group->height() - top - 2));
}

void paintPanel(QLabel* panel, bool enabled)
{
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, enabled ? kGreen : kRed);
    panel->setPalette(p);
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon, int x, int y,
                    int w, int h)
{
    auto* b = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, h);
    b->setIconSize(QSize(24, 24));
    return b;
}

QAction* action(QMenu* menu, const char* name, const QString& text)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

} // namespace

const QString TFrmSincronizaPDV::kEditarMessage = QStringLiteral("O Grid foi liberado para escrita.");
const QString TFrmSincronizaPDV::kApagaTitle = QStringLiteral("Resposta Requerida");
const QString TFrmSincronizaPDV::kApagaQuestion = QStringLiteral("Quer mesmo apagar o registro?");
const QString TFrmSincronizaPDV::kDestravarCaption = QStringLiteral(
    "Enviar comando para Destravar todas as vendas (Quando o sincronizador não consegue puxar as vendas)");

TFrmSincronizaPDV::TFrmSincronizaPDV(EngineSettings settings, Probe* probe, Clock* clock)
    : QWidget(nullptr)
    , m_ownBoxes(std::make_unique<QtMessageBoxes>())
{
    setObjectName(QStringLiteral("FrmSincronizaPDV"));
    m_boxes = m_ownBoxes.get();
    if (!clock) {
        m_ownClock = std::make_unique<SystemClock>();
        clock = m_ownClock.get();
    }
    if (!probe) {
        m_ownProbe = std::make_unique<IcmpProbe>([this](const QString& problem) {
            m_shell->engine().panes().log(Pane::RichEventos, QStringLiteral(" - ") + problem);
        });
        probe = m_ownProbe.get();
    }
    m_shell = std::make_unique<Shell>(std::move(settings), Platform{*clock, *this, *this, *probe}, *this);
    Engine& e = m_shell->engine();
    m_commands = std::make_unique<PdvCommands>(e.pdvRegister(), e.connections(), e.timers(), e.runState(), e.panes(),
                                               e.platform().probe);
    buildWidgets();
    buildMenus();
    buildStatusBar();
    engine().panes().addListener(this);
    engine().pdvRegister().setChangedHook([this](int row) { m_gridModel->registerChanged(row); });
    addDailyLog(*clock);
}

void TFrmSincronizaPDV::addDailyLog(const Clock& clock)
{
    // The panes keep only their latest lines; the day files keep them all, as the headless runner's output does.
    m_dailyLog = std::make_unique<DailyLogFile>(engine().settings().root + QLatin1String("/LOG"), clock);
    engine().panes().addListener(m_dailyLog.get());
}

TFrmSincronizaPDV::~TFrmSincronizaPDV()
{
    engine().pdvRegister().setChangedHook({});
    engine().panes().removeListener(this);
    engine().panes().removeListener(m_dailyLog.get());
    // The grid reaches the register: it goes while the engine is still there, and an editor that loses its focus
    // on the way writes nothing.
    m_gridModel->setWritingAllowed([] { return false; });
    delete m_groupPdvs;
    delete m_gridModel;
}

void TFrmSincronizaPDV::setMessageBoxes(MessageBoxes* boxes)
{
    m_boxes = boxes ? boxes : m_ownBoxes.get();
}

void TFrmSincronizaPDV::buildWidgets()
{
    setWindowTitle(Shell::kDesignCaption);
    QFont font;
    // Tahoma where it is installed; a plain sans-serif of the same size elsewhere.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPointSize(8);
    setFont(font);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setWindowIcon(programIcon());
    resize(991, 567);

    m_groupPdvs = new QGroupBox(QStringLiteral("Lista dos PDVs Cadastrados para Sincronia:"), this);
    m_groupPdvs->setObjectName(QStringLiteral("GroupPDVSCad"));
    QWidget* top = clientOf(m_groupPdvs);

    m_gridModel = new PdvGridModel(engine().pdvRegister(), this);
    m_gridModel->setWritingAllowed([this] { return !m_commands->busy(); });
    m_gridModel->setErrorHandler([this](const QString& message) { showError(message); });
    m_grid = new PdvGrid(*m_gridModel, top);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setGeometry(6, 10, 818, 121);
    connect(m_grid, &PdvGrid::deleteRequested, this, &TFrmSincronizaPDV::confirmAndDelete);
    connect(m_grid, &PdvGrid::failed, this, &TFrmSincronizaPDV::showError);

    m_btnEditar = button(top, "BtnEditar", QStringLiteral("&Editar Dados"), QStyle::SP_FileDialogDetailedView, 830, 11,
                         150, 40);
    m_btnNovo = button(top, "BtnNovoPDV", QStringLiteral("Novo PDV"), QStyle::SP_FileIcon, 830, 58, 150, 40);
    m_btnApaga = button(top, "BtnApagaPDV", QStringLiteral("Apaga PDV"), QStyle::SP_TrashIcon, 830, 97, 150, 40);
    m_btnGrava = button(top, "BtnGravaPDV", QStringLiteral("Grava"), QStyle::SP_DialogSaveButton, 830, 136, 150, 40);
    m_btnParar = button(top, "BtnParar", QStringLiteral("PARAR"), QStyle::SP_MediaStop, 441, 136, 192, 39);
    m_btnContinuar = button(top, "BtnContinuar", QStringLiteral("CONTINUAR"), QStyle::SP_MediaPlay, 632, 136, 192, 39);

    m_lblConexao = new QLabel(Shell::kWaitingForCentral, top);
    m_lblConexao->setObjectName(QStringLiteral("LBLCONEXAO"));
    m_lblConexao->move(8, 196);
    m_lblBancoGen = new QLabel(QStringLiteral("BANCO GENERAL:"), top);
    m_lblBancoGen->setObjectName(QStringLiteral("LBLBANCOGEN"));
    m_lblBancoGen->move(8, 209);
    for (QLabel* l : {m_lblConexao, m_lblBancoGen}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, kRed);
        l->setPalette(p);
        l->adjustSize();
    }

    m_groupTimers = new QGroupBox(QStringLiteral("Situação dos Timers"), top);
    m_groupTimers->setObjectName(QStringLiteral("GroupBox1"));
    m_groupTimers->setGeometry(777, 200, 203, 59);
    QWidget* timers = clientOf(m_groupTimers);
    placeClient(m_groupTimers);
    m_panelBanco = new QLabel(QStringLiteral("Banco de dados"), timers);
    m_panelBanco->setObjectName(QStringLiteral("Panelbanco"));
    m_panelBanco->setGeometry(6, 2, 185, 17);
    m_panelEnvia = new QLabel(QStringLiteral("Receber dados para PDVs"), timers);
    m_panelEnvia->setObjectName(QStringLiteral("PanelEnvia"));
    m_panelEnvia->setGeometry(6, 22, 185, 17);
    for (QLabel* panel : {m_panelBanco, m_panelEnvia}) {
        panel->setAlignment(Qt::AlignCenter);
        panel->setAutoFillBackground(true);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        paintPanel(panel, false);
    }

    m_btnFinalizar
        = button(top, "btn1", QStringLiteral("Finalizar Programa"), QStyle::SP_DialogCloseButton, 777, 262, 203, 37);
    {
        QPalette p = m_btnFinalizar->palette();
        p.setColor(QPalette::ButtonText, kRed);
        m_btnFinalizar->setPalette(p);
    }

    m_groupLog = new QGroupBox(this);
    m_groupLog->setObjectName(QStringLiteral("GroupLog"));
    auto* logLayout = new QVBoxLayout(m_groupLog);
    logLayout->setContentsMargins(2, 2, 2, 2);
    m_pages = new QTabWidget(m_groupLog);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    logLayout->addWidget(m_pages);
    for (int i = 0; i < kPaneCount; ++i) {
        const Pane p = Pane(i);
        auto* edit = new QPlainTextEdit(m_pages);
        edit->setObjectName(paneName(p));
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_panes[size_t(i)] = edit;
        m_pages->addTab(edit, paneCaption(p));
    }

    setTabOrder(m_grid, m_btnEditar);
    setTabOrder(m_btnEditar, m_btnNovo);
    setTabOrder(m_btnNovo, m_btnApaga);
    setTabOrder(m_btnApaga, m_btnGrava);
    setTabOrder(m_btnGrava, m_btnParar);
    setTabOrder(m_btnParar, m_btnContinuar);
    setTabOrder(m_btnContinuar, m_btnFinalizar);

    connect(m_btnEditar, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnEditarClick);
    connect(m_btnNovo, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnNovoPDVClick);
    connect(m_btnApaga, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnApagaPDVClick);
    connect(m_btnGrava, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnGravaPDVClick);
    connect(m_btnParar, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnPararClick);
    connect(m_btnContinuar, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnContinuarClick);
    connect(m_btnFinalizar, &QPushButton::clicked, this, &TFrmSincronizaPDV::btn1Click);

    // Centred on the screen.
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - rect().center());
    }
}

void TFrmSincronizaPDV::buildMenus()
{
    m_popup1 = new QMenu(this);
    m_popup1->setObjectName(QStringLiteral("PopupMenu1"));
    m_actTerminar = action(m_popup1, "erminar1", QStringLiteral("Terminar"));
    m_actPing = action(m_popup1, "Ping1", QStringLiteral("Ping"));
    m_actDestravar
        = action(m_popup1, "EnviarcomandoparaDestravartodasasvendasQuandoosincronizadornoconseguepuxarasvendas1",
                 kDestravarCaption);
    connect(m_actTerminar, &QAction::triggered, this, &TFrmSincronizaPDV::erminar1Click);
    connect(m_actPing, &QAction::triggered, this, &TFrmSincronizaPDV::Ping1Click);
    connect(
        m_actDestravar, &QAction::triggered, this,
        &TFrmSincronizaPDV::EnviarcomandoparaDestravartodasasvendasQuandoosincronizadornoconseguepuxarasvendas1Click);

    m_popup2 = new QMenu(this);
    m_popup2->setObjectName(QStringLiteral("PopupMenu2"));
    m_actMostrar = action(m_popup2, "MostrarSincronizador1", QStringLiteral("Mostrar Sincronizador"));
    m_actFinalizar = action(m_popup2, "FinalizarPrograma1", QStringLiteral("Finalizar Programa"));
    connect(m_actMostrar, &QAction::triggered, this, &TFrmSincronizaPDV::MostrarSincronizador1Click);
    connect(m_actFinalizar, &QAction::triggered, this, &TFrmSincronizaPDV::FinalizarPrograma1Click);

    // The tray icon answers only through its menu.
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->setToolTip(QStringLiteral("Sincronizador de Dados Veltrix - Recebe"));
    m_tray->setContextMenu(m_popup2);
}

void TFrmSincronizaPDV::buildStatusBar()
{
    // Under the tabs, inside the lower group, which keeps taking the whole rest of the window.
    m_statusBar = new QStatusBar(m_groupLog);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->setSizeGripEnabled(false);
    m_groupLog->layout()->addWidget(m_statusBar);
    m_gridModel->setOutcomes(&m_shell->cycle().outcomes());
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFrmSincronizaPDV::showSelectedPdvOutcome);
    connect(m_gridModel, &QAbstractItemModel::dataChanged, this, &TFrmSincronizaPDV::showSelectedPdvOutcome);
    connect(m_gridModel, &QAbstractItemModel::modelReset, this, &TFrmSincronizaPDV::showSelectedPdvOutcome);
}

void TFrmSincronizaPDV::showSelectedPdvOutcome()
{
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_gridModel->rowCount()) {
        m_statusBar->clearMessage();
        return;
    }
    const QString nome = m_gridModel->data(m_gridModel->index(row, 1), Qt::DisplayRole).toString();
    m_statusBar->showMessage(QStringLiteral("PDV %1: %2").arg(nome, m_gridModel->outcomeText(row)));
}

void TFrmSincronizaPDV::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The upper group keeps its height; the lower one takes the rest.
    m_groupPdvs->setGeometry(0, 0, width(), kUpperGroupHeight);
    m_groupLog->setGeometry(0, kUpperGroupHeight, width(), std::max(0, height() - kUpperGroupHeight));
    placeClient(m_groupPdvs);
}

void TFrmSincronizaPDV::FormCreate()
{
    m_shell->startUp();
    m_pages->setCurrentIndex(0);
    m_grid->setEditMode(false);
    m_tray->show();
    m_shell->startTimers();
    // After the cycle's own handler: the commands it held back are offered again.
    connect(&engine().timers().sync, &QTimer::timeout, this, &TFrmSincronizaPDV::refreshCommands);
}

void TFrmSincronizaPDV::TIMER_BUSCATimer()
{
    m_shell->syncTick();
    refreshCommands();
}

void TFrmSincronizaPDV::refreshCommands()
{
    const bool free = !m_commands->busy();
    for (QWidget* w : {static_cast<QWidget*>(m_btnEditar), static_cast<QWidget*>(m_btnNovo),
                       static_cast<QWidget*>(m_btnApaga), static_cast<QWidget*>(m_btnGrava)})
        w->setEnabled(free);
    m_actPing->setEnabled(free);
    m_actDestravar->setEnabled(free);
    m_grid->setWritingBlocked(!free);
}

void TFrmSincronizaPDV::setCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TFrmSincronizaPDV::setConnectionLabel(const QString& text, Color color)
{
    m_lblConexao->setText(text);
    QPalette p = m_lblConexao->palette();
    p.setColor(QPalette::WindowText, color == Color::Blue ? kBlue : (color == Color::Green ? kGreen : kRed));
    m_lblConexao->setPalette(p);
    m_lblConexao->adjustSize();
}

void TFrmSincronizaPDV::setDatabaseLabel(const QString& text)
{
    m_lblBancoGen->setText(text);
    m_lblBancoGen->setToolTip(text);
    m_lblBancoGen->adjustSize();
    // A long database path stops short of the timers' group instead of running under it.
    const int room = m_groupTimers->x() - m_lblBancoGen->x() - 4;
    if (m_lblBancoGen->width() > room)
        m_lblBancoGen->resize(room, m_lblBancoGen->height());
}

void TFrmSincronizaPDV::setStatusPanels(bool watchdogOn, bool syncOn)
{
    paintPanel(m_panelBanco, watchdogOn);
    paintPanel(m_panelEnvia, syncOn);
}

void TFrmSincronizaPDV::showAlert(const QString& message, bool modal, int interval, int size)
{
    recebe::verifique(message, modal, interval, size);
}

void TFrmSincronizaPDV::lineInserted(Pane pane, const QString& line)
{
    QPlainTextEdit* edit = m_panes[size_t(pane)];
    if (edit->document()->isEmpty()) {
        edit->setPlainText(line);
        return;
    }
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(line + u'\n');
}

void TFrmSincronizaPDV::linesAppended(Pane pane, const QStringList& lines)
{
    QPlainTextEdit* edit = m_panes[size_t(pane)];
    const QString text = lines.join(u'\n');
    if (edit->document()->isEmpty()) {
        edit->setPlainText(text);
        return;
    }
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(u'\n' + text);
}

void TFrmSincronizaPDV::paneCleared(Pane pane)
{
    m_panes[size_t(pane)]->clear();
}

void TFrmSincronizaPDV::processEvents()
{
    // A message point of a running cycle: what would move TBLPDV or ZConnection_OUT waits for its end.
    refreshCommands();
    QApplication::processEvents();
}

void TFrmSincronizaPDV::showMessage(const QString& text)
{
    information(text);
}

void TFrmSincronizaPDV::information(const QString& text)
{
    m_boxes->information(this, QGuiApplication::applicationDisplayName(), text);
}

void TFrmSincronizaPDV::showError(const QString& text)
{
    m_boxes->error(this, text);
}

template <typename F> void TFrmSincronizaPDV::guarded(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        showError(SyncCycle::messageOf(e));
    }
}

bool TFrmSincronizaPDV::refusedDuringCycle()
{
    if (!m_commands->busy())
        return false;
    information(PdvCommands::kBusyMessage);
    return true;
}

void TFrmSincronizaPDV::BtnEditarClick()
{
    guarded([this] {
        if (refusedDuringCycle())
            return;
        engine().timers().watchdog.stop();
        engine().timers().sync.stop();
        m_grid->setEditMode(true);
        m_grid->setFocus();
        m_grid->openEditorOnCurrent();
        information(kEditarMessage);
    });
}

void TFrmSincronizaPDV::BtnNovoPDVClick()
{
    guarded([this] {
        if (refusedDuringCycle())
            return;
        m_grid->setEditMode(true);
        engine().timers().sync.stop();
        m_grid->commitOpenEditor();
        engine().pdvRegister().append();
        m_grid->setFocus();
        // The operator types the new row from its first cell, the code.
        m_grid->setCurrentIndex(m_gridModel->index(engine().pdvRegister().recNo(), 0));
        m_grid->openEditorOnCurrent();
    });
}

void TFrmSincronizaPDV::BtnApagaPDVClick()
{
    guarded([this] {
        if (refusedDuringCycle())
            return;
        confirmAndDelete();
    });
}

void TFrmSincronizaPDV::confirmAndDelete()
{
    guarded([this] {
        if (refusedDuringCycle())
            return;
        const int row = m_grid->currentRow();
        const QVariant codigo = engine().pdvRegister().valueAt(row, QStringLiteral("CODIGO"));
        if (!m_boxes->question(this, kApagaTitle, kApagaQuestion))
            return;
        // The box ran a message loop: a cycle may have come and gone meanwhile.
        if (refusedDuringCycle())
            return;
        deleteGridRow(row, codigo);
    });
}

void TFrmSincronizaPDV::deleteGridRow(int row, const QVariant& codigo)
{
    PdvRegister& pdv = engine().pdvRegister();
    if (!pdv.isOpen()) {
        pdv.remove(); // raises the register's own "not open" error
        return;
    }
    // The row the operator asked about, found again by its code should the register have been reread meanwhile.
    int target = row;
    if (target < 0 || target >= pdv.recordCount() || pdv.valueAt(target, QStringLiteral("CODIGO")) != codigo) {
        target = pdv.recordCount();
        for (int r = 0; r < pdv.recordCount(); ++r) {
            if (!codigo.isNull() && pdv.valueAt(r, QStringLiteral("CODIGO")) == codigo) {
                target = r;
                break;
            }
        }
    }
    m_grid->commitOpenEditor();
    pdv.moveTo(target);
    pdv.remove();
}

void TFrmSincronizaPDV::BtnGravaPDVClick()
{
    guarded([this] {
        if (refusedDuringCycle())
            return;
        m_grid->setEditMode(false);
        grava(engine().pdvRegister());
        engine().timers().sync.start();
    });
}

void TFrmSincronizaPDV::grava(PdvRegister& dataSource)
{
    if (!dataSource.isOpen())
        return;
    const auto state = dataSource.state();
    // A new row nobody typed into is dropped, as the grid drops it when the operator leaves it: posting it could
    // only fail on its empty code and leave the register stuck in insert state.
    if (state == PdvRegister::State::Insert && !dataSource.isModified())
        dataSource.cancel();
    else if (state == PdvRegister::State::Edit || state == PdvRegister::State::Insert)
        dataSource.post();
}

void TFrmSincronizaPDV::BtnPararClick()
{
    guarded([this] { m_shell->stopTimers(); });
}

void TFrmSincronizaPDV::BtnContinuarClick()
{
    guarded([this] { m_shell->restartTimers(); });
}

void TFrmSincronizaPDV::btn1Click()
{
    terminate();
}

void TFrmSincronizaPDV::erminar1Click()
{
    terminate();
}

void TFrmSincronizaPDV::FinalizarPrograma1Click()
{
    terminate();
}

void TFrmSincronizaPDV::terminate()
{
    Q_EMIT terminateRequested();
    // A running cycle ends at its next safe point; after the program's end both connections close in order.
    m_shell->requestStop(QStringLiteral("OPERADOR"));
    // Ends the message loop once the running handler (or the cycle it interrupted) has returned.
    QCoreApplication::exit(0);
}

void TFrmSincronizaPDV::MostrarSincronizador1Click()
{
    m_inTray = false;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TFrmSincronizaPDV::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        FormWindowStateChange();
}

void TFrmSincronizaPDV::FormWindowStateChange()
{
    if (!(windowState() & Qt::WindowMinimized))
        return;
    // Without a tray a hidden window could not be brought back: it stays minimised in the taskbar.
    if (!(m_trayAvailable ? m_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable()))
        return;
    // Only the tray icon remains.
    m_inTray = true;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QTimer::singleShot(0, this, [this] {
        if (m_inTray)
            hide();
    });
}

void TFrmSincronizaPDV::closeEvent(QCloseEvent* event)
{
    // FormClose: closing the window ends the program.
    event->accept();
    terminate();
}

void TFrmSincronizaPDV::contextMenuEvent(QContextMenuEvent* event)
{
    m_popup1->popup(event->globalPos());
}

void TFrmSincronizaPDV::Ping1Click()
{
    guarded([this] {
        const PdvCommands::Outcome outcome = m_commands->ping(m_grid->currentRow());
        if (outcome.kind == PdvCommands::Outcome::Kind::Refused)
            information(outcome.message);
    });
}

void TFrmSincronizaPDV::EnviarcomandoparaDestravartodasasvendasQuandoosincronizadornoconseguepuxarasvendas1Click()
{
    guarded([this] {
        m_grid->commitOpenEditor();
        const PdvCommands::Outcome outcome = m_commands->unlockSales(m_grid->currentRow());
        if (!outcome.message.isEmpty())
            information(outcome.message);
    });
}

} // namespace recebe
