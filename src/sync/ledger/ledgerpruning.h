#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <mutex>

namespace recebe {

class PdvTurn;

// Keeps the ledger small: a PDV's entries recorded more than the kept days ago whose PDV rows are marked (or gone)
// are deleted. At the end of the PDV's turn, whose database tells which rows are still unmarked; once a day per PDV,
// every old entry of the PDV, a day of entries at a time, each day its own short central transaction outside any
// unit: a PDV that sells 5,000 sales of 5 items a day adds 30,000 entries a day, and a day of them goes in a few
// dozen statements. An entry whose PDV key names a row still unmarked stays, whatever its age: it is what keeps that
// row from being stored twice.
class LedgerPruning final {
public:
    explicit LedgerPruning(int keepDays);

    void run(PdvTurn& turn);

private:
    int m_keepDays;
    std::mutex m_lastRunLock;
    QHash<QString, QDate> m_lastRun; // by the PDV's CODIGO
};

} // namespace recebe
