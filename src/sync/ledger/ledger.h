#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>

namespace fb {
class Connection;
class DbError;
} // namespace fb

namespace recebe {

// A PDV row to mark as taken: its table and its key there.
struct Mark {
    QString table;
    QVariant key;

    friend bool operator==(const Mark&, const Mark&) = default;
};

// The ledger of received rows (SINC_RECEBIDOS), in the central database: one row per PDV row taken, naming the PDV,
// the PDV table, the key the row's mark uses and the central key it was stored under. It is written in the same
// central transaction as the rows it records, so the central commit and the record of it are one; its primary key
// makes a second central copy of a PDV row impossible, whatever copy of the program on whatever root folder tries. A
// PDV row found here while it is still unmarked on the PDV was stored already: it is only marked.
class Ledger final {
public:
    static const QString kTable;
    // Where the package installs the script that creates the table, for an administrator to run.
    static const QString kScriptPath;

    // What names a PDV row: its table, the key its mark uses, and what else tells it apart from rows marked by the
    // same key (a sale's SERIE and ORDEM, a voided range's EMPRESA; empty otherwise).
    struct Key {
        QString table;
        QString pdvKey;
        QString complement;

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        Key key;
        std::optional<qint32> centralKey; // unknown for rows taken over from an older version's pending files
    };
    using Found = QHash<Key, std::optional<qint32>>;

    static Key rowKey(const QString& table, const QVariant& markKey);
    static Key saleKey(const QVariant& codVenda, const QVariant& serie, const QVariant& ordem);
    static Key rangeKey(const QVariant& codigo, const QVariant& empresa);
    // A key's value as the ledger writes it: an integer or decimal in its shortest plain form, a text as it is.
    static QString keyText(const QVariant& value);

    // The statements of the shipped script (packaging/sql/sinc_recebidos.sql), in order.
    static QStringList createStatements();
    // The statements of a script as the package ships it: comments left out, split at ";", COMMIT left out.
    static QStringList statementsOf(const char* script);

    enum class Ready { Existing, Created };
    // Creates the table when it is missing, committed on its own. Throws fb::DbError when it is missing and cannot be
    // created (a login without the right to).
    static Ready ensure(fb::Connection& central);
    // The index by PDV and age (IX_SINC_RECEBIDOS_PDV_EM) the pruning reads old entries through, which a table made by
    // an earlier version lacks: added when missing. Nothing when it is there or was added now (`added` tells which);
    // the server's message when it could not be added: the ledger works without it, its pruning reads more.
    static std::optional<QString> ensureAgeIndex(fb::Connection& central, bool* added);
    static const QString kAgeIndex;

    // Which of the keys the ledger holds for the PDV, with their central keys: one query per table and up to 128
    // keys, whatever their number. Runs in the central connection's current transaction.
    static Found find(fb::Connection& central, int pdv, const QList<Key>& keys);
    // Records the entries, received at `receivedAt` by the program's clock, in the central connection's current
    // transaction (one statement per 16). Throws fb::DbError; isConflict() tells an entry recorded already.
    static void record(fb::Connection& central, int pdv, const QList<Entry>& entries, const QDateTime& receivedAt);
    // The statements record() sends, with their values, for a caller that sends them with others. Throws fb::DbError.
    static QList<std::pair<QString, QVariantList>> recordStatements(int pdv, const QList<Entry>& entries,
                                                                    const QDateTime& receivedAt);
    // Whether the failure is the ledger's primary key refusing a row recorded already.
    static bool isConflict(const fb::DbError& error);

    // Deletes the PDV's entries of these keys.
    static void forget(fb::Connection& central, int pdv, const QList<Key>& keys);
    // The statements forget() sends, with their values, for a caller that sends them with others.
    static QList<std::pair<QString, QVariantList>> forgetStatements(int pdv, const QList<Key>& keys);
};

size_t qHash(const Ledger::Key& key, size_t seed = 0) noexcept;

} // namespace recebe
