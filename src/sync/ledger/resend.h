#pragma once

#include "sync/ledger/ledger.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace fb {
class Connection;
}

namespace recebe {

// A row the Conferência finds marked on the PDV and absent from the central database, sent again on the operator's
// word: a sale (with those of its items, receivables, settlements and cheques whose central copies are gone too), a
// receivable of no sale or a cash-book entry. Its marks and its ledger entries are undone in one unit, with a line of
// its own in SINC_REENVIOS (who, when, what), and the next cycle stores it once, as it stores a row never taken: the
// items of a sale lower the stock again, as they did when the sale was first stored.
//
// Nothing is re-sent that is central: the row is refused when its central row (or, for a sale, a central sale of its
// PDV with its IDENTIFICA and DATA under any key) is there, when the PDV row is not marked, and when a sale's central
// copy is gone but rows that hung off it are still there (they would double).
class Resend final {
public:
    static const QString kAuditTable; // SINC_REENVIOS
    // Where the package installs the script that creates it, for an administrator to run.
    static const QString kScriptPath;

    struct Request {
        QString pdvCode; // CODIGO in CAD_PDV
        QString table; // MOV_VENDAS, MOV_RECEBER or MOV_LIVROCAIXA
        QVariantList rowKey; // CODIGO, or a sale's COD_VENDA (with its SERIE and ORDEM, when several share it)
        QString origin; // CONFERENCIA or LINHA DE COMANDO, for the record
    };
    // Who asks: the system user and the computer.
    struct Requester {
        QString user;
        QString host;
        static Requester ofThisProcess();
    };

    // What a re-send of the row would do, read from both databases; throws fb::DbError saying why it cannot be
    // re-sent. `nome` is the PDV's name for the text.
    struct Plan {
        QString shown; // the row, as the confirmation and the lines name it
        std::optional<qint32> centralKey; // where it had been stored
        QVariantList sale; // a sale's COD_VENDA, SERIE and ORDEM; empty for a row moved alone
        QList<Mark> marks; // the other PDV rows going back to pending: the row itself when alone, or the sale's
        QList<Ledger::Key> entries; // their ledger entries
        Ledger::Key key; // the row's own, for the record
        int rows() const { return int(marks.size()) + (sale.isEmpty() ? 0 : 1); }
    };
    static Plan plan(fb::Connection& pdv, fb::Connection& central, const Request& request, const QString& nome);
    // The question the operator answers before anything is done.
    static QString confirmation(const Plan& plan, const QString& nome);

    // The plan made again and carried out: the PDV rows back to pending, the ledger entries deleted and the record
    // added, the central commit and then the PDV's. Gives the plan it carried out. Throws fb::DbError; when the PDV
    // commit fails after the central one, its message says the re-send can be asked again.
    static Plan carryOut(fb::Connection& pdv, fb::Connection& central, const Request& request, const QString& nome,
                         const Requester& who, const QDateTime& now);
};

} // namespace recebe
