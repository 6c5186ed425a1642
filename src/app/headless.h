#pragma once

#include "shell.h"
#include "shellview.h"
#include "sync/logpanes.h"
#include "sync/ping.h"
#include "sync/platform.h"

#include <QTextStream>
#include <memory>

namespace recebe {

// The program without a window: the same timers and behaviour; every log line goes to standard output as
// "[<pane>] <line>", and a message box becomes "[Mensagem] <text>" and never waits.
class HeadlessRunner final : public ShellView, public LogListener, public MessagePump, public ErrorReporter {
public:
    static constexpr int kResumeAfterInterruptionMs = 60000;

    explicit HeadlessRunner(EngineSettings settings);
    ~HeadlessRunner() override;

    // Runs until the process is told to stop (Shell::requestStop). Returns the exit status.
    int run();
    // Connects once, runs one cycle, returns 0 (cycle completed, or a stop was asked for), 1 (cycle guard caught an
    // exception) or 2 (no connection to the central database; the reason goes to standard error).
    int runOnce();

    Shell& shell() { return *m_shell; }

    // ShellView
    void setCaption(const QString&) override { }
    void setConnectionLabel(const QString&, Color) override { }
    void setDatabaseLabel(const QString&) override { }
    void setStatusPanels(bool, bool) override { }
    void showAlert(const QString& message, bool modal, int interval, int size) override;
    // LogListener
    void lineInserted(Pane pane, const QString& line) override;
    void linesAppended(Pane pane, const QStringList& lines) override;
    void paneCleared(Pane) override { }
    // MessagePump
    void processEvents() override;
    // ErrorReporter
    void showMessage(const QString& text) override;

private:
    void print(const QString& tag, const QString& text);

    SystemClock m_clock;
    std::unique_ptr<IcmpProbe> m_probe;
    std::unique_ptr<Shell> m_shell;
    QTextStream m_out;
};

} // namespace recebe
