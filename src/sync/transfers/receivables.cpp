/*
 * Copies receivables and settlements from the PDV to the central database under fresh central
 * keys. Those of a sale come from the rows already read for its group and are reported to the
 * sale's unit, which carries them together with the sale. Orphan receivables are queried
 * separately, compared with the ledger, and then either stored or just marked, each through its
 * own moveRow() call. store() builds the central row for both kinds of receivable, and the
 * presence of a central sale key decides how the row is linked.
 */
#include "sync/transfers/receivables.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "db/statement.h"
#include "sync/cycle/pdvturn.h"
#include "sync/ledger/ledger.h"
#include "sync/ledger/rowidentity.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/centralbatch.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/saleunit.h"
#include "sync/transfers/tables.h"
#include "sync/transfers/transferunit.h"

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");
const QString kReceivables = QStringLiteral("MOV_RECEBER");
const QString kSettlements = QStringLiteral("MOV_LIQCRECEBER");

// In SQL a null SINCRONIZADO does not satisfy <> 1, so this reads just the rows whose flag holds
// some other value.
const QStringList kOrphanReceivables{QStringLiteral("SELECT * FROM MOV_RECEBER"),
                                     QStringLiteral("WHERE SINCRONIZADO <> 1")};
// WITH LOCK keeps the row from being changed by other transactions until this one ends, and the
// flag it returns is the one that counts, not the one read earlier with the list.
const QString kLockReceivable = QStringLiteral("SELECT SINCRONIZADO FROM MOV_RECEBER WHERE CODIGO = ? WITH LOCK");

const QString kReceberHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]");
const QString kReceberClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]");
const QString kOrphanHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS ");
const QString kOrphanClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS ");
const QString kRecebidasHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]");
const QString kRecebidasClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]");
const QString kReceivableDone = QStringLiteral(" SINC. AUTO CONTAS A RECEBER ");
const QString kSettlementDone = QStringLiteral(" SINC. AUTO CONTAS RECEBIDAS ");

// Opens the table on the turn's central connection at first use, so a turn without such rows never
// opens it.
fb::InsertOnlyTable& opened(PdvTurn& turn, fb::InsertOnlyTable& table)
{
    if (!table.isOpen())
        table.open(turn.central());
    return table;
}

} // namespace

qint32 ReceivablesTransfer::store(PdvTurn& turn, const fb::Row& out, std::optional<qint32> centralKey)
{
    // Drawn before the log line because the line shows it.
    const qint32 key = turn.keys().nextKey(tables::kReceivablesGenerator);
    turn.log(
        Pane::RichContasReceber,
        QStringLiteral(" - ") + dashFill(QString::number(key), 10) + dashFill(displayText(out.value(u"DATAVENCTO")), 15)
            + dashFill(displayText(out.value(u"CLIENTE_NOME")), 80) + dashFill(money(out.value(u"TOTALRECEBER")), 13));

    fb::NewRow in(opened(turn, turn.tables().receivables));
    in.setValue(kCodigo, key);
    for (const QString& column : tables::movReceberCopied())
        in.copyFrom(out, column);
    // TITULO and VENDA get the central sale key, since the PDV's own sale number does not identify
    // the sale in the central database.
    if (centralKey) {
        in.setValue(QStringLiteral("TITULO"), *centralKey);
        in.setValue(QStringLiteral("VENDA"), *centralKey);
        in.copyFrom(out, QStringLiteral("PARCELA_TOTAL"));
    } else {
        // An orphan belongs to no sale taken in this turn: the last central sale key would name a stranger.
        in.setValue(QStringLiteral("TITULO"), -1);
        in.setValue(QStringLiteral("VENDA"), -1);
    }
    storeRow(turn, in);
    turn.log(Pane::RichEventos, kReceivableDone + QString::number(key));
    return key;
}

void ReceivablesTransfer::receivablesOfSale(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    // Locked with the sale: the orphan step of another copy of the program cannot take them meanwhile.
    const QList<fb::Row> rows = sale.rowsOf(GroupRows::Table::Receivables);
    if (rows.isEmpty())
        return;
    turn.log(Pane::RichEventos, kReceberHeader + turn.row().nome);
    for (const fb::Row& out : rows) {
        const QVariant codigo = out.value(kCodigo);
        // A row stored before is skipped without drawing a key, as storing it again would
        // duplicate it. Otherwise store() runs first, and taken() pairs the PDV key with the
        // central key it returns.
        if (!sale.storedBefore(kReceivables, codigo))
            sale.taken(kReceivables, codigo, store(turn, out, sale.sale().centralKey));
    }
    turn.log(Pane::RichEventos, kReceberClosing + turn.row().nome);
}

void ReceivablesTransfer::orphans(PdvTurn& turn)
{
    // The turn's first request found no receivable unmarked: none of a sale, none without one.
    if (turn.pending().receivables == false)
        return;
    fb::Dataset out(QStringLiteral("TBLOUT_RECEBER"));
    out.setSql(kOrphanReceivables);
    out.open(turn.pdv());
    // A receivable whose sale is ready and waits for a later turn goes with its sale then.
    QList<fb::Row> orphans;
    // The keys allow one ledger lookup for all the orphans; the identities tell whether an entry
    // under the same PDV number really is this receivable.
    QList<Ledger::Key> keys;
    QHash<Ledger::Key, QString> identities;
    for (const fb::Row& row : out.eachRow()) {
        if (turn.saleLeftBehind(row.value(u"VENDA")))
            continue;
        orphans.append(row);
        keys.append(Ledger::rowKey(kReceivables, row.value(kCodigo)));
        identities.insert(keys.last(), RowIdentity::ofPdvRow(kReceivables, row, turn.row().codigo));
    }
    if (orphans.isEmpty())
        return;
    Ledger::Found inLedger = Ledger::find(turn.central(), turn.row().codigo.toInt(), keys);
    // An entry whose central row is another receivable (the PDV numbers from 1 again) gives way to this one's.
    const QHash<Ledger::Key, qint32> others
        = RowIdentity::dropOthers(turn.central(), kReceivables, inLedger, identities);

    turn.log(Pane::RichEventos, kOrphanHeader + turn.row().nome);
    for (const fb::Row& row : std::as_const(orphans)) {
        // Checked between rows, so a stop never cuts a row in half. The orphans not reached keep
        // their flag and are read again by a later turn, and the closing line is still logged.
        if (turn.stopRequested())
            break;
        const QVariant codigo = row.value(kCodigo);
        const auto found = inLedger.constFind(Ledger::rowKey(kReceivables, codigo));
        // The lambda holds the loop's variables by reference, so it has to run before this
        // iteration ends.
        turn.moveRow(kReceivables, displayText(codigo), [&] {
            if (found == inLedger.cend()) {
                // Not in the ledger, or there for another receivable: the row is stored as new,
                // and the flag says whether an old entry has to be removed along the way.
                takeOrphan(turn, row, others.contains(Ledger::rowKey(kReceivables, codigo)));
                return;
            }
            // The ledger may hold the entry without a central key; 0 then takes its place in the
            // mark and in the log.
            const qint32 centralKey = found.value().value_or(0);
            markStoredRow(turn, kLockReceivable, kReceivables, codigo, centralKey,
                          kReceivableDone + QString::number(centralKey)
                              + QStringLiteral(" JÁ GRAVADA NO SERVIDOR; MARCADA NO PDV ") + turn.row().nome);
        });
    }
    turn.log(Pane::RichEventos, kOrphanClosing + turn.row().nome);
}

void ReceivablesTransfer::takeOrphan(PdvTurn& turn, const fb::Row& out, bool keyHeldForAnother)
{
    const QVariant pdvKey = out.value(kCodigo);
    TransferUnit unit(turn);
    // The list was read without locks, so another copy of the program may have taken the row
    // since. The lock comes before the key is drawn and the row stored; when the row is no longer
    // pending, the method leaves with nothing stored.
    if (!lockPendingRow(turn, kLockReceivable, kReceivables, pdvKey))
        return;
    const qint32 key = store(turn, out, std::nullopt);
    if (keyHeldForAnother) {
        // The old entry uses the same ledger key that record() writes below, so it has to go
        // first.
        unit.forgetOthers({Ledger::rowKey(kReceivables, pdvKey)});
        turn.renumbered({{kReceivables, {displayText(pdvKey)}}});
    }
    // The entry ties the PDV key to the central key. If the mark on the PDV fails later, the next
    // turn finds the entry and marks the row instead of storing it a second time.
    unit.record({{Ledger::rowKey(kReceivables, pdvKey), key}});
    unit.stored(kReceivables, displayText(pdvKey));
    unit.finishRow(kReceivables, pdvKey, displayText(pdvKey), key);
}

void ReceivablesTransfer::settlementsOfSale(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    const qint32 centralKey = sale.sale().centralKey;
    const QList<fb::Row> rows = sale.rowsOf(GroupRows::Table::Settlements);
    if (rows.isEmpty())
        return;
    // Opened after the check for rows, so a sale without settlements does not open the table, and
    // once for the whole loop.
    fb::InsertOnlyTable& table = opened(turn, turn.tables().settlements);
    turn.log(Pane::RichEventos, kRecebidasHeader + turn.row().nome);
    for (const fb::Row& out : rows) {
        const QVariant codigo = out.value(kCodigo);
        if (sale.storedBefore(kSettlements, codigo))
            continue;
        // The central sale key opens the line: the settlement's own key is not drawn yet, and the central rows of
        // the sale are found by it.
        turn.log(Pane::RichContasRecebidas,
                 QStringLiteral(" - ") + dashFill(QString::number(centralKey), 10)
                     + dashFill(displayText(out.value(u"DATAEMISSAO")), 15)
                     + dashFill(displayText(out.value(u"DATAVENCTO")), 15)
                     + dashFill(money(out.value(u"VALORRECEBIDO")), 13) + QStringLiteral(" * ")
                     + displayText(out.value(u"NOMECLIENTE")));

        // Drawn after the storedBefore() check, so skipped settlements spend no key.
        const qint32 key = turn.keys().nextKey(tables::kSettlementsGenerator);
        fb::NewRow in(table);
        in.setValue(kCodigo, key);
        // The copied columns follow these values, so movLiqcreceberCopied() must not name CODIGO,
        // TITULO or VENDA: the PDV's own numbers would compete with the central ones.
        in.setValue(QStringLiteral("TITULO"), centralKey);
        in.setValue(QStringLiteral("VENDA"), centralKey);
        for (const QString& column : tables::movLiqcreceberCopied())
            in.copyFrom(out, column);
        storeRow(turn, in);
        turn.log(Pane::RichEventos, kSettlementDone);

        // Reported after storeRow(), so a settlement whose storing throws is never recorded as
        // taken.
        sale.taken(kSettlements, codigo, key);
    }
    turn.log(Pane::RichEventos, kRecebidasClosing + turn.row().nome);
}

} // namespace recebe
