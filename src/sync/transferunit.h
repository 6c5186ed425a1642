#pragma once

#include "db/transaction.h"
#include "pendingjournal.h"

#include <QString>
#include <functional>

namespace recebe {

class PdvTurn;

// The statement that marks one PDV row of the table as taken: only its SINCRONIZADO changes, by the row's key.
const QString& markStatement(const QString& table);
// Runs the marks in the PDV connection's current transaction.
void applyMarks(PdvTurn& turn, const QList<PendingJournal::Mark>& marks);

// Locks, in the unit's PDV transaction, the one PDV row `lockSql` selects by its key (the lock select gives the row's
// SINCRONIZADO). Throws DbError unless exactly one row answers. False, with its line, when the row is found taken
// already: another copy of the program took it meanwhile.
bool lockPendingRow(PdvTurn& turn, const QString& lockSql, const QString& table, const QVariant& key);

// One PDV row, or one sale with everything hanging off it, moved as one unit: a PDV transaction in which the rows are
// locked first and marked last, a central transaction that stores them, and a pending-journal entry that bridges the
// two commits. Both transactions begin with the unit; whatever throws before finish() rolls both back, so nothing of
// the unit is central, nothing is marked and it is taken again at the next cycle.
class TransferUnit final {
public:
    TransferUnit(PdvTurn& turn, PendingJournal& journal);

    enum class Finished { Marked, MarkPending };

    // The entries go to the journal (on disk), the central transaction commits, `mark` runs in the PDV transaction
    // and that commits, and the entries go. When the PDV refuses the marks, the entries stay for a later turn and the
    // reason comes back through `why` (MarkPending). A lost connection throws; the entries then stay, because a
    // commit cut off may have been done. A central commit the server refuses drops the entries and throws.
    Finished finish(const QList<PendingJournal::Entry>& entries, const std::function<void()>& mark, QString* why);
    Finished finish(const PendingJournal::Entry& entry, const std::function<void()>& mark, QString* why)
    {
        return finish(QList<PendingJournal::Entry>{entry}, mark, why);
    }

    // Finishes a unit holding one PDV row of `table` stored alone under `centralKey`: its journal entry is the row's
    // mark key, its mark the table's mark statement. Counts `rowsMoved` and, when the mark is refused, says so with
    // the row's key as the operator knows it (`shownKey`).
    void finishRow(const QString& table, const QVariant& markKey, const QString& shownKey, qint32 centralKey,
                   int rowsMoved = 1);

private:
    PdvTurn& m_turn;
    PendingJournal& m_journal;
    fb::Transaction m_pdv;
    fb::Transaction m_central;
};

// How the entries of a row stored alone (an orphan receivable, a cash-book entry, a voided range) are finished.
struct MarkOnlyRecovery {
    QString table; // the PDV table, whose mark statement marks the row by the entry's identity
    QString centralRow; // selects the central row by its key: whether the central transaction committed
    // The line of a finished entry: what (" SINC. AUTO CONTAS A RECEBER "), the central key, how it ended
    // (" JÁ GRAVADA NO SERVIDOR; MARCADA NO PDV ") and the PDV's NOME.
    QString doneWhat;
    QString doneHow;
};

// Finishes, one by one, the journal's entries of the turn's PDV: a row stored centrally is only marked on the PDV,
// never copied again; one whose central row is missing is dropped (it is still pending on the PDV and is taken as
// usual). An entry that cannot be finished now is kept with a line; only a lost connection ends this.
void finishMarkOnlyEntries(PdvTurn& turn, PendingJournal& journal, const MarkOnlyRecovery& how);

} // namespace recebe
