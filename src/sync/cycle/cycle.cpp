#include "sync/cycle/cycle.h"

#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "net/remotehost.h"
#include "net/socketoptions.h"
#include "sync/cycle/connections.h"
#include "sync/cycle/pdvregister.h"
#include "sync/cycle/runstate.h"
#include "sync/cycle/synctimers.h"
#include "sync/cycle/turnlanes.h"
#include "sync/cycle/turnseat.h"
#include "sync/panes/logformat.h"
#include "sync/panes/panecharset.h"
#include "sync/panes/turnlines.h"

#include <QElapsedTimer>

namespace recebe {

namespace {

const QString kNome = QStringLiteral("NOME");
const QString kIp = QStringLiteral("IP");
const QString kOnline = QStringLiteral("ONLINE");
const QString kCodigo = QStringLiteral("CODIGO");

// Runs a step of the turn under its name.
template <typename Result, typename... Rest>
std::function<Result(PdvTurn&, Rest...)> named(const QString& name, std::function<Result(PdvTurn&, Rest...)> step)
{
    if (!step)
        return step;
    return [name, step = std::move(step)](PdvTurn& turn, Rest... rest) -> Result {
        turn.setStep(name);
        return step(turn, std::forward<Rest>(rest)...);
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
    : m_parts(std::move(parts))
{
    if (m_parts.simultaneousTurns > 1 && m_parts.makeSeat)
        m_lanes = std::make_unique<TurnLanes>(m_parts.simultaneousTurns, m_parts.makeSeat);
}

SyncCycle::~SyncCycle() = default;

void SyncCycle::setSteps(Steps steps)
{
    m_steps.finishPending = named(kStepPending, std::move(steps.finishPending));
    m_steps.sales = named(kStepSales, std::move(steps.sales));
    m_steps.voidedRanges = named(kStepVoidedRanges, std::move(steps.voidedRanges));
    m_steps.orphanReceivables = named(kStepOrphanReceivables, std::move(steps.orphanReceivables));
    m_steps.cashBook = named(kStepCashBook, std::move(steps.cashBook));
    m_steps.probe = named(kStepSales, std::move(steps.probe));
}

bool SyncCycle::owns(const fb::Connection& connection) const
{
    if (&connection == &m_parts.connections.central() || &connection == &m_parts.connections.pdv())
        return true;
    if (!m_lanes)
        return false;
    for (TurnSeat* seat : m_lanes->seats()) {
        if (&connection == &seat->connections().central() || &connection == &seat->connections().pdv())
            return true;
    }
    return false;
}

void SyncCycle::closeSeats()
{
    if (m_lanes)
        m_lanes->closeSeats();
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
        m_centralLostBeside = false;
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
        // Turns still running beside the walk end first: their lines, outcomes and boxes belong to this cycle.
        if (m_lanes)
            m_lanes->finish();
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
    while (!pdv.eof() && !m_parts.runState.stopRequested() && !m_centralLostBeside) {
        const PdvAddress address = addressOf(pdv.text(kIp));
        TurnJob job;
        job.target = probeTarget(address);
        job.probe = address.probeable() ? probeResultFor(address) : ProbeResult();
        if (!pdv.recordOnline(job.probe.answered ? QStringLiteral("1") : QStringLiteral("0")) && m_registerConflict)
            m_registerConflict();
        if (pdv.text(kOnline) != QLatin1String("1")) {
            recordUnreachable(address);
            m_parts.panes.log(Pane::RichEventos,
                              QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). ")
                                  + pdv.text(kNome));
            pdv.next();
            continue;
        }
        job.row = PdvRow{pdv.text(kCodigo), pdv.text(kNome), address.host()};
        job.lastSaleKey = m_lastCentralSaleKey;
        if (m_lanes) {
            startBeside(std::move(job));
            pdv.next();
            continue;
        }
        m_parts.connections.pdv().close();
        finishTurn(runTurn(job, m_parts.connections, m_parts.writing, m_parts.tables, m_parts.panes));
        pdv.next();
        // Without the central database no other PDV can be served: the watchdog reconnects, and the cycles wait.
        if (!m_parts.connections.central().isOpen())
            break;
    }
    if (!m_lanes)
        return;
    m_lanes->finish();
    // A turn beside the walk lost its own central connection: the program's is taken for lost too, so that the cycle
    // ends as one the lost connection interrupted and the watchdog reconnects.
    if (m_centralLostBeside) {
        m_parts.connections.central().abandon();
        return;
    }
    // Nothing stays in an open transaction between cycles, on the seats' central connections either.
    for (TurnSeat* seat : m_lanes->seats()) {
        try {
            seat->connections().central().commit();
        } catch (const std::exception&) {
            // Lost: the seat attaches again at its next turn.
            seat->close();
        }
    }
}

void SyncCycle::startBeside(TurnJob job)
{
    TurnSeat& seat = m_lanes->freeSeat();
    if (m_centralLostBeside)
        return;
    fb::Connection& central = seat.connections().central();
    if (!central.isOpen()) {
        try {
            // Whatever was opened on its lost attachment goes with it.
            seat.close();
            central.open(seat.connections().centralParams());
        } catch (const std::exception& e) {
            // The central database the walk reached a moment ago refused a second attachment: the cycle ends as one
            // that lost it, and the watchdog sees to it.
            m_parts.panes.log(Pane::RichEventos,
                              QStringLiteral(" - FALHA NO SINCRONISMO AUTOMÁTICO - [%1]%2: %3 (%4)")
                                  .arg(kStepConnect, job.row.nome,
                                       QStringLiteral("CONEXÃO COM O BANCO DE DADOS CENTRAL PERDIDA"),
                                       fb::messageOf(e)));
            m_centralLostBeside = true;
            return;
        }
    }
    auto lines = std::make_shared<TurnLines>(m_parts.platform.clock);
    auto result = std::make_shared<TurnResult>();
    m_lanes->start(
        seat,
        [this, &seat, job = std::move(job), lines, result] {
            *result = runTurn(job, seat.connections(), seat.writing(), seat.tables(), *lines);
            // Nothing of the turn stays open on the PDV between cycles.
            seat.connections().pdv().close();
        },
        [this, &seat, lines, result] {
            lines->writeInto(m_parts.panes);
            for (const QString& box : seat.takeMessages())
                m_parts.platform.reporter.showMessage(box);
            m_centralLostBeside = m_centralLostBeside || result->centralLost;
            finishTurn(*result);
        });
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

void SyncCycle::refuseUnreachablePort(const TurnJob& job)
{
    if (job.probe.port == ProbeResult::Port::Unreachable)
        throw fb::Refusal(net::serverUnreachableMessage(job.target.portHost, job.target.port, job.probe.portProblem));
}

void SyncCycle::record(PdvOutcome outcome, const QString& codigo)
{
    const Moment now = m_parts.platform.clock.moment();
    outcome.at = now.wall;
    outcome.atMonotonicMs = now.monotonicMs;
    m_summary.count(outcome);
    m_outcomes.record(codigo, outcome);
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
    record(outcome, m_parts.pdvRegister.text(kCodigo));
}

PdvOutcome::Kind SyncCycle::connectFailureKind(const std::exception& failure, const TurnJob& job)
{
    using Kind = PdvOutcome::Kind;
    if (job.probe.port == ProbeResult::Port::Unreachable)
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
        if (!job.target.portHost.isEmpty()
            && db->message().startsWith(net::serverUnreachableMessage(job.target.portHost, job.target.port, QString())))
            return Kind::PortUnreachable;
        return Kind::ServerError;
    default:
        return Kind::ServerError;
    }
}

void SyncCycle::outcomeOf(TurnResult& result, const std::exception* failure, const PdvTurn& turn, qint64 turnMs,
                          const TurnJob& job, Connections& connections)
{
    PdvOutcome& outcome = result.outcome;
    outcome.rowsMoved = turn.rowsMoved();
    outcome.rowsFailed = turn.rowsFailed();
    outcome.turnMs = turnMs;
    outcome.salesMoved = turn.salesMoved();
    outcome.lagSeconds = turn.lagSeconds();
    outcome.salesDatedAhead = turn.salesDatedAhead();
    outcome.failedRows = turn.failedRows();
    outcome.pendingSales = turn.pendingSales();
    outcome.oldestPending = turn.oldestPending();
    result.centralLost = !connections.central().isOpen();
    outcome.renumberedRows = turn.renumberedRows();
    outcome.pdvClockOffsetSeconds = turn.pdvClockOffsetSeconds();
    // Empty when the attach itself failed: open() forgets the last PDV's server first.
    outcome.server = connections.pdv().serverInfo();
    if (!failure) {
        outcome.kind = turn.stopRequested() ? PdvOutcome::Kind::Stopped : PdvOutcome::Kind::Synced;
        return;
    }
    result.failed = true;
    outcome.message = fb::messageOf(*failure);
    outcome.explanation = fb::kindOf(*failure);
    if (turn.step() == kStepConnect) {
        outcome.kind = connectFailureKind(*failure, job);
        return;
    }
    outcome.kind = PdvOutcome::Kind::TurnFailed;
    outcome.step = turn.step();
    // The bare message of the guard names neither the PDV nor the step; a dead connection gets a line that does.
    const bool pdvLost = !connections.pdv().isOpen();
    if (!pdvLost && !result.centralLost)
        return;
    const QString lost = result.centralLost ? QStringLiteral("CONEXÃO COM O BANCO DE DADOS CENTRAL PERDIDA")
                                            : QStringLiteral("CONEXÃO COM O PDV PERDIDA");
    result.lostLine = QStringLiteral(" - FALHA NO SINCRONISMO AUTOMÁTICO - [%1]%2: %3 (%4)")
                          .arg(turn.step(), job.row.nome, lost, outcome.message);
}

SyncCycle::TurnResult SyncCycle::runTurn(const TurnJob& job, Connections& connections, CentralWriting writing,
                                         CentralTables tables, PaneWriter& lines) const
{
    const QString& nome = job.row.nome;
    TurnResult result;
    result.codigo = job.row.codigo;
    result.lastSaleKey = job.lastSaleKey;
    lines.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ") + nome);
    PdvTurn turn(connections.central(), connections.pdv(), writing, tables, lines, m_parts.platform, job.row,
                 [&state = m_parts.runState] { return state.stopRequested(); });
    turn.setStep(kStepConnect);
    auto keepLastSale = [&result](std::optional<qint32> key) {
        if (key)
            result.lastSaleKey = key;
    };
    QElapsedTimer turnClock;
    turnClock.start();
    try {
        refuseUnreachablePort(job);
        connections.openPdv(job.row.ip, job.row.codigo);
        if (const auto line = m_fleet.observe(job.row.codigo, nome, connections.pdv().serverInfo()))
            lines.log(Pane::RichEventos, *line);
        if (m_steps.probe)
            m_steps.probe(turn);
        const PaneCharsetForTurn paneCharset(lines, connections.pdv(), turn.pending().charset);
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
            m_steps.cashBook(turn, result.lastSaleKey);
        if (!turn.stopRequested())
            lines.log(Pane::RichEventos,
                      QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + nome);
        outcomeOf(result, nullptr, turn, turnClock.elapsed(), job, connections);
        if (m_turnEnd && !turn.stopRequested())
            result.afterTurn = m_turnEnd(turn);
        connections.pdv().close();
    } catch (const std::exception& e) {
        // A lost connection, a failure of the turn's own statements or of the pending journal: the turn ends here.
        // Each sale or row already moved is whole; the one in hand was rolled back.
        lines.logAtBottom(Pane::RichEventos,
                          QStringLiteral(" - ERRO - PDV %1 [%2]: ").arg(escapeControls(nome), turn.step())
                              + fb::explained(e));
        outcomeOf(result, &e, turn, turnClock.elapsed(), job, connections);
    }
    return result;
}

void SyncCycle::finishTurn(const TurnResult& result)
{
    if (result.lastSaleKey)
        m_lastCentralSaleKey = result.lastSaleKey;
    record(result.outcome, result.codigo);
    if (!result.lostLine.isEmpty())
        m_parts.panes.log(Pane::RichEventos, result.lostLine);
    if (result.afterTurn)
        result.afterTurn();
}

} // namespace recebe
