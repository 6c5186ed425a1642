/*
 * Builds the engine's long-lived parts once and lends them out by reference. The constructor ties
 * each insert-only table to its central table, its columns and its default, then creates the key
 * generator and both statement runners on the same central connection. closeCentralTables() closes
 * the tables without destroying them, so they can be opened again later.
 */
#include "sync/syncparts.h"

#include "sync/transfers/tables.h"

namespace recebe {

namespace {

// The company default of the insert-only tables whose table has an EMPRESA column (the cash book has none).
void companyDefault(fb::InsertOnlyTable& table)
{
    table.setValue(QStringLiteral("EMPRESA"), QStringLiteral("1"));
}

void noDefault(fb::InsertOnlyTable&) { }

} // namespace

// Members are built in the header's order, whatever the order written here. m_settings comes first
// because the parameter is moved from and later initialisers read the member; m_connections,
// m_failureJournal and m_messageBoxes must exist before the runners that receive them.
SyncParts::SyncParts(EngineSettings settings, Platform platform)
    : m_settings(std::move(settings))
    , m_platform(platform)
    , m_panes(platform.clock)
    , m_connections(m_settings)
    , m_salesTable(QStringLiteral("TBL_IN_VENDAS"), QStringLiteral("MOV_VENDAS"), tables::movVendas(), companyDefault)
    , m_itemsTable(QStringLiteral("TBL_IN_SUBTVENDAS"), QStringLiteral("MOV_SUBTVENDAS"), tables::movSubtvendas(),
                   companyDefault)
    , m_receivablesTable(QStringLiteral("TBL_IN_MOV_RECEBER"), QStringLiteral("MOV_RECEBER"), tables::movReceber(),
                         companyDefault)
    , m_settlementsTable(QStringLiteral("TBL_IN_MOV_LIQCRECEBER"), QStringLiteral("MOV_LIQCRECEBER"),
                         tables::movLiqcreceber(), companyDefault)
    , m_cashBookTable(QStringLiteral("TBL_IN_MOV_CAIXA"), QStringLiteral("MOV_LIVROCAIXA"), tables::movLivrocaixa(),
                      noDefault)
    , m_failureJournal(m_settings.failureJournal())
    , m_messageBoxes(platform.reporter)
    , m_keys(m_connections.central())
    , m_generalRunner(m_connections.central(),
                      {QStringLiteral("execsql"), QStringLiteral("SQL1"), m_settings.lastErrorSql1()}, m_failureJournal,
                      m_messageBoxes, platform.clock)
    , m_stockRunner(m_connections.central(),
                    {QStringLiteral("execsql2"), QStringLiteral("SQL2"), m_settings.lastErrorSql2()}, m_failureJournal,
                    m_messageBoxes, platform.clock)
{
    // The central trigger assigns a cash-book entry's key; the pending journal needs it before the commit.
    m_cashBookTable.setReturning(QStringLiteral("CODIGO"));
}

CentralTables SyncParts::centralTables()
{
    // The five arguments have the same type, so swapping two would still compile and send rows to
    // the wrong table.
    return CentralTables{m_salesTable, m_itemsTable, m_receivablesTable, m_settlementsTable, m_cashBookTable};
}

void SyncParts::closeCentralTables()
{
    m_salesTable.close();
    m_itemsTable.close();
    m_receivablesTable.close();
    m_settlementsTable.close();
    m_cashBookTable.close();
}

} // namespace recebe
