#include "cycle.h"

#include "db/dberror.h"
#include "engine.h"
#include "logformat.h"
#include "panecharset.h"
#include "pdvturn.h"

namespace recebe {

namespace {

const QString kNome = QStringLiteral("NOME");
const QString kIp = QStringLiteral("IP");
const QString kOnline = QStringLiteral("ONLINE");

// Clears the running flag however the cycle ends.
class RunningFlag final {
public:
    explicit RunningFlag(Engine& engine)
        : m_engine(engine)
    {
        m_engine.setCycleRunning(true);
    }
    ~RunningFlag() { m_engine.setCycleRunning(false); }

private:
    Engine& m_engine;
};

} // namespace

SyncCycle::SyncCycle(Engine& engine)
    : m_engine(engine)
{
}

QString SyncCycle::messageOf(const std::exception& e)
{
    if (auto* db = dynamic_cast<const fb::DbError*>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

void SyncCycle::TIMER_BUSCATimer()
{
    // A cycle never starts inside another one (a tick can reach us from a message point of the running cycle), nor
    // while the operator has a PDV row half typed in the grid: the tick then waits for the next one.
    if (m_engine.cycleRunning())
        return;
    const auto state = m_engine.TBLPDV().state();
    if (state == PdvRegister::State::Edit || state == PdvRegister::State::Insert) {
        m_lastOutcome = Outcome::Skipped;
        return;
    }

    RunningFlag running(m_engine);
    try {
        m_engine.TimerBanco().stop();
        if (!m_engine.TBLPDV().isOpen()) {
            // Nothing to walk until the watchdog opens the register; keep the watchdog itself running.
            m_engine.TimerBanco().start();
            m_lastOutcome = Outcome::Skipped;
            return;
        }
        m_engine.panes().trim();
        m_engine.log(Pane::RichEventos, QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."));
        m_engine.TIMER_BUSCA().stop();
        m_engine.log(Pane::RichEventos, QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"));
        m_lastCentralSaleKey.reset();
        walk();
        // Nothing stays in an open transaction between cycles.
        m_engine.ZConnectionIN().commit();
        m_engine.TIMER_BUSCA().start();
        m_engine.TimerBanco().start();
        m_lastOutcome = m_engine.stopRequested() ? Outcome::Stopped : Outcome::Completed;
    } catch (const std::exception& e) {
        m_engine.panes().appendBottom(Pane::RichEventos, messageOf(e));
        m_lastOutcome = Outcome::Aborted;
    }
}

void SyncCycle::walk()
{
    PdvRegister& pdv = m_engine.TBLPDV();
    pdv.first();
    if (!m_engine.TBL_IN_VENDAS().isOpen())
        m_engine.TBL_IN_VENDAS().open(m_engine.ZConnectionIN());
    while (!pdv.eof() && !m_engine.stopRequested()) {
        m_engine.processEvents();
        const QString ip = pdv.text(kIp);
        const bool online = !ip.isEmpty() && !OnlyNumber(ip).isEmpty() && m_engine.platform().probe.ping(ip);
        pdv.edit();
        pdv.setValue(kOnline, online ? QStringLiteral("1") : QStringLiteral("0"));
        try {
            pdv.post();
        } catch (...) {
            // The cycle's own edit must not stay open: a register left in edit state holds every later cycle back
            // as if the operator were typing.
            pdv.cancel();
            throw;
        }
        if (pdv.text(kOnline) != QLatin1String("1")) {
            m_engine.processEvents();
            m_engine.log(Pane::RichEventos,
                         QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). ")
                             + pdv.text(kNome));
            pdv.next();
            continue;
        }
        pdvTurn();
    }
}

void SyncCycle::pdvTurn()
{
    PdvRegister& pdv = m_engine.TBLPDV();
    const QString nome = pdv.text(kNome);
    m_engine.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ") + nome);
    m_engine.SQLOUT().close();
    m_engine.ZConnection_OUT().close();
    const QString database = m_engine.pdvDatabaseString(pdv.text(kIp));
    PdvTurn turn = m_engine.turnFor(PdvRow{pdv.text(QStringLiteral("CODIGO")), nome, pdv.text(kIp)});
    auto keepLastSale = [this](std::optional<qint32> key) {
        if (key)
            m_lastCentralSaleKey = key;
    };
    try {
        m_engine.ZConnection_OUT().open(m_engine.pdvParams(database));
        const PaneCharsetForTurn paneCharset(m_engine.panes(), m_engine.ZConnection_OUT());
        // Rows an earlier turn left between its two commits are finished first, one by one.
        if (m_steps.finishPending)
            keepLastSale(m_steps.finishPending(turn));
        if (m_steps.sales && !turn.stopRequested())
            keepLastSale(m_steps.sales(turn));
        m_engine.processEvents();
        if (m_steps.voidedRanges && !turn.stopRequested())
            m_steps.voidedRanges(turn);
        if (m_steps.orphanReceivables && !turn.stopRequested())
            m_steps.orphanReceivables(turn);
        if (m_steps.cashBook && !turn.stopRequested())
            m_steps.cashBook(turn, m_lastCentralSaleKey);
        if (!turn.stopRequested())
            m_engine.log(Pane::RichEventos,
                         QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + nome);
        m_engine.ZConnection_OUT().close();
        pdv.next();
    } catch (const std::exception& e) {
        // A lost connection, a failure of the turn's own statements or of the pending journal: the turn ends here.
        // Each sale or row already moved is whole; the one in hand was rolled back.
        m_engine.panes().appendBottom(Pane::RichEventos, messageOf(e));
        pdv.next();
        m_engine.processEvents();
    }
    m_engine.countRowsMoved(turn.rowsMoved());
}

} // namespace recebe
