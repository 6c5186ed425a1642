#pragma once

#include "db/transaction.h"
#include "sync/ledger/ledger.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace recebe {

class PdvTurn;

// The statement that marks one PDV row of the table as taken: only its SINCRONIZADO changes, by the row's key.
const QString& markStatement(const QString& table);
// Runs the marks in the PDV connection's current transaction.
void applyMarks(PdvTurn& turn, const QList<Mark>& marks);

// Locks, in the unit's PDV transaction, the one PDV row `lockSql` selects by its key (the lock select gives the row's
// SINCRONIZADO). Throws DbError unless exactly one row answers. False, with its line, when the row is found taken
// already: another copy of the program took it meanwhile.
bool lockPendingRow(PdvTurn& turn, const QString& lockSql, const QString& table, const QVariant& key);

// One PDV row, or a group of sales with everything hanging off them, moved as one unit: a PDV transaction in which
// the rows are locked first and marked last, and a central transaction that stores them together with their ledger
// entries (SINC_RECEBIDOS), so that the commit that makes them central also records them. Both transactions begin
// with the unit; whatever throws before commitCentral() rolls both back, so nothing of the unit is central, nothing
// is marked and it is taken again at the next cycle.
//
// While the unit is open its lines wait (a pane says a row was received only once its central commit holds) and so do
// the statement runners' message boxes (no box is open while the unit's rows are locked); both are let go when the
// unit ends, and a unit undone whole says so in one line.
class TransferUnit final {
public:
    explicit TransferUnit(PdvTurn& turn);
    ~TransferUnit();
    TransferUnit(const TransferUnit&) = delete;
    TransferUnit& operator=(const TransferUnit&) = delete;

    // A central row stored in the unit, named by its table and its PDV key as the operator knows it: what the line of
    // a unit undone whole, or of a commit without an answer, names.
    void stored(const QString& table, const QString& shownKey);
    // Records ledger entries in the unit's central transaction (into the turn's batch while one gathers). Throws
    // DbError (Ledger::isConflict: recorded already).
    void record(const QList<Ledger::Entry>& entries);
    // Where the record of stored rows stands, and what it holds between two such marks forgotten: the rows of a sale
    // that was gathered into a batch and then refused are not the unit's.
    qsizetype storedMark() const;
    void forgetStored(qsizetype from, qsizetype to);
    // Deletes, in the unit's central transaction, entries the ledger holds for other rows under the keys of rows the
    // unit stores now: theirs take their place when recorded.
    void forgetOthers(const QList<Ledger::Key>& keys);
    // The entries of other rows under the keys of rows the unit stores now (the sales transfer's identity step).
    void setHeldForOthers(QSet<Ledger::Key> keys) { m_heldForOthers = std::move(keys); }
    const QSet<Ledger::Key>& heldForOthers() const { return m_heldForOthers; }

    // Commits the central transaction and writes the unit's lines. A commit the server refuses throws DbError:
    // nothing of the unit is central. A lost connection throws ConnectionLost after a line naming the rows whose fate
    // the next turn reads in the ledger.
    void commitCentral();
    // Runs `mark` in the PDV transaction under a savepoint of its own: when it fails for a reason of its own it alone
    // is undone, and its message comes back. A lost connection throws.
    std::optional<QString> markAlone(const std::function<void()>& mark);
    // Runs `mark` and commits the PDV transaction; when either fails for a reason of its own the PDV transaction is
    // rolled back and the message comes back. A lost connection throws.
    std::optional<QString> markAndCommit(const std::function<void()>& mark);
    // Commits the PDV transaction. Throws DbError.
    void commitPdv();

    // Finishes a unit holding one PDV row of `table` stored alone under `centralKey`, its ledger entries recorded:
    // the central commit, the mark and the PDV commit. Counts `rowsMoved` and, when the mark is refused, says so with
    // the row's key as the operator knows it (`shownKey`).
    void finishRow(const QString& table, const QVariant& markKey, const QString& shownKey, qint32 centralKey,
                   int rowsMoved = 1);

private:
    QList<std::pair<QString, QStringList>> storedByTable() const;

    PdvTurn& m_turn;
    fb::Transaction m_pdv;
    fb::Transaction m_central;
    QList<std::pair<QString, QString>> m_stored; // table, PDV key as shown
    QSet<Ledger::Key> m_heldForOthers;
    bool m_centralSettled = false; // committed, refused or without an answer: nothing left to say when undone
};

// A PDV row the ledger holds while it is unmarked on the PDV: stored centrally by an earlier turn whose mark failed.
// Locked and marked in a unit of its own; `doneLine` goes to RichEventos once the PDV commit holds. A mark that fails
// again is said with its line and counted.
void markStoredRow(PdvTurn& turn, const QString& lockSql, const QString& table, const QVariant& markKey,
                   qint32 centralKey, const QString& doneLine);

} // namespace recebe
