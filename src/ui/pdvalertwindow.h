#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QPlainTextEdit;

namespace recebe {

// The alert window: one message in large white letters on black, maximised, brought to the front every second,
// closed by Esc, Enter, its own timer or its close button. At most one exists at a time.
class PdvAlertWindow final : public QDialog {
    Q_OBJECT
public:
    static const QString kCaption;

    explicit PdvAlertWindow(QWidget* parent = nullptr);
    ~PdvAlertWindow() override;

    QPlainTextEdit* messageText() const { return m_message; }
    QTimer& closeTimer() { return m_closeTimer; } // Timer1: closes the window after the alert's interval
    QTimer& frontTimer() { return m_frontTimer; } // Timer2: brings it to the front every second

    void closeWhenDue();
    void bringToFront();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);

    QPlainTextEdit* m_message;
    QTimer m_closeTimer;
    QTimer m_frontTimer;
};

// FrmPDVVerifique: the alert window while it exists, empty otherwise.
extern QPointer<PdvAlertWindow> g_alertWindow;

// verifique: shows the alert: message, modal (returns when the window has closed) or not, self-close interval in ms (0:
// stays until closed), text size in points (0: 36). The text is padded with blanks to 500 bytes of UTF-8.
void showAlertWindow(const QString& message, bool modal, int interval, int size);

// SOMAUTOFALANTE: the beep the alert sounds when shown; counted so that tests can see it.
void beepAlert();
int beepCount();

// The message as the alert shows it: blanks appended until it is 500 bytes of UTF-8 long.
QString padAlertText(const QString& message);

} // namespace recebe
