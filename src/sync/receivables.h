#pragma once

#include "pendingjournal.h"

#include <QVariant>
#include <optional>

namespace recebe {

class Engine;

// Receivables (MOV_RECEBER) and settlements (MOV_LIQCRECEBER): those of each sale as it is taken, and the orphan
// receivables of the PDV once per turn.
class ReceivablesTransfer final {
public:
    explicit ReceivablesTransfer(Engine& engine);

    void receivablesOfSale(const QVariant& pdvSaleNumber, qint32 centralKey);
    void settlementsOfSale(const QVariant& pdvSaleNumber, qint32 centralKey);
    void orphans();

private:
    // Takes every row of TBLOUT_RECEBER; without a central sale key the rows are orphans.
    void takeReceivables(std::optional<qint32> centralKey);
    // Marks the receivables of this PDV left stored but unmarked by an earlier turn, so that they are not copied
    // again.
    void finishPendingMarks();
    void openCentral();
    QString pdvCode() const;
    QString pdvName() const;

    Engine& m_engine;
    PendingJournal m_journal; // receivables stored centrally and not yet marked on their PDV
};

} // namespace recebe
