/*
 * Builds the main window and stands between the operator and the engine, which works on a thread
 * of its own. The engine's reports arrive through the signals joined in connectEngine() and end in
 * the labels, panes, grid and tray; the operator's orders go back as functions handed to the
 * engine's post(), run() or call(). Register and PDV commands given while a cycle runs wait in
 * m_queued until it ends. The notice, the status line and the tray are redrawn from m_pause,
 * m_queued and the grid model. Ending the program takes two steps: a stop is requested, and the
 * engine's stopped signal then leaves the event loop.
 */
#include "mainwindow.h"

#include "app/pdvcommands.h"
#include "app/registercommands.h"
#include "db/dberror.h"
#include "db/threadowner.h"
#include "historywindow.h"
#include "logpaneswidget.h"
#include "pdvalertwindow.h"
#include "pdvgrid.h"
#include "pdvgridmodel.h"
#include "programicon.h"
#include "qtmessageboxes.h"
#include "reconciliationview.h"
#include "sync/panes/logformat.h"
#include "traystatus.h"
#include "windowlayout.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace recebe {

namespace layout = windowlayout;

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// The client area of a group box, where its children are placed in pixels: below the caption line and inside the
// frame, as the layout's positions were drawn. The style's own margins are wider and would push the lowest
// controls of the upper group over its bottom edge.
QWidget* clientOf(QGroupBox* group)
{
    // Named after the group, because placeClient() finds it by that name: the group's object name
    // has to be set before this call and kept afterwards. The widget has no useful size until
    // placeClient() runs.
    auto* client = new QWidget(group);
    client->setObjectName(group->objectName() + QLatin1String("Client"));
    return client;
}

// Has to run again whenever the group's size changes: resizeEvent() does so for the upper group,
// while the timers' group has a fixed size and needs it once.
void placeClient(QGroupBox* group)
{
    auto* client
        = group->findChild<QWidget*>(group->objectName() + QLatin1String("Client"), Qt::FindDirectChildrenOnly);
    if (!client)
        return;
    const int top = group->fontMetrics().height() + layout::kGroupCaptionGap;
    // A group smaller than its own frame and caption gives a client of size zero instead of a
    // negative one.
    client->setGeometry(layout::kGroupFrame, top, std::max(0, group->width() - 2 * layout::kGroupFrame),
                        std::max(0, group->height() - top - layout::kGroupFrame));
}

// The Window colour is visible only because buildTimersGroup() turns on the panel's background
// filling. The text colour is chosen to suit the background and must change together with it.
void paintPanel(QLabel* panel, bool enabled)
{
    QPalette p = panel->palette();
    const QColor colour = enabled ? kGreen : kRed;
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, PdvState::textOn(colour));
    panel->setPalette(p);
    // The colour's meaning in words, for whoever cannot tell red from green.
    panel->setToolTip(enabled ? QStringLiteral("Timer ligado") : QStringLiteral("Timer desligado"));
}

// Changes one role in a copy of the widget's palette, so that colours set earlier for other roles
// stay.
void setColor(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette p = widget->palette();
    p.setColor(role, color);
    widget->setPalette(p);
}

// The geometry is in pixels of the parent and no layout manages it, so the button keeps its place
// when the window is resized.
QPushButton* button(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon,
                    const QRect& geometry)
{
    auto* b = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setIconSize(layout::kButtonIcon);
    return b;
}

QAction* action(QMenu* menu, const char* name, const QString& text)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

} // namespace

const QString MainWindow::kEditarMessage = QStringLiteral("O Grid foi liberado para escrita.");
const QString MainWindow::kDeleteTitle = QStringLiteral("Resposta Requerida");
const QString MainWindow::kFinishTitle = QStringLiteral("Finalizar Programa");
const QString MainWindow::kDestravarCaption = QStringLiteral(
    "Enviar comando para Destravar todas as vendas (Quando o sincronizador não consegue puxar as vendas)");

// All three values go into one arg() call. With chained calls, a name that itself contains "%3"
// would have the IP put into it.
QString MainWindow::deleteQuestion(const QString& codigo, const QString& nome, const QString& ip)
{
    return QStringLiteral("Quer mesmo apagar o registro do PDV %1 - %2 (IP %3)?")
        .arg(escapeControls(codigo), escapeControls(nome), escapeControls(ip));
}

// The order of the build steps matters: the status bar needs the log group and the grid, and
// connectEngine() needs the log panes and the grid model, all made by buildWidgets(). The tray
// icon takes the window icon set there.
MainWindow::MainWindow(EngineSettings settings, Probe* probe, Clock* clock)
    : QWidget(nullptr)
    , m_ownBoxes(std::make_unique<QtMessageBoxes>())
{
    setObjectName(QStringLiteral("FrmSincronizaPDV"));
    m_boxes = m_ownBoxes.get();
    // The panes keep only their latest lines; the day files keep them all, as the headless runner's output does.
    const QString dailyLog = settings.root + QLatin1String("/LOG");
    // The settings are moved away here, so the log folder had to be derived from their root before
    // this line.
    m_engine = std::make_unique<EngineThread>(EngineThread::Options{std::move(settings), clock, probe, dailyLog});
    buildWidgets();
    buildMenus();
    buildStatusBar();
    connectEngine();
    // From the start: it keeps every report the engine makes, shown or not.
    m_reconciliationView = new ReconciliationView(*m_engine, this);
}

// show() alone would leave a view that is already open behind other windows.
void MainWindow::onShowReconciliation()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_reconciliationView->show();
    m_reconciliationView->raise();
    m_reconciliationView->activateWindow();
}

// The receivers must exist already, since a connection takes the object itself. Engine commands
// that come from the grid use plain connections, because the grid model lives on this thread; they
// change threads in sendToRegister() or in the engine's run().
void MainWindow::connectEngine()
{
    // Every signal comes from the engine's thread: each is handed over and handled here, on the window's.
    EngineThread* e = m_engine.get();
    fb::connectAcross(e, &EngineThread::lineInserted, m_logPanes, &LogPanesWidget::lineInserted);
    fb::connectAcross(e, &EngineThread::linesAppended, m_logPanes, &LogPanesWidget::linesAppended);
    fb::connectAcross(e, &EngineThread::paneCleared, m_logPanes, &LogPanesWidget::paneCleared);
    fb::connectAcross(e, &EngineThread::captionChanged, this, &MainWindow::setCaption);
    fb::connectAcross(e, &EngineThread::connectionLabelChanged, this, &MainWindow::setConnectionLabel);
    fb::connectAcross(e, &EngineThread::databaseLabelChanged, this, &MainWindow::setDatabaseLabel);
    fb::connectAcross(e, &EngineThread::statusPanelsChanged, this, &MainWindow::setStatusPanels);
    fb::connectAcross(e, &EngineThread::syncPauseChanged, this, &MainWindow::setSyncPause);
    fb::connectAcross(e, &EngineThread::alertRequested, this, &MainWindow::showAlert);
    fb::connectAcross(e, &EngineThread::messageRequested, this, &MainWindow::showEngineMessage);
    fb::connectAcross(e, &EngineThread::registerChanged, m_gridModel, &PdvGridModel::setSnapshot);
    // Stored in the object whose address buildStatusBar() gave to the grid model, which takes the
    // outcome texts from it.
    fb::connectAcross(e, &EngineThread::outcomeRecorded, this,
                      [this](const QString& codigo, const PdvOutcome& outcome) { m_outcomes.record(codigo, outcome); });
    fb::connectAcross(e, &EngineThread::cycleRunningChanged, this, &MainWindow::onCycleRunningChanged);
    fb::connectAcross(e, &EngineThread::alertChanged, this, &MainWindow::showAlertEvent);
    fb::connectAcross(e, &EngineThread::openAlertsChanged, m_gridModel, &PdvGridModel::setAlerts);
    // The end of a stop is the end of the program.
    fb::connectAcross(e, &EngineThread::stopped, this, [] { QCoreApplication::exit(0); });

    // What the operator types into the grid goes to the register on the engine's thread.
    connect(m_gridModel, &PdvGridModel::rowEditStarted, this,
            [this](int row) { sendToRegister([row](RegisterCommands& c) { c.beginRowEdit(row); }); });
    // Row, field and value are captured as copies: the function runs on another thread, when the
    // signal's arguments are gone.
    connect(m_gridModel, &PdvGridModel::valueTyped, this, [this](int row, const QString& field, const QVariant& value) {
        sendToRegister([row, field, value](RegisterCommands& c) { c.setValue(row, field, value); });
    });
    connect(m_gridModel, &PdvGridModel::rowCancelled, this,
            [this] { sendToRegister([](RegisterCommands& c) { c.cancelRow(); }); });
    // Leaving a row reports its failure to the grid through rowLeaveFailed() and not through
    // showError(), unlike the other register commands.
    connect(m_gridModel, &PdvGridModel::rowLeft, this, [this](int toRow) {
        m_engine->run([toRow](Shell& s) { RegisterCommands(s.parts()).leaveRow(toRow); }, this,
                      [this](const QString& message) { m_grid->rowLeaveFailed(message); });
    });
}

// Hands one register command to the engine's thread, where a RegisterCommands is made for it from
// the shell's parts. The command must carry what it needs by value and may not touch widgets. A
// failure comes back as text and is shown by the window, so the caller does not learn of it.
void MainWindow::sendToRegister(std::function<void(RegisterCommands&)> command)
{
    m_engine->run(
        [command = std::move(command)](Shell& s) {
            RegisterCommands commands(s.parts());
            command(commands);
        },
        this, [this](const QString& message) { showError(message); });
}

MainWindow::~MainWindow()
{
    // The engine goes first, its connections closed on its own thread; nothing it still sends reaches the widgets.
    m_engine.reset();
    // An editor that loses its focus on the way writes nothing.
    m_gridModel->setWritingAllowed([] { return false; });
    // m_outcomes is a member of this window, so the model has to forget its address before it is
    // destroyed.
    m_gridModel->setOutcomes(nullptr);
    // The grid's group goes before the model it shows. Left to QWidget's destructor, these
    // children would be deleted only after the window's own members, m_outcomes among them, are
    // gone.
    delete m_registerGroup;
    delete m_gridModel;
    delete m_logGroup;
}

// Null goes back to the window's own boxes. A passed object is not owned and must live for as long
// as it is set.
void MainWindow::setMessageBoxes(MessageBoxes* boxes)
{
    m_boxes = boxes ? boxes : m_ownBoxes.get();
}

void MainWindow::buildWidgets()
{
    setWindowTitle(Shell::kDesignCaption);
    QFont font;
    // Tahoma where it is installed; a plain sans-serif of the same size elsewhere.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPointSize(8);
    setFont(font);
    setAutoFillBackground(true);
    setColor(this, QPalette::Window, palette().color(QPalette::Button));
    setWindowIcon(programIcon());
    // A hidden widget receives its resize event just before it is first shown. That is why
    // resizeEvent() finds both groups, although they are built after this line.
    resize(layout::kWindow);

    buildRegisterGroup();
    buildLogGroup();

    // Centred on the screen.
    if (QScreen* screen = QApplication::primaryScreen()) {
        // Subtracting the window's own centre turns the screen's centre into the top left corner.
        // On an area of 1920 by 1040, a window of 900 by 600 goes to (959 - 449, 519 - 299) =
        // (510, 220).
        const QRect available = screen->availableGeometry();
        move(available.center() - rect().center());
    }
}

// Places the upper group's controls at fixed pixel positions inside its client widget and connects
// them. Their handlers run on this thread and decide there whether a command goes to the engine at
// once or waits for the cycle's end.
void MainWindow::buildRegisterGroup()
{
    m_registerGroup = new QGroupBox(QStringLiteral("Lista dos PDVs Cadastrados para Sincronia:"), this);
    m_registerGroup->setObjectName(QStringLiteral("GroupPDVSCad"));
    QWidget* top = clientOf(m_registerGroup);

    m_gridModel = new PdvGridModel(this);
    // Reads m_cycleRunning each time the model asks, so the answer follows the cycle without the
    // model being told.
    m_gridModel->setWritingAllowed([this] { return !m_cycleRunning; });
    m_gridModel->setErrorHandler([this](const QString& message) { showError(message); });
    m_grid = new PdvGrid(*m_gridModel, top);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setGeometry(layout::kGrid);
    connect(m_grid, &PdvGrid::deleteRequested, this, &MainWindow::confirmAndDelete);
    connect(m_grid, &PdvGrid::failed, this, &MainWindow::showError);
    // Whatever changes a PDV's state changes the tray's too.
    connect(m_gridModel, &QAbstractItemModel::dataChanged, this, &MainWindow::refreshTray);
    // refreshTray() uses m_tray, which buildMenus() makes later, so the model must not be changed
    // before the constructor has got that far.
    connect(m_gridModel, &QAbstractItemModel::modelReset, this, &MainWindow::refreshTray);

    // Outside the design: beside PARAR and CONTINUAR, what holds the sync off and what to do, or the commands waiting
    // for the running cycle's end.
    m_notice = new QLabel(top);
    m_notice->setObjectName(QStringLiteral("LblAviso"));
    m_notice->setGeometry(layout::kNotice);
    m_notice->setWordWrap(true);
    m_notice->setAutoFillBackground(true);
    m_notice->setFrameShape(QFrame::Box);
    m_notice->setMargin(2);
    // Stays hidden until refreshNotice() finds a pause or a waiting command.
    m_notice->hide();

    m_editButton = button(top, "BtnEditar", QStringLiteral("&Editar Dados"), QStyle::SP_FileDialogDetailedView,
                          layout::kEditButton);
    m_newButton = button(top, "BtnNovoPDV", QStringLiteral("Novo PDV"), QStyle::SP_FileIcon, layout::kNewButton);
    m_deleteButton
        = button(top, "BtnApagaPDV", QStringLiteral("Apaga PDV"), QStyle::SP_TrashIcon, layout::kDeleteButton);
    m_saveButton
        = button(top, "BtnGravaPDV", QStringLiteral("Grava"), QStyle::SP_DialogSaveButton, layout::kSaveButton);
    m_stopButton = button(top, "BtnParar", QStringLiteral("PARAR"), QStyle::SP_MediaStop, layout::kStopButton);
    m_continueButton
        = button(top, "BtnContinuar", QStringLiteral("CONTINUAR"), QStyle::SP_MediaPlay, layout::kContinueButton);

    m_connectionLabel = new QLabel(Shell::kWaitingForCentral, top);
    m_connectionLabel->setObjectName(QStringLiteral("LBLCONEXAO"));
    m_connectionLabel->move(layout::kConnectionLabel);
    m_databaseLabel = new QLabel(QStringLiteral("BANCO GENERAL:"), top);
    m_databaseLabel->setObjectName(QStringLiteral("LBLBANCOGEN"));
    m_databaseLabel->move(layout::kDatabaseLabel);
    // Red until the engine reports a connection. No layout sizes these labels, so they must be
    // fitted to their text here and again at each change of text.
    for (QLabel* l : {m_connectionLabel, m_databaseLabel}) {
        setColor(l, QPalette::WindowText, kRed);
        l->adjustSize();
    }

    // setDatabaseLabel() measures against this group's left edge, so the group has to stay to the
    // right of the database label.
    buildTimersGroup(top);

    m_finishButton = button(top, "btn1", QStringLiteral("Finalizar Programa"), QStyle::SP_DialogCloseButton,
                            layout::kFinishButton);
    setColor(m_finishButton, QPalette::ButtonText, kRed);
    // Outside the design's menus: the view reads only, so it opens during a cycle too.
    m_reconciliationButton = button(top, "BtnConferencia", QStringLiteral("Conferência"), QStyle::SP_DialogApplyButton,
                                    layout::kReconciliationButton);
    connect(m_reconciliationButton, &QPushButton::clicked, this, &MainWindow::onShowReconciliation);
    // Outside the design's menus: the chart reads only, so it is open during a cycle too.
    m_historyButton = button(top, "BtnHistorico", QStringLiteral("Histórico (gráfico)"), QStyle::SP_FileDialogInfoView,
                             layout::kHistoryButton);
    connect(m_historyButton, &QPushButton::clicked, this, &MainWindow::onShowHistory);

    // Each call links one pair, so the second widget of a pair has to be the first of the next; a
    // button added in between needs both of its links.
    setTabOrder(m_grid, m_editButton);
    setTabOrder(m_editButton, m_newButton);
    setTabOrder(m_newButton, m_deleteButton);
    setTabOrder(m_deleteButton, m_saveButton);
    setTabOrder(m_saveButton, m_stopButton);
    setTabOrder(m_stopButton, m_continueButton);
    setTabOrder(m_continueButton, m_finishButton);

    connect(m_editButton, &QPushButton::clicked, this, &MainWindow::onEditPdvs);
    connect(m_newButton, &QPushButton::clicked, this, &MainWindow::onNewPdv);
    connect(m_deleteButton, &QPushButton::clicked, this, &MainWindow::onDeletePdv);
    connect(m_saveButton, &QPushButton::clicked, this, &MainWindow::onSavePdv);
    connect(m_stopButton, &QPushButton::clicked, this, &MainWindow::onStopTimers);
    connect(m_continueButton, &QPushButton::clicked, this, &MainWindow::onContinueTimers);
    connect(m_finishButton, &QPushButton::clicked, this, &MainWindow::onTerminate);
}

// The group's geometry is set before placeClient(), which computes the client from it; since that
// geometry is fixed, one call is enough.
void MainWindow::buildTimersGroup(QWidget* parent)
{
    m_timersGroup = new QGroupBox(QStringLiteral("Situação dos Timers"), parent);
    m_timersGroup->setObjectName(QStringLiteral("GroupBox1"));
    m_timersGroup->setGeometry(layout::kTimersGroup);
    QWidget* timers = clientOf(m_timersGroup);
    placeClient(m_timersGroup);
    m_watchdogPanel = new QLabel(QStringLiteral("Banco de dados"), timers);
    m_watchdogPanel->setObjectName(QStringLiteral("Panelbanco"));
    m_watchdogPanel->setGeometry(layout::kWatchdogPanel);
    m_syncPanel = new QLabel(QStringLiteral("Receber dados para PDVs"), timers);
    m_syncPanel->setObjectName(QStringLiteral("PanelEnvia"));
    m_syncPanel->setGeometry(layout::kSyncPanel);
    for (QLabel* panel : {m_watchdogPanel, m_syncPanel}) {
        panel->setAlignment(Qt::AlignCenter);
        panel->setAutoFillBackground(true);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        // Both panels start as switched off, until setStatusPanels() brings the engine's word.
        paintPanel(panel, false);
    }
}

// Unlike the upper group, this one has a layout, so the panes grow with the window.
// buildStatusBar() adds the status bar to the same layout, below them.
void MainWindow::buildLogGroup()
{
    m_logGroup = new QGroupBox(this);
    m_logGroup->setObjectName(QStringLiteral("GroupLog"));
    auto* logLayout = new QVBoxLayout(m_logGroup);
    logLayout->setContentsMargins(layout::kLogMargin, layout::kLogMargin, layout::kLogMargin, layout::kLogMargin);
    m_logPanes = new LogPanesWidget(m_logGroup);
    logLayout->addWidget(m_logPanes);
}

// Builds two menus: contextMenuEvent() opens the first one in the window, and the tray icon owns
// the way to the second. The ending actions of both lead to onTerminate() and so to the same
// question.
void MainWindow::buildMenus()
{
    m_pdvMenu = new QMenu(this);
    m_pdvMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_pingAction = action(m_pdvMenu, "Ping1", QStringLiteral("Ping"));
    m_unlockAction
        = action(m_pdvMenu, "EnviarcomandoparaDestravartodasasvendasQuandoosincronizadornoconseguepuxarasvendas1",
                 kDestravarCaption);
    // Last and set apart, so that no slip ends the program; it asks first as well.
    m_pdvMenu->addSeparator();
    m_terminateAction = action(m_pdvMenu, "erminar1", QStringLiteral("Terminar"));
    connect(m_terminateAction, &QAction::triggered, this, &MainWindow::onTerminate);
    connect(m_pingAction, &QAction::triggered, this, &MainWindow::onPing);
    connect(m_unlockAction, &QAction::triggered, this, &MainWindow::onUnlockSales);

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("PopupMenu2"));
    m_showAction = action(m_trayMenu, "MostrarSincronizador1", QStringLiteral("Mostrar Sincronizador"));
    m_trayMenu->addSeparator();
    m_finishAction = action(m_trayMenu, "FinalizarPrograma1", QStringLiteral("Finalizar Programa"));
    connect(m_showAction, &QAction::triggered, this, &MainWindow::onShowWindow);
    connect(m_finishAction, &QAction::triggered, this, &MainWindow::onTerminate);

    // The tray icon answers only through its menu.
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->setToolTip(QStringLiteral("Sincronizador de Dados Veltrix - Recebe"));
    m_tray->setContextMenu(m_trayMenu);
    // showAlertEvent() notifies through this function and skips it when it is empty. Nothing is
    // sent while the icon is not visible.
    m_trayNotifier = [this](const QString& title, const QString& text) {
        if (m_tray->isVisible())
            m_tray->showMessage(title, text, QSystemTrayIcon::Warning);
    };
}

void MainWindow::buildStatusBar()
{
    // Under the tabs, inside the lower group, which keeps taking the whole rest of the window.
    m_statusBar = new QStatusBar(m_logGroup);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->setSizeGripEnabled(false);
    // A label of its own that wraps: a long reason is never cut in the middle of a word.
    m_statusLabel = new QLabel(m_statusBar);
    m_statusLabel->setObjectName(QStringLiteral("LblSituacaoPdv"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusBar->addWidget(m_statusLabel, 1);
    m_logGroup->layout()->addWidget(m_statusBar);
    // The model keeps this address and not a copy, so the destructor has to take it back.
    m_gridModel->setOutcomes(&m_outcomes);
    // This selection model belongs to the model the grid has now. Setting another model on the
    // grid would replace it, and the status line would no longer follow the selection.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MainWindow::showSelectedPdvOutcome);
    connect(m_gridModel, &QAbstractItemModel::dataChanged, this, &MainWindow::showSelectedPdvOutcome);
    connect(m_gridModel, &QAbstractItemModel::modelReset, this, &MainWindow::showSelectedPdvOutcome);
}

// Runs on a change of the selected row and on changes of the model or the pause, so the line also
// follows a PDV whose state changes while it stays selected. Without a valid current row, as after
// a reset or with an empty register, the line is cleared.
void MainWindow::showSelectedPdvOutcome()
{
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_gridModel->rowCount()) {
        m_statusLabel->clear();
        return;
    }
    const QString nome = m_gridModel->data(m_gridModel->index(row, 1), Qt::DisplayRole).toString();
    m_statusLabel->setText(QStringLiteral("PDV %1 - %2: %3")
                               .arg(nome, PdvState::word(m_gridModel->stateOf(row)), m_gridModel->outcomeText(row)));
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The upper group keeps its height; the lower one takes the rest.
    m_registerGroup->setGeometry(0, 0, width(), layout::kUpperGroupHeight);
    // When the window is lower than the upper group, the rest is zero and never negative.
    m_logGroup->setGeometry(0, layout::kUpperGroupHeight, width(), std::max(0, height() - layout::kUpperGroupHeight));
    placeClient(m_registerGroup);
}

// Needs the finished constructor. Both engine steps travel in one posted function, so the timers
// start only after the shell's startUp() has returned, and the window does not wait for either.
void MainWindow::startUp()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_logPanes->setCurrentIndex(0);
    m_grid->setEditMode(false);
    m_tray->show();
    m_engine->post([](Shell& shell) {
        shell.startUp();
        shell.startTimers();
    });
}

// The flag is set before anything else, because the grid's block, the model's permission to write
// and queuedDuringCycle() depend on it. At a cycle's start just the block changes; at its end the
// waiting commands run.
void MainWindow::onCycleRunningChanged(bool running)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_cycleRunning = running;
    refreshCommands();
    if (running)
        return;
    // In the order they were given; one that finds a new cycle running waits again.
    const QList<QueuedCommand> queued = std::exchange(m_queued, {});
    // The queue has been emptied before the commands run: a command that has to wait again appends
    // itself to the new queue and not to the list being walked. The notice is redrawn now, so it
    // no longer names commands that are about to run.
    refreshNotice();
    for (const QueuedCommand& command : queued)
        command.run();
}

// Only writing in the grid is blocked. The buttons stay enabled, because their commands are able
// to wait for the cycle's end.
void MainWindow::refreshCommands()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_grid->setWritingBlocked(m_cycleRunning);
}

QStringList MainWindow::queuedCommands() const
{
    QStringList captions;
    for (const QueuedCommand& c : m_queued)
        captions.append(c.caption);
    return captions;
}

// True means that the command is kept and the caller must return without doing anything; false
// means that the caller carries on itself. Handlers that pass a call to themselves go through this
// check once more when the queue is run.
bool MainWindow::queuedDuringCycle(const QString& caption, std::function<void()> command)
{
    if (!m_cycleRunning)
        return false;
    m_queued.append({caption, std::move(command)});
    refreshNotice();
    return true;
}

// A pause comes before waiting commands: when both exist, just the pause is shown, and the
// commands appear once it is over. The label receives markup, so texts from outside are escaped
// first. With neither, the notice is hidden and its old colours stay until the next use.
void MainWindow::refreshNotice()
{
    QPalette p = m_notice->palette();
    if (m_pause.paused()) {
        // Amber with black text (11:1): not an error, but nothing moves until the operator acts.
        p.setColor(QPalette::Window, QColor(255, 193, 7));
        p.setColor(QPalette::WindowText, Qt::black);
        m_notice->setText(QStringLiteral("<b>%1</b><br>%2")
                              .arg(m_pause.banner().toHtmlEscaped(), m_pause.bannerDetail().toHtmlEscaped()));
        m_notice->setToolTip(m_pause.reason());
    } else if (!m_queued.isEmpty()) {
        p.setColor(QPalette::Window, QColor(220, 235, 255));
        p.setColor(QPalette::WindowText, Qt::black);
        QStringList captions = queuedCommands();
        for (QString& c : captions)
            c = u'"' + c.toHtmlEscaped() + u'"';
        m_notice->setText(QStringLiteral("<b>CICLO DE SINCRONISMO EM ANDAMENTO</b><br>%1 será(ão) executado(s) assim "
                                         "que o ciclo terminar.")
                              .arg(captions.join(QStringLiteral(", "))));
        m_notice->setToolTip(QString());
    } else {
        m_notice->hide();
        return;
    }
    m_notice->setPalette(p);
    m_notice->show();
}

void MainWindow::setCaption(const QString& caption)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    setWindowTitle(caption);
}

// Whatever is neither Blue nor Green is shown in red. The label is fitted again because no layout
// does it.
void MainWindow::setConnectionLabel(const QString& text, ShellView::Color color)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_connectionLabel->setText(text);
    setColor(m_connectionLabel, QPalette::WindowText,
             color == ShellView::Color::Blue ? kBlue : (color == ShellView::Color::Green ? kGreen : kRed));
    m_connectionLabel->adjustSize();
}

void MainWindow::setDatabaseLabel(const QString& text)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_databaseLabel->setText(text);
    m_databaseLabel->setToolTip(text);
    m_databaseLabel->adjustSize();
    // A long database path stops short of the timers' group instead of running under it.
    const int room = m_timersGroup->x() - m_databaseLabel->x() - layout::kDatabaseLabelGap;
    // adjustSize() has just given the label its full width, so a short text after a long one gets
    // its proper size back. With the group at 600, the label at 10 and a gap of 8, there is room
    // for 582 pixels; a wider text is cut there and can be read whole in the tooltip.
    if (m_databaseLabel->width() > room)
        m_databaseLabel->resize(room, m_databaseLabel->height());
}

void MainWindow::setStatusPanels(bool watchdogOn, bool syncOn)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    paintPanel(m_watchdogPanel, watchdogOn);
    paintPanel(m_syncPanel, syncOn);
}

// The pause is stored here and passed to the model before anything is redrawn, since the notice
// and the tray read m_pause and both the tray and the status line ask the model for the PDVs'
// states.
void MainWindow::setSyncPause(const SyncPause& pause)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_pause = pause;
    m_gridModel->setPause(pause);
    refreshNotice();
    refreshTray();
    showSelectedPdvOutcome();
}

// Sums up the rows and the pause into one tooltip and one icon. It runs at each change of the
// model, so it has to stay cheap.
void MainWindow::refreshTray()
{
    QList<TrayStatus::Pdv> pdvs;
    for (int row = 0; row < m_gridModel->rowCount(); ++row)
        pdvs.append({m_gridModel->snapshot().textAt(row, QStringLiteral("NOME")), m_gridModel->stateOf(row, false)});
    const TrayStatus status(pdvs, m_pause);
    m_tray->setToolTip(status.toolTip());
    // The picture only when it changes: a cycle changes the rows many times.
    if (status.worst() != m_trayState || m_tray->icon().isNull()) {
        // Remembered for the comparison at the next call, which leaves the icon alone while the
        // worst state is the same.
        m_trayState = status.worst();
        m_tray->setIcon(status.icon(programIcon()));
    }
}

QString MainWindow::trayToolTip() const
{
    return m_tray->toolTip();
}

void MainWindow::showAlert(const QString& message, bool modal, int interval, int size)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    showAlertWindow(message, modal, interval, size);
}

// The box runs a message loop, so this function can be entered again while a box is open. With A
// on the screen, B and C are just appended by their own calls, and the loop of the first call
// shows B and then C once A is closed.
void MainWindow::showEngineMessage(const QString& text)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_engineMessages.append(text);
    // A box is open already: this one follows it, instead of opening over it.
    if (m_showingEngineMessage)
        return;
    m_showingEngineMessage = true;
    while (!m_engineMessages.isEmpty())
        information(m_engineMessages.takeFirst());
    m_showingEngineMessage = false;
}

void MainWindow::information(const QString& text)
{
    m_boxes->information(this, QGuiApplication::applicationDisplayName(), text);
}

void MainWindow::showError(const QString& text)
{
    m_boxes->error(this, text);
}

// An exception must not pass from a handler into Qt's event loop, so it ends here as a message.
// This covers what the handler does on this thread; failures on the engine's thread come back
// through the callbacks given with each command.
template <typename F> void MainWindow::guarded(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        showError(fb::messageOf(e));
    }
}

// The message comes last, because its box holds this function until it is closed; by then the
// register command has been given and the cell's editor opened.
void MainWindow::onEditPdvs()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    guarded([this] {
        if (queuedDuringCycle(QStringLiteral("Editar Dados"), [this] { onEditPdvs(); }))
            return;
        sendToRegister([](RegisterCommands& c) { c.startEditing(); });
        m_grid->setEditMode(true);
        m_grid->setFocus();
        m_grid->openEditorOnCurrent();
        information(kEditarMessage);
    });
}

void MainWindow::onNewPdv()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    guarded([this] {
        if (queuedDuringCycle(QStringLiteral("Novo PDV"), [this] { onNewPdv(); }))
            return;
        m_grid->setEditMode(true);
        // A value still being typed is sent to the register before the request for the new row is
        // made.
        m_grid->commitOpenEditor();
        // The new row's number comes back later, from the engine's thread, so moving to the row
        // has to wait for the callback; the handler itself has returned by then.
        m_engine->call<int>([](Shell& s) { return RegisterCommands(s.parts()).appendRow(); }, this,
                            [this](int row) {
                                m_grid->setFocus();
                                // The operator types the new row from its first cell, the code.
                                m_grid->setCurrentIndex(m_gridModel->index(row, 0));
                                m_grid->openEditorOnCurrent();
                            },
                            [this](const QString& message) { showError(message); });
    });
}

void MainWindow::onDeletePdv()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    confirmAndDelete();
}

// Serves both the button and the grid's own delete request. Unlike the other register commands, it
// asks first, even during a cycle, and only the removal waits; a removal taken from the queue does
// not ask again.
void MainWindow::confirmAndDelete()
{
    guarded([this] {
        const int row = m_grid->currentRow();
        const RegisterSnapshot& snapshot = m_gridModel->snapshot();
        // Read before the box opens, so the removal carries the code of the PDV named in the
        // question, whatever the register holds once it is answered.
        const QVariant codigo = snapshot.valueAt(row, QStringLiteral("CODIGO"));
        if (!m_boxes->question(this, kDeleteTitle,
                               deleteQuestion(snapshot.textAt(row, QStringLiteral("CODIGO")),
                                              snapshot.textAt(row, QStringLiteral("NOME")),
                                              snapshot.textAt(row, QStringLiteral("IP")))))
            return;
        // The box ran a message loop: a cycle may have come and gone meanwhile, or run now, and the register been
        // reread (the engine finds the row again by its code).
        auto remove = [this, row, codigo] {
            m_grid->commitOpenEditor();
            sendToRegister([row, codigo](RegisterCommands& c) { c.deleteRow(c.findAgain(row, codigo)); });
        };
        if (!queuedDuringCycle(QStringLiteral("Apaga PDV"), remove))
            remove();
    });
}

void MainWindow::onSavePdv()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    guarded([this] {
        if (queuedDuringCycle(QStringLiteral("Grava"), [this] { onSavePdv(); }))
            return;
        // The grid leaves edit mode without waiting for the save; a refusal arrives later as a
        // message.
        m_grid->setEditMode(false);
        sendToRegister([](RegisterCommands& c) { c.save(); });
    });
}

// Posted at once also during a cycle, unlike the register's commands: it does not go through the
// window's queue.
void MainWindow::onStopTimers()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_engine->post([](Shell& s) { s.stopTimers(); });
}

void MainWindow::onContinueTimers()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_engine->post([](Shell& s) { s.restartTimers(); });
}

void MainWindow::onTerminate()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (confirmTerminate())
        terminate();
}

// Asked by the menus, the finish button and the window's closing alike. It names the PDVs that
// will stand still, and adds what becomes of the running cycle when there is one. It changes
// nothing itself: the caller acts on the answer.
bool MainWindow::confirmTerminate()
{
    const RegisterSnapshot& snapshot = m_gridModel->snapshot();
    QStringList names;
    for (int row = 0; row < snapshot.recordCount(); ++row)
        names.append(escapeControls(snapshot.textAt(row, QStringLiteral("NOME"))));
    QString text = QStringLiteral("Finalizar o Sincronizador de Dados Veltrix - Recebe?\n\n");
    if (names.isEmpty())
        text += QStringLiteral("Nenhum PDV será sincronizado até o programa ser aberto de novo.");
    else
        text += QStringLiteral("O sincronismo de %1 (%2) para até o programa ser aberto de novo.")
                    .arg(plural(names.size(), QStringLiteral("PDV"), QStringLiteral("PDVs")),
                         names.join(QStringLiteral(", ")));
    if (m_cycleRunning)
        text += QStringLiteral("\nO ciclo em andamento termina a venda ou o registro em mãos antes de o programa "
                               "fechar.");
    return m_boxes->question(this, kFinishTitle, text);
}

// Only asks for the stop and returns; the event loop goes on until the engine's stopped signal
// arrives. The question belongs to the callers, so a direct call ends the program without asking.
void MainWindow::terminate()
{
    Q_EMIT terminateRequested();
    // A running cycle ends after the row or sale in hand; both connections close, and the engine's stopped() ends
    // the program.
    m_engine->requestStop(QStringLiteral("OPERADOR"));
}

void MainWindow::onShowWindow()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // Cleared first, so that a hide() still scheduled by onWindowStateChange() finds the flag down
    // and does not hide the window again.
    m_inTray = false;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        onWindowStateChange();
}

void MainWindow::onWindowStateChange()
{
    // Clearing the minimised state further down causes another state change, which comes back here
    // and stops at this line.
    if (!(windowState() & Qt::WindowMinimized))
        return;
    // Without a tray a hidden window could not be brought back: it stays minimised in the taskbar.
    if (!(m_trayAvailable ? m_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable()))
        return;
    // Only the tray icon remains.
    m_inTray = true;
    // Clears the minimised flag while going to the tray, so that the window later returns in its
    // normal or maximised state.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // The hiding waits for the event loop, so it does not happen inside the state change being
    // handled. The flag is checked then, because the window may have been asked for again in the
    // meantime.
    QTimer::singleShot(0, this, [this] {
        if (m_inTray)
            hide();
    });
}

// An ignored event keeps the window open. After a yes the window closes at once, while the engine
// may still be finishing what it has in hand.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // FormClose: closing the window (its title bar's button, Alt+F4) ends the program once the operator confirms.
    if (!confirmTerminate()) {
        event->ignore();
        return;
    }
    event->accept();
    terminate();
}

// Reached for right clicks that no child widget handles itself. popup() returns at once, so the
// chosen action arrives later through its signal.
void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    m_pdvMenu->popup(event->globalPos());
}

void MainWindow::onPing()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    runPdvCommand(QStringLiteral("Ping"), m_grid->currentRow(), [](PdvCommands& c, int row) { return c.ping(row); });
}

void MainWindow::onUnlockSales()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // Sends a value still being typed to the register before the command is given.
    m_grid->commitOpenEditor();
    runPdvCommand(QStringLiteral("Destravar todas as vendas"), m_grid->currentRow(),
                  [](PdvCommands& c, int row) { return c.unlockSales(row); });
}

// Common path of the PDV commands: wait if a cycle runs, otherwise run on the engine's thread and
// show the outcome here. Caption, row and command are copied into the waiting call, so a later
// change of the selection does not redirect it. An outcome without a message shows nothing, and a
// failure goes to showError().
void MainWindow::runPdvCommand(const QString& caption, int row,
                               const std::function<PdvCommands::Outcome(PdvCommands&, int)>& command)
{
    // On the PDV chosen when the command was given, also when it waits for the cycle's end.
    if (queuedDuringCycle(caption, [this, caption, row, command] { runPdvCommand(caption, row, command); }))
        return;
    m_engine->call<PdvCommands::Outcome>(
        [row, command](Shell& s) {
            PdvCommands commands(s.parts());
            return command(commands, row);
        },
        this,
        [this](const PdvCommands::Outcome& outcome) {
            if (!outcome.message.isEmpty())
                information(outcome.message);
        },
        [this](const QString& message) { showError(message); });
}

} // namespace recebe

namespace recebe {

// Each event gets a line in the Eventos pane, put there directly on this thread. The tray is used
// only when an alert opens; its end leaves just the line.
void MainWindow::showAlertEvent(const AlertEvent& event)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_logPanes->lineInserted(Pane::RichEventos, StaleAlerts::lineOf(event));
    if (event.opened && m_trayNotifier)
        m_trayNotifier(QStringLiteral("ALERTA - PDV %1").arg(event.nome), event.text);
}

// Gives the chart its own list of PDVs, copied from the grid's snapshot, so later changes to the
// register do not reach a window that is already open.
void MainWindow::onShowHistory()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    const RegisterSnapshot& snapshot = m_gridModel->snapshot();
    QList<RegisteredPdv> pdvs;
    for (int row = 0; row < snapshot.recordCount(); ++row)
        pdvs.append({snapshot.textAt(row, QStringLiteral("CODIGO")), snapshot.textAt(row, QStringLiteral("NOME"))});
    // Made anew each time: the register may have changed since.
    delete m_historyWindow;
    m_historyWindow = new HistoryWindow(m_engine->settings().historyDatabase(), pdvs, m_engine->clock(), this);
    const int row = m_grid->currentRow();
    // Starts with the grid's current PDV. Without a valid current row the first registered one is
    // taken, and with an empty register an empty code, for which the combo box has no entry.
    const QString codigo = row >= 0 && row < snapshot.recordCount()
        ? snapshot.textAt(row, QStringLiteral("CODIGO"))
        : (pdvs.isEmpty() ? QString() : pdvs.first().codigo);
    // Filled before it is shown, so that the window does not appear with an empty chart first.
    m_historyWindow->showPdv(codigo, HistoryWindow::Span::Day);
    m_historyWindow->show();
    m_historyWindow->raise();
}

} // namespace recebe
