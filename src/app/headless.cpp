/*
 * Runs the engine without a window and prints what it emits as tagged lines on standard output.
 * The constructor wires the engine's signals to print(), which the engine's and the monitor's
 * threads both enter, so a lock guards the stream. Apart from the endless run(), each command
 * hands work to the engine, spins the Qt event loop on the calling thread and leaves it from the
 * callback that brings the result or the failure. The exit(0) in those callbacks only ends the
 * loop: the process status travels in a local variable.
 */
#include "headless.h"

#include "securitycheck.h"
#include "sync/ledger/ledger.h"
#include "sync/panes/logformat.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdio>
#include <sys/stat.h>

namespace recebe {

namespace {

// Standard output is the journal's own stream: systemd says so with JOURNAL_STREAM, its device and inode.
bool stdoutIsJournal()
{
    // The variable is inherited by child processes even when their output is redirected, so its
    // presence alone proves nothing: it must equal "device:inode" of the real standard output, for
    // example "8:12345". An unset variable or a failed fstat counts as no journal, and lines then
    // go out without a priority.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat st { };
    if (stream.isEmpty() || ::fstat(STDOUT_FILENO, &st) != 0)
        return false;
    return stream == QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// The syslog priority of a line: err (3) for the watchdog's ERRO lines and their MOTIVO, a statement runner's refusal
// and the failure messages the guards append; warning (4) for an alert opened and a PDV's failed attempt; notice (5)
// for an alert that ended; info (6) for the rest.
int priorityOf(const QString& tag, const QString& line, bool failure)
{
    // Both patterns match whole words only: FALHA and FALHOU are warnings, while FALHAS is not
    // matched and stays at info.
    static const QRegularExpression error(QStringLiteral("\\bERRO\\b|\\bMOTIVO:"));
    static const QRegularExpression warning(QStringLiteral("\\bFALH(A|OU)\\b|\\bALERTA\\b"));
    // Alerts are settled by their tag before any pattern runs, so a word such as ERRO inside an
    // alert's text cannot change its priority.
    if (tag == QLatin1String("Alerta"))
        return line.contains(QLatin1String("ALERTA ENCERRADO")) ? 5 : 4;
    if (failure || tag == QLatin1String("Mensagem") || error.match(line).hasMatch())
        return 3;
    if (warning.match(line).hasMatch())
        return 4;
    return 6;
}

// "16/12/2026 - 10:00:00 - INICIO..." without the date and time the journal keeps of its own.
QString withoutStamp(const QString& line)
{
    // Anchored at the start, so a date further on in the text stays; a line without a stamp comes
    // back unchanged.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d -\\s*"));
    const QRegularExpressionMatch m = stamp.match(line);
    return m.hasMatch() ? line.mid(m.capturedLength()) : line;
}

} // namespace

// The null clock and probe make the engine use its own, and the empty folder means no daily files.
// The lock, the stream and the journal flag are declared before the engine in the class, so they
// are destroyed after it: a line printed while the engine's thread winds down still finds them
// alive.
HeadlessRunner::HeadlessRunner(EngineSettings settings)
    : m_out(stdout)
    , m_journal(stdoutIsJournal())
    , m_engine(std::make_unique<EngineThread>(EngineThread::Options{std::move(settings), nullptr, nullptr, QString()}))
{
    // Printed where they are emitted, on the engine's thread: in order, and with nothing left queued at the end.
    EngineThread* e = m_engine.get();
    // These connections name no receiver object, so Qt calls the lambdas directly on the emitting
    // thread. With a receiver on the main thread they would be queued, and lines still waiting
    // when the event loop ends would be lost.
    QObject::connect(e, &EngineThread::lineInserted,
                     [this](Pane pane, const QString& line) { print(paneName(pane), line); });
    QObject::connect(e, &EngineThread::linesAppended, [this](Pane pane, const QStringList& lines) {
        // What a guard appends at the bottom of a pane is a failure's message.
        for (const QString& line : lines)
            print(paneName(pane), line, true);
    });
    QObject::connect(e, &EngineThread::alertRequested,
                     [this](const QString& message, bool, int, int) { print(QStringLiteral("Mensagem"), message); });
    QObject::connect(e, &EngineThread::messageRequested, [this](const QString& text) {
        // A box may hold several lines; joined with " | " they stay one log line with one tag and
        // one priority.
        QString oneLine = text.trimmed();
        oneLine.replace(u'\n', QLatin1String(" | "));
        print(QStringLiteral("Mensagem"), oneLine);
    });
    // One line per cycle that walked the register, for whoever reads the service's log.
    QObject::connect(e, &EngineThread::cycleEnded, [this](const CycleSummary& summary) {
        print(QStringLiteral("Resumo"),
              LogPanes::stampOf(m_engine->clock().now()) + QStringLiteral(" - ") + summary.text());
    });
    // This one is emitted on the monitor's thread, which is why print() needs its lock.
    QObject::connect(e, &EngineThread::alertChanged,
                     [this](const AlertEvent& event) { print(QStringLiteral("Alerta"), StaleAlerts::lineOf(event)); });
    // No operator to press CONTINUAR: after an interrupted cycle the watchdog comes back by itself.
    m_engine->post([](Shell& shell) { shell.setResumeAfterInterruption(kResumeAfterInterruptionMs); });
}

void HeadlessRunner::print(const QString& tag, const QString& text, bool failure)
{
    // Held until after the flush, so that two threads cannot mix their pieces within a line. The
    // flush sends each line out at once instead of leaving it in the stream's buffer.
    const std::lock_guard lock(m_outLock);
    // A refusal box on the journal comes out as "<3>[Mensagem] ...". The priority is taken from
    // the text as it was received, before the stamp is removed and control characters are escaped.
    if (m_journal)
        m_out << u'<' << priorityOf(tag, text, failure) << u'>' << u'[' << tag << QLatin1String("] ")
              << escapeControls(withoutStamp(text)) << u'\n';
    else
        m_out << u'[' << tag << QLatin1String("] ") << escapeControls(text) << u'\n';
    m_out.flush();
}

int HeadlessRunner::run()
{
    // Connected before the start-up is posted, so a stop that completes early is not missed. qApp
    // as the receiver brings the exit to the main thread, where exec() runs.
    QObject::connect(m_engine.get(), &EngineThread::stopped, qApp, [] { QCoreApplication::exit(0); });
    m_engine->post([](Shell& shell) {
        shell.startUp();
        shell.startTimers();
    });
    return QCoreApplication::exec();
}

int HeadlessRunner::runOnce()
{
    // Only fixes the thread on which the callbacks run. They arrive there as events, so they
    // cannot run before exec() below, even when the engine answers at once, and the locals they
    // capture need no lock.
    QObject context;
    int status = 0;
    m_engine->call<Shell::OnceResult>([](Shell& shell) { return shell.runOnce(); }, &context,
                                      [&](const Shell::OnceResult& result) {
                                          reportNoCentral(result);
                                          status = result.status;
                                          QCoreApplication::exit(0);
                                      },
                                      [&](const QString& failure) {
                                          std::fprintf(stderr, "sincronizador-recebe: %s\n", qPrintable(failure));
                                          status = 1;
                                          QCoreApplication::exit(0);
                                      });
    QCoreApplication::exec();
    return status;
}

void HeadlessRunner::reportNoCentral(const Shell::OnceResult& result)
{
    // Status 2 covers two cases: the ledger table is missing and could not be created, or there is
    // no usable connection. The first names the script to run, the second gives the error. Other
    // statuses print nothing, so callers may pass every result.
    if (result.status == 2 && result.noLedger)
        std::fprintf(stderr,
                     "sincronizador-recebe: a tabela SINC_RECEBIDOS não existe no banco de dados central %s e não "
                     "pôde ser criada; crie-a com o script %s\n",
                     qPrintable(m_engine->settings().centralDatabase), qPrintable(Ledger::kScriptPath));
    else if (result.status == 2)
        std::fprintf(stderr, "sincronizador-recebe: sem conexão com o banco de dados central %s: %s\n",
                     qPrintable(m_engine->settings().centralDatabase), qPrintable(result.error));
}

int HeadlessRunner::runReconciliation(int days, const QString& csvPath)
{
    // Zero or a negative count takes the settings' own period.
    if (days <= 0)
        days = m_engine->settings().reconciliationDays;
    QObject context;
    int status = 0;
    m_engine->call<Shell::ReconcileResult>(
        [days](Shell& shell) { return shell.reconcileOnce(days); }, &context,
        [&](const Shell::ReconcileResult& result) {
            reportNoCentral(result.once);
            status = result.once.status;
            // With status 2 nothing was compared, so neither table nor CSV is produced. With
            // status 1, a difference or an unchecked PDV, both still are, since that is when they
            // matter.
            if (status != 2) {
                m_out << reconciliationTable(result.reports);
                m_out.flush();
            }
            if (status != 2 && !csvPath.isEmpty()) {
                QString error;
                if (!writeReconciliationCsv(csvPath, result.reports, &error)) {
                    std::fprintf(stderr, "sincronizador-recebe: o CSV da conferência não foi gravado em %s: %s\n",
                                 qPrintable(csvPath), qPrintable(error));
                    // An unwritten CSV turns an otherwise good result into 1; the table has
                    // already been printed.
                    status = 1;
                }
            }
            QCoreApplication::exit(0);
        },
        [&](const QString& failure) {
            std::fprintf(stderr, "sincronizador-recebe: %s\n", qPrintable(failure));
            status = 1;
            QCoreApplication::exit(0);
        });
    QCoreApplication::exec();
    return status;
}

int HeadlessRunner::runResend(const Resend::Request& request, QTextStream& answers)
{
    // Carries the outcome of connecting and the text to confirm back from the engine in one
    // result.
    struct Question {
        Shell::OnceResult once;
        QString text;
    };
    QObject context;
    // Starts as failed, and only the callback of a completed re-send sets it to 0.
    int status = 1;
    std::optional<Question> question;
    m_engine->call<Question>(
        [request](Shell& shell) {
            // The description is asked for only on a good connection; otherwise the text stays
            // empty and the status below ends the command.
            Question q{shell.connectOnce(), QString()};
            if (q.once.status == 0)
                q.text = shell.describeResend(request);
            return q;
        },
        &context,
        [&](const Question& q) {
            question = q;
            QCoreApplication::exit(0);
        },
        [&](const QString& failure) {
            std::fprintf(stderr, "sincronizador-recebe: %s\n", qPrintable(failure));
            QCoreApplication::exit(0);
        });
    QCoreApplication::exec();
    // Still unset when the failure callback ran, which has already printed the reason.
    if (!question)
        return 1;
    if (question->once.status != 0) {
        reportNoCentral(question->once);
        return question->once.status;
    }
    {
        const std::lock_guard lock(m_outLock);
        m_out << escapeControls(question->text) << '\n' << QStringLiteral("CONFIRMA O REENVIO? (S/N) ");
        m_out.flush();
    }
    // Waiting for the operator blocks this thread only; the engine has finished the first call and
    // holds no work of this command. The end of the input reads as an empty answer, which counts
    // as a refusal, so a run without a terminal re-sends nothing.
    const QString answer = answers.readLine().trimmed().toUpper();
    if (answer != QLatin1String("S") && answer != QLatin1String("SIM")) {
        print(QStringLiteral("Reenvio"), QStringLiteral("NÃO CONFIRMADO: NADA FOI REENVIADO."));
        return 1;
    }
    m_engine->call<QString>([request](Shell& shell) { return shell.resend(request); }, &context,
                            [&](const QString&) {
                                status = 0;
                                QCoreApplication::exit(0);
                            },
                            [&](const QString& failure) {
                                std::fprintf(stderr, "sincronizador-recebe: REENVIO NÃO FEITO: %s\n",
                                             qPrintable(failure));
                                QCoreApplication::exit(0);
                            });
    QCoreApplication::exec();
    return status;
}

int HeadlessRunner::runSecurityCheck(const QStringList& notes)
{
    using Finding = SecurityCheck::Finding;
    // Taken from the settings alone, before any connection, so these findings are printed even
    // when the central database cannot be opened.
    QList<Finding> findings = SecurityCheck::localFindings(m_engine->settings());
    // A credentials file the program refused is weak in itself: its owner meant it to be used.
    for (const QString& note : notes) {
        if (note.startsWith(QLatin1String("CREDENCIAIS:")))
            findings.append({Finding::Kind::Weak, note});
    }
    QObject context;
    int status = 0;
    m_engine->call<QList<Finding>>([](Shell& shell) { return SecurityCheck::linkFindings(shell.parts()); }, &context,
                                   [&](const QList<Finding>& links) {
                                       findings += links;
                                       QCoreApplication::exit(0);
                                   },
                                   [&](const QString& failure) {
                                       findings.append(
                                           {Finding::Kind::Unchecked,
                                            QStringLiteral("O BANCO DE DADOS CENTRAL %1 NÃO PÔDE SER "
                                                           "ABERTO: %2")
                                                .arg(m_engine->settings().centralDatabase, failure.simplified())});
                                       // A central database that cannot be opened is also listed
                                       // as a finding, of the Unchecked kind, so the printed text
                                       // shows what was left out.
                                       status = 2;
                                       QCoreApplication::exit(0);
                                   });
    QCoreApplication::exec();
    // The connections belong to the engine's thread, so they are closed there, and the wait makes
    // sure that is done before the result is printed.
    m_engine->runAndWait([](Shell& shell) {
        shell.parts().connections().pdv().close();
        shell.parts().connections().central().close();
    });
    m_out << SecurityCheck::text(m_engine->settings().root, findings);
    m_out.flush();
    // Status 2 wins over 1: weak findings are still in the text, but an incomplete check must not
    // pass for a finished one.
    if (status != 0)
        return status;
    const bool weak
        = std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.kind == Finding::Kind::Weak; });
    return weak ? 1 : 0;
}

} // namespace recebe
