#pragma once

#include "support/fbtest.h"
#include "support/shopfixture.h"
#include "ui/mainwindow.h"
#include "ui/messageboxes.h"
#include "ui/pdvgrid.h"

#include <QColor>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class QLabel;

namespace testsupport {

// A widget, action or menu of the window found by its object name, as anything outside the program finds it; fails
// the test when there is none of that type.
template <typename T> T* byName(QObject& window, const QString& objectName)
{
    T* child = window.findChild<T*>(objectName);
    EXPECT_NE(child, nullptr) << "no " << objectName.toStdString();
    return child;
}

// The register grid, DBGrid1.
inline recebe::PdvGrid* gridOf(QObject& window)
{
    return byName<recebe::PdvGrid>(window, QStringLiteral("DBGrid1"));
}

// The window's boxes, recorded instead of shown; questions take the answers the test queued (No when none is).
class RecordingBoxes final : public recebe::MessageBoxes {
public:
    enum class Kind { Information, Question, Error };
    struct Box {
        Kind kind;
        QString title;
        QString text;
    };

    QList<Box> shown;
    QList<bool> answers;

    void information(QWidget*, const QString& title, const QString& text) override
    {
        shown.append({Kind::Information, title, text});
    }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        shown.append({Kind::Question, title, text});
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void error(QWidget*, const QString& text) override { shown.append({Kind::Error, QString(), text}); }

    QStringList texts(Kind kind) const
    {
        QStringList out;
        for (const Box& b : shown) {
            if (b.kind == kind)
                out.append(b.text);
        }
        return out;
    }
};

// The real main window over a central database and one PDV database on the loopback server, its root folder with
// 01.INI, the fake clock and, unless the test hands it another, the fake ICMP probe. The PDV registered with IP
// 127.0.0.1 reaches the PDV database.
class WindowFixture : public ShopDatabases {
public:
    WindowFixture();
    ~WindowFixture();

    RecordingBoxes boxes;
    // Applied to the settings read from 01.INI before the window is built (a wrong password, say).
    std::function<void(recebe::EngineSettings&)> adjustSettings;

    // Builds the window with the probe given (the fake one by default), runs its create handler and shows it.
    void start(recebe::Probe* realProbe = nullptr);
    recebe::MainWindow& window() { return *m_window; }
    recebe::Engine& engine() { return m_window->engine(); }

    // Starts the window when needed and runs the watchdog's tick: connects and opens the register.
    void connect();
    // One tick of the sync timer through the window.
    void cycle() { m_window->TIMER_BUSCATimer(); }
    // One tick of the status timer.
    void statusTick() { m_window->shell().statusTick(); }

    // Lets the window handle what is pending (deferred row changes, hiding to the tray).
    static void settle();
    static QColor panelColor(const QLabel* panel);
    // The colour painted in a grid cell, away from its text and lines.
    QColor cellColor(int row, int column);
    // Whether the cell's painting holds any pixel of the colour.
    bool cellHasColour(int row, int column, const QColor& colour);
    // The lines of a pane as the window shows them.
    QStringList paneLines(recebe::Pane pane);
    // The text editor of the grid's open cell editor (fails the test when none is open).
    QWidget* openEditor();
    // Replaces the open editor's text by typing, as the operator does.
    void typeInEditor(const QString& text);

private:
    std::unique_ptr<recebe::MainWindow> m_window;
};

} // namespace testsupport
