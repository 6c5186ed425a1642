/*
 * Parses the command line, loads the settings and runs the engine either without a window or
 * behind the main one. Wrong options and the help text are answered before any Qt application
 * object exists. Without a window, the exit status is the one the runner returns.
 */
#include "app/headless.h"
#include "app/settings.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace {

bool hasDisplay()
{
    // QT_QPA_PLATFORM counts as a display because it can select a platform such as offscreen,
    // which needs no display server.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    // Copied before the application object is built, since Qt removes the options it recognises
    // from argv.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const recebe::AppOptions options = recebe::parseCommandLine(arguments);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "sincronizador-recebe: %s\n%s", qPrintable(options.error), qPrintable(recebe::usage()));
        return 64;
    }
    if (options.help) {
        std::fputs(qPrintable(recebe::usage()), stdout);
        return 0;
    }
    const QString root = recebe::resolveRoot(options.root);
    recebe::EngineSettings settings = recebe::loadSettings(root);

    bool headless = options.headless;
    // Decided before QApplication is constructed, which aborts the process when it cannot reach a
    // display.
    if (!headless && !hasDisplay()) {
        std::fputs("sincronizador-recebe: sem tela disponível; rodando sem janela (--headless)\n", stderr);
        headless = true;
    }
    if (headless) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Sincronizador de Dados Veltrix - Recebe"));
        recebe::HeadlessRunner runner(std::move(settings));
        return options.once ? runner.runOnce() : runner.run();
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sincronizador de Dados Veltrix - Recebe"));
    // Closing the last window therefore does not end exec(); something has to quit the application
    // explicitly.
    QApplication::setQuitOnLastWindowClosed(false);
    recebe::TFrmSincronizaPDV window(std::move(settings));
    window.FormCreate();
    window.show();
    return QApplication::exec();
}
