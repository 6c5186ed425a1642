#pragma once

#include "db/dberror.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace fb {
class Connection;
class NewRow;
class StatementBatch;
} // namespace fb

namespace recebe {

class PdvTurn;
class StatementRunner;

// The central statements of a group of sales, gathered while the sales' own steps run as they always do (their lines,
// keys, marks and ledger entries made as ever, PdvTurn::centralBatch) and then sent together in a few EXECUTE BLOCKs
// instead of one statement each.
//
// Each statement is sent once, as it would be alone. The sales' new rows and ledger entries go first, in order; the
// runners' statements on rows every turn writes (product dates, stock rows) after them, ordered by the row they touch,
// so that two transactions writing the same rows take them in one order and never wait for each other in a circle.
// A statement the server refuses undoes what was sent, and everything else is sent again without it: a sale's row
// fails that sale alone, with the server's message; a runner's statement is reported by its runner and the rest goes
// on, as each would have one statement at a time. A runner's statement that met a row another transaction changed is
// sent again (read committed, it then sees the committed row): a stock row is never left unlowered for that.
class CentralBatch final {
public:
    // The rows a runner's statement writes, in the order a product's statements are sent.
    enum class Step { ProductDate, StockRow, LowerQtd, LowerQtdx };
    struct SaleFailure {
        int sale;
        fb::DbError error;
    };

    explicit CentralBatch(fb::Connection& central);

    // The sale whose statements come next (its position in the group).
    void beginSale(int sale) { m_sale = sale; }
    // A new central row or ledger entry of the sale.
    void row(const QString& sql, const QVariantList& values);
    // A runner's statement on the product's rows. A product's date and its stock row are each written once for the
    // group, while any sale that needs them is stored.
    void runnerStatement(StatementRunner& runner, Step step, const QString& product, const QStringList& lines,
                         const QVariantList& values);
    // The product's stock row, made by `running` unless `selecting`'s lookup finds it.
    void stockRowUnlessFound(const QString& product, StatementRunner& selecting, const QStringList& lookup,
                             StatementRunner& running, const QStringList& lines, const QVariantList& values);
    // Forgets the sale's rows, and the runners' statements only it needed.
    void dropSale(int sale);
    // What a runner reports of a statement that never reaches the server, once the group was sent.
    void runnerReport(StatementRunner& runner, const QStringList& lines, const QVariantList& values,
                      const QString& message);

    // Sends it all: the new rows, then, within the turn's gate of the rows every turn writes (held until the turn's
    // central transaction ends), the runners' statements. Gives the sales that failed, with the server's refusal, in
    // the order they were found; nothing when the group is to go one statement at a time instead (a failure no
    // statement of the batch owns, or the ledger's key: nothing of the batch is left then, and no runner recorded or
    // reported anything). Throws fb::ConnectionLost.
    std::optional<QList<SaleFailure>> send(PdvTurn& turn);
    // Whether any of it reached the server (what a lost connection then leaves is the unit's to tell).
    bool sentAny() const { return m_sentAny; }

private:
    struct NewRow {
        int sale;
        QString sql;
        QVariantList values;
    };
    struct RunnerPart {
        StatementRunner* runner;
        Step step;
        QString product;
        QStringList lines;
        QVariantList values;
        QSet<int> sales; // the sales that need it
        StatementRunner* selecting = nullptr; // the stock row's lookup, when it guards the statement
        QStringList lookup;
        qsizetype order = 0;
    };

    // Sends what `fill` puts in a batch, each time `refused` (given the refused statement's tag and the failure)
    // took something out of it, until all of it is stored; false when `refused` gives up (nothing of it stands).
    bool sendUntilStored(const std::function<void(fb::StatementBatch&)>& fill,
                         const std::function<bool(int tag, const fb::DbError& error)>& refused);

    fb::Connection& m_central;
    bool m_sentAny = false;
    int m_sale = 0;
    QList<NewRow> m_rows;
    QList<RunnerPart> m_runnerParts;
    QList<std::function<void()>> m_reports;
};

// A new central row stored: into the turn's batch while one gathers (PdvTurn::centralBatch), else at once.
void storeRow(PdvTurn& turn, fb::NewRow& row);
// A central statement that gives no rows, the same way.
void centralStatement(PdvTurn& turn, const QString& sql, const QVariantList& values);

} // namespace recebe
