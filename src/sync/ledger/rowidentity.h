#pragma once

#include "sync/ledger/ledger.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace fb {
class Connection;
class Row;
} // namespace fb

namespace recebe {

// What tells a PDV row from another one that took its key later: a PDV database rebuilt after a disk failure,
// restored from an older backup, or a new terminal under the same CAD_PDV code numbers its rows from 1 again. A
// ledger entry proves a PDV row central only when the central row it points to holds the same identifying columns as
// the PDV row: for a sale its DATA, HORA, TOTAL, NFCE_NUMERO and SERIE (and IDENTIFICA and CAIXA naming it), for a
// receivable stored alone its PARCELA, CLIENTE, DATAEMISSAO, DATAVENCTO and TOTALRECEBER, for a cash-book entry its
// DATA, HORARIO, VALOR, COD_PLANOCONTA and HISTORICO, for a voided range its MODELO, SERIE, ANO, INICIAL and FINAL.
// The rows that move only with their sale (items, the sale's receivables, settlements and cheques) are the sale's:
// a sale found to be another one takes none of them as central.
class RowIdentity final {
public:
    // Whether the table's ledger entries are checked against their central rows.
    static bool checked(const QString& table);

    // The PDV row's identity as the central row stored from it holds it; `pdvCode` is the PDV's CAD_PDV CODIGO (a
    // central sale names its PDV in CAIXA).
    static QString ofPdvRow(const QString& table, const fb::Row& row, const QString& pdvCode);
    static QString ofPdvValues(const QString& table, const QVariantList& values, const QString& pdvCode);
    // The PDV columns ofPdvValues takes, in order.
    static const QStringList& pdvColumns(const QString& table);
    // The identity a central row of the table holds: the values of centralColumns(table), in order.
    static QString ofCentralValues(const QVariantList& values);
    static const QStringList& centralColumns(const QString& table);

    // A ledger entry of a PDV row, and the row's identity.
    struct Candidate {
        Ledger::Key key;
        qint32 centralKey = 0;
        QString pdvIdentity;
    };
    // What the central rows say of the candidates (all of one table): the keys of those whose central row is another
    // row or is gone, by their ledger key. One query per 128 central keys, each text prepared once per connection;
    // in the central connection's current transaction. Throws fb::DbError.
    static QSet<Ledger::Key> others(fb::Connection& central, const QString& table, const QList<Candidate>& candidates);

    // Of the entries found in the ledger for rows of one table (their PDV identities by ledger key), those that are
    // not the PDV row: taken out of `found` and given back with the central key they pointed to. Entries without a
    // central key (taken over from an older version's pending files) cannot be checked and stay.
    static QHash<Ledger::Key, qint32> dropOthers(fb::Connection& central, const QString& table, Ledger::Found& found,
                                                 const QHash<Ledger::Key, QString>& identities);

    // A value in the one form both sides compare in: exact numbers in their shortest form, dates and times in ISO
    // form, text as it is without the blanks a CHAR column pads it with, null apart from any text.
    static QString canonical(const QVariant& value);
};

} // namespace recebe
