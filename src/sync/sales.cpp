/*
 * Copies the ready sales of one PDV into the central database and then marks them as taken on the
 * PDV. run marks and lists the ready sales and passes them in groups to takeSales; there storeSale
 * writes each one centrally with its items, receivables, settlements and cheques, and the unit's
 * finish gets the step that marks the whole group on the PDV. A sale can thus be stored centrally
 * while its PDV marks are still open. Such sales stay in the journal m_pending: run passes over
 * them, and finishPending completes them under the central key they already have.
 */
#include "sales.h"

#include "cheques.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "db/statement.h"
#include "toolkit.h"
#include "items.h"
#include "logformat.h"
#include "pdvturn.h"
#include "receivables.h"
#include "saleunit.h"
#include "tables.h"
#include "transferunit.h"

#include <cmath>

namespace recebe {

namespace {

const QString kTable = QStringLiteral("MOV_VENDAS");

const QStringList kNewestSale{QStringLiteral("select max(cod_venda) from mov_vendas")};
// In SQL a null compared with <> 1 is not true, so without this step sales with a null
// SINCRONIZADO would be missed by both statements below. The strict < leaves out the newest sale:
// with 105 as the highest number, sales up to 104 are touched.
const QStringList kNormalise{QStringLiteral("update MOV_VENDAS"), QStringLiteral("set sincronizado = 0"),
                             QStringLiteral("where sincronizado is null"), QStringLiteral("and total > 0"),
                             QStringLiteral("and cod_venda < ?")};
const QStringList kMarkReady{QStringLiteral("update MOV_VENDAS"), QStringLiteral("set PRONTO = 1"),
                             QStringLiteral("where sincronizado <> 1"), QStringLiteral("and total > 0"),
                             QStringLiteral("and cod_venda < ?")};
// Has no upper bound of its own: a sale whose PRONTO is already 1 is taken even if it is the
// newest.
const QStringList kReadySales{QStringLiteral("SELECT * FROM MOV_VENDAS"), QStringLiteral("WHERE PRONTO = 1"),
                              QStringLiteral("AND SINCRONIZADO <> 1"), QStringLiteral("ORDER BY COD_VENDA")};
const QString kBlockSales = QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = 1");

// A PDV sale is identified by COD_VENDA, SERIE and ORDEM; a null SERIE or ORDEM must still find its row.
const QString kSaleIdentity
    = QStringLiteral(" WHERE COD_VENDA = ? AND SERIE IS NOT DISTINCT FROM ? AND ORDEM IS NOT DISTINCT FROM ?");
// The sale row locked in the unit's PDV transaction before anything is stored: another copy of the program waits for
// the unit and then finds the sale taken.
const QString kLockSale = QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS") + kSaleIdentity + QStringLiteral(" WITH LOCK");
// finishEntry has no dataset row at hand and needs the seller and the invoice numbers too, so it
// locks and reads the whole row at once.
const QString kLockSaleRow = QStringLiteral("SELECT * FROM MOV_VENDAS") + kSaleIdentity + QStringLiteral(" WITH LOCK");
// The server's code and the taken mark are set in one statement, so neither is written without the
// other. The central key is the first parameter, ahead of the three of the identity.
const QString kWriteBack
    = QStringLiteral("UPDATE MOV_VENDAS SET EMPRESA = 1, COD_VENDA_SERVIDOR = ?, SINCRONIZADO = 1") + kSaleIdentity;
const QString kCentralSale = QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS WHERE COD_VENDA = ?");

const QString kGenerator = QStringLiteral("gen_mov_vendas_id");

// Ready sales share one central and one PDV transaction this many at a time: each commit costs synchronous page
// writes on its server, and a sale that fails alone is undone to its savepoint. A connection lost in the middle
// costs the group, which the next turn takes again.
constexpr qsizetype kSalesPerUnit = 20;
// Each sale sets the savepoint again under the same name, which replaces the earlier one, so a
// rollback to it undoes the current sale alone.
const QString kSavepoint = QStringLiteral("SAVEPOINT VENDA");
const QString kBackToSavepoint = QStringLiteral("ROLLBACK TO SAVEPOINT VENDA");

// Null and empty are kept apart because the identity tells them apart: a null ORDEM shows as nula,
// an empty one as a pair of quotes. The arg() with three values fills them in one pass, so a %2
// inside a value is left alone.
QString saleText(const QVariantList& identity)
{
    auto shown = [](const QVariant& v) { return v.isNull() ? QStringLiteral("nula") : u'"' + v.toString() + u'"'; };
    return QStringLiteral("%1 (SERIE %2, ORDEM %3)")
        .arg(displayText(identity.value(0)), shown(identity.value(1)), shown(identity.value(2)));
}

bool isTaken(const QVariant& sincronizado)
{
    return !sincronizado.isNull() && sincronizado.toLongLong() == 1;
}

// The sale's rows on the PDV, locked; exactly one must answer to its identity.
QList<QVariantList> lockSale(PdvTurn& turn, const QString& sql, const QVariantList& identity)
{
    QList<QVariantList> rows = turn.pdv().execute(sql, identity).takeRows();
    // An empty result is no error here; storeSale gives a missing sale its own message.
    if (rows.size() > 1)
        throw fb::DbError(QStringLiteral("A venda %1 aparece %2 vezes na tabela MOV_VENDAS do PDV; ela só é copiada "
                                         "quando aparece uma vez.")
                              .arg(saleText(identity))
                              .arg(rows.size()));
    return rows;
}

} // namespace

SalesTransfer::SalesTransfer(const QString& journalPath, ItemsTransfer& items, ReceivablesTransfer& receivables,
                             ChequesTransfer& cheques)
    : m_items(items)
    , m_receivables(receivables)
    , m_cheques(cheques)
    , m_pending(journalPath)
{
}

// Reads the row the dataset stands on, so the caller has to move there first. Nulls are kept as
// nulls, since the identity is later matched against the PDV row with them.
SalesTransfer::PdvSale SalesTransfer::pdvSale(const fb::Dataset& row)
{
    PdvSale s;
    s.codVenda = row.value(u"COD_VENDA");
    s.serie = row.value(u"SERIE");
    s.ordem = row.value(u"ORDEM");
    s.total = row.value(u"TOTAL");
    s.vendedor = row.value(u"VENDEDOR");
    s.nfeNumero = row.value(u"NFE_NUMERO");
    s.nfceNumero = row.value(u"NFCE_NUMERO");
    return s;
}

// Returns the central key of the last sale stored in this turn, or nothing when none was.
std::optional<qint32> SalesTransfer::run(PdvTurn& turn)
{
    fb::Connection& pdv = turn.pdv();
    const QString& nome = turn.row().nome;

    fb::Dataset newest(QStringLiteral("SQLOUT"));
    newest.setSql(kNewestSale);
    newest.open(pdv);
    const QVariant newestSale = newest.value(u"max");

    fb::Dataset vendas(QStringLiteral("TBLOUT_VENDAS"));
    // An empty MOV_VENDAS has no newest sale to bound the marking: there is nothing to mark.
    if (!newestSale.isNull()) {
        // The order counts: the marking below skips a null SINCRONIZADO, so the nulls have to
        // become 0 first.
        vendas.setSql(kNormalise);
        vendas.execSql(pdv, {newestSale});
        vendas.setSql(kMarkReady);
        vendas.execSql(pdv, {newestSale});
    }
    vendas.setSql(kReadySales);
    vendas.open(pdv);

    if (vendas.isEmpty()) {
        turn.log(Pane::RichEventos, QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]") + nome);
        return std::nullopt;
    }

    // Comes after the check for an empty list, so a turn without ready sales leaves the flag
    // untouched.
    turn.toolkit().run(Toolkit::Runner::General, {kBlockSales}, {}, Toolkit::Mode::Execute);

    turn.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + nome);
    // Sales stored centrally whose marks could not be finished yet are the journal's: never taken a second time.
    const QSet<QString> held = m_pending.heldRows(turn.row().codigo);
    // Holds record numbers of vendas, which takeSales moves back to; the dataset has to stay open
    // and unchanged until the last group is done.
    QList<int> ready;
    for (vendas.first(); !vendas.eof(); vendas.next()) {
        if (!held.contains(PendingJournal::identityKey(pdvSale(vendas).identity())))
            ready.append(vendas.recNo());
    }
    std::optional<qint32> last;
    // 45 ready sales go in groups of 20, 20 and 5. A group that stored nothing returns no key and
    // leaves last as it was.
    for (qsizetype at = 0; at < ready.size() && !turn.stopRequested(); at += kSalesPerUnit) {
        if (const auto key = takeSales(turn, vendas, ready.mid(at, kSalesPerUnit)))
            last = key;
    }
    return last;
}

std::optional<qint32> SalesTransfer::takeSales(PdvTurn& turn, fb::Dataset& vendas, const QList<int>& rows)
{
    TransferUnit unit(turn, m_pending);
    QList<StoredSale> stored;
    for (int row : rows) {
        // Ends the taking, not the unit: sales already stored in this group still go through
        // finish below.
        if (turn.stopRequested())
            break;
        vendas.moveTo(row);
        const PdvSale sale = pdvSale(vendas);
        turn.central().execute(kSavepoint);
        // storeSale returns nothing for a sale that was already taken, so stored holds just the
        // sales this unit wrote.
        const bool moved = turn.moveRow(kTable, saleText(sale.identity()), [&] {
            if (auto s = storeSale(turn, vendas))
                stored.append(std::move(*s));
        });
        if (!moved) {
            // This sale's central rows go; those of the unit's other sales stay.
            turn.central().execute(kBackToSavepoint);
            turn.leaveSaleBehind(sale.codVenda);
        }
    }
    if (stored.isEmpty())
        return std::nullopt;

    // Each entry carries identity, central key and marks, which is what finishEntry needs to
    // complete a sale without storing its other rows again.
    QList<PendingJournal::Entry> entries;
    for (const StoredSale& s : stored)
        entries.append({turn.row().codigo, s.sale.identity(), s.key, s.marks});
    QString why;
    TransferUnit::Finished finished;
    try {
        finished = unit.finish(entries, [&] {
            for (const StoredSale& s : stored) {
                writeBack(turn, s.sale, s.key);
                applyMarks(turn, s.marks);
            }
        }, &why);
    } catch (const fb::ConnectionLost&) {
        // A lost connection goes on to the caller instead of being counted as a refusal of these
        // sales.
        throw;
    } catch (const fb::DbError& e) {
        // The central commit was refused: none of the unit's sales is stored.
        for (const StoredSale& s : stored) {
            turn.leaveSaleBehind(s.sale.codVenda);
            turn.rowFailed(kTable, saleText(s.sale.identity()), e.message());
        }
        return std::nullopt;
    }
    for (const StoredSale& s : stored) {
        // The sale row counts as one and each mark as one more: a sale with 3 marks adds 4. Sales
        // with pending marks count as well, because their central rows are stored.
        turn.countRowsMoved(1 + int(s.marks.size()));
        if (finished == TransferUnit::Finished::MarkPending) {
            turn.leaveSaleBehind(s.sale.codVenda);
            turn.markPending(kTable, saleText(s.sale.identity()), s.key, why);
        }
    }
    return stored.last().key;
}

// Runs inside the savepoint takeSales has just set, so an error thrown from here undoes whatever
// was written centrally for this sale. Returns nothing when the sale turns out to be taken.
std::optional<SalesTransfer::StoredSale> SalesTransfer::storeSale(PdvTurn& turn, const fb::Dataset& row)
{
    turn.trimPanes();

    const PdvSale sale = pdvSale(row);
    turn.log(Pane::RichVendas,
             QStringLiteral(" - ") + dashFill(displayText(sale.codVenda), 10)
                 + dashFill(displayText(row.value(u"NOMECLIENTE")), 80) + dashFill(displayText(row.value(u"DATA")), 12)
                 + dashFill(money(sale.total), 13));

    // The list of ready sales was read before this lock, so the row may have gone or been taken
    // since. Both are checked on the locked row before the first central insert.
    const QList<QVariantList> locked = lockSale(turn, kLockSale, sale.identity());
    if (locked.isEmpty())
        throw fb::DbError(QStringLiteral("A venda %1 não está mais na tabela MOV_VENDAS do PDV.")
                              .arg(saleText(sale.identity())));
    if (isTaken(locked.first().value(0))) {
        turn.leaveSaleBehind(sale.codVenda);
        turn.takenElsewhere(kTable, saleText(sale.identity()));
        return std::nullopt;
    }

    fb::InsertOnlyTable& table = turn.tables().sales;
    if (!table.isOpen())
        table.open(turn.central());
    fb::NewRow central(table);
    // The sale gets a new central number here; its number on the PDV goes into IDENTIFICA, which
    // finishEntry later compares.
    const qint32 key = turn.toolkit().nextKey(kGenerator);
    central.setValue(QStringLiteral("COD_VENDA"), key);
    for (const QString& column : tables::movVendasCopied())
        central.copyFrom(row, column);
    // A null or empty ORDEM becomes 0 in the central row only. sale.ordem keeps the PDV's own
    // value, without which the write-back would not find its row.
    if (central.value(QStringLiteral("ORDEM")).toString().isEmpty())
        central.setValue(QStringLiteral("ORDEM"), QStringLiteral("0"));
    central.setValue(QStringLiteral("CAIXA"), QStringLiteral("CAIXA_") + turn.row().codigo);
    central.setValue(QStringLiteral("PRONTO"), QStringLiteral("1"));
    central.setValue(QStringLiteral("IDENTIFICA"), displayText(sale.codVenda));
    central.post();

    turn.log(Pane::RichEventos,
             QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + turn.row().ip
                 + QStringLiteral(" VENDA NO PDV:") + displayText(sale.codVenda) + QStringLiteral(" R$ ")
                 + displayText(sale.total));

    SaleUnit saleUnit(turn, SaleHandOver{sale.codVenda, key, sale.vendedor, sale.nfeNumero, sale.nfceNumero});
    // An error in one of these rows leaves storeSale before it returns, so the sale is not stored
    // without its items or payments. The marks are only collected here and are applied in finish.
    handOver(saleUnit);
    return StoredSale{sale, key, saleUnit.marks()};
}

void SalesTransfer::writeBack(PdvTurn& turn, const PdvSale& sale, qint32 centralKey)
{
    fb::Statement& update
        = turn.pdv().execute(kWriteBack, {centralKey, sale.codVenda, sale.serie, sale.ordem});
    // No row means the sale is gone from the PDV, several mean its identity is not unique; either
    // way the mark cannot be relied on. The message names the central key because the sale is
    // already stored there.
    if (update.rowsAffected() != 1)
        throw fb::DbError(QStringLiteral("A baixa da venda %1 no PDV alterou %2 registro(s) em vez de 1; a venda já "
                                         "está no servidor com o código %3.")
                              .arg(saleText(sale.identity()))
                              .arg(update.rowsAffected())
                              .arg(centralKey));
}

// New sales and journal entries without marks both come through here, so a kind of row added to
// this method is covered on both paths.
void SalesTransfer::handOver(SaleUnit& unit)
{
    m_items.run(unit);
    m_receivables.receivablesOfSale(unit);
    m_receivables.settlementsOfSale(unit);
    m_cheques.chequesOfSale(unit);
}

std::optional<qint32> SalesTransfer::finishPending(PdvTurn& turn)
{
    std::optional<qint32> last;
    for (const PendingJournal::Entry& entry : m_pending.load(turn.row().codigo)) {
        if (turn.stopRequested())
            break;
        // Each entry is tried by itself: a database error reports that sale as still pending and
        // the loop goes on to the next one.
        try {
            if (finishEntry(turn, entry))
                last = entry.centralKey;
        } catch (const fb::ConnectionLost&) {
            throw;
        } catch (const fb::DbError& e) {
            turn.leaveSaleBehind(entry.identity.value(0));
            turn.pendingKept(kTable, saleText(entry.identity), entry.centralKey, e.message());
        }
    }
    return last;
}

// Returns false when the entry is dropped because nothing is left to finish, true once it has gone
// through the unit, even if its marks stay pending again.
bool SalesTransfer::finishEntry(PdvTurn& turn, const PendingJournal::Entry& entry)
{
    const QString ip = turn.row().ip;
    const QString saleName = saleText(entry.identity);

    // Looked up by the central primary key; IDENTIFICA tells our row from one that took the key before us.
    const fb::Statement& central = turn.central().execute(kCentralSale, {entry.centralKey});
    const std::optional<QVariantList> stored = central.oneRow();
    // For an entry with key 500 and PDV sale 77, central row 500 must carry 77 in IDENTIFICA. No
    // row, or another number there, means the key does not hold this sale.
    if (!stored || stored->value(0).toString() != displayText(entry.identity.value(0))) {
        // Its central transaction never committed: the sale is still ready on the PDV and is taken as usual.
        m_pending.remove(entry.centralKey);
        return false;
    }

    TransferUnit unit(turn, m_pending);
    fb::Dataset row(QStringLiteral("TBLOUT_VENDAS"));
    row.setSql({kLockSaleRow});
    row.open(turn.pdv(), entry.identity);
    // lockSale is called for its exception alone; it finds the same rows and throws.
    if (row.recordCount() > 1)
        lockSale(turn, kLockSale, entry.identity); // says how often the sale appears
    if (row.isEmpty()) {
        turn.log(Pane::RichEventos,
                 QStringLiteral(" - VENDA NÃO ENCONTRADA NO PDV PARA BAIXA - [VENDAS]") + ip
                     + QStringLiteral(" VENDA NO PDV:") + saleName + QStringLiteral(" CÓDIGO NO SERVIDOR:")
                     + QString::number(entry.centralKey));
        m_pending.remove(entry.centralKey);
        return false;
    }
    const PdvSale sale = pdvSale(row);
    if (isTaken(row.value(u"SINCRONIZADO"))) {
        // Written back and marked before the program stopped; nothing is left to do.
        const QVariant servidor = row.value(u"COD_VENDA_SERVIDOR");
        // The code is read as a number and rounded before it is compared, and a null counts as a
        // different code. A difference is only logged; the entry is removed either way.
        if (servidor.isNull() || std::llround(servidor.toDouble()) != entry.centralKey)
            turn.log(Pane::RichEventos,
                     QStringLiteral(" - VENDA JÁ BAIXADA NO PDV COM OUTRO CÓDIGO - [VENDAS]") + ip
                         + QStringLiteral(" VENDA NO PDV:") + saleName + QStringLiteral(" CÓDIGO NO SERVIDOR:")
                         + QString::number(entry.centralKey));
        m_pending.remove(entry.centralKey);
        return false;
    }

    turn.log(Pane::RichEventos,
             QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO - [VENDAS]") + ip
                 + QStringLiteral(" VENDA NO PDV:") + displayText(sale.codVenda) + QStringLiteral(" CÓDIGO NO SERVIDOR:")
                 + QString::number(entry.centralKey));
    SaleUnit saleUnit(turn, SaleHandOver{sale.codVenda, entry.centralKey, sale.vendedor, sale.nfeNumero,
                                         sale.nfceNumero});
    // Marks saved with the entry mean the other rows are already stored centrally, so handOver
    // must not run and insert them again.
    if (entry.marks)
        saleUnit.setMarks(*entry.marks);
    else
        handOver(saleUnit); // stored alone by an earlier version: its other rows were never read

    QString why;
    // A unit of one sale, finished by the same steps as in takeSales, with the key from the
    // journal instead of a new one.
    const auto finished = unit.finish({entry.pdv, entry.identity, entry.centralKey, saleUnit.marks()}, [&] {
        writeBack(turn, sale, entry.centralKey);
        applyMarks(turn, saleUnit.marks());
    }, &why);
    if (finished == TransferUnit::Finished::MarkPending) {
        turn.leaveSaleBehind(sale.codVenda);
        turn.pendingKept(kTable, saleName, entry.centralKey, why);
    }
    return true;
}

} // namespace recebe
