#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <mutex>

namespace recebe {

class PdvTurn;

// Keeps the ledger small: a PDV's entries recorded more than the kept days ago whose PDV rows are marked (or gone)
// are deleted. At the end of the PDV's turn, whose database tells which rows are still unmarked; at most once a day
// per PDV, in small batches, each its own short central transaction outside any unit. An entry whose PDV row is still
// unmarked stays, whatever its age: it is what keeps that row from being stored twice.
class LedgerPruning final {
public:
    explicit LedgerPruning(int keepDays);

    void run(PdvTurn& turn);

    static constexpr int kBatch = 200;
    static constexpr int kBatchesPerDay = 25;

private:
    int m_keepDays;
    std::mutex m_lastRunLock;
    QHash<QString, QDate> m_lastRun; // by the PDV's CODIGO
};

} // namespace recebe
