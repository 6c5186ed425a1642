/*
 * Runs the program as a child process and lets a test follow it through files and polling. The
 * constructor prepares the environment and an empty output file, and start() hands them to
 * QProcess, so changes to environment or input must come before it. Output goes to disk instead of
 * pipes, which lets waitForText() read it while the child runs. runProgram() goes through the
 * whole sequence once and copies the results out, since the files vanish with the runner's
 * temporary folder.
 */
#include "programrunner.h"

#include "support/fbtest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>

namespace testsupport {

// A file that cannot be opened reads as empty text, so a poller can name a log that does not exist
// yet.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool waitForFile(const QString& path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Tested before the clock, so a condition that already holds succeeds even with a timeout of
    // 0.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

ProgramRunner::ProgramRunner(QStringList arguments, Mode mode)
    : m_arguments(std::move(arguments))
    , m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert(QStringLiteral("ISC_USER"), Credentials::get().user);
    m_env.insert(QStringLiteral("ISC_PASSWORD"), Credentials::get().password);
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The offscreen platform lets a window run without a display; a headless run drops any value
    // inherited from the test's environment.
    if (mode == Mode::Window)
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A test can stat this file before start() to build JOURNAL_STREAM from its device and inode.
    QFile created(outputPath());
    created.open(QIODevice::WriteOnly);
}

ProgramRunner::~ProgramRunner()
{
    // Reached with a live child when a failed ASSERT leaves the test early.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ProgramRunner::setInput(const QByteArray& input)
{
    QFile file(m_files.filePath(QStringLiteral("in.txt")));
    if (file.open(QIODevice::WriteOnly))
        file.write(input);
    file.close();
    m_process.setStandardInputFile(file.fileName());
}

void ProgramRunner::start()
{
    m_process.setProcessEnvironment(m_env);
    m_process.setStandardOutputFile(outputPath());
    m_process.setStandardErrorFile(m_files.filePath(QStringLiteral("err.txt")));
    m_process.start(m_program, m_arguments);
    m_process.waitForStarted(10000);
}

QString ProgramRunner::output() const
{
    return readText(outputPath());
}

QString ProgramRunner::errors() const
{
    return readText(errorsPath());
}

bool ProgramRunner::waitForText(const QString& text, int timeoutMs, const QString& file)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // The whole file is read again each pass, so text written before the call counts too.
        if ((file.isEmpty() ? output() : readText(file)).contains(text))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(10);
    }
    return false;
}

void ProgramRunner::signal(int signalNumber)
{
    ::kill(pid_t(m_process.processId()), signalNumber);
}

bool ProgramRunner::waitForExit(int timeoutMs)
{
    if (m_process.waitForFinished(timeoutMs))
        return true;
    m_process.kill();
    m_process.waitForFinished(5000);
    return false;
}

ProgramResult runProgram(const QStringList& arguments, ProgramRunner::Mode mode, const QString& password,
                         const QByteArray& input)
{
    ProgramRunner program(arguments, mode);
    // Null keeps the constructor's password; an empty but non-null one replaces it.
    if (!password.isNull())
        program.environment().insert(QStringLiteral("ISC_PASSWORD"), password);
    if (!input.isNull())
        program.setInput(input);
    program.start();
    ProgramResult r;
    // A timed-out run returns the defaults: exit code -1, not crashed, no output.
    if (!program.waitForExit(60000))
        return r;
    r.exitCode = program.exitCode();
    r.crashed = program.crashed();
    r.out = program.output();
    r.err = program.errors();
    return r;
}

} // namespace testsupport
