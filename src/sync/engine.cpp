/*
 * Builds the parts that live as long as the program and hands them to the code that moves rows.
 * The central tables, the toolkit and the PDV turns all work on the same two connections, central
 * and PDV. Connection parameters come from one set of settings, the PDV's being the central ones
 * with two fields replaced.
 */
#include "engine.h"

#include "tables.h"

namespace recebe {

namespace {

// The company default of the four insert-only tables whose table has an EMPRESA column.
void companyDefault(fb::InsertOnlyTable& table)
{
    table.setValue(QStringLiteral("EMPRESA"), QStringLiteral("1"));
}

void TBL_IN_VENDASAfterInsert(fb::InsertOnlyTable& t)
{
    companyDefault(t);
}
void TBL_IN_SUBTVENDASAfterInsert(fb::InsertOnlyTable& t)
{
    companyDefault(t);
}
void TBL_IN_MOV_RECEBERAfterInsert(fb::InsertOnlyTable& t)
{
    companyDefault(t);
}
void TBL_IN_MOV_LIQCRECEBERAfterInsert(fb::InsertOnlyTable& t)
{
    companyDefault(t);
}
// The cash book has no EMPRESA column.
void TBL_IN_MOV_CAIXAAfterInsert(fb::InsertOnlyTable&) { }

} // namespace

// The file paths are read from m_settings because the parameter has already been moved from.
// Platform holds references, so the clock, reporter and probe must outlive the engine.
Engine::Engine(EngineSettings settings, Platform platform)
    : m_settings(std::move(settings))
    , m_platform(platform)
    , m_panes(platform.clock)
    , m_inVendas(QStringLiteral("TBL_IN_VENDAS"), QStringLiteral("MOV_VENDAS"), tables::movVendas(),
                 TBL_IN_VENDASAfterInsert)
    , m_inSubtvendas(QStringLiteral("TBL_IN_SUBTVENDAS"), QStringLiteral("MOV_SUBTVENDAS"), tables::movSubtvendas(),
                     TBL_IN_SUBTVENDASAfterInsert)
    , m_inReceber(QStringLiteral("TBL_IN_MOV_RECEBER"), QStringLiteral("MOV_RECEBER"), tables::movReceber(),
                  TBL_IN_MOV_RECEBERAfterInsert)
    , m_inLiqcreceber(QStringLiteral("TBL_IN_MOV_LIQCRECEBER"), QStringLiteral("MOV_LIQCRECEBER"),
                      tables::movLiqcreceber(), TBL_IN_MOV_LIQCRECEBERAfterInsert)
    , m_inCaixa(QStringLiteral("TBL_IN_MOV_CAIXA"), QStringLiteral("MOV_LIVROCAIXA"), tables::movLivrocaixa(),
                TBL_IN_MOV_CAIXAAfterInsert)
    , m_toolkit(m_in,
                fb::Toolkit::Files{m_settings.lastErrorSql1(), m_settings.lastErrorSql2(), m_settings.failureJournal()},
                platform.reporter, platform.clock)
{
    // The central trigger assigns a cash-book entry's key; the pending journal needs it before the commit.
    m_inCaixa.setReturning(QStringLiteral("CODIGO"));
    // Sets the intervals only; no timer starts here.
    m_timerBanco.setInterval(10000);
    m_timerBusca.setInterval(10000);
    m_timerStatus.setInterval(1000);
}

// The body runs before the members are destroyed, so the connections close while the tables and
// the toolkit still exist.
Engine::~Engine()
{
    m_out.close();
    m_in.close();
}

CentralTables Engine::centralTables()
{
    // The list is positional and the five tables share one type: two swapped entries would still
    // compile and send rows to the wrong table.
    return CentralTables{m_inVendas, m_inSubtvendas, m_inReceber, m_inLiqcreceber, m_inCaixa};
}

void Engine::closeCentralTables()
{
    m_inVendas.close();
    m_inSubtvendas.close();
    m_inReceber.close();
    m_inLiqcreceber.close();
    m_inCaixa.close();
}

PdvTurn Engine::turnFor(PdvRow row)
{
    // The turn asks for the stop flag through the lambda each time, so it sees a stop requested
    // midway. The lambda holds this: the turn must not outlive the engine.
    return PdvTurn(m_in, m_out, m_toolkit, centralTables(), m_panes, m_platform, std::move(row),
                   [this] { return m_stopRequested; });
}

fb::ConnectParams Engine::centralParams() const
{
    fb::ConnectParams p;
    p.database = m_settings.centralDatabase;
    p.user = m_settings.user;
    p.password = m_settings.password;
    p.charset = m_settings.centralCharset;
    p.connectTimeoutMs = m_settings.connectTimeoutMs;
    p.lockTimeoutSeconds = m_settings.lockTimeoutSeconds;
    return p;
}

fb::ConnectParams Engine::pdvParams(const QString& database) const
{
    // User, password and timeouts stay those of the central database, so a PDV must accept the
    // same login.
    fb::ConnectParams p = centralParams();
    p.database = database;
    p.charset = m_settings.pdvCharset;
    return p;
}

} // namespace recebe
