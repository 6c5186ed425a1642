#include "headless.h"

#include "sync/ledger.h"

#include <QCoreApplication>
#include <cstdio>

namespace recebe {

HeadlessRunner::HeadlessRunner(EngineSettings settings)
    : m_out(stdout)
{
    m_probe = std::make_unique<IcmpProbe>([this](const QString& problem) {
        m_shell->engine().panes().log(Pane::RichEventos, QStringLiteral(" - ") + problem);
    });
    m_shell = std::make_unique<Shell>(std::move(settings), Platform{m_clock, *this, *this, *m_probe}, *this);
    m_shell->engine().panes().addListener(this);
    // One line per cycle that walked the register, for whoever reads the service's log.
    m_shell->cycle().setCycleEndHook([this](const CycleSummary& summary) {
        print(QStringLiteral("Resumo"), m_shell->engine().panes().timestamp() + QStringLiteral(" - ") + summary.text());
    });
    // No operator to press CONTINUAR: after an interrupted cycle the watchdog comes back by itself.
    m_shell->setResumeAfterInterruption(kResumeAfterInterruptionMs);
}

HeadlessRunner::~HeadlessRunner()
{
    m_shell->engine().panes().removeListener(this);
}

void HeadlessRunner::print(const QString& tag, const QString& text)
{
    m_out << u'[' << tag << QLatin1String("] ") << text << u'\n';
    m_out.flush();
}

void HeadlessRunner::lineInserted(Pane pane, const QString& line)
{
    print(paneName(pane), line);
}

void HeadlessRunner::linesAppended(Pane pane, const QStringList& lines)
{
    for (const QString& line : lines)
        print(paneName(pane), line);
}

void HeadlessRunner::showAlert(const QString& message, bool, int, int)
{
    print(QStringLiteral("Mensagem"), message);
}

void HeadlessRunner::showMessage(const QString& text)
{
    QString oneLine = text.trimmed();
    oneLine.replace(u'\n', QLatin1String(" | "));
    print(QStringLiteral("Mensagem"), oneLine);
}

void HeadlessRunner::processEvents()
{
    QCoreApplication::processEvents();
}

int HeadlessRunner::run()
{
    m_shell->startUp();
    m_shell->startTimers();
    // A stop asked for during start-up (the alert's wait) ends the program before its loop starts.
    return m_shell->engine().runState().stopRequested() ? 0 : QCoreApplication::exec();
}

int HeadlessRunner::runOnce()
{
    m_shell->startUp();
    Engine& e = m_shell->engine();
    m_shell->watchdogTick();
    if (!m_shell->lastWatchdogError().isEmpty() || !e.pdvRegister().isOpen()) {
        std::fprintf(stderr, "sincronizador-recebe: sem conexão com o banco de dados central %s: %s\n",
                     qPrintable(e.settings().centralDatabase), qPrintable(m_shell->lastWatchdogError()));
        return 2;
    }
    if (!e.runState().ledgerReady()) {
        std::fprintf(stderr,
                     "sincronizador-recebe: a tabela SINC_RECEBIDOS não existe no banco de dados central %s e não "
                     "pôde ser criada; crie-a com o script %s\n",
                     qPrintable(e.settings().centralDatabase), qPrintable(Ledger::kScriptPath));
        return 2;
    }
    if (e.runState().stopRequested())
        return 0;
    // The cycle alone: the program ends after it, so nothing is to be retried.
    m_shell->cycle().run();
    if (e.runState().stopRequested())
        return 0;
    return m_shell->cycle().lastOutcome() == SyncCycle::Outcome::Aborted ? 1 : 0;
}

} // namespace recebe
