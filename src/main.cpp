#include "app/headless.h"
#include "app/settings.h"
#include "app/singlecopy.h"
#include "app/stopsignals.h"
#include "db/clientlibrary.h"
#include "ui/mainwindow.h"
#include "ui/programicon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("Sincronizador de Dados Veltrix - Recebe");
// A terminal closing or a service manager's hang-up ends the service; the window leaves SIGHUP to the desktop.
constexpr std::initializer_list<int> kHeadlessStopSignals{SIGTERM, SIGINT, SIGHUP};
constexpr std::initializer_list<int> kWindowStopSignals{SIGTERM, SIGINT};

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void printError(const QString& text)
{
    std::fprintf(stderr, "sincronizador-recebe: %s\n", qPrintable(text));
}

// For tests and demos: the watchdog's first check sooner than the ten seconds of a normal start.
void applyFirstCheckDelay(recebe::Shell& shell)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("RECEBE_FIRST_CHECK_MS", &ok);
    if (ok && ms >= 0)
        shell.engine().timers().watchdog.setInterval(ms);
}

// A stop by signal goes through the shell; once the event loop has ended, the connections close and the client
// library shuts down here, on the main thread, before anything is torn down.
void prepareShell(recebe::Shell& shell, const recebe::StopSignals& stopSignals, const QStringList& notes)
{
    shell.setStartupNotes(notes);
    applyFirstCheckDelay(shell);
    QObject::connect(&stopSignals, &recebe::StopSignals::received, &shell,
                     [&shell](int signalNumber) { shell.requestStop(recebe::StopSignals::name(signalNumber)); });
}

void finish(recebe::Shell& shell)
{
    shell.closeForExit();
    fb::shutdownClientLibrary();
}

int runHeadless(int argc, char** argv, bool once, const QString& root, recebe::EngineSettings settings,
                const QStringList& notes)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kTitle);
    // Before anything attaches, and before the folder is taken: a stop is never lost.
    const recebe::StopSignals stopSignals(kHeadlessStopSignals);
    recebe::SingleCopy singleCopy(root);
    if (!singleCopy.tryLock()) {
        printError(singleCopy.refusal());
        return recebe::kFolderInUseStatus;
    }
    recebe::HeadlessRunner runner(std::move(settings));
    prepareShell(runner.shell(), stopSignals, notes);
    const int status = once ? runner.runOnce() : runner.run();
    finish(runner.shell());
    return runner.shell().engine().runState().stopRequested() ? 0 : status;
}

int runWindow(int argc, char** argv, const QString& root, recebe::EngineSettings settings, const QStringList& notes)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(recebe::programIcon());
    const recebe::StopSignals stopSignals(kWindowStopSignals);
    recebe::SingleCopy singleCopy(root);
    if (!singleCopy.tryLock()) {
        if (singleCopy.askToShow()) {
            printError(
                QStringLiteral("a pasta %1 já tem um sincronizador aberto; a janela dele foi mostrada").arg(root));
            return 0;
        }
        printError(singleCopy.refusal());
        QMessageBox box(QMessageBox::Warning, kTitle,
                        QStringLiteral("Este sincronizador não foi aberto: ") + singleCopy.refusal() + u'.',
                        QMessageBox::Ok);
        QObject::connect(&stopSignals, &recebe::StopSignals::received, &box, &QMessageBox::reject);
        box.exec();
        return recebe::kFolderInUseStatus;
    }

    recebe::MainWindow window(std::move(settings));
    recebe::Shell& shell = window.shell();
    prepareShell(shell, stopSignals, notes);
    singleCopy.listen();
    QObject::connect(&singleCopy, &recebe::SingleCopy::showRequested, &window, [&window] {
        window.engine().panes().log(
            recebe::Pane::RichEventos,
            QStringLiteral(" - O PROGRAMA FOI ABERTO DE NOVO NESTA PASTA: ESTA JANELA FOI MOSTRADA "
                           "NO LUGAR DE UMA SEGUNDA CÓPIA."));
        window.onShowWindow();
    });
    window.startUp();
    int status = 0;
    // A stop asked for during start-up (the alert's wait) ends the program before its loop starts.
    if (!shell.engine().runState().stopRequested()) {
        window.show();
        status = QApplication::exec();
    }
    finish(shell);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const recebe::AppOptions options = recebe::parseCommandLine(arguments);
    if (!options.error.isEmpty()) {
        printError(options.error);
        std::fputs(qPrintable(recebe::usage()), stderr);
        return recebe::kUsageErrorStatus;
    }
    if (options.help) {
        std::fputs(qPrintable(recebe::usage()), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", qPrintable(recebe::Shell::kDesignCaption + recebe::Shell::kVersionSuffix));
        return 0;
    }
    const bool headless = options.headless || !hasDisplay();
    // Before any thread exists, so that every thread inherits the block (see StopSignals).
    recebe::StopSignals::block(headless ? kHeadlessStopSignals : kWindowStopSignals);
    const QString root = recebe::resolveRoot(options.root);
    QStringList notes;
    recebe::EngineSettings settings = recebe::loadSettings(root, &notes);

    if (!options.headless && headless)
        printError(QStringLiteral("sem tela disponível; rodando sem janela (--headless)"));
    if (headless)
        return runHeadless(argc, argv, options.once, root, std::move(settings), notes);
    return runWindow(argc, argv, root, std::move(settings), notes);
}
