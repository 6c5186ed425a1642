/*
 * Copies cash book entries from a PDV database to the central one and marks them at the PDV as
 * taken. run() selects the entries and hands them one by one to takeEntry(), which locks the
 * source row, inserts the central copy and lets a TransferUnit finish with the mark. The journal
 * ties the methods together: the unit is given it for each entry, run() skips the rows it holds,
 * and finishPending() deals with marks left over from earlier.
 */
#include "cashbook.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "db/statement.h"
#include "logformat.h"
#include "pdvturn.h"
#include "transferunit.h"

namespace recebe {

namespace {

const QString kTable = QStringLiteral("MOV_LIVROCAIXA");
const QStringList kSelect{QStringLiteral("SELECT * FROM MOV_LIVROCAIXA"), QStringLiteral("WHERE SINCRONIZADO <> 1")};
// WITH LOCK keeps other transactions from changing the row until this one ends, so the flag read
// here still holds when the mark is written.
const QString kLockEntry
    = QStringLiteral("SELECT SINCRONIZADO FROM MOV_LIVROCAIXA WHERE MOV_LIVROCAIXA.CODIGO = ? WITH LOCK");
const QString kCentralEntry = QStringLiteral("SELECT CODIGO FROM MOV_LIVROCAIXA WHERE CODIGO = ?");

const QString kCodigo = QStringLiteral("CODIGO");

} // namespace

CashBookTransfer::CashBookTransfer(const QString& journalPath)
    : m_journal(journalPath)
{
}

// A last sale with key 4711 gives 4711/PDV; no sale gives 0/PDV.
QString CashBookTransfer::documentNumber(std::optional<qint32> lastCentralSaleKey)
{
    // Reports of the central system recognise terminal entries by the suffix, so it stays even without a sale.
    return QString::number(lastCentralSaleKey.value_or(0)) + QLatin1String("/PDV");
}

// Hands the recovery a query for the central entry, the mark statement and the log text, but no
// INSERT: the entries concerned are already stored centrally and lack only their mark.
void CashBookTransfer::finishPending(PdvTurn& turn)
{
    const QString nome = turn.row().nome;
    finishMarkOnlyEntries(turn, m_journal,
                          MarkOnlyRecovery{kTable, kCentralEntry, markStatement(kTable),
                                           [nome](const PendingJournal::Entry& e) {
                                               return QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA ")
                                                   + QString::number(e.centralKey)
                                                   + QStringLiteral(" JÁ GRAVADO NO SERVIDOR; MARCADO NO PDV ") + nome;
                                           }});
}

void CashBookTransfer::run(PdvTurn& turn, std::optional<qint32> lastCentralSaleKey)
{
    fb::Dataset entries(QStringLiteral("TBLOUT_CAIXA"));
    entries.setSql(kSelect);
    entries.open(turn.pdv());
    if (entries.isEmpty())
        return;

    turn.processEvents();
    const QString& nome = turn.row().nome;
    turn.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]") + nome);

    // Worked out once, so the entries of one run all carry the same document number.
    const QString document = documentNumber(lastCentralSaleKey);
    // Entries stored centrally whose marks could not be finished yet are the journal's.
    const QSet<QString> held = m_journal.heldRows(turn.row().codigo);
    // A stop request is looked at between entries only, so an entry already begun is not cut short
    // by it.
    for (entries.first(); !entries.eof() && !turn.stopRequested(); entries.next()) {
        const QVariant codigo = entries.value(kCodigo);
        if (held.contains(PendingJournal::identityKey({codigo})))
            continue;
        // Without a key the entry could never be marked, and would be copied again on every cycle.
        if (codigo.isNull()) {
            // With no key to name the entry by, its date, amount and history identify it in the
            // log.
            const QString skipped = QStringLiteral(" - LANÇAMENTO DE CAIXA SEM CÓDIGO NO PDV NÃO FOI RECEBIDO: ")
                + displayText(entries.value(u"DATA")) + u' ' + money(entries.value(u"VALOR")) + u' '
                + displayText(entries.value(u"HISTORICO")) + QStringLiteral(" - [CAIXA]") + nome;
            turn.log(Pane::RichEventos, skipped);
            continue;
        }
        try {
            takeEntry(turn, entries, document);
        } catch (const fb::ConnectionLost&) {
            // A lost connection ends the whole run, while another DbError is recorded against this
            // entry and the loop goes on.
            throw;
        } catch (const fb::DbError& e) {
            turn.rowFailed(kTable, displayText(codigo), e.message());
        }
    }

    turn.log(Pane::RichEventos, QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]") + nome);
}

void CashBookTransfer::takeEntry(PdvTurn& turn, const fb::Dataset& entries, const QString& documentNumber)
{
    const QVariant codigo = entries.value(kCodigo);
    turn.log(Pane::RichCaixa,
             QStringLiteral(" - ") + dashFill(displayText(entries.value(u"DATA")), 15)
                 + dashFill(displayText(entries.value(u"COD_PLANOCONTA")), 15)
                 + dashFill(money(entries.value(u"VALOR")), 13) + QStringLiteral(" * ")
                 + displayText(entries.value(u"HISTORICO")));

    TransferUnit unit(turn, m_journal);
    // The entry was selected before it was locked, so its flag may have changed since. It is read
    // again under the lock, and 1 means the entry has been taken in the meantime.
    const QList<QVariantList> locked = turn.pdv().execute(kLockEntry, {codigo}).takeRows();
    // No row means the entry is gone; with two, a mark by CODIGO would cover both although only
    // one was copied.
    if (locked.size() != 1)
        throw fb::DbError(QStringLiteral("O lançamento de caixa %1 aparece %2 vez(es) na tabela MOV_LIVROCAIXA do PDV; "
                                         "ele só é copiado quando aparece uma vez.")
                              .arg(displayText(codigo))
                              .arg(locked.size()));
    const QVariant flag = locked.first().value(0);
    if (!flag.isNull() && flag.toLongLong() == 1) {
        turn.takenElsewhere(kTable, displayText(codigo));
        return;
    }

    fb::InsertOnlyTable& table = turn.tables().cashBook;
    if (!table.isOpen())
        table.open(turn.central());
    // Declared outside the block because the row object is gone by the time the key is handed to
    // the unit.
    QVariant centralKey;
    {
        fb::NewRow central(table);
        central.copyFrom(entries, QStringLiteral("COD_CAIXA"));
        central.setValue(QStringLiteral("ID_CONCENTRADOR"), 1);
        central.copyFrom(entries, QStringLiteral("COD_PLANOCONTA"));
        central.setValue(QStringLiteral("NDOCUMENTO"), documentNumber);
        for (const char* column :
             {"TIPO", "USUARIO", "HISTORICO", "HISTORICO_COMPLEMENTAR", "ENTRADA", "SAIDA", "VALOR", "DATA", "HORARIO"})
            central.copyFrom(entries, QString::fromLatin1(column));
        // CODIGO stays null: the central trigger assigns it, and the INSERT gives it back for the journal.
        centralKey = central.post();
    }

    turn.log(Pane::RichEventos, QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA"));
    turn.processEvents();

    QString why;
    const qint32 key = centralKey.toInt();
    const auto finished = unit.finish({turn.row().codigo, {codigo}, key},
                                      [&] { turn.pdv().execute(markStatement(kTable), {codigo}); }, &why);
    // Counted for both outcomes: with MarkPending the central copy exists and only the PDV mark is
    // outstanding.
    turn.countRowsMoved(1);
    if (finished == TransferUnit::Finished::MarkPending)
        turn.markPending(kTable, displayText(codigo), key, why);
}

} // namespace recebe
