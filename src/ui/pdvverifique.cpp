/*
 * Keeps one alert window and reuses it: verifique() creates it when FrmPDVVerifique is empty,
 * resets its text, font and self-close timer, beeps, then shows it maximised. Keys, Timer1 and the
 * close button lead to closeEvent, which stops both timers and empties the pointer, so the next
 * alert starts with a new window. A modal call stays inside verifique() until then; a non-modal
 * one returns at once.
 */
#include "pdvverifique.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace recebe {

QPointer<TFrmPDVVerifique> FrmPDVVerifique;

namespace {
int g_beeps = 0;
}

const QString TFrmPDVVerifique::kCaption = QStringLiteral("Verifique!!! [TECLE ESC PARA SAIR...]");

TFrmPDVVerifique::TFrmPDVVerifique(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::WindowStaysOnTopHint)
    , m_memo(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("FrmPDVVerifique"));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1021, 709);
    setAutoFillBackground(true);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, QColor(255, 0, 0));
    setPalette(windowPalette);

    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setPlainText(QStringLiteral("TESTE VERIFIQUE"));
    m_memo->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: black; color: white; }"));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPointSize(36);
    m_memo->setFont(font);
    // Key presses go to the focused memo first, so the filter has to catch Esc and Enter before
    // the editor handles them.
    m_memo->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_memo);

    m_timer1.setSingleShot(false);
    connect(&m_timer1, &QTimer::timeout, this, &TFrmPDVVerifique::Timer1Timer);
    m_timer2.setInterval(1000);
    connect(&m_timer2, &QTimer::timeout, this, &TFrmPDVVerifique::Timer2Timer);
    m_timer2.start();
}

TFrmPDVVerifique::~TFrmPDVVerifique()
{
    // A closed window may be destroyed after a newer one has been created; the comparison keeps it
    // from emptying a pointer that already names the newer one.
    if (FrmPDVVerifique == this)
        FrmPDVVerifique = nullptr;
}

void TFrmPDVVerifique::Timer1Timer()
{
    // The timer repeats, so it is stopped to make this a single call per alert.
    m_timer1.stop();
    close();
}

void TFrmPDVVerifique::Timer2Timer()
{
    raise();
    activateWindow();
}

bool TFrmPDVVerifique::handleKey(QKeyEvent* event)
{
    // Key preview: Esc and Enter close the window wherever the focus is; other keys do nothing here.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        return true;
    }
    return false;
}

bool TFrmPDVVerifique::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_memo && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFrmPDVVerifique::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

void TFrmPDVVerifique::closeEvent(QCloseEvent* event)
{
    // FormClose: the variable is emptied now, the window destroyed once this event has been handled.
    m_timer1.stop();
    m_timer2.stop();
    // Emptied before the deletion, so that an alert raised in between does not reuse a window on
    // its way out.
    if (FrmPDVVerifique == this)
        FrmPDVVerifique = nullptr;
    QDialog::closeEvent(event);
}

void TFrmPDVVerifique::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormActivate lets pending messages run before the operator sees the window.
    QApplication::processEvents();
}

QString padAlertText(const QString& message)
{
    QString text = message;
    const qsizetype bytes = text.toUtf8().size();
    // A blank is one byte in UTF-8, so the missing bytes equal the blanks to add: "Atenção" has 7
    // characters but 9 bytes and gets 491 blanks. Text of 500 bytes or more is left whole.
    if (bytes < 500)
        text += QString(500 - bytes, u' ');
    return text;
}

void SOMAUTOFALANTE()
{
    ++g_beeps;
    QApplication::beep();
}

int beepCount()
{
    return g_beeps;
}

void verifique(const QString& message, bool modal, int interval, int size)
{
    if (!FrmPDVVerifique)
        FrmPDVVerifique = new TFrmPDVVerifique(nullptr);
    TFrmPDVVerifique* w = FrmPDVVerifique;
    QFont font = w->Memo1()->font();
    font.setPointSize(size == 0 ? 36 : size);
    w->Memo1()->setFont(font);
    w->Memo1()->setPlainText(padAlertText(message));
    // A reused window may still be counting down for the previous alert, which would close this
    // one early, even with interval 0.
    w->Timer1().stop();
    if (interval != 0) {
        w->Timer1().setInterval(interval);
        w->Timer1().start();
    }
    // Sounded before showing, since exec() below returns only after the window has closed.
    SOMAUTOFALANTE();
    if (modal) {
        w->setWindowState(Qt::WindowMaximized);
        // The window deletes itself on close, so w must not be used after exec() returns.
        w->exec();
    } else {
        w->showMaximized();
    }
}

} // namespace recebe
