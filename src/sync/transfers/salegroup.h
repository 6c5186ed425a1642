#pragma once

#include "sync/transfers/transferunit.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace fb {
class Connection;
}

namespace recebe {

// A group of sales costs the PDV a few round trips, not a dozen per sale: across a shop's LAN the program's time is
// its PDV round trips. The group's locks and its write-backs with their marks each go in one EXECUTE BLOCK, every
// sale under a handler of its own, so that what one sale meets (a row another program holds, a trigger that refuses)
// stays that sale's.
namespace salegroup {

// What identifies a PDV sale: COD_VENDA, SERIE and ORDEM together.
struct SaleIdentity {
    QVariant codVenda;
    QVariant serie;
    QVariant ordem;
};

struct LockOutcome {
    int rows = 0; // PDV rows answering to the identity
    QVariant sincronizado; // the row's flag
    long error = 0; // the server's code when the sale, or one of its unmarked receivables, could not be locked
    // Whether the sale has rows of its own to take besides its items: unmarked receivables (those locked with it),
    // settlements and cheques.
    bool receivables = true;
    bool settlements = true;
    bool cheques = true;
};

// Locks each sale of the group in the PDV connection's transaction, with its unmarked receivables (so the orphan step
// of another copy cannot take them meanwhile), and tells which of its other tables hold rows to take, so that the
// group's reads skip the tables none of its sales needs. A sale whose rows another transaction holds fails alone after
// the lock wait. One round trip per twenty sales.
QList<LockOutcome> lockSales(fb::Connection& pdv, const QList<SaleIdentity>& sales);

// A sale to write back and mark: the central key it was stored under and its other PDV rows, each by its key.
struct SaleMarking {
    SaleIdentity sale;
    qint32 centralKey = 0;
    QList<Mark> marks;
};

struct MarkOutcome {
    bool marked = false;
    QString table; // where it stopped: MOV_VENDAS (the write-back) or the table of the marks
    int rows = 0; // rows that statement changed
    int expected = 0; // rows it had to change
    long error = 0; // the server's code; 0 when it changed another number of rows than named
};

// Writes back and marks every sale in the PDV connection's transaction: EMPRESA 1, COD_VENDA_SERVIDOR and SINCRONIZADO
// 1 on the sale, SINCRONIZADO 1 on each of its rows. Each sale is undone alone when the PDV refuses any of it or when a
// statement changes another number of rows than the sale names (exactly one write-back, exactly its rows). One round
// trip per block of sales within the server's limits (message and text sizes, contexts); a sale too big for any block
// goes alone, statement by statement.
QList<MarkOutcome> markSales(fb::Connection& pdv, const QList<SaleMarking>& sales);

} // namespace salegroup

} // namespace recebe
