/*
 * Moves PDV rows to the central database although the two sides commit separately. A unit opens
 * both transactions; its caller locks the PDV rows, stores them centrally and then finishes.
 * Finishing writes journal entries, commits the central side, marks and commits the PDV side, and
 * then removes the entries. Entries that outlive their turn can be settled later by asking whether
 * the central row exists.
 */
#include "transferunit.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "logformat.h"
#include "pdvturn.h"

#include <QHash>

namespace recebe {

const QString& markStatement(const QString& table)
{
    // Built on the first call and never changed, so the reference returned below stays valid.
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
    if (it == statements.constEnd())
        throw fb::DbError(QStringLiteral("Tabela sem marcação no PDV: %1").arg(table));
    return it.value();
}

void applyMarks(PdvTurn& turn, const QList<PendingJournal::Mark>& marks)
{
    // The marks run in list order and the commit is left to the caller; a table without a
    // statement throws here, with the earlier marks still uncommitted.
    for (const PendingJournal::Mark& m : marks)
        turn.pdv().execute(markStatement(m.table), {m.key});
}

bool lockPendingRow(PdvTurn& turn, const QString& lockSql, const QString& table, const QVariant& key)
{
    const QList<QVariantList> locked = turn.pdv().execute(lockSql, {key}).takeRows();
    // No row and several rows are refused alike: the mark updates by key, so a duplicate would be
    // marked along with the row that was copied.
    if (locked.size() != 1)
        throw fb::DbError(QStringLiteral("A chave %1 aparece %2 vez(es) na tabela %3 do PDV; o registro só é copiado "
                                         "quando aparece uma vez.")
                              .arg(displayText(key))
                              .arg(locked.size())
                              .arg(table));
    const QVariant flag = locked.first().value(0);
    // Only 1 means taken; a null flag still counts as pending.
    if (!flag.isNull() && flag.toLongLong() == 1) {
        turn.takenElsewhere(table, displayText(key));
        return false;
    }
    return true;
}

TransferUnit::TransferUnit(PdvTurn& turn, PendingJournal& journal)
    : m_turn(turn)
    , m_journal(journal)
    , m_pdv(turn.pdv())
    , m_central(turn.central())
{
}

TransferUnit::Finished TransferUnit::finish(const QList<PendingJournal::Entry>& entries,
                                            const std::function<void()>& mark, QString* why)
{
    QList<qint32> keys;
    for (const PendingJournal::Entry& entry : entries)
        keys.append(entry.centralKey);
    // Must come before the central commit: if the program stopped between the two commits without
    // an entry, nothing would tell that the row is already central, and it would be copied again.
    m_journal.add(entries);
    try {
        m_central.commit();
    } catch (const fb::ConnectionLost&) {
        throw;
    } catch (...) {
        // A failure to clean the journal is swallowed here so that the rethrow below still carries
        // the commit's own error.
        try {
            m_journal.remove(keys);
        } catch (const std::exception&) {
            // The entries stay; their central rows are missing, so the next turn drops them.
        }
        throw;
    }
    try {
        mark();
        m_pdv.commit();
    } catch (const fb::ConnectionLost&) {
        throw;
    } catch (const fb::DbError& e) {
        // Undoes marks already run in this transaction, so the unit is never partly marked; the
        // central rows are committed by now and stay.
        m_pdv.rollback();
        if (why)
            *why = e.message();
        return Finished::MarkPending;
    }
    m_journal.remove(keys);
    return Finished::Marked;
}

void TransferUnit::finishRow(const QString& table, const QVariant& markKey, const QString& shownKey,
                             qint32 centralKey, int rowsMoved)
{
    QString why;
    const Finished finished = finish({m_turn.row().codigo, {markKey}, centralKey},
                                     [&] { m_turn.pdv().execute(markStatement(table), {markKey}); }, &why);
    // Counted even when the mark is pending, because the central commit has succeeded by then.
    m_turn.countRowsMoved(rowsMoved);
    if (finished == Finished::MarkPending)
        m_turn.markPending(table, shownKey, centralKey, why);
}

void finishMarkOnlyEntries(PdvTurn& turn, PendingJournal& journal, const MarkOnlyRecovery& how)
{
    for (const PendingJournal::Entry& entry : journal.load(turn.row().codigo)) {
        if (turn.stopRequested())
            return;
        const QVariant pdvKey = entry.identity.value(0);
        try {
            // The central row's presence is the proof that the earlier central commit went
            // through.
            const bool stored = !turn.central().execute(how.centralRow, {entry.centralKey}).rows().isEmpty();
            if (stored) {
                turn.pdv().execute(markStatement(how.table), {pdvKey});
                turn.log(Pane::RichEventos,
                         how.doneWhat + QString::number(entry.centralKey) + how.doneHow + turn.row().nome);
            }
            // Reached whether the row was marked or is missing centrally; a mark that throws skips
            // it, so the entry is kept.
            journal.remove(entry.centralKey);
        } catch (const fb::ConnectionLost&) {
            throw;
        } catch (const fb::DbError& e) {
            turn.pendingKept(how.table, displayText(pdvKey), entry.centralKey, e.message());
        }
    }
}

} // namespace recebe
