#pragma once

#include "sync/ledger/ledger.h"
#include "sync/transfers/centralbatch.h"
#include "sync/transfers/grouprows.h"
#include "sync/transfers/transferunit.h"

#include <QDateTime>
#include <QSet>
#include <QVariant>
#include <array>
#include <optional>

namespace fb {
class Row;
}

namespace recebe {

class ItemsTransfer;
class ReceivablesTransfer;
class ChequesTransfer;
class PdvTurn;
class SaleUnit;
struct ProductsTouched;

// The PDV's finished sales (MOV_VENDAS). Each sale moves whole with its items and stock, receivables, settlements and
// cheques: its central rows and their ledger entries in a central transaction, then its write-back and every mark in
// a PDV transaction. Several sales share the two transactions, each under a savepoint of its own. A sale the ledger
// holds while it is unmarked on the PDV was stored by an earlier turn whose marks failed: it is only marked. Keeps
// nothing between calls: turns side by side share one.
class SalesTransfer final {
public:
    SalesTransfer(ItemsTransfer& items, ReceivablesTransfer& receivables, ChequesTransfer& cheques);

    // Marks the PDV's finished sales as ready and takes every ready sale. Gives the central key of the last sale
    // stored or marked, if any. A sale that fails for a reason of its own is rolled back and left for the next cycle
    // with a line; a lost connection ends the turn (throws).
    std::optional<qint32> run(PdvTurn& turn);

private:
    // What a sale's PDV row gives the rest of its unit.
    struct PdvSale {
        QVariant codVenda;
        QVariant serie;
        QVariant ordem;
        QVariant total;
        QVariant vendedor;
        QVariant nfeNumero;
        QVariant nfceNumero;
        QDateTime soldAt; // DATA and HORA

        QVariantList identity() const { return {codVenda, serie, ordem}; }
        Ledger::Key ledgerKey() const { return Ledger::saleKey(codVenda, serie, ordem); }
    };
    static PdvSale pdvSale(const fb::Row& row);

    // A sale of a unit on its way to its marks: stored by this unit, or found in the ledger and only marked.
    struct UnitSale {
        PdvSale sale;
        qint32 key = 0;
        QList<Mark> marks;
        bool storedNow = false;
        int rowsStored = 0;
    };

    // Ready sales (rows of the selection) moved as one unit: locked, looked up in the ledger, the others stored each
    // under a savepoint of its own, then the central commit, every write-back and mark, the PDV commit. Gives the
    // central key of the last sale stored or marked.
    // `moved` gets the ledger keys of the sales the unit stored and marked, or only marked.
    std::optional<qint32> takeSales(PdvTurn& turn, const QList<fb::Row>& rows, QSet<Ledger::Key>& moved);
    // The sales of a group the lock took: their positions in the group, and the tables whose rows are to be read (the
    // items always; the others when a locked sale has rows there).
    struct LockedGroup {
        QList<int> positions;
        std::array<bool, GroupRows::kTables> wanted{true, false, false, false};
    };
    // A failure of the group's own statements (not of one sale): the whole group is left for the next cycle.
    static void groupFailed(PdvTurn& turn, const QList<PdvSale>& sales, const QString& message);
    // The group's sales locked in one block; each that cannot be taken now (a lock refused, no COD_VENDA, gone, twice
    // on the PDV, taken by another copy) gets its line and is left behind.
    static LockedGroup lockGroup(PdvTurn& turn, const QList<PdvSale>& group);
    // The locked sales looked up in the ledger, their rows read (one query per table), the keys drawn, and the sales
    // the ledger does not hold stored. Gives the unit's sales, stored now or held by the ledger.
    QList<UnitSale> storeGroup(PdvTurn& turn, TransferUnit& unit, const QList<fb::Row>& rows,
                               const QList<PdvSale>& pdvSales, const LockedGroup& group);
    // The central commit of the sales stored now; refused, they fail and only those the ledger held go on. False when
    // no sale is left to mark.
    static bool commitStored(PdvTurn& turn, TransferUnit& unit, QList<UnitSale>& sales);
    // Each sale's outcome after its marks: moved (into `moved`), its mark left pending, or only marked now.
    static void reportMarks(PdvTurn& turn, const QList<UnitSale>& sales, const QList<std::optional<QString>>& refused,
                            QSet<Ledger::Key>& moved);
    // The identity step, before anything is stored: the sales the ledger holds whose central sale is another one (the
    // PDV numbered a new sale with an old sale's key) are taken out of inLedger and stored as new; their entries, and
    // the entries under the keys of the rows of every sale stored now, belong to other rows and give way to the new
    // rows' (TransferUnit::setHeldForOthers). One query per table and group on the central database.
    void heldForOthers(PdvTurn& turn, TransferUnit& unit, const QList<PdvSale>& sales, const QList<fb::Row>& rows,
                       Ledger::Found& inLedger, GroupRows& groupRows);
    // Draws the keys of the rows the group will store, one request per generator.
    static void reserveKeys(PdvTurn& turn, const QList<PdvSale>& sales, const Ledger::Found& inLedger, GroupRows& rows);
    // Every write-back and mark of the unit's sales in the PDV transaction, then the PDV commit: what refused each
    // sale, nothing for a sale marked.
    QList<std::optional<QString>> markSales(PdvTurn& turn, TransferUnit& unit, const QList<UnitSale>& sales);
    // Where a sale gathered into the batch left its lines and stored rows: [from, to).
    struct GatheredSale {
        qsizetype lines[2];
        qsizetype stored[2];
    };
    // The group's sales stored together: their lines, keys, marks and ledger entries made as storeSale makes them,
    // their central statements gathered and sent in a few blocks (CentralBatch). A sale that cannot be made, or that
    // the server refuses, fails alone with its line, its lines and rows gone; the others are stored. False when the
    // group is to go one sale at a time instead (storeSaleAlone): the ledger refused an entry (another copy stored
    // some of it meanwhile), or a failure no statement owned; nothing of the gathering is left then.
    bool storeAsBatch(PdvTurn& turn, TransferUnit& unit, const QList<fb::Row>& rows, const QList<int>& locked,
                      const Ledger::Found& inLedger, GroupRows& groupRows, ProductsTouched& products,
                      QList<UnitSale>& sales);
    // The sales the server refused in the batch go with their lines and rows, and are left with their line, as alone.
    static void leaveRefused(PdvTurn& turn, TransferUnit& unit, QHash<int, GatheredSale>& gathered,
                             QList<CentralBatch::SaleFailure> failures, QList<UnitSale>& sales);
    // One sale stored under a savepoint of its own: when it fails for a reason of its own, its central rows and lines
    // go back to the savepoint and it is left with its line (nothing comes back). When the ledger refuses it because
    // another copy recorded the sale meanwhile, it is only marked; when that copy recorded one of its rows, the sale
    // is stored again without that row, which is only marked.
    std::optional<UnitSale> storeSaleAlone(PdvTurn& turn, TransferUnit& unit, const fb::Row& row, GroupRows& rows,
                                           ProductsTouched& products);
    // The sale's central rows and their ledger entries; rows the ledger holds already (storedBefore) are only marked.
    // `attempted` gets the ledger keys it records.
    UnitSale storeSale(PdvTurn& turn, TransferUnit& unit, const fb::Row& row, GroupRows& rows,
                       ProductsTouched& products, const QSet<Ledger::Key>& storedBefore, QList<Ledger::Key>* attempted);
    // The marks of sales found in the ledger: the rows of each that the ledger holds.
    static void collectStoredMarks(PdvTurn& turn, QList<UnitSale>& sales, GroupRows& rows);
    void handOver(SaleUnit& unit);
    static void writeBack(PdvTurn& turn, const PdvSale& sale, qint32 centralKey);

    ItemsTransfer& m_items;
    ReceivablesTransfer& m_receivables;
    ChequesTransfer& m_cheques;
};

} // namespace recebe
