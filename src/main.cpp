#include "app/headless.h"
#include "app/servicenotifier.h"
#include "app/settings.h"
#include "app/singlecopy.h"
#include "app/statusfile.h"
#include "app/stopsignals.h"
#include "db/clientlibrary.h"
#include "ui/mainwindow.h"
#include "ui/portuguese.h"
#include "ui/programicon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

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
std::optional<int> firstCheckDelay()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("RECEBE_FIRST_CHECK_MS", &ok);
    return ok && ms >= 0 ? std::optional<int>(ms) : std::nullopt;
}

// What start-up found in 01.INI and the first check's delay, handed to the engine before its start-up; a stop by
// signal goes to the engine from the thread that reads the signals, whatever the engine's thread is doing.
void prepareEngine(recebe::EngineThread& engine, const recebe::StopSignals& stopSignals, const QStringList& notes)
{
    engine.post([notes, delay = firstCheckDelay()](recebe::Shell& shell) {
        shell.setStartupNotes(notes);
        if (delay)
            shell.parts().timers().watchdog.setInterval(*delay);
    });
    QObject::connect(&stopSignals, &recebe::StopSignals::received, &engine,
                     [&engine](int signalNumber) { engine.requestStop(recebe::StopSignals::name(signalNumber)); });
}

// Under systemd (Type=notify): READY=1 once the central connection is up, STATUS= with the reason while it is not
// and each cycle's summary after, WATCHDOG=1 while the engine is alive, STOPPING=1 at a stop.
void tellTheServiceManager(recebe::EngineThread& engine, const recebe::StopSignals& stopSignals,
                           recebe::ServiceNotifier& notifier)
{
    if (!notifier.enabled())
        return;
    notifier.status(QStringLiteral("AGUARDANDO A CONEXÃO COM O BANCO DE DADOS CENTRAL"));
    QObject::connect(&engine, &recebe::EngineThread::connectionLabelChanged, &notifier,
                     [&notifier](const QString& text, recebe::ShellView::Color color) {
                         if (color != recebe::ShellView::Color::Blue)
                             return;
                         notifier.ready();
                         notifier.status(text);
                     });
    // On the engine's thread, as the lines are written: each one is a sign of life, even inside a long cycle.
    QObject::connect(&engine, &recebe::EngineThread::lineInserted, [&notifier](recebe::Pane, const QString& line) {
        notifier.alive();
        if (line.contains(QLatin1String("MOTIVO:")))
            notifier.status(line.section(QStringLiteral("MOTIVO:"), 1).trimmed());
    });
    QObject::connect(&engine, &recebe::EngineThread::cycleEnded, [&notifier](const recebe::CycleSummary& summary) {
        notifier.alive();
        notifier.status(summary.text());
    });
    QObject::connect(&stopSignals, &recebe::StopSignals::received, &notifier, [&notifier] { notifier.stopping(); });
    notifier.setHeartbeat([&engine, &notifier] { engine.post([&notifier](recebe::Shell&) { notifier.alive(); }); });
    notifier.startWatchdog();
}

int runHeadless(int argc, char** argv, const recebe::AppOptions& options, const QString& root,
                recebe::EngineSettings settings, const QStringList& notes)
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
    int status = 0;
    bool stopped = false;
    // Outlives the runner: the engine's last lines, at its end, still reach it.
    recebe::ServiceNotifier notifier;
    {
        recebe::HeadlessRunner runner(std::move(settings));
        prepareEngine(runner.engine(), stopSignals, notes);
        if (!options.once && !options.reconcile && !options.resend)
            tellTheServiceManager(runner.engine(), stopSignals, notifier);
        if (options.reconcile) {
            status = runner.runReconciliation(options.reconcileDays, options.reconcileCsv);
        } else if (options.resend) {
            QTextStream answers(stdin);
            status = runner.runResend(
                {options.resendPdv, options.resendTable, {options.resendKey}, QStringLiteral("LINHA DE COMANDO")},
                answers);
        } else {
            status = options.once ? runner.runOnce() : runner.run();
        }
        stopped = runner.engine().stopRequested();
        // The runner's end closes both connections on the engine's thread and ends it.
    }
    fb::shutdownClientLibrary();
    return stopped ? 0 : status;
}

// Reads what the program would use and connects as it would, without taking the folder: it answers while the
// service runs.
int runSecurityCheck(int argc, char** argv, recebe::EngineSettings settings, const QStringList& notes)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kTitle);
    // Not a copy at work: the copies on the central database do not take it for one.
    settings.attachAs = QStringLiteral("sincronizador-recebe --security-check");
    int status = 0;
    {
        recebe::HeadlessRunner runner(std::move(settings));
        status = runner.runSecurityCheck(notes);
    }
    fb::shutdownClientLibrary();
    return status;
}

int runWindow(int argc, char** argv, const QString& root, recebe::EngineSettings settings, const QStringList& notes)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(recebe::programIcon());
    if (!recebe::usePortuguese(app))
        printError(QStringLiteral("as traduções do Qt para o português não estão instaladas (pacote "
                                  "qt6-translations-l10n): os botões das caixas de mensagem ficam em inglês"));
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

    int status = 0;
    {
        recebe::MainWindow window(std::move(settings));
        prepareEngine(window.engine(), stopSignals, notes);
        singleCopy.listen();
        QObject::connect(&singleCopy, &recebe::SingleCopy::showRequested, &window, [&window] {
            window.engine().post([](recebe::Shell& shell) {
                shell.parts().panes().log(
                    recebe::Pane::RichEventos,
                    QStringLiteral(" - O PROGRAMA FOI ABERTO DE NOVO NESTA PASTA: ESTA JANELA FOI MOSTRADA "
                                   "NO LUGAR DE UMA SEGUNDA CÓPIA."));
            });
            window.onShowWindow();
        });
        window.startUp();
        window.show();
        status = QApplication::exec();
        // The window's end closes both connections on the engine's thread and ends it.
    }
    fb::shutdownClientLibrary();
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
    // Reads the file a running copy (or the last one) wrote: no lock, no connection, no window.
    if (options.status)
        return recebe::printStatus(recebe::resolveMonitoredRoot(options.root));
    if (options.check)
        return recebe::printCheck(recebe::resolveMonitoredRoot(options.root), options.checkPdv,
                                  options.checkJson            ? recebe::CheckOutput::Json
                                      : options.checkDiscovery ? recebe::CheckOutput::Discovery
                                                               : recebe::CheckOutput::Line);
    // Ends by itself within its bounded connects; a Ctrl+C ends it as any command.
    if (options.securityCheck) {
        QStringList notes;
        recebe::EngineSettings settings = recebe::loadSettings(recebe::resolveRoot(options.root), &notes);
        return runSecurityCheck(argc, argv, std::move(settings), notes);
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
        return runHeadless(argc, argv, options, root, std::move(settings), notes);
    return runWindow(argc, argv, root, std::move(settings), notes);
}
