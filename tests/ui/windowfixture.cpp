/*
 * Drives the real main window and its engine from a test, with the window on the test's thread and
 * the engine on its own. State is read and ticks are run through onEngine(), and settle() passes
 * events back and forth so that a check sees the results of both sides. Grid and pane helpers read
 * what is painted or shown instead of the model behind it. CycleGate stops the engine in the
 * middle of a cycle with two semaphores. While it holds, settle() and onEngine() would block, so
 * release() must come first.
 */
#include "windowfixture.h"

#include "app/settings.h"
#include "ui/pdvgrid.h"
#include "ui/pdvgriddelegate.h"
#include "ui/pdvgridmodel.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <utility>

namespace testsupport {

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture()
{
    // The window and its engine's connections go before the databases are dropped.
    m_window.reset();
    // The base class ShopDatabases is destroyed only after this body, so events still queued are
    // delivered before that.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

void WindowFixture::start(recebe::Probe* realProbe)
{
    recebe::EngineSettings settings = loadSettings();
    if (adjustSettings)
        adjustSettings(settings);
    m_window = std::make_unique<recebe::MainWindow>(std::move(settings), realProbe ? realProbe : &probe, &clock);
    // Set before startUp(), so that a box raised there is already recorded.
    m_window->setMessageBoxes(&boxes);
    m_window->startUp();
    m_window->show();
    settle();
}

void WindowFixture::connect()
{
    // A window the test has started itself, with its own probe or settings, is kept.
    if (!m_window)
        start();
    watchdogTick();
    const bool open = onEngine([](recebe::Shell& s) { return s.parts().pdvRegister().isOpen(); });
    ASSERT_TRUE(open) << onEngine([](recebe::Shell& s) { return s.lastWatchdogError(); }).toStdString();
}

void WindowFixture::watchdogTick()
{
    onEngine([](recebe::Shell& s) { s.watchdogTick(); });
    settle();
}

void WindowFixture::cycle()
{
    onEngine([](recebe::Shell& s) { s.syncTick(); });
    settle();
}

void WindowFixture::statusTick()
{
    onEngine([](recebe::Shell& s) { s.statusTick(); });
    settle();
}

void WindowFixture::settle()
{
    // One round delivers the window's events, waits behind them with an empty job on the engine's
    // thread, then delivers what came back. Replies can cause new requests, hence three rounds; a
    // longer chain would need another settle().
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        if (m_window)
            onEngine([](recebe::Shell&) {});
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

bool WindowFixture::watchdogOn()
{
    settle();
    return onEngine([](recebe::Shell& s) { return s.parts().timers().watchdog.isActive(); });
}

bool WindowFixture::syncOn()
{
    settle();
    return onEngine([](recebe::Shell& s) { return s.parts().timers().sync.isActive(); });
}

recebe::PdvRegister::State WindowFixture::registerState()
{
    settle();
    return onEngine([](recebe::Shell& s) { return s.parts().pdvRegister().state(); });
}

QString WindowFixture::registerText(const QString& column)
{
    settle();
    return onEngine([&](recebe::Shell& s) { return s.parts().pdvRegister().text(column); });
}

bool WindowFixture::pdvConnected()
{
    settle();
    return onEngine([](recebe::Shell& s) { return s.parts().connections().pdv().isOpen(); });
}

QColor WindowFixture::panelColor(const QLabel* panel)
{
    return panel->palette().color(QPalette::Window);
}

QColor WindowFixture::cellColor(int row, int column)
{
    recebe::PdvGrid* grid = gridOf(*m_window);
    const QRect r = grid->visualRect(grid->model()->index(row, column));
    const QImage image = grid->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // The rectangle is in logical pixels, the image in device pixels: right 99 and top 20 at ratio
    // 2 give the pixel (186, 48).
    return image.pixelColor(int((r.right() - 6) * dpr), int((r.top() + 4) * dpr));
}

bool WindowFixture::cellHasColour(int row, int column, const QColor& colour)
{
    recebe::PdvGrid* grid = gridOf(*m_window);
    const QRect r = grid->visualRect(grid->model()->index(row, column));
    const QImage image = grid->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y) {
        for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x) {
            // Only an exact match counts, so a blended edge of a glyph does not.
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

QStringList WindowFixture::paneLines(recebe::Pane pane)
{
    const QString text = byName<QPlainTextEdit>(*m_window, recebe::paneName(pane))->toPlainText();
    // Splitting an empty string would give one empty line instead of none.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QWidget* WindowFixture::openEditor()
{
    QWidget* editor = gridOf(*m_window)->delegate().openEditor();
    EXPECT_NE(editor, nullptr) << "no cell editor is open";
    return editor;
}

void WindowFixture::typeInEditor(const QString& text)
{
    QWidget* editor = openEditor();
    if (!editor)
        return;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
}

CycleGate::CycleGate(WindowFixture& fixture)
    : m_fixture(fixture)
{
    QThread* engineThread = &fixture.window().engine().workerThread();
    m_hook = std::make_unique<StatementHook>([this, engineThread](const fb::Connection&, const QString& sql) {
        // The exchange comes last, so that other statements do not use up the gate; only the first
        // matching one is held.
        if (QThread::currentThread() != engineThread || !sql.startsWith(QLatin1String("UPDATE CAD_PDV"))
            || m_reached.exchange(true))
            return;
        m_held.release();
        m_go.acquire();
    });
}

CycleGate::~CycleGate()
{
    release();
    m_fixture.settle();
    m_hook.reset();
}

void CycleGate::startCycle()
{
    m_fixture.window().engine().post([](recebe::Shell& shell) { shell.syncTick(); });
    // Waits without a timeout: the cycle must reach an UPDATE of CAD_PDV.
    m_held.acquire();
    // Not settle(): the engine's thread is held. What it sent before (the cycle runs, its first lines) arrives.
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

void CycleGate::release()
{
    // The destructor releases again after a test has done so; one permit is enough.
    if (std::exchange(m_released, true))
        return;
    m_go.release();
}

} // namespace testsupport
