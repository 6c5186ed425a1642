#include "mainwindow.h"

#include "pdvgridmodel.h"
#include "pdvverifique.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace recebe {

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// A group box whose children are placed in pixels inside its client area, below the caption.
QWidget* clientOf(QGroupBox* group)
{
    auto* client = new QWidget(group);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(client);
    return client;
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
    return b;
}

} // namespace

TFrmSincronizaPDV::TFrmSincronizaPDV(EngineSettings settings, Probe* probe, Clock* clock)
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("FrmSincronizaPDV"));
    if (!clock) {
        m_ownClock = std::make_unique<SystemClock>();
        clock = m_ownClock.get();
    }
    if (!probe) {
        m_ownProbe = std::make_unique<IcmpProbe>([this](const QString& problem) {
            m_shell->engine().log(Pane::RichEventos, QStringLiteral(" - ") + problem);
        });
        probe = m_ownProbe.get();
    }
    m_shell = std::make_unique<Shell>(std::move(settings), Platform{*clock, *this, *this, *probe}, *this);
    buildWidgets();
    engine().panes().addListener(this);
    engine().TBLPDV().setChangedHook([this](int row) { m_gridModel->registerChanged(row); });
}

TFrmSincronizaPDV::~TFrmSincronizaPDV()
{
    engine().TBLPDV().setChangedHook({});
    engine().panes().removeListener(this);
}

void TFrmSincronizaPDV::buildWidgets()
{
    setWindowTitle(Shell::kDesignCaption);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    resize(991, 567);

    m_groupPdvs = new QGroupBox(QStringLiteral("Lista dos PDVs Cadastrados para Sincronia:"), this);
    m_groupPdvs->setObjectName(QStringLiteral("GroupPDVSCad"));
    QWidget* top = clientOf(m_groupPdvs);

    m_grid = new QTableView(top);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setGeometry(6, 10, 818, 121);
    m_gridModel = new PdvGridModel(engine().TBLPDV(), m_grid);
    m_grid->setModel(m_gridModel);
    m_grid->setColumnWidth(1, 200);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(18);

    m_btnEditar = button(top, "BtnEditar", QStringLiteral("&Editar Dados"), QStyle::SP_FileDialogDetailedView, 830, 11,
                         150, 40);
    m_btnNovo = button(top, "BtnNovoPDV", QStringLiteral("Novo PDV"), QStyle::SP_FileIcon, 830, 58, 150, 40);
    m_btnApaga = button(top, "BtnApagaPDV", QStringLiteral("Apaga PDV"), QStyle::SP_TrashIcon, 830, 97, 150, 40);
    m_btnGrava = button(top, "BtnGravaPDV", QStringLiteral("Grava"), QStyle::SP_DialogSaveButton, 830, 136, 150, 40);
    m_btnParar = button(top, "BtnParar", QStringLiteral("PARAR"), QStyle::SP_MediaStop, 441, 136, 192, 39);
    m_btnContinuar = button(top, "BtnContinuar", QStringLiteral("CONTINUAR"), QStyle::SP_MediaPlay, 632, 136, 192, 39);

    m_lblConexao = new QLabel(Shell::kLblConexaoWaiting, top);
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

    m_btnFinalizar = button(top, "btn1", QStringLiteral("Finalizar Programa"), QStyle::SP_DialogCloseButton, 777, 262,
                            203, 37);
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

    connect(m_btnParar, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnPararClick);
    connect(m_btnContinuar, &QPushButton::clicked, this, &TFrmSincronizaPDV::BtnContinuarClick);
    connect(m_btnFinalizar, &QPushButton::clicked, this, &TFrmSincronizaPDV::btn1Click);

    m_popup1 = new QMenu(this);
    m_popup1->setObjectName(QStringLiteral("PopupMenu1"));
    m_popup2 = new QMenu(this);
    m_popup2->setObjectName(QStringLiteral("PopupMenu2"));
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_BrowserReload), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->setContextMenu(m_popup2);

    // Centred on the screen.
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - rect().center());
    }
}

void TFrmSincronizaPDV::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The upper group keeps its height; the lower one takes the rest.
    m_groupPdvs->setGeometry(0, 0, width(), 318);
    m_groupLog->setGeometry(0, 318, width(), std::max(0, height() - 318));
}

void TFrmSincronizaPDV::FormCreate()
{
    m_shell->FormCreate();
    m_pages->setCurrentIndex(0);
    m_gridModel->setEditable(false);
    m_tray->show();
    m_shell->startTimers();
}

void TFrmSincronizaPDV::setCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TFrmSincronizaPDV::setLblConexao(const QString& text, Color color)
{
    m_lblConexao->setText(text);
    QPalette p = m_lblConexao->palette();
    p.setColor(QPalette::WindowText, color == Color::Blue ? kBlue : (color == Color::Green ? kGreen : kRed));
    m_lblConexao->setPalette(p);
    m_lblConexao->adjustSize();
}

void TFrmSincronizaPDV::setLblBancoGen(const QString& text)
{
    m_lblBancoGen->setText(text);
    m_lblBancoGen->adjustSize();
}

void TFrmSincronizaPDV::setStatusPanels(bool bancoEnabled, bool enviaEnabled)
{
    paintPanel(m_panelBanco, bancoEnabled);
    paintPanel(m_panelEnvia, enviaEnabled);
}

void TFrmSincronizaPDV::verifique(const QString& message, bool modal, int interval, int size)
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
    QApplication::processEvents();
}

void TFrmSincronizaPDV::showMessage(const QString& text)
{
    QMessageBox::information(this, QApplication::applicationName(), text);
}

void TFrmSincronizaPDV::BtnPararClick()
{
    m_shell->pararTimers();
}

void TFrmSincronizaPDV::BtnContinuarClick()
{
    m_shell->continuarTimers();
}

void TFrmSincronizaPDV::btn1Click()
{
    terminate();
}

void TFrmSincronizaPDV::terminate()
{
    QApplication::quit();
}

} // namespace recebe
