#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

namespace recebe {

// Rows whose central transaction may have committed while their PDV rows are not marked as taken yet
// (VendasPendentes.journal for sales, ReceberPendentes.journal for orphan receivables, CaixaPendentes.journal for the
// cash book, InutilizadasPendentes.journal for voided ranges). An entry is made durable before the central commit and
// dropped after the PDV commit, so that a turn cut between the two (a lost PDV, a killed program) is finished at the
// PDV's next turn by marking, never by a second central copy.
//
// The file is a list of JSON lines: {"op":"+",...} adds an entry, {"op":"-","chave":K} drops the entry of central
// key K. A torn last line (the program stopped while writing it) is ignored: its rows had not been committed yet.
class PendingJournal final {
public:
    // A PDV row to mark as taken: its table and its key there.
    struct Mark {
        QString table;
        QVariant key;

        friend bool operator==(const Mark&, const Mark&) = default;
    };

    struct Entry {
        QString pdv; // CODIGO of the PDV in CAD_PDV
        QVariantList identity; // what finds the row on the PDV (null stays null, apart from an empty text)
        qint32 centralKey = 0; // key of the row stored in the central database
        // A sale's other PDV rows taken with it (items, receivables, settlements, cheques). Entries written by earlier
        // versions of the program have none: their sale was stored alone, before its other rows were read.
        std::optional<QList<Mark>> marks = std::nullopt;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit PendingJournal(QString path);

    const QString& path() const { return m_path; }

    // Reads the file again (another run of the program may have left entries) and gives the entries of the PDV.
    // Throws std::runtime_error when the file exists and cannot be read.
    QList<Entry> load(const QString& pdv);

    // What finds one PDV row, as text: the identity's values, a null apart from an empty text.
    static QString identityKey(const QVariantList& identity);
    // The identities of the PDV's entries, as identityKey() gives them: rows a transfer must leave to the journal.
    QSet<QString> heldRows(const QString& pdv);

    // Appends the entries and flushes them to the disk, at once, before returning. Throws std::runtime_error when it
    // cannot.
    void add(const QList<Entry>& entries);
    void add(const Entry& entry) { add(QList<Entry>{entry}); }

    // Drops the entries of the central keys. Not flushed: an entry that comes back after a crash is recognised by its
    // PDV row, already marked. Throws std::runtime_error when the file cannot be written.
    void remove(const QList<qint32>& centralKeys);
    void remove(qint32 centralKey) { remove(QList<qint32>{centralKey}); }

private:
    void readAll();
    void appendLine(const QByteArray& line, bool flush);

    QString m_path;
    QList<Entry> m_entries; // every PDV's, as the file holds them
};

} // namespace recebe
