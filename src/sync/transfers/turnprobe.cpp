#include "sync/transfers/turnprobe.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "sync/cycle/pdvturn.h"

namespace recebe {

namespace {

// The same statements the steps send themselves (SalesTransfer, VoidedRangesTransfer, ReceivablesTransfer::orphans,
// CashBookTransfer), each part in a block whose handler undoes only what failed in it; a part that fails gives a null.
// A block with outputs is a selection: its one row comes with the execution's answer.
const QString kProbe = QStringLiteral(
    "EXECUTE BLOCK RETURNS (CS VARCHAR(63), SALES INTEGER, RANGES INTEGER, RECEIVABLES INTEGER, CASH INTEGER)\n"
    "AS\n"
    "DECLARE NEWEST TYPE OF COLUMN MOV_VENDAS.COD_VENDA;\n"
    "BEGIN\n"
    "  BEGIN\n"
    "    SELECT COALESCE(RDB$CHARACTER_SET_NAME, 'NONE') FROM RDB$DATABASE INTO :CS;\n"
    "    WHEN ANY DO CS = NULL;\n"
    "  END\n"
    "  BEGIN\n"
    "    SALES = NULL;\n"
    "    SELECT MAX(COD_VENDA) FROM MOV_VENDAS INTO :NEWEST;\n"
    "    IF (NEWEST IS NOT NULL) THEN\n"
    "    BEGIN\n"
    "      UPDATE MOV_VENDAS SET SINCRONIZADO = 0 WHERE SINCRONIZADO IS NULL AND TOTAL > 0 AND COD_VENDA < :NEWEST;\n"
    "      UPDATE MOV_VENDAS SET PRONTO = 1 WHERE SINCRONIZADO <> 1 AND TOTAL > 0 AND COD_VENDA < :NEWEST;\n"
    "    END\n"
    "    SALES = 0;\n"
    "    IF (EXISTS (SELECT 1 FROM MOV_VENDAS WHERE PRONTO = 1 AND SINCRONIZADO <> 1)) THEN SALES = 1;\n"
    "    WHEN ANY DO SALES = NULL;\n"
    "  END\n"
    "  BEGIN\n"
    "    RANGES = NULL;\n"
    "    UPDATE MOV_NFE_INUTILIZADAS SET SINCRONIZADO = 0 WHERE SINCRONIZADO IS NULL;\n"
    "    RANGES = 0;\n"
    "    IF (EXISTS (SELECT 1 FROM MOV_NFE_INUTILIZADAS WHERE SINCRONIZADO = 0)) THEN RANGES = 1;\n"
    "    WHEN ANY DO RANGES = NULL;\n"
    "  END\n"
    "  BEGIN\n"
    "    RECEIVABLES = 0;\n"
    "    IF (EXISTS (SELECT 1 FROM MOV_RECEBER WHERE SINCRONIZADO <> 1)) THEN RECEIVABLES = 1;\n"
    "    WHEN ANY DO RECEIVABLES = NULL;\n"
    "  END\n"
    "  BEGIN\n"
    "    CASH = 0;\n"
    "    IF (EXISTS (SELECT 1 FROM MOV_LIVROCAIXA WHERE SINCRONIZADO <> 1)) THEN CASH = 1;\n"
    "    WHEN ANY DO CASH = NULL;\n"
    "  END\n"
    "  SUSPEND;\n"
    "END");

// A flag of the block: unknown (its part failed), none or some.
std::optional<bool> found(const std::optional<qint32>& flag)
{
    if (!flag)
        return std::nullopt;
    return *flag != 0;
}

} // namespace

void TurnProbe::run(PdvTurn& turn)
{
    fb::Connection& pdv = turn.pdv();
    PendingOnPdv pending;
    try {
        // A unit of its own: its commit ends the transaction, so the turn's close has nothing left to roll back.
        fb::Transaction unit(pdv);
        const auto row = pdv.execute(kProbe)
                             .rowAs<std::optional<QString>, std::optional<qint32>, std::optional<qint32>,
                                    std::optional<qint32>, std::optional<qint32>>();
        unit.commit();
        if (row) {
            const auto& [charset, sales, ranges, receivables, cashBook] = *row;
            pending.charset = charset.value_or(QString()).trimmed().toUpper();
            pending.sales = found(sales);
            pending.voidedRanges = found(ranges);
            pending.receivables = found(receivables);
            pending.cashBook = found(cashBook);
        }
    } catch (const fb::Refusal&) {
        // A PDV whose tables the block does not fit (an older layout), or a commit refused: every step asks for
        // itself.
        pending = PendingOnPdv();
    }
    turn.setPending(pending);
}

} // namespace recebe
