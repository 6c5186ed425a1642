/*
 * Drives the engine for a window, a service or a single command, and reports to the event pane and
 * the view. The watchdog tick comes first: it opens the central database, reopens what hangs on
 * that attachment, prepares the ledger and only then lets the sync timer run, whose tick runs one
 * cycle. An aborted cycle leads back to the watchdog, at once or after a delay. `startUp` goes
 * before `startTimers`, or before the direct `watchdogTick` call of the one-shot commands. The
 * methods that touch timers, connections or the view belong to the shell's own thread; a stop
 * asked for elsewhere is posted to it.
 */
#include "shell.h"

#include "db/dberror.h"
#include "db/handover.h"
#include "db/threadowner.h"
#include "failurereason.h"
#include "net/remotehost.h"
#include "settings.h"
#include "sync/cycle/pdvaddress.h"
#include "sync/cycle/pdvregister.h"
#include "sync/ledger/ledger.h"
#include "sync/ledger/ledgerschema.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/transfers.h"
#include "version.h"

#include <QDir>
#include <QFileInfo>

namespace recebe {

const QString Shell::kDesignCaption = QStringLiteral("Sincronismo entre PDVs - Recebe [Quillon] 06/11/2020");
// RECEBE_VERSION has to expand to a string literal, because it is joined to the text at compile
// time.
const QString Shell::kVersionSuffix = QStringLiteral(" Versão Quillon Alfa " RECEBE_VERSION);
const QString Shell::kWaitingForCentral = QStringLiteral("AGUARDANDO CONECTAR NO BANCO DE DADOS LOCAL...");
const QString Shell::kHeldLine
    = QStringLiteral(" - SINCRONISMO EM ESPERA: HÁ UM PDV EM EDIÇÃO NA LISTA. GRAVE (BOTÃO GRAVA) OU CANCELE (ESC) O "
                     "REGISTRO PARA O SINCRONISMO CONTINUAR.");

// `m_cycle` and `m_reconciliations` are built from what `m_parts` holds, so the class has to
// declare `m_parts` before them: members are initialized in the order of declaration, not in the
// order of this list.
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
        // An empty function means there is nothing to keep; it has to be tested before it is
        // called.
        if (!m_reconciliations.due(turn.row().codigo))
            return {};
        Reconciliation report = m_reconciliations.make(turn.pdv(), turn.central(), turn.row().codigo, turn.row().nome);
        // The report is moved into the returned function, so it outlives the turn that made it.
        return [this, report = std::move(report)] { m_reconciliations.keep(report); };
    });
    // One resume per interrupted cycle: a repeating timer would restart the watchdog again and
    // again.
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &Shell::resumeWatchdog);
    // Each conflict asks for a look at the other copies after the cycle, so the flag is set before
    // the early return. The line itself is written once at most, and not at all when
    // `m_otherCopies` already knows another copy.
    m_cycle.setRegisterConflictHook([this] {
        m_copiesLookDue = true;
        if (m_conflictSaid || !m_otherCopies.known().isEmpty())
            return;
        m_conflictSaid = true;
        m_parts->panes().log(Pane::RichEventos,
                             QStringLiteral(" - O ONLINE DE UM PDV ESTAVA PRESO POR OUTRA TRANSAÇÃO (OUTRA CÓPIA DO "
                                            "SINCRONIZADOR OU OUTRO PROGRAMA NA LISTA DE PDVS): O CICLO SEGUIU SEM "
                                            "GRAVÁ-LO."));
    });
}

Shell::~Shell()
{
    // The engine closes a PDV connection left open (the unlock command leaves one) after this shell's members
    // and its view are gone: the caption hooks must not run then.
    fb::Connection& pdv = m_parts->connections().pdv();
    // Both hooks capture this shell and write to `m_view`, so they are emptied before either is
    // gone.
    pdv.setAfterConnect({});
    pdv.setAfterDisconnect({});
    SyncTimers& timers = m_parts->timers();
    timers.watchdog.stop();
    timers.sync.stop();
    timers.status.stop();
}

// Gives the text before the first delimiter: "a:b:c" with ":" gives "a". An absent delimiter and
// one at position 0 both give an empty text, so the caller cannot tell them apart.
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
    // Asked for by the parser, not used here: the ping needs the host alone.
    quint16 port = 0;
    if (net::parseRemoteHost(database, &host, &port))
        return host;
    return textBefore(database, QStringLiteral(":"));
}

// Prepares the caption, the hooks and the folder, and warns when the central computer does not
// answer. It opens no database: that is left to `watchdogTick`, which also runs after a failed
// ping.
void Shell::startUp()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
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
    // Set after the two closes above, so closing a leftover connection does not write a caption,
    // and after `m_versionText`, from which both captions are built.
    connections.pdv().setAfterConnect([this] { onPdvConnected(); });
    connections.pdv().setAfterDisconnect([this] { onPdvDisconnected(); });

    const QString host = centralHost(e.settings().centralDatabase);
    if (!e.platform().probe.ping(host)) {
        // The watchdog stands still while the alert is shown and is started afterwards, even if it
        // was not running before.
        e.timers().watchdog.stop();
        m_view.showAlert(QStringLiteral("NÃO CONSEGUI ENCONTRAR O COMPUTADOR: ") + host
                             + QStringLiteral(" NA REDE. IMPOSSÍVEL ATIVAR A CONEXÃO."),
                         true, 5000, 0);
        e.timers().watchdog.start();
    }
}

// To be called once: a second call would connect the timeouts again and each tick would run twice.
// The sync timer is connected but not started, since `watchdogTick` starts it when the ledger is
// ready.
void Shell::startTimers()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    SyncTimers& timers = m_parts->timers();
    connect(&timers.watchdog, &QTimer::timeout, this, &Shell::watchdogTick);
    connect(&timers.sync, &QTimer::timeout, this, &Shell::syncTick);
    connect(&timers.status, &QTimer::timeout, this, &Shell::statusTick);
    // After a failed ping `startUp` has already started it; starting it again would only begin its
    // wait anew.
    if (!timers.watchdog.isActive())
        timers.watchdog.start();
    timers.status.start();
}

// Checks the central connection and brings the sync back when it can. No standard exception leaves
// it: the message stays in `m_lastWatchdogError`, empty after a good check, which `runOnce` and
// `connectOnce` read right after calling it.
void Shell::watchdogTick()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    SyncParts& e = *m_parts;
    fb::Connection& central = e.connections().central();
    e.panes().log(Pane::RichEventos, QStringLiteral(" -   VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
    // Set before the attempt, so a failed check is followed by the recheck interval as well. It
    // does not start a timer that is stopped.
    e.timers().watchdog.setInterval(e.timers().watchdogRecheckMs);
    try {
        if (!central.isOpen()) {
            central.close();
            central.open(e.connections().centralParams());
            e.panes().log(Pane::RichEventos, QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
            m_centralLost = false;
            // The register has to be open before `makeExportFolders`, which reads the PDV names
            // from it.
            reopenCentral();
            prepareLedger();
            makeExportFolders();
            lookForOtherCopies();
            m_view.setConnectionLabel(QStringLiteral("CONECTADO NO BANCO DE DADOS LOCAL."), ShellView::Color::Blue);
        }
        // A ledger an administrator creates later is found at a later check.
        if (!e.runState().ledgerReady())
            prepareLedger();
        // Not under the hands of an operator who is typing a PDV row: the sync waits until the row is saved.
        if (e.runState().ledgerReady() && !e.timers().sync.isActive() && !e.pdvRegister().editing())
            e.timers().sync.start();
        // Ends the transaction of this check. A failure here counts as a failed check too, which
        // is why the error is cleared only after it.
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

// Decides whether the sync may run, by setting the ledger ready or not. It is called on each new
// central connection and at every check while the ledger is not ready, so its messages are held
// back once said. Only an `fb::Refusal` is handled here; other exceptions go up to `watchdogTick`.
void Shell::prepareLedger()
{
    SyncParts& e = *m_parts;
    try {
        if (Ledger::ensure(e.connections().central()) == Ledger::Ready::Created)
            e.panes().log(Pane::RichEventos,
                          QStringLiteral(" -  OK - TABELA SINC_RECEBIDOS CRIADA NO BANCO DE DADOS CENTRAL: REGISTRO DE "
                                         "CADA LINHA RECEBIDA DOS PDVS. [TIMER BANCO]"));
        const int version = LedgerSchema::versionOf(e.connections().central());
        if (version > LedgerSchema::kVersion) {
            // A later program changed the table: this one would write it as it does not know it. Said once.
            e.runState().setLedgerReady(false);
            // `std::exchange` sets the flag and gives back its old value: false the first time, so
            // the line is written, and true at the checks after it.
            if (!std::exchange(m_newerLedgerReported, true))
                e.panes().log(
                    Pane::RichEventos,
                    QStringLiteral(" -   ERRO - TABELA SINC_RECEBIDOS NA VERSÃO %1 DO ESQUEMA, MAIS NOVA QUE A "
                                   "%2 QUE ESTE PROGRAMA CONHECE: O SINCRONISMO NÃO RODA COM ELA. ATUALIZE O "
                                   "PROGRAMA. [TIMER BANCO]")
                        .arg(version)
                        .arg(LedgerSchema::kVersion));
            return;
        }
        // A table of a known version clears the flag, so a newer one found later is reported
        // again.
        m_newerLedgerReported = false;
        // Set before the upgrade below, so a refused index does not hold the sync back.
        e.runState().setLedgerReady(true);
        m_ledgerRefusal.clear();
        if (version == LedgerSchema::kVersion)
            return;
        // Reached only with a table older than this program. As the ledger is ready by now, the
        // regular checks skip it, and the next try comes with the next central connection.
        const LedgerSchema::Upgrade upgrade = LedgerSchema::upgrade(e.connections().central(), version);
        if (const std::optional<QString>& refused = upgrade.ageIndexRefused) {
            // Said once: the pruning goes on without it, only slower.
            if (!std::exchange(m_ageIndexReported, true))
                e.panes().log(Pane::RichEventos,
                              QStringLiteral(" - ÍNDICE ") + Ledger::kAgeIndex
                                  + QStringLiteral(" DA TABELA SINC_RECEBIDOS NÃO PÔDE SER CRIADO: A LIMPEZA DA TABELA "
                                                   "FICA MAIS LENTA. MOTIVO: ")
                                  + refused->simplified() + QStringLiteral(". O SCRIPT ") + Ledger::kScriptPath
                                  + QStringLiteral(" TRAZ O COMANDO. [TIMER BANCO]"));
        } else if (upgrade.ageIndexAdded) {
            e.panes().log(Pane::RichEventos,
                          QStringLiteral(" -  OK - ÍNDICE ") + Ledger::kAgeIndex
                              + QStringLiteral(" CRIADO NA TABELA SINC_RECEBIDOS. [TIMER BANCO]"));
        }
    } catch (const fb::Refusal& failure) {
        // Said once, not at every check: the table appears when an administrator runs the script.
        if (m_ledgerRefusal == failure.message())
            return;
        // The text is kept for comparison, so a refusal for a different reason is written again. A
        // ledger found ready empties it.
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

// Called right after the central connection is opened. Everything is closed first and then opened
// on the new attachment; an exception on the way ends in `watchdogTick` as a failed check.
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

// Runs one cycle per tick. The hold is only reported here: `run` is called whether or not a
// register row is in edit.
void Shell::syncTick()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    SyncParts& e = *m_parts;
    const bool held = e.pdvRegister().editing();
    if (held && !m_holdReported)
        e.panes().log(Pane::RichEventos, kHeldLine);
    // Remembers the state of the last tick, so the line appears once per edit: ticks that find
    // held, held, free, held write it at the first and the fourth.
    m_holdReported = held;
    m_cycle.run();
    // After a stop request nothing is to be resumed, so an aborted cycle is then left as it is.
    if (m_cycle.lastOutcome() == SyncCycle::Outcome::Aborted && !e.runState().stopRequested())
        afterInterruptedCycle();
    // Between cycles: after a register conflict, else every few minutes.
    constexpr qint64 kCopiesLookMs = 5 * 60 * 1000;
    // The cycle may have lost the central connection, so it is tested again. The timer is not
    // valid until the first look, which makes that look due at once; later ones wait 300000 ms
    // unless a conflict asks for one.
    if (e.connections().central().isOpen()
        && (m_copiesLookDue || !m_copiesLookedAt.isValid() || m_copiesLookedAt.elapsed() >= kCopiesLookMs))
        lookForOtherCopies();
}

void Shell::lookForOtherCopies()
{
    // Both are reset before the query, so a server that refuses it is asked again after the
    // interval and not at every sync tick.
    m_copiesLookDue = false;
    m_copiesLookedAt.start();
    QList<OtherCopies::Copy> found;
    try {
        found = OtherCopies::find(m_parts->connections().central());
    } catch (const std::exception&) {
        // The monitoring tables are a courtesy: a server that refuses them leaves the copies unnamed.
        return;
    }
    for (const QString& line : m_otherCopies.update(found))
        m_parts->panes().log(Pane::RichEventos, line);
}

// Gives the time of day alone: 20000 ms after 23:59:50 reads 00:00:10.
QString Shell::clockTextIn(int ms) const
{
    return m_parts->platform().clock.now().addMSecs(ms).toString(QStringLiteral("HH:mm:ss"));
}

// Chooses the way back after an aborted cycle. With the central connection gone the watchdog is
// started whatever the settings; with it still open only a positive `m_resumeAfterMs` brings the
// sync back by itself.
void Shell::afterInterruptedCycle()
{
    SyncParts& e = *m_parts;
    if (!e.connections().central().isOpen()) {
        // Nobody may be there to press CONTINUAR: the watchdog reconnects at its next tick and starts the sync.
        m_centralLost = true;
        // Starting it begins a full interval, so the time written in the line below is the time of
        // the next tick.
        e.timers().watchdog.start();
        e.panes().log(Pane::RichEventos,
                      QStringLiteral(" - CONEXÃO COM O BANCO DE DADOS PERDIDA. NOVA TENTATIVA ÀS %1. "
                                     "[TIMER BANCO]")
                          .arg(clockTextIn(e.timers().watchdog.interval())));
        // Shows the lost connection at once, without waiting for the status timer.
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

// Runs when the delay set by `afterInterruptedCycle` is over. The edit is cancelled before the
// check, because `watchdogTick` does not start the sync timer while a row is in edit.
void Shell::resumeWatchdog()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    SyncParts& e = *m_parts;
    if (e.runState().stopRequested())
        return;
    // Only a program without an operator resumes by itself: a register row still in edit is what the interrupted
    // cycle left, not a row someone is typing, and would hold every later cycle back.
    if (e.pdvRegister().editing())
        e.pdvRegister().cancel();
    e.timers().watchdog.start();
    // Checked at once, so the sync does not wait another watchdog interval.
    watchdogTick();
}

// May be called from any thread and more than once. Only the first request gets past the test: its
// reason is the one logged and kept, and the connections are closed for it alone.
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
    // `m_stopReason`, the timers and the connections belong to the shell's thread, so the closing
    // is posted there instead of being done by the caller.
    fb::postTo(this, [this, reason] {
        m_stopReason = reason;
        finishStop();
    });
}

// The order matters: lines waiting from other threads come first, so the request stands before the
// line about the closed connections; the panels are refreshed after the timers have stopped; and
// whoever listens to `stopped` finds everything closed.
void Shell::finishStop()
{
    m_parts->panes().showLinesFromOtherThreads();
    closeForExit();
    statusTick();
    Q_EMIT stopped();
}

// Gives the exit status of `--once`. 2: no usable central connection, register or ledger, the last
// marked by the third field; 1: the cycle was aborted; 0 also when a stop was requested. A
// finished cycle is judged by its counts.
Shell::OnceResult Shell::runOnce()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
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
    if (m_cycle.lastOutcome() == SyncCycle::Outcome::Aborted)
        return {1, QString()};
    // What a monitoring tool asks of one cycle: was every PDV of the register synced, every row received?
    const CycleSummary& summary = m_cycle.lastSummary();
    // With 3 synced, 1 offline and 3 reached, 4 were visited: 3 < 4 gives kPartialSyncStatus. With
    // 4 offline and none reached it is kNothingReachedStatus. An empty register visits none and is
    // no failure by itself.
    const int visited = summary.synced + summary.offline + summary.failed + summary.invalidAddress;
    if (visited > 0 && summary.reached == 0)
        return {kNothingReachedStatus, QString()};
    if (summary.synced < visited || summary.rowsFailed > 0)
        return {kPartialSyncStatus, QString()};
    return {0, QString()};
}

// Gives one report per PDV in register order, including those that could not be checked, each with
// its reason. A stop request ends the round early with the reports made so far. It throws
// `fb::Refusal` when the central connection, the register or the ledger is not there.
QList<Reconciliation> Shell::reconcileNow(int days)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    SyncParts& e = *m_parts;
    Connections& connections = e.connections();
    if (!connections.central().isOpen() || !e.pdvRegister().isOpen())
        throw fb::Refusal(QStringLiteral("SEM CONEXÃO COM O BANCO DE DADOS CENTRAL: A CONFERÊNCIA ESPERA O WATCHDOG "
                                         "CONECTAR."));
    if (!e.runState().ledgerReady())
        throw fb::Refusal(QStringLiteral("SEM A TABELA SINC_RECEBIDOS NO BANCO DE DADOS CENTRAL: NADA A CONFERIR."));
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
        // Only usable addresses are probed, so `probes` can be shorter than `targets`. With A
        // valid, B invalid and C valid it holds A and C, and the answer for C is at index 1, not
        // 2.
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
        // A missing answer counts as no answer.
        const bool answered = probed < answers.size() && answers[probed].answered;
        // Moved on before the offline `continue`: each probed target uses up one answer, or the
        // later PDVs would read their neighbour's.
        ++probed;
        if (!answered) {
            reports.append(m_reconciliations.recordUnchecked(
                t.codigo, t.nome, QStringLiteral("PDV OFF LINE (SEM RESPOSTA AO PING)"), days));
            continue;
        }
        try {
            connections.openPdv(t.address.host(), t.codigo);
        } catch (const std::exception& failure) {
            // A PDV that answers the ping but cannot be opened gets its report with the message,
            // and the round goes on.
            reports.append(m_reconciliations.recordUnchecked(t.codigo, t.nome, fb::messageOf(failure), days));
            continue;
        }
        reports.append(m_reconciliations.run(connections.pdv(), connections.central(), t.codigo, t.nome, days));
        // The same connection object serves every PDV of the round, so it is closed before the
        // next one.
        connections.pdv().close();
    }
    // Nothing stays in an open transaction after it.
    connections.central().commit();
    return reports;
}

// Opens the PDV with this code and returns its name. The connection stays open on return, and
// closing it is up to the caller. The code is compared as text, so "1" does not find "01", and the
// first match is taken.
QString Shell::openPdvOf(const QString& codigo)
{
    SyncParts& e = *m_parts;
    if (!e.connections().central().isOpen() || !e.pdvRegister().isOpen())
        throw fb::Refusal(QStringLiteral("SEM CONEXÃO COM O BANCO DE DADOS CENTRAL."));
    const PdvRegister& pdvs = e.pdvRegister();
    for (int row = 0; row < pdvs.recordCount(); ++row) {
        if (pdvs.textAt(row, QStringLiteral("CODIGO")) != codigo)
            continue;
        QString nome = pdvs.textAt(row, QStringLiteral("NOME"));
        const PdvAddress address = PdvAddress::of(pdvs.textAt(row, QStringLiteral("IP")));
        if (!address.probeable())
            throw fb::Refusal(QStringLiteral("O PDV ") + nome + QStringLiteral(" TEM IP INVÁLIDO: ") + address.text());
        e.connections().openPdv(address.host());
        return nome;
    }
    throw fb::Refusal(QStringLiteral("NENHUM PDV COM O CÓDIGO ") + codigo + QStringLiteral(" NA LISTA DE PDVS."));
}

// Works out the plan and returns the question for the operator; the row is sent again by `resend`,
// which opens the PDV anew.
QString Shell::describeResend(const Resend::Request& request)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    Connections& connections = m_parts->connections();
    const QString nome = openPdvOf(request.pdvCode);
    // Closes the PDV and ends the central transaction on return and on exception alike. It is
    // declared after `openPdvOf`, so it acts only once a PDV has been opened.
    struct Close {
        Connections& c;
        ~Close()
        {
            c.pdv().close();
            // A destructor that lets an exception out ends the program, so a failed commit is
            // swallowed here.
            try {
                c.central().commit();
            } catch (...) {
            }
        }
    } close{connections};
    return Resend::confirmation(Resend::plan(connections.pdv(), connections.central(), request, nome), nome);
}

// Carries out the request and writes in the event pane who asked for it. The line is written only
// when `carryOut` returns, so a refused request leaves none here.
QString Shell::resend(const Resend::Request& request)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    Connections& connections = m_parts->connections();
    const QString nome = openPdvOf(request.pdvCode);
    struct Close {
        Connections& c;
        ~Close() { c.pdv().close(); }
    } close{connections};
    const Resend::Requester who = Resend::Requester::ofThisProcess();
    const Resend::Plan done = Resend::carryOut(connections.pdv(), connections.central(), request, nome, who,
                                               m_parts->platform().clock.now());
    const QString line = QStringLiteral(" - REENVIO PEDIDO POR ") + who.user + u'@' + who.host + QStringLiteral(": ")
        + done.shown + QStringLiteral(" DO PDV ") + nome + QStringLiteral(" VOLTOU A PENDENTE (")
        + QString::number(done.rows()) + QStringLiteral(" REGISTRO(S)); O PRÓXIMO CICLO O GRAVA NO SERVIDOR.");
    m_parts->panes().log(Pane::RichEventos, line);
    // Without the leading " - ", which belongs to the pane's lines.
    return line.mid(3);
}

// The start of `runOnce` without the cycle, with the same meaning of status 2. Status 0 tells the
// caller that the central connection, the register and the ledger are there.
Shell::OnceResult Shell::connectOnce()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    SyncParts& e = *m_parts;
    startUp();
    watchdogTick();
    if (!m_lastWatchdogError.isEmpty() || !e.pdvRegister().isOpen())
        return {2, m_lastWatchdogError};
    if (!e.runState().ledgerReady())
        return {2, QString(), true};
    return {};
}

// Gives the exit status of `--conferencia`: a failed connection is passed on with no reports, and
// a single report that differs makes it 1. A PDV in another state does not change the status, so
// its report has to be read.
Shell::ReconcileResult Shell::reconcileOnce(int days)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (const OnceResult connected = connectOnce(); connected.status != 0)
        return {connected, {}};
    ReconcileResult result;
    result.reports = reconcileNow(days);
    for (const Reconciliation& r : std::as_const(result.reports)) {
        if (r.state() == Reconciliation::Day::State::Differs)
            result.once.status = 1;
    }
    return result;
}

// The timers stop first, the resume timer included, so no tick opens the central database again
// behind the closing.
void Shell::closeForExit()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    Connections& connections = m_parts->connections();
    m_parts->timers().watchdog.stop();
    m_parts->timers().sync.stop();
    m_parts->timers().status.stop();
    m_resumeTimer.stop();
    // Read before the closes, which would make it false. A second call finds nothing open and
    // writes no line.
    const bool wasOpen = connections.central().isOpen() || connections.pdv().isOpen();
    m_cycle.closeSeats();
    connections.pdv().close();
    connections.central().close();
    if (wasOpen)
        m_parts->panes().log(Pane::RichEventos, QStringLiteral(" - CONEXÕES COM OS BANCOS DE DADOS FECHADAS."));
}

// Tells whether the name can stand as one folder level. ".." is refused anywhere, so "LOJA..1"
// fails too, as do a name of blanks and a single ".". The trimming serves the test alone: the
// caller uses the name as it stands.
bool Shell::isSafeFolderName(const QString& name)
{
    // A separator, a drive or a parent reference would lead out of the export folder.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':') || name.contains(QLatin1String(".."))
        || name.contains(QChar(0)))
        return false;
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String(".");
}

// Makes one SQL_ERROR folder per named PDV. A refused name is logged and the others go on. It runs
// again at each central reconnection, which does no harm, as `mkpath` accepts a folder that
// exists.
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
        // The second test looks at the resolved path: a name ".." would turn base/../SQL_ERROR
        // into a folder beside the base, which does not start with "base/". `base` is cleaned
        // above so that the two compare alike.
        if (!isSafeFolderName(nome) || !QDir::cleanPath(folder).startsWith(base + u'/')) {
            e.panes().log(Pane::RichEventos,
                          QStringLiteral(" - PASTA DE EXPORTAÇÃO NÃO CRIADA: NOME DE PDV INVÁLIDO PARA PASTA: ")
                              + nome);
            continue;
        }
        QDir().mkpath(folder);
    }
}

// Refreshes the panels at every tick, but tells the view about a pause only when its cause
// changes.
void Shell::statusTick()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // While a lost central connection waits for the watchdog's next tick, its panel does not show green.
    const SyncTimers& timers = m_parts->timers();
    m_view.setStatusPanels(timers.watchdog.isActive() && !m_centralLost, timers.sync.isActive());
    const SyncPause pause = pauseNow();
    if (pause.cause != m_pause.cause) {
        m_pause = pause;
        m_view.setSyncPause(pause);
    }
}

// A stop request outranks everything, then a sync timer or cycle that is running, then the
// recorded cause. Asking has an effect: a running sync clears `pausedBy`, so an old cause does not
// come back when the timer stops later.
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
    // The same cause keeps the stored pause and with it the time it began: one first seen at 10:00
    // still says 10:00 at later ticks.
    if (cause == m_pause.cause)
        return m_pause;
    return SyncPause{cause, cause == SyncPause::Cause::None ? QDateTime() : m_parts->platform().clock.now(),
                     cause == SyncPause::Cause::Stop ? m_stopReason : QString()};
}

// The operator's pause. The status timer goes on, so the panels stay current, and pressing the
// button again writes no second line.
void Shell::stopTimers()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_parts->timers().watchdog.stop();
    m_parts->timers().sync.stop();
    if (m_parts->timers().pausedBy != SyncPause::Cause::Operator)
        m_parts->panes().log(Pane::RichEventos,
                             QStringLiteral(" - SINCRONISMO PARADO PELO BOTÃO PARAR: NENHUM PDV "
                                            "É SINCRONIZADO ATÉ CLICAR EM CONTINUAR."));
    m_parts->timers().pausedBy = SyncPause::Cause::Operator;
    statusTick();
}

// Ends a pause and starts both timers directly, without waiting for a watchdog check to start the
// sync.
void Shell::restartTimers()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // Read before the cause is cleared and the timer started, either of which would make it false.
    const bool wasPaused = m_parts->timers().pausedBy != SyncPause::Cause::None && !m_parts->timers().sync.isActive();
    m_parts->timers().pausedBy = SyncPause::Cause::None;
    m_parts->timers().watchdog.start();
    m_parts->timers().sync.start();
    if (wasPaused && !m_parts->runState().stopRequested())
        m_parts->panes().log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO RETOMADO PELO BOTÃO CONTINUAR."));
    statusTick();
}

// Called by the PDV connection through the hook set in `startUp`, so the caption names whichever
// PDV database is open.
void Shell::onPdvConnected()
{
    m_view.setCaption(m_versionText + QStringLiteral(" - CONECTADO COM: ") + m_parts->connections().pdv().database());
}

void Shell::onPdvDisconnected()
{
    m_view.setCaption(m_versionText + QStringLiteral(" - PDV DESCONECTADO"));
}

} // namespace recebe
