#include "sync/transfers/sales.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/insertonlytable.h"
#include "db/savepoint.h"
#include "db/statement.h"
#include "sync/cycle/pdvturn.h"
#include "sync/cycle/sharedrows.h"
#include "sync/ledger/rowidentity.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/centralbatch.h"
#include "sync/transfers/cheques.h"
#include "sync/transfers/items.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/receivables.h"
#include "sync/transfers/salegroup.h"
#include "sync/transfers/saleunit.h"
#include "sync/transfers/statementrunner.h"
#include "sync/transfers/tables.h"

namespace recebe {

namespace {

const QString kTable = QStringLiteral("MOV_VENDAS");

const QStringList kNewestSale{QStringLiteral("select max(cod_venda) from mov_vendas")};
// Has to run before the next two statements: a null SINCRONIZADO makes their <> 1 unknown, and
// such a sale would never be marked or read.
const QStringList kNormalise{QStringLiteral("update MOV_VENDAS"), QStringLiteral("set sincronizado = 0"),
                             QStringLiteral("where sincronizado is null"), QStringLiteral("and total > 0"),
                             QStringLiteral("and cod_venda < ?")};
// The bound is strict, so the newest sale is left out: with 120 as the newest, sales up to 119 are
// marked.
const QStringList kMarkReady{QStringLiteral("update MOV_VENDAS"), QStringLiteral("set PRONTO = 1"),
                             QStringLiteral("where sincronizado <> 1"), QStringLiteral("and total > 0"),
                             QStringLiteral("and cod_venda < ?")};
const QStringList kReadySales{QStringLiteral("SELECT * FROM MOV_VENDAS"), QStringLiteral("WHERE PRONTO = 1"),
                              QStringLiteral("AND SINCRONIZADO <> 1"), QStringLiteral("ORDER BY COD_VENDA")};
const QString kBlockSales = QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = 1");

// A PDV sale is identified by COD_VENDA, SERIE and ORDEM; a null SERIE or ORDEM must still find its row.
const QString kSaleIdentity
    = QStringLiteral(" WHERE COD_VENDA = ? AND SERIE IS NOT DISTINCT FROM ? AND ORDEM IS NOT DISTINCT FROM ?");
// The central key is the first parameter, followed by COD_VENDA, SERIE and ORDEM.
const QString kWriteBack
    = QStringLiteral("UPDATE MOV_VENDAS SET EMPRESA = 1, COD_VENDA_SERVIDOR = ?, SINCRONIZADO = 1") + kSaleIdentity;

// Ready sales share one central and one PDV transaction this many at a time: each commit costs synchronous page
// writes on its server, and a sale that fails alone is undone to its savepoint. A connection lost in the middle
// costs the group, which the next turn takes again.
constexpr qsizetype kSalesPerUnit = 20;
// One name is enough because the group's sales are stored one after another, each ending its
// savepoint before the next begins.
const QString kSaleSavepoint = QStringLiteral("VENDA");

QString saleText(const QVariantList& identity)
{
    auto shown = [](const QVariant& v) { return v.isNull() ? QStringLiteral("nula") : u'"' + v.toString() + u'"'; };
    const QVariant codVenda = identity.value(0);
    return QStringLiteral("%1 (SERIE %2, ORDEM %3)")
        .arg(codVenda.isNull() ? QStringLiteral("SEM COD_VENDA") : displayText(codVenda), shown(identity.value(1)),
             shown(identity.value(2)));
}

// The turn's two marking statements rewrite the PDV's pending sales: another copy of the program on the same PDV,
// or the PDV's own program writing a sale, may hold one of those rows at that moment. What the other writes is the
// same marking (or a sale still being written): the turn goes on with the sales ready as they stand, instead of
// ending on the conflict; the next turn marks what is left.
void markTolerating(fb::Dataset& vendas, fb::Connection& pdv, const QStringList& sql, const QVariant& newestSale)
{
    vendas.setSql(sql);
    try {
        vendas.execSql(pdv, {newestSale});
    } catch (const fb::Refusal& failure) {
        if (failure.cause() != fb::DbError::Cause::LockConflict)
            throw;
    }
}

// A null flag or any number other than 1 counts as still to be taken.
bool isTaken(const QVariant& sincronizado)
{
    return !sincronizado.isNull() && sincronizado.toLongLong() == 1;
}

} // namespace

SalesTransfer::SalesTransfer(ItemsTransfer& items, ReceivablesTransfer& receivables, ChequesTransfer& cheques)
    : m_items(items)
    , m_receivables(receivables)
    , m_cheques(cheques)
{
}

SalesTransfer::PdvSale SalesTransfer::pdvSale(const fb::Row& row)
{
    PdvSale s;
    s.codVenda = row.value(u"COD_VENDA");
    s.serie = row.value(u"SERIE");
    s.ordem = row.value(u"ORDEM");
    s.total = row.value(u"TOTAL");
    s.vendedor = row.value(u"VENDEDOR");
    s.nfeNumero = row.value(u"NFE_NUMERO");
    s.nfceNumero = row.value(u"NFCE_NUMERO");
    const QVariant data = row.value(u"DATA");
    const QVariant hora = row.value(u"HORA");
    // Without a DATA the moment of sale stays invalid, and run() leaves it out when looking for
    // the oldest sale; without an HORA it is midnight of that day.
    if (!data.isNull())
        s.soldAt = QDateTime(data.toDate(), hora.isNull() ? QTime(0, 0) : hora.toTime());
    return s;
}

std::optional<qint32> SalesTransfer::run(PdvTurn& turn)
{
    fb::Connection& pdv = turn.pdv();
    const QString& nome = turn.row().nome;

    fb::Dataset vendas(QStringLiteral("TBLOUT_VENDAS"));
    // The turn's first request marked the finished sales ready already, and may have found none.
    const std::optional<bool> found = turn.pending().sales;
    if (!found) {
        fb::Dataset newest(QStringLiteral("SQLOUT"));
        newest.setSql(kNewestSale);
        newest.open(pdv);
        // An aggregate without GROUP BY gives one row, whatever the table holds.
        const QVariant newestSale = newest.rowAt(0).value(u"max");
        // An empty MOV_VENDAS has no newest sale to bound the marking: there is nothing to mark.
        if (!newestSale.isNull()) {
            markTolerating(vendas, pdv, kNormalise, newestSale);
            markTolerating(vendas, pdv, kMarkReady, newestSale);
        }
    }
    if (found.value_or(true)) {
        vendas.setSql(kReadySales);
        vendas.open(pdv);
    }

    if (vendas.isEmpty()) {
        turn.log(Pane::RichEventos,
                 QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]") + nome);
        return std::nullopt;
    }

    {
        // Every turn with sales writes this row: one at a time, each committed at once.
        const std::lock_guard salesBlock(turn.sharedRows().salesBlock());
        turn.generalRunner().execute({kBlockSales}, {});
    }

    turn.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + nome);
    const QList<fb::Row> ready = vendas.eachRow();
    QSet<Ledger::Key> moved; // sales of the turn stored and marked, or only marked
    std::optional<qint32> last;
    for (qsizetype at = 0; at < ready.size() && !turn.stopRequested(); at += kSalesPerUnit) {
        if (const auto key = takeSales(turn, ready.mid(at, kSalesPerUnit), moved))
            last = key;
    }
    // What the turn leaves on the PDV, for the alerts: how many ready sales and since when the oldest waits.
    int pending = 0;
    QDateTime oldest;
    for (const fb::Row& row : ready) {
        const PdvSale sale = pdvSale(row);
        if (moved.contains(sale.ledgerKey()))
            continue;
        ++pending;
        if (sale.soldAt.isValid() && (!oldest.isValid() || sale.soldAt < oldest))
            oldest = sale.soldAt;
    }
    turn.setPendingSales(pending, oldest);
    return last;
}

std::optional<qint32> SalesTransfer::takeSales(PdvTurn& turn, const QList<fb::Row>& rows, QSet<Ledger::Key>& moved)
{
    TransferUnit unit(turn);
    QList<PdvSale> group;
    for (const fb::Row& row : rows)
        group.append(pdvSale(row));
    const LockedGroup locked = lockGroup(turn, group);
    if (locked.positions.isEmpty())
        return std::nullopt;
    QList<UnitSale> sales = storeGroup(turn, unit, rows, group, locked);
    if (sales.isEmpty() || !commitStored(turn, unit, sales))
        return std::nullopt;
    reportMarks(turn, sales, markSales(turn, unit, sales), moved);
    return sales.last().key;
}

void SalesTransfer::groupFailed(PdvTurn& turn, const QList<PdvSale>& sales, const QString& message)
{
    for (const PdvSale& sale : sales) {
        turn.leaveSaleBehind(sale.codVenda);
        turn.rowFailed(kTable, saleText(sale.identity()), message);
    }
}

SalesTransfer::LockedGroup SalesTransfer::lockGroup(PdvTurn& turn, const QList<PdvSale>& group)
{
    // The group's sales are locked before the ledger is read: a copy of the program that stored one of them has
    // committed its central rows before its lock was let go, so the ledger shows them now.
    QList<salegroup::SaleIdentity> identities;
    for (const PdvSale& sale : std::as_const(group))
        identities.append({sale.codVenda, sale.serie, sale.ordem});
    QList<salegroup::LockOutcome> locks;
    try {
        locks = salegroup::lockSales(turn.pdv(), identities);
    } catch (const fb::Refusal& e) {
        groupFailed(turn, group, fb::explained(e));
        return {};
    }
    LockedGroup locked;
    for (qsizetype i = 0; i < group.size() && i < locks.size(); ++i) {
        const PdvSale& sale = group[i];
        const salegroup::LockOutcome& lock = locks[i];
        const QString name = saleText(sale.identity());
        if (lock.error != 0) {
            turn.rowFailed(kTable, name, fb::explainedCode(lock.error));
        } else if (sale.codVenda.isNull()) {
            // No statement finds it by its key: it is there, and no turn can take it until the PDV gives it one.
            turn.rowFailed(kTable, name,
                           QStringLiteral("A venda %1 do PDV não tem COD_VENDA: sem o número da venda ela não pode ser "
                                          "copiada nem marcada. Corrija a venda no PDV.")
                               .arg(name));
        } else if (lock.rows == 0) {
            turn.rowFailed(kTable, name,
                           QStringLiteral("A venda %1 não está mais na tabela MOV_VENDAS do PDV.").arg(name));
        } else if (lock.rows > 1) {
            turn.rowFailed(kTable, name,
                           QStringLiteral("A venda %1 aparece %2 vezes na tabela MOV_VENDAS do PDV; ela só é copiada "
                                          "quando aparece uma vez.")
                               .arg(name, QString::number(lock.rows)));
        } else if (isTaken(lock.sincronizado)) {
            turn.takenElsewhere(kTable, name);
        } else {
            locked.positions.append(int(i));
            locked.wanted[size_t(GroupRows::Table::Receivables)] |= lock.receivables;
            locked.wanted[size_t(GroupRows::Table::Settlements)] |= lock.settlements;
            locked.wanted[size_t(GroupRows::Table::Cheques)] |= lock.cheques;
            continue;
        }
        turn.leaveSaleBehind(sale.codVenda);
    }
    return locked;
}

QList<SalesTransfer::UnitSale> SalesTransfer::storeGroup(PdvTurn& turn, TransferUnit& unit, const QList<fb::Row>& rows,
                                                         const QList<PdvSale>& pdvSales, const LockedGroup& group)
{
    QList<Ledger::Key> keys;
    QVariantList saleNumbers;
    QList<PdvSale> lockedSales;
    for (int i : std::as_const(group.positions)) {
        keys.append(pdvSales[i].ledgerKey());
        saleNumbers.append(pdvSales[i].codVenda);
        lockedSales.append(pdvSales[i]);
    }
    Ledger::Found inLedger = Ledger::find(turn.central(), turn.row().codigo.toInt(), keys);
    GroupRows groupRows;
    try {
        groupRows.read(turn.pdv(), saleNumbers, group.wanted);
    } catch (const fb::Refusal& e) {
        groupFailed(turn, lockedSales, fb::explained(e));
        return {};
    }
    QList<fb::Row> lockedRows;
    for (int i : std::as_const(group.positions))
        lockedRows.append(rows[i]);
    heldForOthers(turn, unit, lockedSales, lockedRows, inLedger, groupRows);

    reserveKeys(turn, lockedSales, inLedger, groupRows);
    struct DropReservedKeys {
        KeyGenerator& keys;
        ~DropReservedKeys() { keys.dropReservedKeys(); }
    } dropReservedKeys{turn.keys()};

    ProductsTouched products;
    QList<UnitSale> sales;
    if (!storeAsBatch(turn, unit, rows, group.positions, inLedger, groupRows, products, sales)) {
        for (int i : std::as_const(group.positions)) {
            if (turn.stopRequested())
                break;
            const PdvSale& sale = pdvSales[i];
            if (const auto found = inLedger.constFind(sale.ledgerKey()); found != inLedger.cend()) {
                sales.append(UnitSale{sale, found.value().value_or(0), {}, false, 0});
                continue;
            }
            if (std::optional<UnitSale> s = storeSaleAlone(turn, unit, rows[i], groupRows, products))
                sales.append(std::move(*s));
            else
                turn.leaveSaleBehind(sale.codVenda);
        }
    }
    collectStoredMarks(turn, sales, groupRows);
    return sales;
}

bool SalesTransfer::commitStored(PdvTurn& turn, TransferUnit& unit, QList<UnitSale>& sales)
{
    if (std::any_of(sales.cbegin(), sales.cend(), [](const UnitSale& s) { return s.storedNow; })) {
        try {
            unit.commitCentral();
        } catch (const fb::Refusal& e) {
            // The central commit was refused: none of the sales stored now is central. Those the ledger held go on.
            for (const UnitSale& s : std::as_const(sales)) {
                if (s.storedNow) {
                    turn.leaveSaleBehind(s.sale.codVenda);
                    turn.rowFailed(kTable, saleText(s.sale.identity()), fb::explained(e));
                }
            }
            sales.removeIf([](const UnitSale& s) { return s.storedNow; });
            if (sales.isEmpty())
                return false;
        }
    }
    const QDateTime committedAt = turn.now();
    for (const UnitSale& s : std::as_const(sales)) {
        if (s.storedNow) {
            turn.countRowsMoved(s.rowsStored);
            turn.saleMoved(s.sale.soldAt, committedAt);
        }
    }

    return true;
}

void SalesTransfer::reportMarks(PdvTurn& turn, const QList<UnitSale>& sales,
                                const QList<std::optional<QString>>& refused, QSet<Ledger::Key>& moved)
{
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const UnitSale& s = sales[i];
        const QString name = saleText(s.sale.identity());
        if (!refused[i])
            moved.insert(s.sale.ledgerKey());
        if (refused[i]) {
            turn.leaveSaleBehind(s.sale.codVenda);
            if (s.storedNow)
                turn.markPending(kTable, name, s.key, *refused[i]);
            else
                turn.pendingKept(kTable, name, s.key, *refused[i]);
        } else if (!s.storedNow) {
            turn.logNow(Pane::RichEventos,
                        QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO - [VENDAS]") + turn.row().ip
                            + QStringLiteral(" VENDA NO PDV:") + displayText(s.sale.codVenda)
                            + QStringLiteral(" CÓDIGO NO SERVIDOR:") + QString::number(s.key));
        }
    }
}

void SalesTransfer::heldForOthers(PdvTurn& turn, TransferUnit& unit, const QList<PdvSale>& sales,
                                  const QList<fb::Row>& rows, Ledger::Found& inLedger, GroupRows& groupRows)
{
    fb::Connection& central = turn.central();
    // A sale the ledger holds is central only when the central sale the entry points to is this sale.
    QHash<Ledger::Key, QString> identities;
    for (qsizetype i = 0; i < sales.size(); ++i)
        identities.insert(sales[i].ledgerKey(), RowIdentity::ofPdvRow(kTable, rows[i], turn.row().codigo));
    QSet<Ledger::Key> held;
    const QHash<Ledger::Key, qint32> otherSales = RowIdentity::dropOthers(central, kTable, inLedger, identities);
    for (auto it = otherSales.cbegin(); it != otherSales.cend(); ++it)
        held.insert(it.key());
    // Every sale stored now is a new central sale: whatever the ledger holds under the keys of its rows belongs to
    // another sale's rows.
    QList<Ledger::Key> rowKeys;
    for (const PdvSale& sale : sales) {
        if (inLedger.contains(sale.ledgerKey()))
            continue;
        for (int t = 0; t < GroupRows::kTables; ++t) {
            const auto table = GroupRows::Table(t);
            const QStringView key = table == GroupRows::Table::Items ? u"COD_SUBVENDA" : u"CODIGO";
            for (const fb::Row& row : groupRows.rowsOf(table, sale.codVenda))
                rowKeys.append(Ledger::rowKey(GroupRows::tableName(table), row.value(key)));
        }
    }
    const Ledger::Found others = Ledger::find(central, turn.row().codigo.toInt(), rowKeys);
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        held.insert(it.key());
    unit.setHeldForOthers(std::move(held));
}

void SalesTransfer::reserveKeys(PdvTurn& turn, const QList<PdvSale>& sales, const Ledger::Found& inLedger,
                                GroupRows& rows)
{
    // The keys of the rows the group will store, drawn at once per generator, in the order the rows are stored.
    int count[1 + GroupRows::kTables] = {};
    // Three new sales with 2, 1 and 4 items give count[0] = 3 and count[1] = 7. Sales the ledger
    // holds add nothing, since they draw no keys.
    for (const PdvSale& sale : sales) {
        if (inLedger.contains(sale.ledgerKey()))
            continue;
        ++count[0];
        for (int t = 0; t < GroupRows::kTables; ++t)
            count[1 + t] += int(rows.rowsOf(GroupRows::Table(t), sale.codVenda).size());
    }
    // The sales generator comes first and the rest must follow the order of GroupRows::Table,
    // because table t is counted at position 1 + t.
    const QString* generators[] = {&tables::kSalesGenerator, &tables::kItemsGenerator, &tables::kReceivablesGenerator,
                                   &tables::kSettlementsGenerator, &tables::kChequesGenerator};
    for (int g = 0; g <= GroupRows::kTables; ++g)
        turn.keys().reserveKeys(*generators[g], count[g]);
}

QList<std::optional<QString>> SalesTransfer::markSales(PdvTurn& turn, TransferUnit& unit, const QList<UnitSale>& sales)
{
    QList<std::optional<QString>> refused(sales.size());
    try {
        QList<salegroup::SaleMarking> markings;
        for (const UnitSale& s : sales)
            markings.append({{s.sale.codVenda, s.sale.serie, s.sale.ordem}, s.key, s.marks});
        QList<salegroup::MarkOutcome> outcomes;
        try {
            outcomes = salegroup::markSales(turn.pdv(), markings);
        } catch (const fb::Refusal&) {
            // The block itself was refused: each sale goes statement by statement below.
            outcomes = QList<salegroup::MarkOutcome>(sales.size());
        }
        for (qsizetype i = 0; i < sales.size(); ++i) {
            const salegroup::MarkOutcome& o = outcomes.value(i);
            if (o.marked)
                continue;
            const UnitSale& s = sales[i];
            // A row another program holds was waited for once already: its line says so without a second wait.
            if (o.error != 0 && fb::DbError::causeOfCode(o.error) == fb::DbError::Cause::LockConflict) {
                refused[i] = o.table + QStringLiteral(": ") + fb::explainedCode(o.error);
                continue;
            }
            // Anything else is done again statement by statement, for the server's own message (a trigger's text):
            // what was a passing refusal marks the sale now.
            refused[i] = unit.markAlone([&] {
                writeBack(turn, s.sale, s.key);
                applyMarks(turn, s.marks);
            });
        }
        try {
            unit.commitPdv();
        } catch (const fb::Refusal& e) {
            for (std::optional<QString>& why : refused)
                why = fb::explained(e);
        }
    } catch (const fb::ConnectionLost& lost) {
        for (const UnitSale& s : sales) {
            if (s.storedNow)
                turn.markPending(kTable, saleText(s.sale.identity()), s.key, fb::explained(lost));
        }
        throw;
    }
    return refused;
}

bool SalesTransfer::storeAsBatch(PdvTurn& turn, TransferUnit& unit, const QList<fb::Row>& rows,
                                 const QList<int>& locked, const Ledger::Found& inLedger, GroupRows& groupRows,
                                 ProductsTouched& products, QList<UnitSale>& sales)
{
    const KeyGenerator::Reserved keys = turn.keys().reserved();
    const qsizetype firstLine = turn.heldLinesMark();
    const qsizetype firstStored = unit.storedMark();
    // Nothing of the gathering stays when the group goes one statement at a time: the keys go to the same rows again,
    // the lines are made again.
    auto undo = [&] {
        turn.setCentralBatch(nullptr);
        turn.keys().rewind(keys);
        turn.dropHeldLinesSince(firstLine);
        unit.forgetStored(firstStored, unit.storedMark());
        products.clear();
        sales.clear();
    };
    QHash<int, GatheredSale> gathered; // by position in `sales`
    CentralBatch batch(turn.central());
    turn.setCentralBatch(&batch);
    try {
        for (int i : locked) {
            if (turn.stopRequested())
                break;
            const PdvSale sale = pdvSale(rows[i]);
            if (const auto found = inLedger.constFind(sale.ledgerKey()); found != inLedger.cend()) {
                sales.append(UnitSale{sale, found.value().value_or(0), {}, false, 0});
                continue;
            }
            const int at = int(sales.size());
            batch.beginSale(at);
            GatheredSale g{{turn.heldLinesMark(), 0}, {unit.storedMark(), 0}};
            try {
                QList<Ledger::Key> attempted;
                sales.append(storeSale(turn, unit, rows[i], groupRows, products, {}, &attempted));
            } catch (const fb::Refusal& e) {
                // A sale that cannot even be made (a key past its range, a value no column holds, a row without a
                // key) fails alone with its line, as it would one statement at a time.
                batch.dropSale(at);
                turn.dropHeldLinesSince(g.lines[0]);
                unit.forgetStored(g.stored[0], unit.storedMark());
                turn.rowFailed(kTable, saleText(sale.identity()), fb::explained(e));
                turn.leaveSaleBehind(sale.codVenda);
                continue;
            }
            g.lines[1] = turn.heldLinesMark();
            g.stored[1] = unit.storedMark();
            gathered.insert(at, g);
        }
    } catch (...) {
        // A lost connection, or the program's own mistake: the turn ends, and the batch it points to goes.
        undo();
        throw;
    }
    turn.setCentralBatch(nullptr);
    std::optional<QList<CentralBatch::SaleFailure>> failures;
    try {
        failures = batch.send(turn);
    } catch (const fb::ConnectionLost&) {
        // Rows sent are the unit's to tell undone; of rows never sent there is nothing to tell.
        if (!batch.sentAny())
            undo();
        throw;
    }
    if (!failures) {
        undo();
        return false;
    }
    leaveRefused(turn, unit, gathered, *failures, sales);
    return true;
}

void SalesTransfer::leaveRefused(PdvTurn& turn, TransferUnit& unit, QHash<int, GatheredSale>& gathered,
                                 QList<CentralBatch::SaleFailure> failures, QList<UnitSale>& sales)
{
    // A sale the server refused goes with its lines and rows, and is left with its line, as alone; the last first,
    // for the marks of the others to stay where they are.
    std::sort(failures.begin(), failures.end(), [](const auto& a, const auto& b) { return a.sale > b.sale; });
    for (const CentralBatch::SaleFailure& f : std::as_const(failures)) {
        const GatheredSale& g = gathered[f.sale];
        turn.dropHeldLines(g.lines[0], g.lines[1]);
        unit.forgetStored(g.stored[0], g.stored[1]);
    }
    for (auto it = failures.crbegin(); it != failures.crend(); ++it) {
        const PdvSale& sale = sales[it->sale].sale;
        turn.rowFailed(kTable, saleText(sale.identity()), fb::explained(it->error));
        turn.leaveSaleBehind(sale.codVenda);
    }
    for (const CentralBatch::SaleFailure& f : std::as_const(failures))
        sales.removeAt(f.sale);
}

std::optional<SalesTransfer::UnitSale> SalesTransfer::storeSaleAlone(PdvTurn& turn, TransferUnit& unit,
                                                                     const fb::Row& row, GroupRows& rows,
                                                                     ProductsTouched& products)
{
    fb::Connection& central = turn.central();
    const PdvSale sale = pdvSale(row);
    QSet<Ledger::Key> storedBefore;
    for (int attempt = 1;; ++attempt) {
        fb::Savepoint saleStart(central, kSaleSavepoint);
        const qsizetype lines = turn.heldLinesMark();
        QList<Ledger::Key> attempted;
        try {
            UnitSale stored = storeSale(turn, unit, row, rows, products, storedBefore, &attempted);
            saleStart.keep();
            return stored;
        } catch (const fb::Refusal& e) {
            // This sale's central rows and lines go; those of the unit's other sales stay.
            saleStart.rollback();
            turn.dropHeldLinesSince(lines);
            products.clear();
            if (attempt == 1 && Ledger::isConflict(e)) {
                // Another copy of the program recorded the sale, or one of its rows, after the ledger was read.
                const Ledger::Found now = Ledger::find(central, turn.row().codigo.toInt(), attempted);
                if (const auto found = now.constFind(sale.ledgerKey()); found != now.cend())
                    return UnitSale{sale, found.value().value_or(0), {}, false, 0};
                for (auto it = now.cbegin(); it != now.cend(); ++it)
                    storedBefore.insert(it.key());
                if (!storedBefore.isEmpty())
                    continue;
            }
            turn.rowFailed(kTable, saleText(sale.identity()), fb::explained(e));
            return std::nullopt;
        }
    }
}

SalesTransfer::UnitSale SalesTransfer::storeSale(PdvTurn& turn, TransferUnit& unit, const fb::Row& row, GroupRows& rows,
                                                 ProductsTouched& products, const QSet<Ledger::Key>& storedBefore,
                                                 QList<Ledger::Key>* attempted)
{
    turn.trimPanes();

    const PdvSale sale = pdvSale(row);
    turn.log(Pane::RichVendas,
             QStringLiteral(" - ") + dashFill(displayText(sale.codVenda), 10)
                 + dashFill(displayText(row.value(u"NOMECLIENTE")), 80) + dashFill(displayText(row.value(u"DATA")), 12)
                 + dashFill(money(sale.total), 13));

    fb::InsertOnlyTable& table = turn.tables().sales;
    if (!table.isOpen())
        table.open(turn.central());
    fb::NewRow central(table);
    const qint32 key = turn.keys().nextKey(tables::kSalesGenerator);
    central.setValue(QStringLiteral("COD_VENDA"), key);
    for (const QString& column : tables::movVendasCopied())
        central.copyFrom(row, column);
    if (central.value(QStringLiteral("ORDEM")).toString().isEmpty())
        central.setValue(QStringLiteral("ORDEM"), QStringLiteral("0"));
    central.setValue(QStringLiteral("CAIXA"), QStringLiteral("CAIXA_") + turn.row().codigo);
    central.setValue(QStringLiteral("PRONTO"), QStringLiteral("1"));
    central.setValue(QStringLiteral("IDENTIFICA"), displayText(sale.codVenda));
    storeRow(turn, central);

    turn.log(Pane::RichEventos,
             QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + turn.row().ip
                 + QStringLiteral(" VENDA NO PDV:") + displayText(sale.codVenda) + QStringLiteral(" R$ ")
                 + displayText(sale.total));

    SaleUnit saleUnit(turn, StoredSale{sale.codVenda, key, sale.vendedor, sale.nfeNumero, sale.nfceNumero}, rows,
                      products, storedBefore);
    handOver(saleUnit);

    QList<Ledger::Entry> entries{{sale.ledgerKey(), key}};
    entries += saleUnit.entries();
    QList<Ledger::Key> replaced;
    QList<std::pair<QString, QStringList>> replacedByTable;
    for (const Ledger::Entry& e : std::as_const(entries)) {
        attempted->append(e.key);
        if (!unit.heldForOthers().contains(e.key))
            continue;
        replaced.append(e.key);
        const QString shown = e.key.table == kTable ? saleText(sale.identity()) : e.key.pdvKey;
        if (replacedByTable.isEmpty() || replacedByTable.last().first != e.key.table)
            replacedByTable.append({e.key.table, {shown}});
        else
            replacedByTable.last().second.append(shown);
    }
    // The entries of the other rows give way to this sale's, in the same savepoint.
    if (!replaced.isEmpty()) {
        unit.forgetOthers(replaced);
        turn.renumbered(replacedByTable);
    }
    unit.record(entries);
    unit.stored(kTable, saleText(sale.identity()));
    return UnitSale{sale, key, saleUnit.marks(), true, int(entries.size())};
}

// A sale found in the ledger did not pass through a SaleUnit in this turn, so its marks are
// rebuilt from the PDV rows. Sales stored now already have theirs.
void SalesTransfer::collectStoredMarks(PdvTurn& turn, QList<UnitSale>& sales, GroupRows& rows)
{
    struct Candidate {
        qsizetype sale;
        Mark mark;
    };
    QList<Candidate> candidates;
    for (qsizetype i = 0; i < sales.size(); ++i) {
        if (sales[i].storedNow)
            continue;
        for (int t = 0; t < GroupRows::kTables; ++t) {
            const auto table = GroupRows::Table(t);
            // Table 0 is the items table, whose key column differs from that of the other three.
            const QStringView key = t == 0 ? u"COD_SUBVENDA" : u"CODIGO";
            for (const fb::Row& row : rows.rowsOf(table, sales[i].sale.codVenda))
                candidates.append({i, Mark{GroupRows::tableName(table), row.value(key)}});
        }
    }
    if (candidates.isEmpty())
        return;
    QList<Ledger::Key> keys;
    for (const Candidate& c : std::as_const(candidates))
        keys.append(Ledger::rowKey(c.mark.table, c.mark.key));
    // One lookup covers the candidates of all the sales; the index kept in each candidate leads
    // back to its sale.
    const Ledger::Found inLedger = Ledger::find(turn.central(), turn.row().codigo.toInt(), keys);
    // A row the ledger does not hold was not taken with its sale (added on the PDV later): it is left alone.
    for (const Candidate& c : std::as_const(candidates)) {
        if (inLedger.contains(Ledger::rowKey(c.mark.table, c.mark.key)))
            sales[c.sale].marks.append(c.mark);
    }
}

void SalesTransfer::writeBack(PdvTurn& turn, const PdvSale& sale, qint32 centralKey)
{
    fb::Statement& update = turn.pdv().execute(kWriteBack, {centralKey, sale.codVenda, sale.serie, sale.ordem});
    if (update.rowsAffected() != 1)
        throw fb::Refusal(
            QStringLiteral("A baixa da venda %1 no PDV alterou %2 registro(s) em vez de 1; a venda já "
                           "está no servidor com o código %3.")
                .arg(saleText(sale.identity()), QString::number(update.rowsAffected()), QString::number(centralKey)));
}

// Runs the transfers in the order in which reserveKeys() lists their generators. An error in one
// skips the rest and undoes the whole sale.
void SalesTransfer::handOver(SaleUnit& unit)
{
    m_items.run(unit);
    m_receivables.receivablesOfSale(unit);
    m_receivables.settlementsOfSale(unit);
    m_cheques.chequesOfSale(unit);
}

} // namespace recebe
