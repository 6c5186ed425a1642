#include "sync/cycle/cycle.h"

#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "net/remotehost.h"
#include "net/socketoptions.h"
#include "sync/cycle/connections.h"
#include "sync/cycle/pdvregister.h"
#include "sync/cycle/runstate.h"
#include "sync/cycle/synctimers.h"
#include "sync/panes/logformat.h"
#include "sync/panes/panecharset.h"

#include <QElapsedTimer>

namespace recebe {

namespace {

const QString kNome = QStringLiteral("NOME");
const QString kIp = QStringLiteral("IP");
const QString kOnline = QStringLiteral("ONLINE");
const QString kCodigo = QStringLiteral("CODIGO");

// Runs a step of the turn under its name.
template <typename Result, typename... Args>
std::function<Result(Args...)> named(QString* current, const QString& name, std::function<Result(Args...)> step)
{
    if (!step)
        return step;
    return [current, name, step = std::move(step)](Args... args) -> Result {
        *current = name;
        return step(std::forward<Args>(args)...);
    };
}

// Clears the running flag however the cycle ends, and tells whoever follows it.
class RunningFlag final {
public:
    RunningFlag(RunState& state, const std::function<void(bool)>& hook)
        : m_state(state)
        , m_hook(hook)
    {
        m_state.setCycleRunning(true);
        if (m_hook)
            m_hook(true);
    }
    ~RunningFlag()
    {
        m_state.setCycleRunning(false);
        if (m_hook)
            m_hook(false);
    }

private:
    RunState& m_state;
    const std::function<void(bool)>& m_hook;
};

} // namespace

const QString SyncCycle::kStepConnect = QStringLiteral("CONEXÃO");
const QString SyncCycle::kStepPending = QStringLiteral("PENDENTES");
const QString SyncCycle::kStepSales = QStringLiteral("VENDAS");
const QString SyncCycle::kStepVoidedRanges = QStringLiteral("INUTILIZADAS");
const QString SyncCycle::kStepOrphanReceivables = QStringLiteral("RECEBER ÓRFÃOS");
const QString SyncCycle::kStepCashBook = QStringLiteral("CAIXA");

SyncCycle::SyncCycle(Parts parts)
    : m_parts(parts)
{
}

void SyncCycle::setSteps(Steps steps)
{
    m_steps.finishPending = named(&m_step, kStepPending, std::move(steps.finishPending));
    m_steps.sales = named(&m_step, kStepSales, std::move(steps.sales));
    m_steps.voidedRanges = named(&m_step, kStepVoidedRanges, std::move(steps.voidedRanges));
    m_steps.orphanReceivables = named(&m_step, kStepOrphanReceivables, std::move(steps.orphanReceivables));
    m_steps.cashBook = named(&m_step, kStepCashBook, std::move(steps.cashBook));
}

void SyncCycle::run()
{
    // Not while the operator has a PDV row half typed in the grid: the tick waits for the next one.
    if (m_parts.pdvRegister.editing()) {
        m_lastOutcome = Outcome::Skipped;
        return;
    }
    SyncTimers& timers = m_parts.timers;
    fb::Connection& central = m_parts.connections.central();
    // Never a row without the ledger that makes it exactly once: the watchdog keeps trying to set it up.
    if (!m_parts.pdvRegister.isOpen() || !central.isOpen() || !m_parts.runState.ledgerReady()) {
        // Nothing to walk until the watchdog opens the register (again, when the central connection was lost). The
        // watchdog keeps its own time: restarted at every tick of the sync it would never reach its next check.
        if (!timers.watchdog.isActive())
            timers.watchdog.start();
        m_lastOutcome = Outcome::Skipped;
        return;
    }

    RunningFlag running(m_parts.runState, m_runningHook);
    try {
        timers.watchdog.stop();
        m_parts.panes.trim();
        m_parts.panes.log(Pane::RichEventos, QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."));
        timers.sync.stop();
        m_parts.panes.log(Pane::RichEventos, QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"));
        m_lastCentralSaleKey.reset();
        walk();
        if (!central.isOpen()) {
            // A turn lost the central connection: the cycle ends as one the lost connection interrupted, both timers
            // off, and the watchdog takes over as it does between cycles.
            m_lastOutcome = Outcome::Aborted;
            return;
        }
        // Nothing stays in an open transaction between cycles.
        central.commit();
        timers.sync.start();
        timers.watchdog.start();
        m_lastOutcome = m_parts.runState.stopRequested() ? Outcome::Stopped : Outcome::Completed;
    } catch (const std::exception& e) {
        m_parts.panes.logAtBottom(Pane::RichEventos,
                                  QStringLiteral(" - ERRO - SINCRONISMO AUTOMÁTICO INTERROMPIDO: ") + fb::explained(e));
        m_lastOutcome = Outcome::Aborted;
    }
}

PdvTurn SyncCycle::turnFor(PdvRow row)
{
    return PdvTurn(m_parts.connections.central(), m_parts.connections.pdv(), m_parts.writing, m_parts.tables,
                   m_parts.panes, m_parts.platform, std::move(row),
                   [&state = m_parts.runState] { return state.stopRequested(); });
}

void SyncCycle::walk()
{
    QElapsedTimer elapsed;
    elapsed.start();
    m_summary = CycleSummary();
    auto finish = [&](bool interrupted) {
        m_summary.durationMs = elapsed.elapsed();
        m_summary.central = m_parts.connections.central().serverInfo();
        m_summary.interrupted = interrupted;
        if (m_cycleEnd)
            m_cycleEnd(m_summary);
    };
    try {
        walkRegister();
    } catch (...) {
        finish(true);
        throw;
    }
    m_summary.stopped = m_parts.runState.stopRequested();
    finish(!m_parts.connections.central().isOpen());
}

void SyncCycle::walkRegister()
{
    PdvRegister& pdv = m_parts.pdvRegister;
    pdv.first();
    if (!m_parts.tables.sales.isOpen())
        m_parts.tables.sales.open(m_parts.connections.central());
    m_addresses.clear();
    probeRegister();
    while (!pdv.eof() && !m_parts.runState.stopRequested()) {
        const PdvAddress address = addressOf(pdv.text(kIp));
        m_turnTarget = probeTarget(address);
        m_turnProbe = address.probeable() ? probeResultFor(address) : ProbeResult();
        if (!pdv.recordOnline(m_turnProbe.answered ? QStringLiteral("1") : QStringLiteral("0")) && m_registerConflict)
            m_registerConflict();
        if (pdv.text(kOnline) != QLatin1String("1")) {
            recordUnreachable(address);
            m_parts.panes.log(Pane::RichEventos,
                              QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). ")
                                  + pdv.text(kNome));
            pdv.next();
            continue;
        }
        m_step = kStepConnect;
        pdvTurn(address.host());
        // Without the central database no other PDV can be served: the watchdog reconnects, and the cycles wait.
        if (!m_parts.connections.central().isOpen())
            break;
    }
}

PdvAddress SyncCycle::addressOf(const QString& ipText)
{
    auto it = m_addresses.constFind(ipText);
    if (it == m_addresses.cend())
        it = m_addresses.insert(ipText, PdvAddress::of(ipText));
    return it.value();
}

void SyncCycle::probeRegister()
{
    const PdvRegister& pdv = m_parts.pdvRegister;
    m_probed.clear();
    QStringList hosts;
    std::vector<ProbeTarget> targets;
    for (int row = 0; row < pdv.recordCount(); ++row) {
        const PdvAddress address = addressOf(pdv.textAt(row, kIp));
        if (!address.probeable() || hosts.contains(address.host()))
            continue;
        hosts.append(address.host());
        targets.push_back(probeTarget(address));
    }
    if (targets.empty())
        return;
    const std::vector<ProbeResult> results = m_parts.platform.probe.probeAll(targets);
    for (qsizetype i = 0; i < hosts.size() && size_t(i) < results.size(); ++i)
        m_probed.insert(hosts[i], results[size_t(i)]);
}

ProbeTarget SyncCycle::probeTarget(const PdvAddress& address) const
{
    ProbeTarget target{address.host(), QString(), 0};
    if (!address.probeable())
        return target;
    const QString database = m_parts.connections.pdvDatabaseString(address.host());
    // The same port the turn's bounded connect would check, and only when it would.
    if (m_parts.connections.pdvParams(database).connectTimeoutMs > 0)
        net::parseRemoteHost(database, &target.portHost, &target.port);
    return target;
}

ProbeResult SyncCycle::probeResultFor(const PdvAddress& address)
{
    const auto it = m_probed.constFind(address.host());
    if (it != m_probed.cend())
        return it.value();
    const std::vector<ProbeResult> results = m_parts.platform.probe.probeAll({probeTarget(address)});
    return results.empty() ? ProbeResult() : results.front();
}

void SyncCycle::refuseUnreachablePort() const
{
    if (m_turnProbe.port == ProbeResult::Port::Unreachable)
        throw fb::Refusal(
            net::serverUnreachableMessage(m_turnTarget.portHost, m_turnTarget.port, m_turnProbe.portProblem));
}

void SyncCycle::record(PdvOutcome outcome)
{
    const Moment now = m_parts.platform.clock.moment();
    outcome.at = now.wall;
    outcome.atMonotonicMs = now.monotonicMs;
    m_summary.count(outcome);
    m_outcomes.record(m_parts.pdvRegister.text(kCodigo), outcome);
}

void SyncCycle::recordUnreachable(const PdvAddress& address)
{
    PdvOutcome outcome;
    switch (address.kind()) {
    case PdvAddress::Kind::Host:
        outcome.kind = PdvOutcome::Kind::NoEchoReply;
        break;
    case PdvAddress::Kind::NoDigit:
        outcome.kind = PdvOutcome::Kind::NoAddress;
        break;
    case PdvAddress::Kind::Invalid:
        outcome.kind = PdvOutcome::Kind::InvalidAddress;
        outcome.message = escapeControls(address.text());
        break;
    }
    record(outcome);
}

PdvOutcome::Kind SyncCycle::connectFailureKind(const std::exception& failure) const
{
    using Kind = PdvOutcome::Kind;
    if (m_turnProbe.port == ProbeResult::Port::Unreachable)
        return Kind::PortUnreachable;
    const auto* db = dynamic_cast<const fb::DbError*>(&failure);
    if (!db)
        return Kind::ServerError;
    switch (db->cause()) {
    case fb::DbError::Cause::LoginRefused:
        return Kind::LoginRefused;
    case fb::DbError::Cause::FileIo:
        // The server could not open the file (missing, or not its to read); a file it opened and could not read
        // is some other failure.
        return db->message().contains(QLatin1String("\"open\"")) ? Kind::DatabaseNotFound : Kind::ServerError;
    case fb::DbError::Cause::Network:
    case fb::DbError::Cause::ConnectRefused:
        return Kind::PortUnreachable;
    case fb::DbError::Cause::Program:
        // The connection's own bounded connect, before the server was reached.
        if (!m_turnTarget.portHost.isEmpty()
            && db->message().startsWith(
                net::serverUnreachableMessage(m_turnTarget.portHost, m_turnTarget.port, QString())))
            return Kind::PortUnreachable;
        return Kind::ServerError;
    default:
        return Kind::ServerError;
    }
}

void SyncCycle::recordTurn(const std::exception* failure, const PdvTurn& turn, qint64 turnMs)
{
    PdvOutcome outcome;
    outcome.rowsMoved = turn.rowsMoved();
    outcome.rowsFailed = turn.rowsFailed();
    outcome.turnMs = turnMs;
    outcome.salesMoved = turn.salesMoved();
    outcome.lagSeconds = turn.lagSeconds();
    outcome.salesDatedAhead = turn.salesDatedAhead();
    outcome.failedRows = turn.failedRows();
    outcome.pendingSales = turn.pendingSales();
    outcome.oldestPending = turn.oldestPending();
    outcome.renumberedRows = turn.renumberedRows();
    outcome.pdvClockOffsetSeconds = turn.pdvClockOffsetSeconds();
    // Empty when the attach itself failed: open() forgets the last PDV's server first.
    outcome.server = m_parts.connections.pdv().serverInfo();
    if (!failure) {
        outcome.kind = turn.stopRequested() ? PdvOutcome::Kind::Stopped : PdvOutcome::Kind::Synced;
        record(outcome);
        return;
    }
    outcome.message = fb::messageOf(*failure);
    outcome.explanation = fb::kindOf(*failure);
    if (m_step == kStepConnect) {
        outcome.kind = connectFailureKind(*failure);
        record(outcome);
        return;
    }
    outcome.kind = PdvOutcome::Kind::TurnFailed;
    outcome.step = m_step;
    record(outcome);
    // The bare message of the guard names neither the PDV nor the step; a dead connection gets a line that does.
    const bool pdvLost = !m_parts.connections.pdv().isOpen();
    const bool centralLost = !m_parts.connections.central().isOpen();
    if (!pdvLost && !centralLost)
        return;
    const QString lost = centralLost ? QStringLiteral("CONEXÃO COM O BANCO DE DADOS CENTRAL PERDIDA")
                                     : QStringLiteral("CONEXÃO COM O PDV PERDIDA");
    m_parts.panes.log(Pane::RichEventos,
                      QStringLiteral(" - FALHA NO SINCRONISMO AUTOMÁTICO - [%1]%2: %3 (%4)")
                          .arg(m_step, m_parts.pdvRegister.text(kNome), lost, outcome.message));
}

void SyncCycle::pdvTurn(const QString& host)
{
    PdvRegister& pdv = m_parts.pdvRegister;
    const QString nome = pdv.text(kNome);
    m_parts.panes.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ") + nome);
    m_parts.connections.pdv().close();
    PdvTurn turn = turnFor(PdvRow{pdv.text(kCodigo), nome, host});
    auto keepLastSale = [this](std::optional<qint32> key) {
        if (key)
            m_lastCentralSaleKey = key;
    };
    QElapsedTimer turnClock;
    turnClock.start();
    try {
        refuseUnreachablePort();
        m_parts.connections.openPdv(host, turn.row().codigo);
        if (const auto line = m_fleet.observe(turn.row().codigo, nome, m_parts.connections.pdv().serverInfo()))
            m_parts.panes.log(Pane::RichEventos, *line);
        const PaneCharsetForTurn paneCharset(m_parts.panes, m_parts.connections.pdv());
        turn.readPdvClock();
        // Rows an earlier turn left between its two commits are finished first, one by one.
        if (m_steps.finishPending)
            keepLastSale(m_steps.finishPending(turn));
        if (m_steps.sales && !turn.stopRequested())
            keepLastSale(m_steps.sales(turn));
        if (m_steps.voidedRanges && !turn.stopRequested())
            m_steps.voidedRanges(turn);
        if (m_steps.orphanReceivables && !turn.stopRequested())
            m_steps.orphanReceivables(turn);
        if (m_steps.cashBook && !turn.stopRequested())
            m_steps.cashBook(turn, m_lastCentralSaleKey);
        if (!turn.stopRequested())
            m_parts.panes.log(Pane::RichEventos,
                              QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + nome);
        recordTurn(nullptr, turn, turnClock.elapsed());
        if (m_turnEnd && !turn.stopRequested())
            m_turnEnd(turn);
        m_parts.connections.pdv().close();
        pdv.next();
    } catch (const std::exception& e) {
        // A lost connection, a failure of the turn's own statements or of the pending journal: the turn ends here.
        // Each sale or row already moved is whole; the one in hand was rolled back.
        m_parts.panes.logAtBottom(Pane::RichEventos,
                                  QStringLiteral(" - ERRO - PDV %1 [%2]: ").arg(escapeControls(nome), m_step)
                                      + fb::explained(e));
        recordTurn(&e, turn, turnClock.elapsed());
        pdv.next();
    }
}

} // namespace recebe
