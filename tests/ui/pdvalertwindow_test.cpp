// The alert window (verifique) and the window's message boxes, driven from the keyboard.

#include "ui/pdvalertwindow.h"
#include "ui/portuguese.h"
#include "ui/qtmessageboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>

using recebe::g_alertWindow;
using recebe::PdvAlertWindow;

namespace {

// Closes a leftover alert and lets it be destroyed, so that every test starts with none.
void closeAlert()
{
    if (g_alertWindow)
        g_alertWindow->close();
    // A closed alert is destroyed through a deferred delete, which processEvents does not deliver
    // when called outside an event loop. It is therefore sent by hand first, and the other pending
    // events are run after it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Counts through the application's own list, which includes hidden widgets. A window that is
// closed but not yet destroyed still counts, as would a second one that g_alertWindow does not
// point to.
int alertWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<PdvAlertWindow*>(w))
            ++n;
    }
    return n;
}

// The alert is reached through a global pointer that outlives a test. Closing it on both sides
// protects these tests from a window left by earlier ones, and later tests from theirs.
class Alert : public ::testing::Test {
protected:
    void SetUp() override { closeAlert(); }
    void TearDown() override { closeAlert(); }
};

// The padding is counted in bytes, not letters: "NÃO CONSEGUI" has 12 letters but 13 bytes, as Ã
// takes two, so 487 blanks follow. A message of 600 bytes is shown whole, neither padded nor cut.
TEST_F(Alert, PadsTheMessageWithBlanksTo500BytesOfUtf8)
{
    const struct {
        const char* name;
        QString message;
        int blanks;
    } cases[] = {
        {"30 bytes", QString(30, u'X'), 470},
        {"accented letters count twice", QStringLiteral("NÃO CONSEGUI"), 500 - 13},
        {"exactly 500", QString(500, u'X'), 0},
        {"600 bytes", QString(600, u'X'), 0},
        {"empty", QString(), 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recebe::showAlertWindow(c.message, false, 0, 0);
        ASSERT_TRUE(g_alertWindow);
        const QString shown = g_alertWindow->messageText()->toPlainText();
        EXPECT_EQ(shown, c.message + QString(c.blanks, u' '));
        // Without blanks the message may be longer than 500 bytes, as in the 600 case, so the
        // total is checked only where padding was added.
        if (c.blanks > 0) {
            EXPECT_EQ(shown.toUtf8().size(), 500);
        }
    }
}

TEST_F(Alert, SizeZeroGives36PointsAndOtherSizesAreTaken)
{
    // Nothing closes the alert between rounds, so each size is applied to the window already open,
    // not just to a new one.
    for (const auto& [size, points] : {std::pair{0, 36}, std::pair{20, 20}, std::pair{48, 48}}) {
        SCOPED_TRACE(size);
        recebe::showAlertWindow(QStringLiteral("TESTE"), false, 0, size);
        ASSERT_TRUE(g_alertWindow);
        EXPECT_EQ(g_alertWindow->messageText()->font().pointSize(), points);
        EXPECT_TRUE(g_alertWindow->messageText()->font().bold());
    }
}

TEST_F(Alert, AModalAlertClosesItselfAfterItsIntervalAndTheCallReturns)
{
    // Set only by the guard, this tells an alert that closed by itself after 150 ms from one that
    // the guard closed after 5 s; in both cases the modal call returns.
    bool forced = false;
    // A safety net: should the alert not close by itself, the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        forced = true;
        if (g_alertWindow)
            g_alertWindow->close();
    });
    guard.start(5000);
    recebe::showAlertWindow(QStringLiteral("FECHA SOZINHO"), true, 150, 0);
    guard.stop();
    EXPECT_FALSE(forced);
    EXPECT_FALSE(g_alertWindow);
    // Closing empties the pointer at once, but the object lives until its deferred delete is
    // delivered; without this line the count below could still find it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(alertWindows(), 0) << "destroyed once closed";
}

// A close that comes while the window is being shown (its show lets pending events run: the close timer, a key)
// ends the modal call at once; it never leaves the call waiting on a window that is gone.
TEST_F(Alert, AModalAlertClosedWhileItIsBeingShownReturns)
{
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Closing the alert is not enough here: the fault this test looks for is a call still waiting
    // after its window has gone, when there is nothing left to close.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        forced = true;
        if (g_alertWindow)
            g_alertWindow->close();
        else
            QCoreApplication::exit(0); // leaves whatever loop the call is stuck in
    });
    guard.start(5000);
    // Runs among the pending events the show lets through.
    QTimer::singleShot(0, [] {
        if (g_alertWindow)
            g_alertWindow->close();
    });
    // With an interval of 0 the alert does not close by itself, so only the close queued above can
    // end the call before the guard does.
    recebe::showAlertWindow(QStringLiteral("FECHADO AO ABRIR"), true, 0, 0);
    guard.stop();
    EXPECT_FALSE(forced);
    EXPECT_FALSE(g_alertWindow);
}

TEST_F(Alert, EscAndEnterCloseItOtherKeysDoNot)
{
    const struct {
        const char* name;
        Qt::Key key;
        bool closes;
    } cases[] = {
        {"Esc", Qt::Key_Escape, true}, {"Enter", Qt::Key_Return, true}, {"keypad Enter", Qt::Key_Enter, true},
        {"A", Qt::Key_A, false},       {"space", Qt::Key_Space, false}, {"Delete", Qt::Key_Delete, false},
        {"F4", Qt::Key_F4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A key that does not close the alert leaves it open, so each round closes it first and
        // tries its key on a new window.
        closeAlert();
        recebe::showAlertWindow(QStringLiteral("AVISO"), false, 0, 0);
        ASSERT_TRUE(g_alertWindow);
        // Kept apart from g_alertWindow, which is emptied on closing, so that the window can still
        // be questioned after the key.
        QPointer<PdvAlertWindow> alert = g_alertWindow;
        const QString before = alert->messageText()->toPlainText();
        // The pane holds the focus; the window sees the keys first.
        QTest::keyClick(alert->messageText(), c.key);
        EXPECT_EQ(!g_alertWindow, c.closes);
        if (!c.closes) {
            EXPECT_TRUE(alert->isVisible());
            // A, space and Delete would change an editable text, so comparing it before and after
            // shows that the pane takes no input.
            EXPECT_EQ(alert->messageText()->toPlainText(), before) << "the pane cannot be edited";
        }
    }
}

TEST_F(Alert, EscClosesAModalAlertWithoutInterval)
{
    // The key has to be queued before the call, because a modal showAlertWindow returns only once
    // the alert is closed. The timer fires in the event loop that runs inside the call.
    QTimer::singleShot(50, [] {
        if (g_alertWindow)
            QTest::keyClick(g_alertWindow->messageText(), Qt::Key_Escape);
    });
    QTimer guard;
    guard.setSingleShot(true);
    bool forced = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        forced = true;
        if (g_alertWindow)
            g_alertWindow->close();
    });
    guard.start(5000);
    recebe::showAlertWindow(QStringLiteral("ESPERA"), true, 0, 0);
    EXPECT_FALSE(forced);
    EXPECT_FALSE(g_alertWindow);
}

TEST_F(Alert, AtMostOneWindowASecondCallReusesAndUpdatesIt)
{
    // The counter runs on through the whole program, so only the difference from this value says
    // anything about this test.
    const int beeps = recebe::beepCount();
    recebe::showAlertWindow(QStringLiteral("PRIMEIRO"), false, 0, 0);
    QPointer<PdvAlertWindow> first = g_alertWindow;
    ASSERT_TRUE(first);
    recebe::showAlertWindow(QStringLiteral("SEGUNDO"), false, 60000, 20);
    EXPECT_EQ(g_alertWindow, first);
    EXPECT_EQ(alertWindows(), 1);
    // The blank after the word is the start of the padding: the new message has replaced the old
    // one and was padded in its turn.
    EXPECT_TRUE(first->messageText()->toPlainText().startsWith(QStringLiteral("SEGUNDO ")));
    EXPECT_EQ(first->messageText()->font().pointSize(), 20);
    EXPECT_TRUE(first->closeTimer().isActive());
    // One minute is far longer than the test takes, so the timer can be examined without closing
    // the window under it.
    EXPECT_EQ(first->closeTimer().interval(), 60000);
    EXPECT_EQ(recebe::beepCount(), beeps + 2) << "a beep on every showing";

    // An interval of 0 stops the self-close timer of the window being reused.
    recebe::showAlertWindow(QStringLiteral("TERCEIRO"), false, 0, 0);
    EXPECT_FALSE(first->closeTimer().isActive());
}

TEST_F(Alert, AfterOneClosedTheNextCallShowsANewWindowAndBeepsAgain)
{
    recebe::showAlertWindow(QStringLiteral("UM"), false, 0, 0);
    QPointer<PdvAlertWindow> first = g_alertWindow;
    ASSERT_TRUE(first);
    first->close();
    EXPECT_FALSE(g_alertWindow) << "emptied when it closes";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "destroyed after closing";

    // Taken after the first alert's beep, so that exactly one more is expected for the new window.
    const int beeps = recebe::beepCount();
    recebe::showAlertWindow(QStringLiteral("DOIS"), false, 0, 0);
    ASSERT_TRUE(g_alertWindow);
    EXPECT_TRUE(g_alertWindow->isVisible());
    EXPECT_EQ(recebe::beepCount(), beeps + 1);
    EXPECT_EQ(g_alertWindow->windowTitle(), QStringLiteral("Verifique!!! [TECLE ESC PARA SAIR...]"));
    EXPECT_EQ(g_alertWindow->frontTimer().interval(), 1000);
    EXPECT_TRUE(g_alertWindow->frontTimer().isActive());
}

// Runs the box while the test presses keys on it; returns what the box returned.
template <typename R> R withKeys(const std::function<R()>& show, const std::function<void(QMessageBox*)>& keys)
{
    bool pressed = false;
    // Queued before show() because that call blocks until the box is answered; the keys are
    // pressed from inside the box's own event loop. If no box is up by then, pressed stays false
    // and the test reports it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        pressed = true;
        keys(box);
    });
    QTimer guard;
    guard.setSingleShot(true);
    // Closes a box that the keys did not close, so that show() returns and the failure is reported
    // instead of hanging the program.
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(5000);
    R result = show();
    EXPECT_TRUE(pressed) << "no box came up";
    // A single-shot timer is no longer active once it has fired, so an active guard means that the
    // box closed before the 5 s were up.
    EXPECT_TRUE(guard.isActive()) << "the box did not close from the keyboard";
    return result;
}

// Sends the key to the focused widget if it lies inside the box, as a real key press would go, and
// to the box itself when the focus is elsewhere or nowhere.
void pressOn(QMessageBox* box, Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && box->isAncestorOf(target) ? target : box, key);
}

TEST(MessageBoxes, TheQuestionIsAnsweredFromTheKeyboardWithNoAsDefault)
{
    recebe::QtMessageBoxes boxes;
    const auto ask = [&] {
        return boxes.question(nullptr, QStringLiteral("Resposta Requerida"),
                              QStringLiteral("Quer mesmo apagar o registro?"));
    };
    // Enter takes the default button, so a false answer here shows that the default is No; Esc
    // must give the same answer.
    EXPECT_FALSE(withKeys<bool>(ask, [](QMessageBox* box) { pressOn(box, Qt::Key_Return); })) << "Enter";
    EXPECT_FALSE(withKeys<bool>(ask, [](QMessageBox* box) { pressOn(box, Qt::Key_Escape); })) << "Esc";

    // The arrow keys move to Yes, Enter takes it.
    EXPECT_TRUE(withKeys<bool>(ask, [](QMessageBox* box) {
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        // The application has a focus widget only while one of its windows is active. The loop
        // below steers by the focus, so it has to wait for the activation.
        box->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(box, 2000));
        // The order of the buttons depends on the platform's style. With Yes to the left of No the
        // first key reaches it and the loop stops on its next turn; with Yes to the right, the
        // Right keys do. The check after the loop covers the last key.
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Right}) {
            if (QApplication::focusWidget() == yes)
                break;
            pressOn(box, key);
        }
        EXPECT_EQ(QApplication::focusWidget(), yes);
        pressOn(box, Qt::Key_Return);
    }));
}

TEST(MessageBoxes, InformationAndErrorBoxesCloseWithEnterOrEsc)
{
    recebe::QtMessageBoxes boxes;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        withKeys<int>(
            [&] {
                boxes.information(nullptr, QStringLiteral("T"), QStringLiteral("O Grid foi liberado para escrita."));
                // withKeys stores and returns a result, so it cannot be used with void; the 0 only
                // fills that place for boxes that answer nothing.
                return 0;
            },
            [key](QMessageBox* box) { pressOn(box, key); });
        withKeys<int>(
            [&] {
                boxes.error(nullptr, QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint"));
                return 0;
            },
            [key](QMessageBox* box) {
                EXPECT_EQ(box->icon(), QMessageBox::Critical);
                EXPECT_EQ(box->text(), QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint"));
                pressOn(box, key);
            });
    }
}

// With Qt's own pt_BR texts the boxes answer in Portuguese (Sim, Não, OK), and dates are Brazilian whatever LANG
// says. Undone at the end: the rest of the test program keeps Qt's defaults.
TEST(MessageBoxes, QtsOwnButtonsAndDatesSpeakPortuguese)
{
    // A copy of the default locale, which has to be taken before usePortuguese changes it, for the
    // restoring at the end.
    const QLocale before;
    ASSERT_TRUE(recebe::usePortuguese(*qApp)) << "Qt's pt_BR texts (qt6-translations-l10n) are not installed";
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 16), QStringLiteral("dddd")), QStringLiteral("quarta-feira"));
    recebe::QtMessageBoxes boxes;
    QStringList buttons;
    withKeys<bool>(
        [&] { return boxes.question(nullptr, QStringLiteral("Resposta Requerida"), QStringLiteral("Apagar?")); },
        [&](QMessageBox* box) {
            // The texts are copied while the box is open, as its buttons do not outlive it, and
            // compared after the cleanup. The & in them marks the letter of the keyboard shortcut.
            buttons << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
            pressOn(box, Qt::Key_Escape);
        });
    for (QTranslator* t : qApp->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
    QLocale::setDefault(before);
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Sim"), QStringLiteral("&Não")}));
}

} // namespace
