#include "pdvalertwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace recebe {

QPointer<PdvAlertWindow> g_alertWindow;

namespace {
int g_beeps = 0;
}

const QString PdvAlertWindow::kCaption = QStringLiteral("Verifique!!! [TECLE ESC PARA SAIR...]");

PdvAlertWindow::PdvAlertWindow(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::WindowStaysOnTopHint)
    , m_message(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("FrmPDVVerifique"));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1021, 709);
    setAutoFillBackground(true);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, QColor(255, 0, 0));
    setPalette(windowPalette);

    m_message->setObjectName(QStringLiteral("Memo1"));
    m_message->setReadOnly(true);
    m_message->setPlainText(QStringLiteral("TESTE VERIFIQUE"));
    m_message->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: black; color: white; }"));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPointSize(36);
    m_message->setFont(font);
    m_message->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_message);

    m_closeTimer.setSingleShot(false);
    connect(&m_closeTimer, &QTimer::timeout, this, &PdvAlertWindow::closeWhenDue);
    m_frontTimer.setInterval(1000);
    connect(&m_frontTimer, &QTimer::timeout, this, &PdvAlertWindow::bringToFront);
    m_frontTimer.start();
}

PdvAlertWindow::~PdvAlertWindow()
{
    // WA_DeleteOnClose destroys the window after closeEvent has emptied the pointer, and a newer
    // alert may be in it by then. The comparison keeps this destructor from clearing the newer
    // window's pointer.
    if (g_alertWindow == this)
        g_alertWindow = nullptr;
}

void PdvAlertWindow::closeWhenDue()
{
    m_closeTimer.stop();
    close();
}

void PdvAlertWindow::bringToFront()
{
    raise();
    activateWindow();
}

bool PdvAlertWindow::handleKey(QKeyEvent* event)
{
    // Key preview: Esc and Enter close the window wherever the focus is; other keys do nothing here.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        return true;
    }
    return false;
}

bool PdvAlertWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The text box could consume a key press before the dialog sees it, so the key is tried here
    // first. One that handleKey refuses goes on to the text box, which can still scroll.
    if (watched == m_message && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void PdvAlertWindow::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

void PdvAlertWindow::closeEvent(QCloseEvent* event)
{
    // FormClose: the variable is emptied now, the window destroyed once this event has been handled.
    m_closeTimer.stop();
    m_frontTimer.stop();
    if (g_alertWindow == this)
        g_alertWindow = nullptr;
    QDialog::closeEvent(event);
}

void PdvAlertWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormActivate lets pending messages run before the operator sees the window.
    QApplication::processEvents();
}

QString padAlertText(const QString& message)
{
    QString text = message;
    // The length is counted in UTF-8 bytes and a blank is one byte: "Olá" takes 4 bytes, so 496
    // blanks follow and the result has 499 characters. A text of 500 bytes or more is returned
    // unchanged, not cut.
    const qsizetype bytes = text.toUtf8().size();
    if (bytes < 500)
        text += QString(500 - bytes, u' ');
    return text;
}

void beepAlert()
{
    ++g_beeps;
    QApplication::beep();
}

int beepCount()
{
    return g_beeps;
}

void showAlertWindow(const QString& message, bool modal, int interval, int size)
{
    if (!g_alertWindow)
        g_alertWindow = new PdvAlertWindow(nullptr);
    PdvAlertWindow* w = g_alertWindow;
    QFont font = w->messageText()->font();
    font.setPointSize(size == 0 ? 36 : size);
    w->messageText()->setFont(font);
    w->messageText()->setPlainText(padAlertText(message));
    w->closeTimer().stop();
    if (interval != 0) {
        w->closeTimer().setInterval(interval);
        w->closeTimer().start();
    }
    beepAlert();
    if (modal) {
        // Not QDialog::exec(): the show lets pending events run (showEvent), and a close that comes then (the close
        // timer, a key) would end the dialog before exec's loop exists, which then waits for good. The loop here is
        // never entered once the dialog has finished.
        const QPointer<PdvAlertWindow> shown = w;
        QEventLoop loop;
        bool finished = false;
        QObject::connect(w, &QDialog::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        w->setModal(true);
        w->setWindowState(Qt::WindowMaximized);
        w->show();
        if (!finished && shown)
            loop.exec(QEventLoop::DialogExec);
    } else {
        w->showMaximized();
    }
}

} // namespace recebe
