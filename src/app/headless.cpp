#include "headless.h"

#include "sync/ledger/ledger.h"
#include "sync/panes/logformat.h"

#include <QCoreApplication>
#include <cstdio>

namespace recebe {

HeadlessRunner::HeadlessRunner(EngineSettings settings)
    : m_out(stdout)
    , m_engine(std::make_unique<EngineThread>(EngineThread::Options{std::move(settings), nullptr, nullptr, QString()}))
{
    // Printed where they are emitted, on the engine's thread: in order, and with nothing left queued at the end.
    EngineThread* e = m_engine.get();
    QObject::connect(e, &EngineThread::lineInserted,
                     [this](Pane pane, const QString& line) { print(paneName(pane), line); });
    QObject::connect(e, &EngineThread::linesAppended, [this](Pane pane, const QStringList& lines) {
        for (const QString& line : lines)
            print(paneName(pane), line);
    });
    QObject::connect(e, &EngineThread::alertRequested,
                     [this](const QString& message, bool, int, int) { print(QStringLiteral("Mensagem"), message); });
    QObject::connect(e, &EngineThread::messageRequested, [this](const QString& text) {
        QString oneLine = text.trimmed();
        oneLine.replace(u'\n', QLatin1String(" | "));
        print(QStringLiteral("Mensagem"), oneLine);
    });
    // One line per cycle that walked the register, for whoever reads the service's log.
    QObject::connect(e, &EngineThread::cycleEnded, [this](const CycleSummary& summary) {
        print(QStringLiteral("Resumo"),
              LogPanes::stampOf(m_engine->clock().now()) + QStringLiteral(" - ") + summary.text());
    });
    QObject::connect(e, &EngineThread::alertChanged,
                     [this](const AlertEvent& event) { print(QStringLiteral("Alerta"), StaleAlerts::lineOf(event)); });
    // No operator to press CONTINUAR: after an interrupted cycle the watchdog comes back by itself.
    m_engine->post([](Shell& shell) { shell.setResumeAfterInterruption(kResumeAfterInterruptionMs); });
}

void HeadlessRunner::print(const QString& tag, const QString& text)
{
    const QMutexLocker lock(&m_outLock);
    m_out << u'[' << tag << QLatin1String("] ") << escapeControls(text) << u'\n';
    m_out.flush();
}

int HeadlessRunner::run()
{
    QObject::connect(m_engine.get(), &EngineThread::stopped, qApp, [] { QCoreApplication::exit(0); });
    m_engine->post([](Shell& shell) {
        shell.startUp();
        shell.startTimers();
    });
    return QCoreApplication::exec();
}

int HeadlessRunner::runOnce()
{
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
    if (days <= 0)
        days = m_engine->settings().reconciliationDays;
    QObject context;
    int status = 0;
    m_engine->call<Shell::ReconcileResult>(
        [days](Shell& shell) { return shell.reconcileOnce(days); }, &context,
        [&](const Shell::ReconcileResult& result) {
            reportNoCentral(result.once);
            status = result.once.status;
            if (status != 2) {
                m_out << reconciliationTable(result.reports);
                m_out.flush();
            }
            if (status != 2 && !csvPath.isEmpty()) {
                QString error;
                if (!writeReconciliationCsv(csvPath, result.reports, &error)) {
                    std::fprintf(stderr, "sincronizador-recebe: o CSV da conferência não foi gravado em %s: %s\n",
                                 qPrintable(csvPath), qPrintable(error));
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
    struct Question {
        Shell::OnceResult once;
        QString text;
    };
    QObject context;
    int status = 1;
    std::optional<Question> question;
    m_engine->call<Question>(
        [request](Shell& shell) {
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
    if (!question)
        return 1;
    if (question->once.status != 0) {
        reportNoCentral(question->once);
        return question->once.status;
    }
    {
        QMutexLocker lock(&m_outLock);
        m_out << escapeControls(question->text) << '\n' << QStringLiteral("CONFIRMA O REENVIO? (S/N) ");
        m_out.flush();
    }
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

} // namespace recebe
