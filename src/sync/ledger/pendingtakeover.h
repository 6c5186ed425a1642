#pragma once

#include <QString>
#include <mutex>

namespace recebe {

class PdvTurn;
struct EngineSettings;

// Takes the pending files of an earlier version over into the ledger, once: each entry whose central rows exist is
// recorded in SINC_RECEBIDOS (a sale with the rows it took with it), so the turns only mark its PDV rows; an entry
// whose central rows are missing is dropped (its rows are still pending on the PDV and are taken as usual). The file
// is removed once its entries are in the ledger. A file that cannot be read is reported with its reason and left
// where it is; it never holds the sync back.
class PendingTakeover final {
public:
    explicit PendingTakeover(const EngineSettings& settings);

    // At the first PDV turn of the program's run, on the turn's central connection; nothing afterwards. A lost
    // connection throws, and the next turn tries again.
    void run(PdvTurn& turn);

private:
    enum class Kind { Sales, Receivables, CashBook, VoidedRanges };
    void takeOver(PdvTurn& turn, const QString& path, Kind kind);

    QString m_sales;
    QString m_receivables;
    QString m_cashBook;
    QString m_voidedRanges;
    std::mutex m_lock;
    bool m_done = false;
};

} // namespace recebe
