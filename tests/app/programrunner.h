#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

// The real program, started with the test database server's credentials, its standard output and error in files
// that the test can read while it runs.
class ProgramRunner final {
public:
    enum class Mode { Headless, Window };

    explicit ProgramRunner(QStringList arguments, Mode mode = Mode::Headless);
    ~ProgramRunner();

    QProcessEnvironment& environment() { return m_env; }
    // What the program reads on its standard input, then its end.
    void setInput(const QByteArray& input);
    // Another program to start with the arguments (a wrapper such as unshare), instead of the program itself.
    void setProgram(const QString& program) { m_program = program; }
    void start();
    qint64 pid() const { return m_process.processId(); }

    // Waits until the output (standard output, else the given file) holds the text. False after timeoutMs.
    bool waitForText(const QString& text, int timeoutMs, const QString& file = QString());
    void signal(int signalNumber);
    // Waits for the end; false when it did not come within timeoutMs (the program is then killed).
    bool waitForExit(int timeoutMs);
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return m_process.exitCode(); }

    QString output() const;
    QString errors() const;
    QString errorsPath() const { return m_files.filePath(QStringLiteral("err.txt")); }
    // Where standard output goes; the file exists from construction on, and start() keeps it (same inode).
    QString outputPath() const { return m_files.filePath(QStringLiteral("out.txt")); }

private:
    QString m_program = QStringLiteral(RECEBE_BINARY);
    QStringList m_arguments;
    QProcessEnvironment m_env;
    QTemporaryDir m_files;
    QProcess m_process;
};

// Runs the program to its end (at most a minute) and gives exit code, output and errors.
struct ProgramResult {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};
ProgramResult runProgram(const QStringList& arguments, ProgramRunner::Mode mode = ProgramRunner::Mode::Headless,
                         const QString& password = QString(), const QByteArray& input = QByteArray());

QString readText(const QString& path);
// Waits until the file exists; false after timeoutMs.
bool waitForFile(const QString& path, int timeoutMs);
// Waits until the condition holds; false after timeoutMs.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);

} // namespace testsupport
