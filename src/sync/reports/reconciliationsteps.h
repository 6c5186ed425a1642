#pragma once

#include "sync/ledger/ledger.h"
#include "sync/reports/reconciliation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>
#include <utility>

namespace fb {
class Connection;
}

// The sections of a reconciliation (Reconciliation::make), each on its own: what the PDV holds, what the central
// database holds of it, the comparison row by row, and the continuity of the NFC-e numbers.
namespace recebe::reconciliation {

using Kind = Reconciliation::Kind;

// The three tables whose rows hang off a sale: receivables, settlements, cheques.
constexpr int kHangingTables = 3;
Kind hangingKind(int table);
QString hangingTable(int table);

struct Aggregate {
    int count = 0;
    fb::Decimal total{0, 2};
    void add(const fb::Decimal& amount);
    friend bool operator==(const Aggregate&, const Aggregate&) = default;
};

// --- what the PDV holds

struct PdvSale {
    QVariant codVenda, serie, ordem;
    qsizetype day = -1; // in the report's days
    fb::Decimal total{0, 2};
    bool taken = false;
    std::optional<qint32> centralKey; // COD_VENDA_SERVIDOR of a sale marked as taken
    int items = 0;
    QString identity; // RowIdentity of a sale not marked yet; empty for one marked
    // Its receivables, settlements and cheques marked as taken, and their CODIGO.
    std::array<Aggregate, kHangingTables> hangingTaken;
    std::array<QVariantList, kHangingTables> hangingTakenKeys;
};

// A receivable of no sale or a cash-book entry: moved on its own.
struct PdvAlone {
    Kind kind = Kind::Receivables;
    QString table;
    QVariant key; // CODIGO
    qsizetype day = -1;
    fb::Decimal amount{0, 2};
    bool taken = false;
    QString identity;
};

// An NFC-e number of a sale of the days, with its model and series.
struct NfceNumber {
    qsizetype day = -1;
    QString model;
    QString series;
    qint64 number = 0;
};

struct VoidedRange {
    QString model;
    QString series;
    qint64 first = 0;
    qint64 last = 0;
};

struct PdvSide {
    QList<PdvSale> sales; // those that move (a positive TOTAL, or marked ready)
    QList<PdvAlone> alone;
    QList<NfceNumber> nfce; // every sale of the days with a number, moving or not
    QList<VoidedRange> voided; // every range of the PDV
};

// PDV totals: reads the PDV's rows of the report's days (one query per table) and adds what it holds, taken and
// pending, to the days' figures.
PdvSide pdvTotals(fb::Connection& pdv, const QString& pdvCode, Reconciliation& report);

// The form an NFC-e's model and series are compared in: trimmed, a number without its leading zeros; a sale without
// NFE_MODELO is model 65, a sale without NFE_SERIE takes its SERIE.
QString modelOf(const QVariant& model);
QString seriesOf(const QVariant& series);

// --- what the central database holds of it

struct CentralSale {
    qint32 key = 0;
    QString identifica;
    qsizetype day = -1;
    fb::Decimal total{0, 2};
    int items = 0;
    QString identity; // only of a central sale the ledger names for a PDV sale not marked yet
};

// A central row found through the ledger: its amount and identity.
struct CentralRow {
    fb::Decimal amount{0, 2};
    QString identity;
};

struct CentralSide {
    // The PDV's central sales (CAIXA_<code>) of the days, whatever their key, and the rows hanging off each.
    QHash<qint32, CentralSale> sales;
    std::array<QHash<qint32, Aggregate>, kHangingTables> hanging;
    // Rows of a PDV sale (by its place in PdvSide::sales) that the ledger shows stored on their own, under no central
    // sale: a receivable whose sale was the PDV's newest when it moved.
    QHash<qsizetype, std::array<Aggregate, kHangingTables>> storedAlone;
    // What the ledger holds of the PDV's sales not marked yet.
    Ledger::Found pendingSales;
    // What the ledger holds of the rows moved alone, and their central rows.
    Ledger::Found aloneEntries;
    QHash<QString, QHash<qint32, CentralRow>> aloneRows; // by table, then central key
};

// Central totals: reads what the central database holds of the PDV's rows (one query per table, and the ledger for
// the rows the PDV sales cannot name a central key for) and adds it to the days' figures.
CentralSide centralTotals(fb::Connection& central, const QString& pdvCode, const PdvSide& pdv, Reconciliation& report);

// --- the comparison

// Each PDV row against its central row, and the central sales no PDV sale accounts for: the days' differences.
void compareRows(const PdvSide& pdv, const CentralSide& central, Reconciliation& report);

// --- NFC-e continuity

// The numbers between the lowest and the highest that are neither among `numbers` nor inside a voided range, as
// intervals (first, last). Costs the numbers and ranges given, never the span between them.
QList<std::pair<qint64, qint64>> missingNumbers(QList<qint64> numbers, QList<std::pair<qint64, qint64>> voided);
// Every day's NFC-e numbers, per model and series, against the voided ranges of that model and series.
void nfceContinuity(const PdvSide& pdv, Reconciliation& report);

} // namespace recebe::reconciliation
