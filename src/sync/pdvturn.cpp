/*
 * Carries the row-level bookkeeping of one PDV turn: it runs a single row's move, counts rows that
 * failed or stay pending, and remembers sales left behind. moveRow turns a database error into a
 * counted log line so that the turn can go on with the next row. The report methods share one row
 * description and differ in their wording and in whether they count a failure.
 */
#include "pdvturn.h"

#include "db/dberror.h"

namespace recebe {

PdvTurn::PdvTurn(fb::Connection& central, fb::Connection& pdv, Toolkit& toolkit, CentralTables tables,
                 LogPanes& panes, Platform platform, PdvRow row, std::function<bool()> stopRequested)
    : m_central(central)
    , m_pdv(pdv)
    , m_toolkit(toolkit)
    , m_tables(tables)
    , m_panes(panes)
    , m_platform(platform)
    , m_row(std::move(row))
    , m_stopRequested(std::move(stopRequested))
{
}

bool PdvTurn::moveRow(const QString& table, const QString& pdvKey, const std::function<void()>& move)
{
    try {
        move();
        // A lost connection leaves by exception, since the following rows could not be moved
        // either. Another database error costs only this row. Nothing is rolled back here, so the
        // caller has to deal with the transaction when the result is false.
        return true;
    } catch (const fb::ConnectionLost&) {
        throw;
    } catch (const fb::DbError& e) {
        rowFailed(table, pdvKey, e.message());
        return false;
    }
}

void PdvTurn::leaveSaleBehind(const QVariant& pdvSaleNumber)
{
    // A null number identifies no sale and is not stored. Both methods convert to a 64-bit
    // integer, so 15 read as a number and "15" read as text are the same sale.
    if (!pdvSaleNumber.isNull())
        m_salesLeftBehind.insert(pdvSaleNumber.toLongLong());
}

bool PdvTurn::saleLeftBehind(const QVariant& pdvSaleNumber) const
{
    return !pdvSaleNumber.isNull() && m_salesLeftBehind.contains(pdvSaleNumber.toLongLong());
}

// Built by concatenation: keys and messages come from the databases and may hold anything, "%1" included.
QString PdvTurn::rowText(const QString& table, const QString& pdvKey) const
{
    return u'[' + table + u']' + m_row.nome + QStringLiteral(" CHAVE NO PDV:") + pdvKey;
}

void PdvTurn::rowFailed(const QString& table, const QString& pdvKey, const QString& message)
{
    ++m_rowsFailed;
    log(Pane::RichEventos,
        QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - ") + rowText(table, pdvKey)
            + QStringLiteral(" - ") + message);
}

void PdvTurn::markPending(const QString& table, const QString& pdvKey, qint32 centralKey, const QString& message)
{
    // Counted as failed although the central row exists, because the PDV row is still unmarked;
    // the central key in the line lets the two be matched.
    ++m_rowsFailed;
    log(Pane::RichEventos,
        QStringLiteral(" - GRAVADO NO SERVIDOR, BAIXA NO PDV PENDENTE - ") + rowText(table, pdvKey)
            + QStringLiteral(" CÓDIGO NO SERVIDOR:") + QString::number(centralKey) + QStringLiteral(" - ") + message);
}

void PdvTurn::takenElsewhere(const QString& table, const QString& pdvKey)
{
    // Not counted as a failure: the row has been received, only not by this turn.
    log(Pane::RichEventos, QStringLiteral(" - JÁ RECEBIDO POR OUTRO SINCRONIZADOR - ") + rowText(table, pdvKey));
}

void PdvTurn::pendingKept(const QString& table, const QString& pdvKey, qint32 centralKey, const QString& message)
{
    ++m_rowsFailed;
    log(Pane::RichEventos,
        QStringLiteral(" - PENDÊNCIA MANTIDA PARA O PRÓXIMO CICLO - ") + rowText(table, pdvKey)
            + QStringLiteral(" CÓDIGO NO SERVIDOR:") + QString::number(centralKey) + QStringLiteral(" - ") + message);
}

} // namespace recebe
