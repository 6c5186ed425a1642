#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QPlainTextEdit;

namespace recebe {

// The alert window: one message in large white letters on black, maximised, brought to the front every second,
// closed by Esc, Enter, its own timer or its close button. At most one exists at a time.
class TFrmPDVVerifique final : public QDialog {
    Q_OBJECT
public:
    static const QString kCaption;

    explicit TFrmPDVVerifique(QWidget* parent = nullptr);
    ~TFrmPDVVerifique() override;

    QPlainTextEdit* Memo1() const { return m_memo; }
    QTimer& Timer1() { return m_timer1; }
    QTimer& Timer2() { return m_timer2; }

    void Timer1Timer();
    void Timer2Timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);

    QPlainTextEdit* m_memo;
    QTimer m_timer1;
    QTimer m_timer2;
};

// FrmPDVVerifique: the alert window while it exists, empty otherwise.
extern QPointer<TFrmPDVVerifique> FrmPDVVerifique;

// Shows the alert: message, modal (returns when the window has closed) or not, self-close interval in ms (0: stays
// until closed), text size in points (0: 36). The text is padded with blanks to 500 bytes of UTF-8.
void verifique(const QString& message, bool modal, int interval, int size);

// The beep the alert sounds when shown (SOMAUTOFALANTE); counted so that tests can see it.
void SOMAUTOFALANTE();
int beepCount();

// The message as the alert shows it: blanks appended until it is 500 bytes of UTF-8 long.
QString padAlertText(const QString& message);

} // namespace recebe
