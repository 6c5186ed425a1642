#include "sync/transfers/centralbatch.h"

#include "db/connection.h"
#include "db/insertonlytable.h"
#include "db/savepoint.h"
#include "db/statementbatch.h"
#include "sync/cycle/pdvturn.h"
#include "sync/ledger/ledger.h"
#include "sync/transfers/statementrunner.h"

#include <algorithm>

namespace recebe {

namespace {

// Before a group's statements, and before each part's blocks when there is more than one: what the blocks sent before
// a refused one did is undone with it.
const QString kGroupSavepoint = QStringLiteral("GRUPO");
const QString kBatchSavepoint = QStringLiteral("LOTE");
// A runner's statement that met a row another transaction changed is sent again this many times before it is
// reported: by then the other transaction has ended (a statement waits for the row until it does).
constexpr int kLockRetries = 3;

} // namespace

CentralBatch::CentralBatch(fb::Connection& central)
    : m_central(central)
{
}

void CentralBatch::row(const QString& sql, const QVariantList& values)
{
    m_rows.append({m_sale, sql, values});
}

void CentralBatch::runnerStatement(StatementRunner& runner, Step step, const QString& product, const QStringList& lines,
                                   const QVariantList& values)
{
    const bool oncePerGroup = step == Step::ProductDate || step == Step::StockRow;
    if (oncePerGroup && !product.isNull()) {
        for (RunnerPart& part : m_runnerParts) {
            if (part.step == step && part.product == product) {
                part.sales.insert(m_sale);
                return;
            }
        }
    }
    m_runnerParts.append({&runner, step, product, lines, values, {m_sale}, nullptr, {}, m_runnerParts.size()});
}

void CentralBatch::stockRowUnlessFound(const QString& product, StatementRunner& selecting, const QStringList& lookup,
                                       StatementRunner& running, const QStringList& lines, const QVariantList& values)
{
    runnerStatement(running, Step::StockRow, product, lines, values);
    RunnerPart& part = *std::find_if(m_runnerParts.begin(), m_runnerParts.end(), [&](const RunnerPart& p) {
        return p.step == Step::StockRow && p.product == product;
    });
    part.selecting = &selecting;
    part.lookup = lookup;
}

void CentralBatch::dropSale(int sale)
{
    m_rows.removeIf([&](const NewRow& r) { return r.sale == sale; });
    for (RunnerPart& part : m_runnerParts)
        part.sales.remove(sale);
    m_runnerParts.removeIf([](const RunnerPart& part) { return part.sales.isEmpty(); });
}

void CentralBatch::runnerReport(StatementRunner& runner, const QStringList& lines, const QVariantList& values,
                                const QString& message)
{
    m_reports.append([&runner, lines, values, message] { runner.reportFailure(lines, values, message); });
}

bool CentralBatch::sendUntilStored(const std::function<void(fb::StatementBatch&)>& fill,
                                   const std::function<bool(int tag, const fb::DbError&)>& refused)
{
    for (;;) {
        fb::StatementBatch batch(m_central);
        fill(batch);
        if (batch.isEmpty())
            return true;
        std::optional<fb::Savepoint> beforeBatch;
        if (batch.blocks() > 1)
            beforeBatch.emplace(m_central, kBatchSavepoint);
        try {
            batch.send();
            if (beforeBatch)
                beforeBatch->keep();
            m_sentAny = true;
            return true;
        } catch (const fb::Refusal& e) {
            if (beforeBatch)
                beforeBatch->rollback();
            if (!refused(batch.failedTag(), e))
                return false;
        }
    }
}

std::optional<QList<CentralBatch::SaleFailure>> CentralBatch::send(PdvTurn& turn)
{
    // What a part sent is undone when another part gives up.
    fb::Savepoint beforeGroup(m_central, kGroupSavepoint);
    // The sales' rows, outside the gate: no other turn writes them.
    QList<SaleFailure> failed;
    const bool stored = sendUntilStored(
        [&](fb::StatementBatch& batch) {
            for (const NewRow& r : std::as_const(m_rows))
                batch.add(r.sql, r.values, r.sale + 1);
        },
        [&](int tag, const fb::DbError& e) {
            // The ledger's key: another copy stored some of it meanwhile, which one statement at a time sorts out.
            if (tag <= 0 || Ledger::isConflict(e))
                return false;
            // The sale fails alone: its rows go, and the runners' statements only it needed.
            failed.append({tag - 1, e});
            dropSale(tag - 1);
            return true;
        });
    if (!stored) {
        beforeGroup.rollback();
        return std::nullopt;
    }

    // The rows every turn writes, within the gate and in one order of the rows, whoever writes them.
    std::stable_sort(m_runnerParts.begin(), m_runnerParts.end(), [](const RunnerPart& a, const RunnerPart& b) {
        if (a.product != b.product)
            return a.product < b.product;
        return a.step < b.step;
    });
    if (!m_runnerParts.isEmpty())
        turn.enterSharedRows();
    QList<std::function<void()>> runnerFailures;
    int lockRetries = 0;
    const bool ran = sendUntilStored(
        [&](fb::StatementBatch& batch) {
            for (qsizetype i = 0; i < m_runnerParts.size(); ++i) {
                const RunnerPart& part = m_runnerParts[i];
                if (part.selecting)
                    batch.addUnlessFound(part.lookup.join(u'\n'), {part.values.value(0)}, part.lines.join(u'\n'),
                                         part.values, int(i) + 1);
                else
                    batch.add(part.lines.join(u'\n'), part.values, int(i) + 1);
            }
        },
        [&](int tag, const fb::DbError& e) {
            if (tag <= 0 || tag > m_runnerParts.size())
                return false;
            if (e.cause() == fb::DbError::Cause::LockConflict && lockRetries++ < kLockRetries)
                return true;
            const RunnerPart part = m_runnerParts.takeAt(tag - 1);
            runnerFailures.append(
                [part, message = e.message()] { part.runner->reportFailure(part.lines, part.values, message); });
            return true;
        });
    if (!ran) {
        beforeGroup.rollback();
        return std::nullopt;
    }
    beforeGroup.keep();

    // Each runner holds nothing of what ran, as after a statement it ran itself; then what failed is reported, in
    // the order it came.
    for (const RunnerPart& part : std::as_const(m_runnerParts)) {
        part.runner->ranElsewhere();
        if (part.selecting)
            part.selecting->ranElsewhere();
    }
    for (const std::function<void()>& report : std::as_const(runnerFailures))
        report();
    for (const std::function<void()>& report : std::exchange(m_reports, {}))
        report();
    return failed;
}

void storeRow(PdvTurn& turn, fb::NewRow& row)
{
    if (CentralBatch* batch = turn.centralBatch()) {
        fb::InsertOnlyTable::Insert insert = row.takeInsert();
        batch->row(insert.sql, insert.values);
    } else {
        row.post();
    }
}

void centralStatement(PdvTurn& turn, const QString& sql, const QVariantList& values)
{
    if (CentralBatch* batch = turn.centralBatch())
        batch->row(sql, values);
    else
        turn.central().execute(sql, values);
}

} // namespace recebe
