#pragma once

#include "db/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <array>

namespace fb {
class Connection;
}

namespace recebe {

// The daily reconciliation of one PDV (Conferência): for each day of a range, what the PDV holds side by side with
// what the central database holds of it, and every difference named by the rows behind it. It only reads, with a few
// set-based queries per PDV and range whatever the number of sales: one per PDV table, one per central table, and
// the ledger for the rows the PDV has not marked.
//
// Days: a sale, its items, receivables, settlements and cheques count on the sale's DATA; a receivable of no sale on
// its DATAEMISSAO; a cash-book entry on its DATA.
struct Reconciliation {
    enum class Kind { Sales, Items, Receivables, Settlements, Cheques, CashBook };
    static constexpr int kKinds = 6;
    static QString kindName(Kind kind); // as the view and the CSV name it

    // A count and the sum of the amounts (TOTAL, TOTALRECEBER, VALORRECEBIDO, VALOR; items have no amount here).
    struct Figures {
        int count = 0;
        fb::Decimal total{0, 2};
        void add(const fb::Decimal& amount);
        friend bool operator==(const Figures&, const Figures&) = default;
    };
    struct KindDay {
        Figures pdvTaken; // marked as taken on the PDV
        Figures pdvPending; // not taken yet
        Figures central; // the central rows of the PDV's rows
    };

    // A difference, with the rows behind it.
    struct Difference {
        enum class What {
            CentralMissing, // marked on the PDV, no central row under the key it was given
            ValueDiffers, // the central row holds another amount
            ItemsMissing, // a central sale without (all) its items
            RowsDiffer, // a sale's receivables, settlements or cheques differ in number or amount
            CentralUnmarked, // central (the ledger says so) while the PDV row is not marked
            CentralExtra, // a central row of the PDV no PDV row accounts for (a second copy)
            NfceGap, // NFC-e numbers between the day's lowest and highest that are neither a sale nor voided
        };
        What what = What::CentralMissing;
        Kind kind = Kind::Sales;
        QString pdvKey; // as the lines name it; empty for a central row alone
        QString centralKey; // empty when there is none
        QString detail; // the values or numbers behind it
        // The PDV row behind it, for a re-send: its table (MOV_VENDAS, MOV_RECEBER, MOV_LIVROCAIXA) and its key as its
        // mark takes it (COD_VENDA, SERIE and ORDEM of a sale; CODIGO otherwise). Empty for the other differences.
        QString table;
        QVariantList rowKey;

        QString text() const; // one line for the view, the table and the CSV
    };

    struct Day {
        QDate date;
        std::array<KindDay, kKinds> kinds;
        QList<Difference> differences;

        enum class State { Agrees, Pending, Differs };
        State state() const;
        const KindDay& of(Kind kind) const { return kinds[size_t(kind)]; }
        KindDay& of(Kind kind) { return kinds[size_t(kind)]; }
    };

    QString pdv; // CODIGO in CAD_PDV
    QString nome;
    QDate from;
    QDate to;
    QDateTime at; // when it was made
    QString failure; // why the PDV could not be checked (unreachable, refused); no days then
    QList<Day> days; // from..to, one each

    static QString stateName(Day::State state); // CONFERE, PENDENTE, DIFERENÇA

    bool checked() const { return failure.isEmpty(); }
    // Differs when any day differs or the PDV could not be checked; Pending when a day has rows not taken yet.
    Day::State state() const;

    // Reads both databases for the PDV (its CAD_PDV CODIGO) and the days from..to, section by section
    // (reconciliationsteps.h). Throws fb::DbError.
    static Reconciliation make(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdvCode,
                               const QString& nome, const QDate& from, const QDate& to, const QDateTime& now);
};

// Every reconciliation of a run as text: one table, a line per PDV and day, and the differences under it.
QString reconciliationTable(const QList<Reconciliation>& reports);
// The same for a spreadsheet: ";"-separated, one row per PDV and day and one per difference.
QString reconciliationCsv(const QList<Reconciliation>& reports);
// Writes that CSV to the file whole or not at all, UTF-8 with its mark (a spreadsheet then reads the accents). False,
// with the reason in error, when it could not.
bool writeReconciliationCsv(const QString& path, const QList<Reconciliation>& reports, QString* error);

} // namespace recebe

Q_DECLARE_METATYPE(recebe::Reconciliation)
