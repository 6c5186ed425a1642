#include "shell.h"

#include "db/dberror.h"
#include "failurereason.h"
#include "net/remotehost.h"
#include "sync/cycle/pdvaddress.h"
#include "sync/cycle/pdvregister.h"
#include "sync/ledger/ledger.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/transfers.h"

#include <QDir>
#include <QFileInfo>

namespace recebe {

const QString Shell::kDesignCaption = QStringLiteral("Sincronismo entre PDVs - Recebe [Quillon] 06/11/2020");
const QString Shell::kVersionSuffix = QStringLiteral(" Versão Quillon Alfa 1.0.0.5");
const QString Shell::kWaitingForCentral = QStringLiteral("AGUARDANDO CONECTAR NO BANCO DE DADOS LOCAL...");
const QString Shell::kHeldLine
    = QStringLiteral(" - SINCRONISMO EM ESPERA: HÁ UM PDV EM EDIÇÃO NA LISTA. GRAVE (BOTÃO GRAVA) OU CANCELE (ESC) O "
                     "REGISTRO PARA O SINCRONISMO CONTINUAR.");

Shell::Shell(EngineSettings settings, Platform platform, ShellView& view, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_parts(std::make_unique<SyncParts>(std::move(settings), platform))
    , m_cycle(SyncCycle::Parts{m_parts->connections(), m_parts->pdvRegister(), m_parts->centralTables(),
                               m_parts->centralWriting(), m_parts->panes(), m_parts->platform(), m_parts->timers(),
                               m_parts->runState(), m_parts->settings().simultaneousTurns,
                               [parts = m_parts.get()] { return parts->makeSeat(); }})
    , m_reconciliations(m_parts->platform().clock, m_parts->panes(), m_parts->settings().reconciliationDays)
    , m_transfers(std::make_unique<Transfers>(m_parts->settings()))
{
    m_cycle.setSteps(m_transfers->steps());
    // Between turns, with the PDV's database still open: at most once an hour per PDV. Made on the turn's thread,
    // kept (its line, the window's report) on the engine's.
    m_cycle.setTurnEndHook([this](PdvTurn& turn) -> std::function<void()> {
        if (!m_reconciliations.due(turn.row().codigo))
            return {};
        Reconciliation report = m_reconciliations.make(turn.pdv(), turn.central(), turn.row().codigo, turn.row().nome);
        return [this, report = std::move(report)] { m_reconciliations.keep(report); };
    });
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &Shell::resumeWatchdog);
}

Shell::~Shell()
{
    // The engine closes a PDV connection left open (the unlock command leaves one) after this shell's members
    // and its view are gone: the caption hooks must not run then.
    fb::Connection& pdv = m_parts->connections().pdv();
    pdv.setAfterConnect({});
    pdv.setAfterDisconnect({});
    SyncTimers& timers = m_parts->timers();
    timers.watchdog.stop();
    timers.sync.stop();
    timers.status.stop();
}

QString Shell::textBefore(const QString& text, const QString& delimiter)
{
    if (delimiter.isEmpty())
        return QString();
    const qsizetype at = text.indexOf(delimiter);
    return at < 0 ? QString() : text.left(at);
}

QString Shell::centralHost(const QString& database)
{
    // host/port:path, host/service:path, [IPv6]:path and inet://host:port/path name the host without the port, the
    // service or the brackets; a text the client library reads as no host keeps the text before its first colon.
    QString host;
    quint16 port = 0;
    if (net::parseRemoteHost(database, &host, &port))
        return host;
    return textBefore(database, QStringLiteral(":"));
}

void Shell::startUp()
{
    SyncParts& e = *m_parts;
    Connections& connections = e.connections();
    m_versionText = kDesignCaption + kVersionSuffix;
    connections.central().close();
    connections.pdv().close();
    QDir().mkpath(e.settings().sqlPdvFolder());
    // The statement lists exist from construction on, empty.
    m_view.setDatabaseLabel(QStringLiteral("BANCO DE DADOS GENERAL: ") + e.settings().centralDatabase
                            + QStringLiteral(" [")
                            + QDir::toNativeSeparators(e.settings().root + QLatin1String("/01.INI")) + u']');
    for (const QString& note : std::as_const(m_startupNotes))
        e.panes().log(Pane::RichEventos, QStringLiteral(" - ") + note);
    connections.pdv().setAfterConnect([this] { onPdvConnected(); });
    connections.pdv().setAfterDisconnect([this] { onPdvDisconnected(); });

    const QString host = centralHost(e.settings().centralDatabase);
    if (!e.platform().probe.ping(host)) {
        e.timers().watchdog.stop();
        m_view.showAlert(QStringLiteral("NÃO CONSEGUI ENCONTRAR O COMPUTADOR: ") + host
                             + QStringLiteral(" NA REDE. IMPOSSÍVEL ATIVAR A CONEXÃO."),
                         true, 5000, 0);
        e.timers().watchdog.start();
    }
}

void Shell::startTimers()
{
    SyncTimers& timers = m_parts->timers();
    connect(&timers.watchdog, &QTimer::timeout, this, &Shell::watchdogTick);
    connect(&timers.sync, &QTimer::timeout, this, &Shell::syncTick);
    connect(&timers.status, &QTimer::timeout, this, &Shell::statusTick);
    if (!timers.watchdog.isActive())
        timers.watchdog.start();
    timers.status.start();
}

void Shell::watchdogTick()
{
    SyncParts& e = *m_parts;
    fb::Connection& central = e.connections().central();
    e.panes().log(Pane::RichEventos, QStringLiteral(" -   VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
    e.timers().watchdog.setInterval(e.timers().watchdogRecheckMs);
    try {
        if (!central.isOpen()) {
            central.close();
            central.open(e.connections().centralParams());
            e.panes().log(Pane::RichEventos, QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
            m_centralLost = false;
            reopenCentral();
            prepareLedger();
            makeExportFolders();
            m_view.setConnectionLabel(QStringLiteral("CONECTADO NO BANCO DE DADOS LOCAL."), ShellView::Color::Blue);
        }
        // A ledger an administrator creates later is found at a later check.
        if (!e.runState().ledgerReady())
            prepareLedger();
        // Not under the hands of an operator who is typing a PDV row: the sync waits until the row is saved.
        if (e.runState().ledgerReady() && !e.timers().sync.isActive() && !e.pdvRegister().editing())
            e.timers().sync.start();
        central.commit();
        m_lastWatchdogError.clear();
    } catch (const std::exception& ex) {
        m_lastWatchdogError = fb::messageOf(ex);
        e.panes().log(Pane::RichEventos,
                      QStringLiteral(" -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
        e.panes().log(Pane::RichEventos,
                      QStringLiteral(" -   ")
                          + centralFailureReason(ex, e.settings().centralDatabase, e.settings().user));
    }
}

void Shell::prepareLedger()
{
    SyncParts& e = *m_parts;
    try {
        if (Ledger::ensure(e.connections().central()) == Ledger::Ready::Created)
            e.panes().log(Pane::RichEventos,
                          QStringLiteral(" -  OK - TABELA SINC_RECEBIDOS CRIADA NO BANCO DE DADOS CENTRAL: REGISTRO DE "
                                         "CADA LINHA RECEBIDA DOS PDVS. [TIMER BANCO]"));
        e.runState().setLedgerReady(true);
        m_ledgerRefusal.clear();
    } catch (const fb::ConnectionLost&) {
        throw;
    } catch (const fb::DbError& failure) {
        // Said once, not at every check: the table appears when an administrator runs the script.
        if (m_ledgerRefusal == failure.message())
            return;
        m_ledgerRefusal = failure.message();
        e.panes().log(Pane::RichEventos,
                      QStringLiteral(" -   ERRO - TABELA SINC_RECEBIDOS AUSENTE NO BANCO DE DADOS CENTRAL E NÃO PÔDE "
                                     "SER CRIADA: O SINCRONISMO NÃO RODA SEM ELA. [TIMER BANCO]"));
        e.panes().log(Pane::RichEventos,
                      QStringLiteral(" -   MOTIVO: ") + failure.message().simplified()
                          + QStringLiteral(". CRIE A TABELA COM O SCRIPT ") + Ledger::kScriptPath
                          + QStringLiteral(" (COMO DONO DO BANCO DE DADOS OU SYSDBA)."));
    }
}

void Shell::reopenCentral()
{
    SyncParts& e = *m_parts;
    fb::Connection& central = e.connections().central();
    // Everything opened on the previous attachment is gone with it, and so are the attachments of the turns beside
    // others, which open theirs again at their next turn.
    e.closeCentralTables();
    m_cycle.closeSeats();
    m_companyQuery.close();
    m_company2Query.close();
    e.pdvRegister().close();
    m_companyQuery.setSql({QStringLiteral("SELECT * FROM EMPRESA")});
    m_companyQuery.open(central);
    m_company2Query.setSql({QStringLiteral("SELECT * FROM EMPRESA_2")});
    m_company2Query.open(central);
    e.pdvRegister().open(central);
}

void Shell::syncTick()
{
    SyncParts& e = *m_parts;
    const bool held = e.pdvRegister().editing();
    if (held && !m_holdReported)
        e.panes().log(Pane::RichEventos, kHeldLine);
    m_holdReported = held;
    m_cycle.run();
    if (m_cycle.lastOutcome() == SyncCycle::Outcome::Aborted && !e.runState().stopRequested())
        afterInterruptedCycle();
}

QString Shell::clockTextIn(int ms) const
{
    return m_parts->platform().clock.now().addMSecs(ms).toString(QStringLiteral("HH:mm:ss"));
}

void Shell::afterInterruptedCycle()
{
    SyncParts& e = *m_parts;
    if (!e.connections().central().isOpen()) {
        // Nobody may be there to press CONTINUAR: the watchdog reconnects at its next tick and starts the sync.
        m_centralLost = true;
        e.timers().watchdog.start();
        e.panes().log(Pane::RichEventos,
                      QStringLiteral(" - CONEXÃO COM O BANCO DE DADOS PERDIDA. NOVA TENTATIVA ÀS %1. "
                                     "[TIMER BANCO]")
                          .arg(clockTextIn(e.timers().watchdog.interval())));
        statusTick();
        return;
    }
    if (m_resumeAfterMs <= 0)
        return;
    m_resumeTimer.start(m_resumeAfterMs);
    e.panes().log(Pane::RichEventos,
                  QStringLiteral(" - SINCRONISMO INTERROMPIDO. O TIMER BANCO VOLTA ÀS %1. [TIMER BANCO]")
                      .arg(clockTextIn(m_resumeAfterMs)));
}

void Shell::resumeWatchdog()
{
    SyncParts& e = *m_parts;
    if (e.runState().stopRequested())
        return;
    // Only a program without an operator resumes by itself: a register row still in edit is what the interrupted
    // cycle left, not a row someone is typing, and would hold every later cycle back.
    if (e.pdvRegister().editing())
        e.pdvRegister().cancel();
    e.timers().watchdog.start();
    watchdogTick();
}

void Shell::requestStop(const QString& reason)
{
    RunState& state = m_parts->runState();
    if (!state.requestStop())
        return;
    // Written in its place among the lines of a cycle that is still running on the shell's thread.
    m_parts->panes().logFromAnyThread(
        Pane::RichEventos,
        QStringLiteral(" - PEDIDO DE PARADA (%1): O PROGRAMA SERÁ ENCERRADO%2.")
            .arg(reason, state.cycleRunning() ? QStringLiteral(" AO FIM DO PASSO EM ANDAMENTO") : QString()));
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            m_stopReason = reason;
            finishStop();
        },
        Qt::QueuedConnection);
}

void Shell::finishStop()
{
    m_parts->panes().showLinesFromOtherThreads();
    closeForExit();
    statusTick();
    Q_EMIT stopped();
}

Shell::OnceResult Shell::runOnce()
{
    SyncParts& e = *m_parts;
    startUp();
    watchdogTick();
    if (!m_lastWatchdogError.isEmpty() || !e.pdvRegister().isOpen())
        return {2, m_lastWatchdogError};
    // Never a row without the ledger that makes it exactly once.
    if (!e.runState().ledgerReady())
        return {2, QString(), true};
    if (e.runState().stopRequested())
        return {0, QString()};
    // The cycle alone: the program ends after it, so nothing is to be retried.
    m_cycle.run();
    if (e.runState().stopRequested())
        return {0, QString()};
    return {m_cycle.lastOutcome() == SyncCycle::Outcome::Aborted ? 1 : 0, QString()};
}

QList<Reconciliation> Shell::reconcileNow(int days)
{
    SyncParts& e = *m_parts;
    Connections& connections = e.connections();
    if (!connections.central().isOpen() || !e.pdvRegister().isOpen())
        throw fb::DbError(QStringLiteral("SEM CONEXÃO COM O BANCO DE DADOS CENTRAL: A CONFERÊNCIA ESPERA O WATCHDOG "
                                         "CONECTAR."));
    if (!e.runState().ledgerReady())
        throw fb::DbError(QStringLiteral("SEM A TABELA SINC_RECEBIDOS NO BANCO DE DADOS CENTRAL: NADA A CONFERIR."));
    struct Target {
        QString codigo, nome;
        PdvAddress address;
    };
    const PdvRegister& pdvs = e.pdvRegister();
    QList<Target> targets;
    std::vector<ProbeTarget> probes;
    for (int row = 0; row < pdvs.recordCount(); ++row) {
        Target t{pdvs.textAt(row, QStringLiteral("CODIGO")), pdvs.textAt(row, QStringLiteral("NOME")),
                 PdvAddress::of(pdvs.textAt(row, QStringLiteral("IP")))};
        if (t.address.probeable())
            probes.push_back(ProbeTarget{t.address.host(), QString(), 0});
        targets.append(t);
    }
    // One echo round for all of them: a PDV that is off costs no connect timeout.
    const std::vector<ProbeResult> answers
        = probes.empty() ? std::vector<ProbeResult>() : e.platform().probe.probeAll(probes);
    QList<Reconciliation> reports;
    size_t probed = 0;
    for (const Target& t : std::as_const(targets)) {
        if (e.runState().stopRequested())
            break;
        if (!t.address.probeable()) {
            reports.append(m_reconciliations.recordUnchecked(t.codigo, t.nome,
                                                             QStringLiteral("IP INVÁLIDO: ") + t.address.text(), days));
            continue;
        }
        const bool answered = probed < answers.size() && answers[probed].answered;
        ++probed;
        if (!answered) {
            reports.append(m_reconciliations.recordUnchecked(
                t.codigo, t.nome, QStringLiteral("PDV OFF LINE (SEM RESPOSTA AO PING)"), days));
            continue;
        }
        try {
            connections.openPdv(t.address.host(), t.codigo);
        } catch (const std::exception& failure) {
            reports.append(m_reconciliations.recordUnchecked(t.codigo, t.nome, fb::messageOf(failure), days));
            continue;
        }
        reports.append(m_reconciliations.run(connections.pdv(), connections.central(), t.codigo, t.nome, days));
        connections.pdv().close();
    }
    // Nothing stays in an open transaction after it.
    connections.central().commit();
    return reports;
}

Shell::ReconcileResult Shell::reconcileOnce(int days)
{
    SyncParts& e = *m_parts;
    startUp();
    watchdogTick();
    if (!m_lastWatchdogError.isEmpty() || !e.pdvRegister().isOpen())
        return {{2, m_lastWatchdogError}, {}};
    if (!e.runState().ledgerReady())
        return {{2, QString(), true}, {}};
    ReconcileResult result;
    result.reports = reconcileNow(days);
    for (const Reconciliation& r : std::as_const(result.reports)) {
        if (r.state() == Reconciliation::Day::State::Differs)
            result.once.status = 1;
    }
    return result;
}

void Shell::closeForExit()
{
    Connections& connections = m_parts->connections();
    m_parts->timers().watchdog.stop();
    m_parts->timers().sync.stop();
    m_parts->timers().status.stop();
    m_resumeTimer.stop();
    const bool wasOpen = connections.central().isOpen() || connections.pdv().isOpen();
    m_cycle.closeSeats();
    connections.pdv().close();
    connections.central().close();
    if (wasOpen)
        m_parts->panes().log(Pane::RichEventos, QStringLiteral(" - CONEXÕES COM OS BANCOS DE DADOS FECHADAS."));
}

bool Shell::isSafeFolderName(const QString& name)
{
    // A separator, a drive or a parent reference would lead out of the export folder.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':') || name.contains(QLatin1String(".."))
        || name.contains(QChar(0)))
        return false;
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String(".");
}

void Shell::makeExportFolders()
{
    SyncParts& e = *m_parts;
    PdvRegister& pdv = e.pdvRegister();
    const QString base = QDir::cleanPath(e.settings().exportFolder());
    for (int row = 0; row < pdv.recordCount(); ++row) {
        const QString nome = pdv.textAt(row, QStringLiteral("NOME"));
        // Blanks and control characters at either end do not make a name.
        QStringView core(nome);
        while (!core.isEmpty() && core.front().unicode() < 33)
            core = core.mid(1);
        while (!core.isEmpty() && core.back().unicode() < 33)
            core.chop(1);
        if (core.isEmpty())
            continue;
        const QString folder = base + u'/' + nome + QLatin1String("/SQL_ERROR");
        if (!isSafeFolderName(nome) || !QDir::cleanPath(folder).startsWith(base + u'/')) {
            e.panes().log(Pane::RichEventos,
                          QStringLiteral(" - PASTA DE EXPORTAÇÃO NÃO CRIADA: NOME DE PDV INVÁLIDO PARA PASTA: ")
                              + nome);
            continue;
        }
        QDir().mkpath(folder);
    }
}

void Shell::statusTick()
{
    // While a lost central connection waits for the watchdog's next tick, its panel does not show green.
    const SyncTimers& timers = m_parts->timers();
    m_view.setStatusPanels(timers.watchdog.isActive() && !m_centralLost, timers.sync.isActive());
    const SyncPause pause = pauseNow();
    if (pause.cause != m_pause.cause) {
        m_pause = pause;
        m_view.setSyncPause(pause);
    }
}

SyncPause Shell::pauseNow()
{
    SyncTimers& timers = m_parts->timers();
    const RunState& state = m_parts->runState();
    SyncPause::Cause cause = SyncPause::Cause::None;
    if (state.stopRequested())
        cause = SyncPause::Cause::Stop;
    else if (timers.sync.isActive() || state.cycleRunning())
        timers.pausedBy = SyncPause::Cause::None; // switched on again, by whatever did it
    else
        cause = timers.pausedBy;
    if (cause == m_pause.cause)
        return m_pause;
    return SyncPause{cause, cause == SyncPause::Cause::None ? QDateTime() : m_parts->platform().clock.now(),
                     cause == SyncPause::Cause::Stop ? m_stopReason : QString()};
}

void Shell::stopTimers()
{
    m_parts->timers().watchdog.stop();
    m_parts->timers().sync.stop();
    if (m_parts->timers().pausedBy != SyncPause::Cause::Operator)
        m_parts->panes().log(Pane::RichEventos,
                             QStringLiteral(" - SINCRONISMO PARADO PELO BOTÃO PARAR: NENHUM PDV "
                                            "É SINCRONIZADO ATÉ CLICAR EM CONTINUAR."));
    m_parts->timers().pausedBy = SyncPause::Cause::Operator;
    statusTick();
}

void Shell::restartTimers()
{
    const bool wasPaused = m_parts->timers().pausedBy != SyncPause::Cause::None && !m_parts->timers().sync.isActive();
    m_parts->timers().pausedBy = SyncPause::Cause::None;
    m_parts->timers().watchdog.start();
    m_parts->timers().sync.start();
    if (wasPaused && !m_parts->runState().stopRequested())
        m_parts->panes().log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO RETOMADO PELO BOTÃO CONTINUAR."));
    statusTick();
}

void Shell::onPdvConnected()
{
    m_view.setCaption(m_versionText + QStringLiteral(" - CONECTADO COM: ") + m_parts->connections().pdv().database());
}

void Shell::onPdvDisconnected()
{
    m_view.setCaption(m_versionText + QStringLiteral(" - PDV DESCONECTADO"));
}

} // namespace recebe
