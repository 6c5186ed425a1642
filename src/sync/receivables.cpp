/*
 * Stores a PDV's receivables and settlements as new central rows, each under a freshly drawn key.
 * Rows of a sale are stored as part of that sale's unit, which also gets the list of PDV rows to
 * mark later. Receivables without a sale to go with are moved one by one, each locked again and
 * finished in a unit of its own. The journal links the turns: rows it still holds are skipped by
 * the orphan step and handled by finishPending.
 */
#include "receivables.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "db/statement.h"
#include "toolkit.h"
#include "logformat.h"
#include "pdvturn.h"
#include "saleunit.h"
#include "tables.h"
#include "transferunit.h"

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");
const QString kReceivables = QStringLiteral("MOV_RECEBER");
const QString kSettlements = QStringLiteral("MOV_LIQCRECEBER");

// A sale's receivables are locked with it: the orphan step of another copy of the program cannot take them meanwhile.
const QStringList kReceivablesOfSale{QStringLiteral("SELECT * FROM MOV_RECEBER WHERE VENDA = ?"),
                                     QStringLiteral("AND SINCRONIZADO <> 1"), QStringLiteral("WITH LOCK")};
// Selects every unmarked receivable, also those whose sale is still waiting; orphans() filters
// them out. In SQL a null SINCRONIZADO does not satisfy <> 1, so such a row is not selected.
const QStringList kOrphanReceivables{QStringLiteral("SELECT * FROM MOV_RECEBER"),
                                     QStringLiteral("WHERE SINCRONIZADO <> 1")};
const QStringList kSettlementsOfSale{QStringLiteral("SELECT * FROM MOV_LIQCRECEBER WHERE VENDA = ?"),
                                     QStringLiteral("AND SINCRONIZADO <> 1")};
const QString kLockReceivable = QStringLiteral("SELECT SINCRONIZADO FROM MOV_RECEBER WHERE CODIGO = ? WITH LOCK");
const QString kCentralReceivable = QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE CODIGO = ?");

const QString kReceberHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]");
const QString kReceberClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]");
const QString kOrphanHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS ");
const QString kOrphanClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS ");
const QString kRecebidasHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]");
const QString kRecebidasClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]");
const QString kReceivableDone = QStringLiteral(" SINC. AUTO CONTAS A RECEBER ");
const QString kSettlementDone = QStringLiteral(" SINC. AUTO CONTAS RECEBIDAS ");

// Opens the central table on first use. It belongs to the turn's tables, so later rows find it
// open and reuse it.
fb::InsertOnlyTable& opened(PdvTurn& turn, fb::InsertOnlyTable& table)
{
    if (!table.isOpen())
        table.open(turn.central());
    return table;
}

} // namespace

ReceivablesTransfer::ReceivablesTransfer(const QString& journalPath)
    : m_journal(journalPath)
{
}

// Passes the journal on with the PDV table to mark, the query that looks a key up centrally and
// the log texts. No new central row is stored from here.
void ReceivablesTransfer::finishPending(PdvTurn& turn)
{
    finishMarkOnlyEntries(turn, m_journal,
                          {kReceivables, kCentralReceivable, kReceivableDone,
                           QStringLiteral(" JÁ GRAVADA NO SERVIDOR; MARCADA NO PDV ")});
}

// Draws the key, logs the receivable and inserts it. With a central sale key the row is tied to
// that sale; without one it is stored as an orphan. The PDV row is not marked here: each caller
// does that its own way, and takeOrphan needs the returned key for it.
qint32 ReceivablesTransfer::store(PdvTurn& turn, const fb::Dataset& out, std::optional<qint32> centralKey)
{
    const qint32 key = turn.toolkit().nextKey(QStringLiteral("gen_mov_receber_id"));
    turn.log(Pane::RichContasReceber,
             QStringLiteral(" - ") + dashFill(QString::number(key), 10)
                 + dashFill(displayText(out.value(u"DATAVENCTO")), 15)
                 + dashFill(displayText(out.value(u"CLIENTE_NOME")), 80)
                 + dashFill(money(out.value(u"TOTALRECEBER")), 13));

    fb::NewRow in(opened(turn, turn.tables().receivables));
    in.setValue(kCodigo, key);
    for (const QString& column : tables::movReceberCopied())
        in.copyFrom(out, column);
    if (centralKey) {
        // Both columns take the central key of the sale; the number the sale has on the PDV means
        // nothing among the central rows.
        in.setValue(QStringLiteral("TITULO"), *centralKey);
        in.setValue(QStringLiteral("VENDA"), *centralKey);
        in.copyFrom(out, QStringLiteral("PARCELA_TOTAL"));
    } else {
        // An orphan belongs to no sale taken in this turn: the last central sale key would name a stranger.
        in.setValue(QStringLiteral("TITULO"), -1);
        in.setValue(QStringLiteral("VENDA"), -1);
    }
    in.post();
    // Logged after post, so a row whose insert throws is not announced as done.
    turn.log(Pane::RichEventos, kReceivableDone + QString::number(key));
    return key;
}

// The sale's central key must be known before this runs, as each row is stored with it. A sale
// without unmarked receivables returns before the header and leaves no log lines.
void ReceivablesTransfer::receivablesOfSale(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    fb::Dataset out(QStringLiteral("TBLOUT_RECEBER"));
    out.setSql(kReceivablesOfSale);
    out.open(turn.pdv(), {sale.sale().pdvSaleNumber});
    if (out.isEmpty())
        return;
    turn.log(Pane::RichEventos, kReceberHeader + turn.row().nome);
    for (out.first(); !out.eof(); out.next()) {
        store(turn, out, sale.sale().centralKey);
        // The PDV key is handed to the sale's unit instead of being marked now, so the mark does
        // not run ahead of the rest of the sale.
        sale.markLater(kReceivables, out.value(kCodigo));
    }
    turn.log(Pane::RichEventos, kReceberClosing + turn.row().nome);
}

void ReceivablesTransfer::orphans(PdvTurn& turn)
{
    fb::Dataset out(QStringLiteral("TBLOUT_RECEBER"));
    out.setSql(kOrphanReceivables);
    out.open(turn.pdv());
    if (out.isEmpty())
        return;
    turn.log(Pane::RichEventos, kOrphanHeader + turn.row().nome);
    // Read once before the loop; it covers what earlier turns left behind.
    const QSet<QString> held = m_journal.heldRows(turn.row().codigo);
    // A stop request takes effect between two orphans, as each is a unit of its own. The loops
    // over a sale's rows have no such check, so a sale is not cut in the middle.
    for (out.first(); !out.eof() && !turn.stopRequested(); out.next()) {
        // Its sale is ready and waits for a later turn: the receivable goes with it then. One stored centrally
        // whose mark could not be finished yet is the journal's.
        if (turn.saleLeftBehind(out.value(u"VENDA"))
            || held.contains(PendingJournal::identityKey({out.value(kCodigo)})))
            continue;
        turn.moveRow(kReceivables, displayText(out.value(kCodigo)), [&] { takeOrphan(turn, out); });
    }
    turn.log(Pane::RichEventos, kOrphanClosing + turn.row().nome);
}

// The list was read without locks, so another copy of the program may have taken the row since.
// The lock therefore comes before the store; when lockPendingRow refuses, the method returns with
// nothing stored and nothing to finish.
void ReceivablesTransfer::takeOrphan(PdvTurn& turn, const fb::Dataset& out)
{
    const QVariant pdvKey = out.value(kCodigo);
    TransferUnit unit(turn, m_journal);
    if (!lockPendingRow(turn, kLockReceivable, kReceivables, pdvKey))
        return;
    const qint32 key = store(turn, out, std::nullopt);
    // Gets both the PDV key, which names the row to mark, and the central key it was stored under.
    unit.finishRow(kReceivables, pdvKey, displayText(pdvKey), key);
}

// Works like receivablesOfSale but inserts directly: a settlement has a key sequence of its own
// and both TITULO and VENDA hold the central sale key.
void ReceivablesTransfer::settlementsOfSale(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    const qint32 centralKey = sale.sale().centralKey;
    fb::Dataset out(QStringLiteral("TBLOUT_RECEBIDAS"));
    out.setSql(kSettlementsOfSale);
    out.open(turn.pdv(), {sale.sale().pdvSaleNumber});
    if (out.isEmpty())
        return;
    fb::InsertOnlyTable& table = opened(turn, turn.tables().settlements);
    turn.log(Pane::RichEventos, kRecebidasHeader + turn.row().nome);
    for (out.first(); !out.eof(); out.next()) {
        // The central sale key opens the line: the settlement's own key is not drawn yet, and the central rows of
        // the sale are found by it.
        turn.log(Pane::RichContasRecebidas,
                 QStringLiteral(" - ") + dashFill(QString::number(centralKey), 10)
                     + dashFill(displayText(out.value(u"DATAEMISSAO")), 15)
                     + dashFill(displayText(out.value(u"DATAVENCTO")), 15)
                     + dashFill(money(out.value(u"VALORRECEBIDO")), 13) + QStringLiteral(" * ")
                     + displayText(out.value(u"NOMECLIENTE")));

        fb::NewRow in(table);
        in.setValue(kCodigo, turn.toolkit().nextKey(QStringLiteral("GEN_MOV_LIQCRECEBER_ID")));
        in.setValue(QStringLiteral("TITULO"), centralKey);
        in.setValue(QStringLiteral("VENDA"), centralKey);
        for (const QString& column : tables::movLiqcreceberCopied())
            in.copyFrom(out, column);
        in.post();
        turn.log(Pane::RichEventos, kSettlementDone);

        // This is the settlement's key on the PDV, not the new central one, because the mark is
        // made on the PDV row.
        sale.markLater(kSettlements, out.value(kCodigo));
    }
    turn.log(Pane::RichEventos, kRecebidasClosing + turn.row().nome);
}

} // namespace recebe
