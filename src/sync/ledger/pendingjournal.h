#pragma once

#include "sync/ledger/ledger.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace recebe {

// The pending files an earlier version of the program kept in the root folder (VendasPendentes.journal for sales,
// ReceberPendentes.journal for orphan receivables, CaixaPendentes.journal for the cash book,
// InutilizadasPendentes.journal for voided ranges): rows whose central transaction may have committed while their PDV
// rows were not marked yet. The ledger in the central database holds that now; these files are only read, once, to
// be taken over into it.
//
// The file is a list of JSON lines: {"op":"+",...} adds an entry, {"op":"-","chave":K} drops the entry of central key
// K. A torn or damaged line is ignored.
namespace pendingjournal {

struct Entry {
    QString pdv; // CODIGO of the PDV in CAD_PDV
    QVariantList identity; // what finds the row on the PDV (null stays null, apart from an empty text)
    qint32 centralKey = 0; // key of the row stored in the central database
    // A sale's other PDV rows taken with it (items, receivables, settlements, cheques); entries of the very first
    // versions have none.
    std::optional<QList<Mark>> marks = std::nullopt;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// The entries the file holds, every PDV's; none when there is no file. Throws std::runtime_error with the reason
// when something is there that cannot be read as a file (a folder, a pipe, no permission): it never waits on it.
QList<Entry> read(const QString& path);

} // namespace pendingjournal

} // namespace recebe
