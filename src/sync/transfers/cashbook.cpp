/*
 * Copies the cash-book entries a PDV has not yet marked as synchronised into the central database,
 * and marks those an earlier turn had already stored. run() reads the pending rows into a list and
 * looks their keys up in the ledger together. It then goes through the list: an entry the ledger
 * knows is only marked, and an entry it doesn't know goes to takeEntry(). There the PDV row is
 * locked, the central row inserted and the key it received written to the ledger before the row is
 * finished. That order lets a later turn recognise an entry whose mark failed instead of copying
 * it twice.
 */
#include "sync/transfers/cashbook.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "db/statement.h"
#include "sync/cycle/pdvturn.h"
#include "sync/ledger/ledger.h"
#include "sync/ledger/rowidentity.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/transferunit.h"

namespace recebe {

namespace {

const QString kTable = QStringLiteral("MOV_LIVROCAIXA");
const QStringList kSelect{QStringLiteral("SELECT * FROM MOV_LIVROCAIXA"), QStringLiteral("WHERE SINCRONIZADO <> 1")};
// The list in run() is read before the entry's turn comes, so the flag is read again here, under a
// lock that Firebird holds until the transaction ends.
const QString kLockEntry
    = QStringLiteral("SELECT SINCRONIZADO FROM MOV_LIVROCAIXA WHERE MOV_LIVROCAIXA.CODIGO = ? WITH LOCK");

const QString kCodigo = QStringLiteral("CODIGO");

} // namespace

// A last sale with central key 1234 gives "1234/PDV"; no sale in this cycle gives "0/PDV".
QString CashBookTransfer::documentNumber(std::optional<qint32> lastCentralSaleKey)
{
    // Reports of the central system recognise terminal entries by the suffix, so it stays even without a sale.
    return QString::number(lastCentralSaleKey.value_or(0)) + QLatin1String("/PDV");
}

void CashBookTransfer::run(PdvTurn& turn, std::optional<qint32> lastCentralSaleKey)
{
    // Leaves before the PDV is queried when the turn has nothing pending for the cash book.
    if (turn.pending().cashBook == false)
        return;
    fb::Dataset entries(QStringLiteral("TBLOUT_CAIXA"));
    entries.setSql(kSelect);
    entries.open(turn.pdv());
    if (entries.isEmpty())
        return;

    const QString& nome = turn.row().nome;
    turn.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]") + nome);

    // Both are filled before the copying loop so that the ledger is asked once for the whole list,
    // not once per entry.
    QList<Ledger::Key> keys;
    QHash<Ledger::Key, QString> identities;
    const QList<fb::Row> rows = entries.eachRow();
    for (const fb::Row& entry : rows) {
        // A row without CODIGO has no ledger key; the loop further down reports it.
        if (entry.value(kCodigo).isNull())
            continue;
        keys.append(Ledger::rowKey(kTable, entry.value(kCodigo)));
        identities.insert(keys.last(), RowIdentity::ofPdvRow(kTable, entry, turn.row().codigo));
    }
    Ledger::Found inLedger = Ledger::find(turn.central(), turn.row().codigo.toInt(), keys);
    // An entry whose central row is another cash-book entry (the PDV numbers from 1 again) gives way to this one's.
    const QHash<Ledger::Key, qint32> others = RowIdentity::dropOthers(turn.central(), kTable, inLedger, identities);

    const QString document = documentNumber(lastCentralSaleKey);
    for (const fb::Row& entry : rows) {
        // Checked between entries, so a stop never cuts one in half; those not reached keep their
        // flag and are selected again by a later run.
        if (turn.stopRequested())
            break;
        const QVariant codigo = entry.value(kCodigo);
        // Without a key the entry could never be marked, and would be copied again on every cycle.
        if (codigo.isNull()) {
            const QString skipped = QStringLiteral(" - LANÇAMENTO DE CAIXA SEM CÓDIGO NO PDV NÃO FOI RECEBIDO: ")
                + displayText(entry.value(u"DATA")) + u' ' + money(entry.value(u"VALOR")) + u' '
                + displayText(entry.value(u"HISTORICO")) + QStringLiteral(" - [CAIXA]") + nome;
            turn.log(Pane::RichEventos, skipped);
            continue;
        }
        // inLedger is not changed inside this loop, so the iterator stays valid while the lambda
        // uses it.
        const auto found = inLedger.constFind(Ledger::rowKey(kTable, codigo));
        turn.moveRow(kTable, displayText(codigo), [&] {
            if (found == inLedger.cend()) {
                takeEntry(turn, entry, document, others.contains(Ledger::rowKey(kTable, codigo)));
                return;
            }
            // Stored by an earlier turn whose mark failed: only marked.
            const qint32 centralKey = found.value().value_or(0);
            // A ledger entry that holds no central key is passed on, and shown in the log, as 0.
            markStoredRow(turn, kLockEntry, kTable, codigo, centralKey,
                          QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA ") + QString::number(centralKey)
                              + QStringLiteral(" JÁ GRAVADO NO SERVIDOR; MARCADO NO PDV ") + nome);
        });
    }

    turn.log(Pane::RichEventos, QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]") + nome);
}

void CashBookTransfer::takeEntry(PdvTurn& turn, const fb::Row& entry, const QString& documentNumber,
                                 bool keyHeldForAnother)
{
    const QVariant codigo = entry.value(kCodigo);
    TransferUnit unit(turn);
    turn.log(Pane::RichCaixa,
             QStringLiteral(" - ") + dashFill(displayText(entry.value(u"DATA")), 15)
                 + dashFill(displayText(entry.value(u"COD_PLANOCONTA")), 15)
                 + dashFill(money(entry.value(u"VALOR")), 13) + QStringLiteral(" * ")
                 + displayText(entry.value(u"HISTORICO")));

    // Comes before the central insert: when the row can't be taken, the method ends with nothing
    // inserted and nothing recorded in the ledger.
    if (!lockPendingRow(turn, kLockEntry, kTable, codigo))
        return;

    // Opened by the first entry that needs it and kept in the turn's tables, so later entries
    // reuse it.
    fb::InsertOnlyTable& table = turn.tables().cashBook;
    if (!table.isOpen())
        table.open(turn.central());
    QVariant centralKey;
    {
        fb::NewRow central(table);
        central.copyFrom(entry, QStringLiteral("COD_CAIXA"));
        central.setValue(QStringLiteral("ID_CONCENTRADOR"), 1);
        central.copyFrom(entry, QStringLiteral("COD_PLANOCONTA"));
        // The one column here that takes its value from the cycle rather than from the PDV row or
        // a constant.
        central.setValue(QStringLiteral("NDOCUMENTO"), documentNumber);
        for (const char* column :
             {"TIPO", "USUARIO", "HISTORICO", "HISTORICO_COMPLEMENTAR", "ENTRADA", "SAIDA", "VALOR", "DATA", "HORARIO"})
            central.copyFrom(entry, QString::fromLatin1(column));
        // CODIGO stays null: the central trigger assigns it, and the INSERT gives it back for the ledger.
        centralKey = central.post();
    }

    turn.log(Pane::RichEventos, QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA"));
    // The old and the new ledger entry share one key, built from the table and CODIGO, so the old
    // one must be forgotten before record() writes the new one.
    if (keyHeldForAnother) {
        unit.forgetOthers({Ledger::rowKey(kTable, codigo)});
        turn.renumbered({{kTable, {displayText(codigo)}}});
    }
    unit.record({{Ledger::rowKey(kTable, codigo), centralKey.toInt()}});
    unit.stored(kTable, displayText(codigo));
    // Finishing comes after record(), so the ledger already holds the central key if the PDV mark
    // then fails.
    unit.finishRow(kTable, codigo, displayText(codigo), centralKey.toInt());
}

} // namespace recebe
