/*
 * Builds and hands out the objects that write through one central connection. Each insert-only
 * table is described by its two names, its column definition and a function that fills in the
 * company, while the key generator and both statement runners are bound to the connection given.
 * The runners differ in their names and in the last-error setting they receive, and share one
 * journal, one clock and one holder of message boxes.
 */
#include "sync/centralside.h"

#include "sync/cycle/enginesettings.h"
#include "sync/transfers/tables.h"

namespace recebe {

namespace {

// The company default of the insert-only tables whose table has an EMPRESA column (the cash book has none).
void companyDefault(fb::InsertOnlyTable& table)
{
    table.setValue(QStringLiteral("EMPRESA"), QStringLiteral("1"));
}

// Stands in for companyDefault where the table has no EMPRESA column to set.
void noDefault(fb::InsertOnlyTable&) { }

} // namespace

// Members are built in the order the class declares them. m_messageBoxes must stay declared before
// the two runners, which are given it in their constructors.
CentralSide::CentralSide(fb::Connection& central, const EngineSettings& settings, FailureJournal& journal,
                         ErrorReporter& reporter, const Clock& clock, SharedRowsGate& sharedRows)
    : m_salesTable(QStringLiteral("TBL_IN_VENDAS"), QStringLiteral("MOV_VENDAS"), tables::movVendas(), companyDefault)
    , m_itemsTable(QStringLiteral("TBL_IN_SUBTVENDAS"), QStringLiteral("MOV_SUBTVENDAS"), tables::movSubtvendas(),
                   companyDefault)
    , m_receivablesTable(QStringLiteral("TBL_IN_MOV_RECEBER"), QStringLiteral("MOV_RECEBER"), tables::movReceber(),
                         companyDefault)
    , m_settlementsTable(QStringLiteral("TBL_IN_MOV_LIQCRECEBER"), QStringLiteral("MOV_LIQCRECEBER"),
                         tables::movLiqcreceber(), companyDefault)
    , m_cashBookTable(QStringLiteral("TBL_IN_MOV_CAIXA"), QStringLiteral("MOV_LIVROCAIXA"), tables::movLivrocaixa(),
                      noDefault)
    , m_messageBoxes(reporter)
    , m_keys(central)
    , m_generalRunner(central, {QStringLiteral("execsql"), QStringLiteral("SQL1"), settings.lastErrorSql1()}, journal,
                      m_messageBoxes, clock)
    , m_stockRunner(central, {QStringLiteral("execsql2"), QStringLiteral("SQL2"), settings.lastErrorSql2()}, journal,
                    m_messageBoxes, clock)
    , m_sharedRows(sharedRows)
{
    // The central trigger assigns a cash-book entry's key; the pending journal needs it before the commit.
    m_cashBookTable.setReturning(QStringLiteral("CODIGO"));
}

CentralTables CentralSide::tables()
{
    return CentralTables{m_salesTable, m_itemsTable, m_receivablesTable, m_settlementsTable, m_cashBookTable};
}

// Closes only the five tables; the key generator and the runners are left as they are.
void CentralSide::closeTables()
{
    m_salesTable.close();
    m_itemsTable.close();
    m_receivablesTable.close();
    m_settlementsTable.close();
    m_cashBookTable.close();
}

} // namespace recebe
