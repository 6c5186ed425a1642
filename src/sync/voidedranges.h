#pragma once

#include "pendingjournal.h"

#include <QList>

namespace fb {
class Dataset;
}

namespace recebe {

class PdvTurn;

// The PDV's voided NFC-e number ranges (MOV_NFE_INUTILIZADAS). The mark is keyed by CODIGO alone, so the ranges that
// share a CODIGO (one per company) move as one unit.
class VoidedRangesTransfer final {
public:
    explicit VoidedRangesTransfer(const QString& journalPath);
    void run(PdvTurn& turn);

    // Marks the ranges of the turn's PDV that an earlier turn stored but could not mark.
    void finishPending(PdvTurn& turn);

    PendingJournal& pendingRanges() { return m_journal; }

private:
    void takeGroup(PdvTurn& turn, fb::Dataset& ranges, const QList<int>& rows);

    PendingJournal m_journal;
};

} // namespace recebe
