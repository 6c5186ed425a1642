#pragma once

#include "support/fbtest.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"
#include "ui/mainwindow.h"
#include "ui/messageboxes.h"
#include "ui/pdvgrid.h"

#include <QAnyStringView>
#include <QColor>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <semaphore>
#include <type_traits>

class QLabel;

namespace testsupport {

// A widget, action or menu of the window found by its object name, as anything outside the program finds it; fails
// the test when there is none of that type.
template <typename T> T* byName(QObject& window, QAnyStringView objectName)
{
    T* child = window.findChild<T*>(objectName.toString());
    EXPECT_NE(child, nullptr) << "no " << objectName.toString().toStdString();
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
// 127.0.0.1 reaches the PDV database. The engine runs on its own thread, as in the program: the test reaches it
// only through that thread (onEngine), and settle() waits until both threads have handled what is pending.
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

    // Runs the work on the engine's thread and waits for it; what the window sends the engine before is done first.
    template <typename F> auto onEngine(F&& work) -> decltype(work(std::declval<recebe::Shell&>()))
    {
        using Result = decltype(work(std::declval<recebe::Shell&>()));
        if constexpr (std::is_void_v<Result>) {
            m_window->engine().runAndWait([&](recebe::Shell& shell) { work(shell); });
        } else {
            std::optional<Result> result;
            m_window->engine().runAndWait([&](recebe::Shell& shell) { result = work(shell); });
            return *result;
        }
    }

    // Starts the window when needed and runs the watchdog's tick: connects and opens the register.
    void connect();
    // One tick of the watchdog, of the sync timer, of the status timer, on the engine's thread; then settles.
    void watchdogTick();
    void cycle();
    void statusTick();

    // Lets both threads handle what is pending: what the window sent the engine, and what the engine sent back
    // (lines, the register, outcomes, boxes, deferred row changes, hiding to the tray).
    void settle();

    // The engine's state, read on its thread once it has handled what the window sent.
    bool watchdogOn();
    bool syncOn();
    recebe::PdvRegister::State registerState();
    QString registerText(const QString& column);
    bool pdvConnected();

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

// Holds the engine's thread inside a sync cycle, before the cycle's first write to the PDV register, until released:
// what the window does meanwhile, it does while a cycle runs.
class CycleGate final {
public:
    explicit CycleGate(WindowFixture& fixture);
    // Releases a held cycle.
    ~CycleGate();

    // Starts a cycle on the engine's thread and returns once it is held there, with the window told that it runs.
    void startCycle();
    // Lets the cycle go on; settle() then waits for its end.
    void release();

private:
    WindowFixture& m_fixture;
    std::binary_semaphore m_held{0};
    std::binary_semaphore m_go{0};
    std::atomic<bool> m_reached{false};
    bool m_released = false;
    std::unique_ptr<StatementHook> m_hook;
};

} // namespace testsupport
