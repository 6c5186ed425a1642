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
#include <gtest/gtest.h>

namespace testsupport {

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture()
{
    // The window and its connections go before the databases are dropped.
    m_window.reset();
    settle();
}

void WindowFixture::start(recebe::Probe* realProbe)
{
    recebe::EngineSettings settings = loadSettings();
    if (adjustSettings)
        adjustSettings(settings);
    m_window = std::make_unique<recebe::MainWindow>(std::move(settings), realProbe ? realProbe : &probe, &clock);
    m_window->setMessageBoxes(&boxes);
    m_window->startUp();
    m_window->show();
    settle();
}

void WindowFixture::connect()
{
    if (!m_window)
        start();
    m_window->shell().watchdogTick();
    ASSERT_TRUE(engine().pdvRegister().isOpen()) << m_window->shell().lastWatchdogError().toStdString();
    settle();
}

void WindowFixture::settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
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
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

QStringList WindowFixture::paneLines(recebe::Pane pane)
{
    const QString text = byName<QPlainTextEdit>(*m_window, recebe::paneName(pane))->toPlainText();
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

} // namespace testsupport
