/*
 * Carries PDV rows to the central database with one transaction on each side, settling the central
 * one before the PDV one. Rows are locked first, for instance by lockPendingRow, what was stored
 * is reported through stored() and record(), and finishRow or the separate commit and mark methods
 * end the unit. A failure between the two commits leaves a row central but unmarked; its ledger
 * entry lets a later turn recognise it, and markStoredRow then sets the mark alone. The list kept
 * by stored() names the rows in the messages about an undone unit or an unanswered commit.
 */
#include "sync/transfers/transferunit.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/savepoint.h"
#include "db/statement.h"
#include "sync/cycle/pdvturn.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/centralbatch.h"
#include "sync/transfers/statementrunner.h"

#include <QHash>
#include <algorithm>

namespace recebe {

namespace {

// Marks of a group are undone one by one: the PDV refusing one sale's marks (a trigger, a row its own program holds)
// leaves the others marked.
const QString kMarkSavepoint = QStringLiteral("MARCA");

} // namespace

const QString& markStatement(const QString& table)
{
    static const QHash<QString, QString> statements{
        {QStringLiteral("MOV_SUBTVENDAS"),
         QStringLiteral("UPDATE MOV_SUBTVENDAS SET SINCRONIZADO = 1 WHERE COD_SUBVENDA = ?")},
        {QStringLiteral("MOV_RECEBER"), QStringLiteral("UPDATE MOV_RECEBER SET SINCRONIZADO = 1 WHERE CODIGO = ?")},
        {QStringLiteral("MOV_LIQCRECEBER"),
         QStringLiteral("UPDATE MOV_LIQCRECEBER SET SINCRONIZADO = 1 WHERE CODIGO = ?")},
        {QStringLiteral("MOV_CHEQUES"), QStringLiteral("UPDATE MOV_CHEQUES SET SINCRONIZADO = 1 WHERE CODIGO = ?")},
        {QStringLiteral("MOV_LIVROCAIXA"),
         QStringLiteral("UPDATE MOV_LIVROCAIXA SET SINCRONIZADO = 1 WHERE MOV_LIVROCAIXA.CODIGO = ?")},
        // The voided ranges' mark is keyed by CODIGO alone, whatever the company.
        {QStringLiteral("MOV_NFE_INUTILIZADAS"),
         QStringLiteral("update MOV_NFE_INUTILIZADAS\nset SINCRONIZADO = 1 where codigo = ?")},
    };
    const auto it = statements.constFind(table);
    // A table without an entry, MOV_VENDAS among them, throws here before any SQL is sent.
    if (it == statements.constEnd())
        throw fb::UsageError(QStringLiteral("Tabela sem marcação no PDV: %1").arg(table));
    return it.value();
}

void applyMarks(PdvTurn& turn, const QList<Mark>& marks)
{
    for (const Mark& m : marks)
        turn.pdv().execute(markStatement(m.table), {m.key});
}

bool lockPendingRow(PdvTurn& turn, const QString& lockSql, const QString& table, const QVariant& key)
{
    // The row's SINCRONIZADO, of the type the PDV's schema gives it.
    const auto locked = turn.pdv().execute(lockSql, {key}).rowsAs<QVariant>();
    // Both zero and two rows are refused: the mark goes by the same key, so it would touch every
    // duplicate.
    if (locked.size() != 1)
        throw fb::Refusal(QStringLiteral("A chave %1 aparece %2 vez(es) na tabela %3 do PDV; o registro só é copiado "
                                         "quando aparece uma vez.")
                              .arg(displayText(key), QString::number(locked.size()), table));
    const auto& [flag] = locked.first();
    // Only a flag of 1 counts as taken; null and 0 both leave the row pending and return true.
    if (!flag.isNull() && flag.toLongLong() == 1) {
        turn.takenElsewhere(table, displayText(key));
        return false;
    }
    return true;
}

TransferUnit::TransferUnit(PdvTurn& turn)
    : m_turn(turn)
    , m_pdv(turn.pdv())
    , m_central(turn.central())
{
    m_turn.holdLines();
    m_turn.messageBoxes().hold();
}

TransferUnit::~TransferUnit()
{
    // Read before the rollbacks: a unit that stored nothing, or whose central commit was already
    // attempted, ends without the undone message.
    const bool undone = !m_centralSettled && !m_stored.isEmpty();
    m_central.rollback();
    m_turn.leaveSharedRows();
    m_pdv.rollback();
    m_turn.dropHeldLines();
    if (undone) {
        for (const auto& [table, keys] : storedByTable())
            m_turn.unitUndone(table, keys);
    }
    m_turn.messageBoxes().release();
}

void TransferUnit::stored(const QString& table, const QString& shownKey)
{
    m_stored.append({table, shownKey});
}

QList<std::pair<QString, QStringList>> TransferUnit::storedByTable() const
{
    QList<std::pair<QString, QStringList>> byTable;
    for (const auto& stored : m_stored) {
        const QString& table = stored.first;
        const QString& key = stored.second;
        // A linear search keeps the tables in order of first appearance: (A, 1), (B, 7), (A, 2)
        // gives A with 1 and 2, then B with 7.
        auto it = std::find_if(byTable.begin(), byTable.end(), [&](const auto& t) { return t.first == table; });
        if (it == byTable.end())
            byTable.append({table, {key}});
        else
            it->second.append(key);
    }
    return byTable;
}

void TransferUnit::record(const QList<Ledger::Entry>& entries)
{
    if (CentralBatch* batch = m_turn.centralBatch()) {
        for (const auto& [sql, params] : Ledger::recordStatements(m_turn.row().codigo.toInt(), entries, m_turn.now()))
            batch->row(sql, params);
    } else {
        Ledger::record(m_turn.central(), m_turn.row().codigo.toInt(), entries, m_turn.now());
    }
}

qsizetype TransferUnit::storedMark() const
{
    return m_stored.size();
}

void TransferUnit::forgetStored(qsizetype from, qsizetype to)
{
    // The end is exclusive and capped at the list's size: from 2 to 5 with 4 rows stored removes
    // min(5, 4) - 2 = 2 of them, at positions 2 and 3. The start must not exceed the size.
    m_stored.remove(from, std::min(to, m_stored.size()) - from);
}

void TransferUnit::forgetOthers(const QList<Ledger::Key>& keys)
{
    if (CentralBatch* batch = m_turn.centralBatch()) {
        for (const auto& [sql, params] : Ledger::forgetStatements(m_turn.row().codigo.toInt(), keys))
            batch->row(sql, params);
    } else {
        Ledger::forget(m_turn.central(), m_turn.row().codigo.toInt(), keys);
    }
}

void TransferUnit::commitCentral()
{
    // Set before the attempt, so that a commit that throws is not reported a second time by the
    // destructor as a unit undone.
    m_centralSettled = true;
    try {
        m_central.commit();
        m_turn.leaveSharedRows();
    } catch (const fb::ConnectionLost&) {
        // Without an answer the rows may or may not be central, so they are reported as in doubt,
        // and the held lines claiming they were received are dropped.
        m_turn.leaveSharedRows();
        m_turn.dropHeldLines();
        for (const auto& [table, keys] : storedByTable())
            m_turn.commitInDoubt(table, keys);
        throw;
    } catch (...) {
        m_turn.leaveSharedRows();
        m_turn.dropHeldLines();
        throw;
    }
    m_turn.releaseHeldLines();
}

std::optional<QString> TransferUnit::markAlone(const std::function<void()>& mark)
{
    fb::Connection& pdv = m_turn.pdv();
    std::optional<fb::Savepoint> beforeMark;
    try {
        // Created inside the try, so a refused savepoint also comes back as a message; the
        // optional is then empty and there is nothing to roll back to.
        beforeMark.emplace(pdv, kMarkSavepoint);
        mark();
        beforeMark->keep();
        return std::nullopt;
    } catch (const fb::Refusal& e) {
        if (beforeMark)
            beforeMark->rollback();
        return fb::explained(e);
    }
}

std::optional<QString> TransferUnit::markAndCommit(const std::function<void()>& mark)
{
    try {
        mark();
        m_pdv.commit();
        return std::nullopt;
    } catch (const fb::Refusal& e) {
        // Undoes the PDV side alone: rows already committed centrally stay there with their ledger
        // entries.
        m_pdv.rollback();
        return fb::explained(e);
    }
}

void TransferUnit::commitPdv()
{
    m_pdv.commit();
}

void TransferUnit::finishRow(const QString& table, const QVariant& markKey, const QString& shownKey, qint32 centralKey,
                             int rowsMoved)
{
    // The central commit comes first because a mark set before it would hide a row that never
    // became central. The count follows at once, so a refused mark does not lower it.
    commitCentral();
    m_turn.countRowsMoved(rowsMoved);
    const std::optional<QString> refused
        = markAndCommit([&] { m_turn.pdv().execute(markStatement(table), {markKey}); });
    if (refused)
        m_turn.markPending(table, shownKey, centralKey, *refused);
}

void markStoredRow(PdvTurn& turn, const QString& lockSql, const QString& table, const QVariant& markKey,
                   qint32 centralKey, const QString& doneLine)
{
    // Nothing is passed to stored() here, so leaving early or failing to mark brings no undone
    // message from the destructor.
    TransferUnit unit(turn);
    if (!lockPendingRow(turn, lockSql, table, markKey))
        return;
    const std::optional<QString> refused
        = unit.markAndCommit([&] { turn.pdv().execute(markStatement(table), {markKey}); });
    if (refused) {
        turn.pendingKept(table, displayText(markKey), centralKey, *refused);
        return;
    }
    turn.logNow(Pane::RichEventos, doneLine);
}

} // namespace recebe
