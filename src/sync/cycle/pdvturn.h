#pragma once

#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/platform.h"
#include "sync/panes/logpanes.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <mutex>
#include <optional>

namespace fb {
class Connection;
class InsertOnlyTable;
} // namespace fb

namespace recebe {

class CentralBatch;
class HeldMessageBoxes;
class KeyGenerator;
class SharedRowsGate;
class StatementRunner;

// The insert-only central tables the transfers append to, opened on the central connection when first needed.
struct CentralTables {
    fb::InsertOnlyTable& sales; // TBL_IN_VENDAS
    fb::InsertOnlyTable& items; // TBL_IN_SUBTVENDAS
    fb::InsertOnlyTable& receivables; // TBL_IN_MOV_RECEBER
    fb::InsertOnlyTable& settlements; // TBL_IN_MOV_LIQCRECEBER
    fb::InsertOnlyTable& cashBook; // TBL_IN_MOV_CAIXA
};

// What the transfers write through on the central connection besides its tables: fresh keys, the two statement
// runners whose failures are reported and do not stop a transfer, the boxes those failures hold, and the gate of the
// central rows every turn writes (shared by every turn of the program).
struct CentralWriting {
    KeyGenerator& keys;
    StatementRunner& general;
    StatementRunner& stock; // the stock statements
    HeldMessageBoxes& boxes;
    SharedRowsGate& sharedRows;
};

// What a turn's first request found on the PDV: its database's character set and, for each kind of row, whether any
// waits to be taken. Empty where the request could not tell (it failed, or its part for that kind did): the step then
// asks the PDV itself, as it always did.
struct PendingOnPdv {
    QString charset;
    std::optional<bool> sales; // ready and not taken, after the finished sales were marked ready
    std::optional<bool> voidedRanges; // SINCRONIZADO 0, after a null flag was turned into 0
    std::optional<bool> receivables; // any not marked, a sale's or an orphan
    std::optional<bool> cashBook;
};

// The register row (CAD_PDV) of the PDV being served, as text.
struct PdvRow {
    QString codigo;
    QString nome;
    QString ip;
};

// What the transfers work with during one PDV's turn: the central connection and the PDV's, what writes through the
// central tables, where its lines go (the panes, or the turn's own record of them when it runs beside other turns)
// and the clock, and the PDV's register row. The cycle makes one for each PDV it serves; a transfer takes this
// instead of the whole engine. Used by the one thread the turn runs on.
class PdvTurn final {
public:
    PdvTurn(fb::Connection& central, fb::Connection& pdv, CentralWriting writing, CentralTables tables,
            PaneWriter& panes, Platform platform, PdvRow row, std::function<bool()> stopRequested = {});
    ~PdvTurn();
    PdvTurn(PdvTurn&&) = default;

    fb::Connection& central() { return m_central; }
    fb::Connection& pdv() { return m_pdv; }
    KeyGenerator& keys() { return m_writing.keys; }
    StatementRunner& generalRunner() { return m_writing.general; }
    StatementRunner& stockRunner() { return m_writing.stock; }
    HeldMessageBoxes& messageBoxes() { return m_writing.boxes; }
    CentralTables& tables() { return m_tables; }
    const PdvRow& row() const { return m_row; }

    // A line of the turn. While a unit holds lines (holdLines), they wait for its central commit: a pane says a row
    // was received only once it is.
    void log(Pane pane, const QString& message);
    void trimPanes();
    // A line that is true when it is written, whether or not the unit around it commits (a failure, a mark that
    // needed no central commit): it never waits.
    void logNow(Pane pane, const QString& message) { m_panes.log(pane, message); }

    // Lines written from now on wait, in order, until releaseHeldLines() writes them or dropHeldLines() drops them.
    void holdLines();
    // Where the held lines stand now: dropHeldLinesSince(mark) drops what was held after it and goes on holding (a
    // sale undone to its savepoint takes its lines with it); dropHeldLines(from, to) drops those between two marks (a
    // sale of a batch refused); dropHeldLines() drops them all and holds no more.
    qsizetype heldLinesMark() const { return m_held.size(); }
    void dropHeldLinesSince(qsizetype mark);
    void dropHeldLines(qsizetype from, qsizetype to);
    void dropHeldLines();
    void releaseHeldLines();
    bool holdingLines() const { return m_holding; }
    QDate today() const { return m_platform.clock.now().date(); }

    // What the turn's first request found pending on the PDV (TurnProbe).
    const PendingOnPdv& pending() const { return m_pending; }
    void setPending(PendingOnPdv pending) { m_pending = std::move(pending); }

    // While a group's central statements are gathered to be sent together (CentralBatch), the transfers' central
    // statements go there instead of to the server; null: each is sent as it comes.
    CentralBatch* centralBatch() const { return m_centralBatch; }
    void setCentralBatch(CentralBatch* batch) { m_centralBatch = batch; }

    // The step running now, as failure lines and outcomes name it.
    const QString& step() const { return m_step; }
    void setStep(const QString& step) { m_step = step; }

    // Before a statement on a product's stock row or date (SharedRowsGate::stock): waits for the gate, unless the
    // turn holds it already. leaveSharedRows() lets it go once the central transaction it ran in has ended
    // (TransferUnit does that).
    void enterSharedRows();
    void leaveSharedRows();
    SharedRowsGate& sharedRows() { return m_writing.sharedRows; }

    // Whether the program was asked to stop: a transfer then ends after the row or sale in hand.
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }

    void countRowsMoved(int rows) { m_rowsMoved += rows; }
    int rowsMoved() const { return m_rowsMoved; }
    // Rows (or sales) of this turn that did not move as a whole: each failure line below counts one.
    int rowsFailed() const { return int(m_failedRows.size()); }
    const QList<PdvOutcome::FailedRow>& failedRows() const { return m_failedRows; }

    // The PDV server's time, read once at the start of the turn (one statement): how far its clock is from the
    // engine's. Its clock dates the PDV's sales, so their ages are counted with the difference taken out. A server that
    // refuses the statement leaves the difference unknown; a lost connection throws.
    void readPdvClock();
    std::optional<qint64> pdvClockOffsetSeconds() const { return m_pdvClockOffset; }

    // A sale stored centrally: when it was sold (its DATA and HORA, on the PDV's clock) and when its central commit
    // held. Its lag is counted on the engine's clock, never below 0.
    void saleMoved(const QDateTime& soldAt, const QDateTime& committedAt);
    int salesMoved() const { return m_salesMoved; }
    const QList<qint64>& lagSeconds() const { return m_lagSeconds; }
    int salesDatedAhead() const { return m_salesDatedAhead; }
    // Ready sales the turn leaves on the PDV, and the DATA and HORA of the oldest.
    void setPendingSales(int count, const QDateTime& oldest)
    {
        m_pendingSales = count;
        m_oldestPending = oldest;
    }
    int pendingSales() const { return m_pendingSales; }
    const QDateTime& oldestPending() const { return m_oldestPending; }
    QDateTime now() const { return m_platform.clock.now(); }

    // Ready sales this turn did not finish (failed, taken by another program, marks still pending): their
    // receivables wait for them instead of leaving as orphans under no sale.
    void leaveSaleBehind(const QVariant& pdvSaleNumber);
    bool saleLeftBehind(const QVariant& pdvSaleNumber) const;

    // Runs the move of one row (or of a sale with everything hanging off it). A failure of the row's own (DbError)
    // has rolled it back on both sides: it is left unmarked for the next cycle with a line, and false comes back. A
    // lost connection and any other failure end the turn (they are thrown on).
    bool moveRow(const QString& table, const QString& pdvKey, const std::function<void()>& move);

    // The lines of a row (or of a sale with everything hanging off it) that did not move as a whole, in RichEventos.
    // Each names the table, the PDV and the row's key on the PDV.
    //
    // Failed for a reason of its own: rolled back on both sides, left unmarked, taken again at the next cycle.
    void rowFailed(const QString& table, const QString& pdvKey, const QString& message);
    // Stored centrally, but its PDV mark failed: the pending journal finishes it at a later turn.
    void markPending(const QString& table, const QString& pdvKey, qint32 centralKey, const QString& message);
    // Found marked as taken when locked: another copy of the program took it meanwhile.
    void takenElsewhere(const QString& table, const QString& pdvKey);
    // Stored centrally by an earlier turn (the ledger says so) and still unmarked: its mark failed again.
    void pendingKept(const QString& table, const QString& pdvKey, qint32 centralKey, const QString& message);
    // A unit undone whole before its central commit (its connection was lost): none of these rows is central.
    void unitUndone(const QString& table, const QStringList& pdvKeys);
    // The central commit of a unit got no answer: whether these rows are central, the next turn reads in the ledger.
    void commitInDoubt(const QString& table, const QStringList& pdvKeys);
    // Rows stored as new although the ledger held their PDV keys for other rows (a PDV database rebuilt or restored,
    // numbering from 1 again): one line, held with the unit's, naming the keys by table (PDV key as shown).
    void renumbered(const QList<std::pair<QString, QStringList>>& keysByTable);
    int renumberedRows() const { return m_renumberedRows; }

private:
    QString rowText(const QString& table, const QString& pdvKey) const;

    struct HeldLine {
        bool trim = false; // the panes' trimming, in its place among the lines
        Pane pane = Pane::RichEventos;
        QString message;
    };

    fb::Connection& m_central;
    fb::Connection& m_pdv;
    CentralWriting m_writing;
    CentralTables m_tables;
    PaneWriter& m_panes;
    Platform m_platform;
    PdvRow m_row;
    std::function<bool()> m_stopRequested;
    int m_rowsMoved = 0;
    QList<PdvOutcome::FailedRow> m_failedRows;
    int m_salesMoved = 0;
    QList<qint64> m_lagSeconds;
    int m_salesDatedAhead = 0;
    int m_pendingSales = 0;
    QDateTime m_oldestPending;
    PendingOnPdv m_pending;
    QString m_step;
    CentralBatch* m_centralBatch = nullptr;
    std::unique_lock<std::mutex> m_sharedRows;
    bool m_holding = false;
    QList<HeldLine> m_held;
    QSet<qlonglong> m_salesLeftBehind;
    int m_renumberedRows = 0;
    std::optional<qint64> m_pdvClockOffset;
};

} // namespace recebe
