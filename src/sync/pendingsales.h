#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace recebe {

// VendasPendentes.journal: the sales whose central row may have been stored while their PDV row has not been
// written back yet. An entry is made durable before the central store and dropped after the write-back, so that a
// turn cut between the two (a lost PDV, a killed program) can be finished later without a second central sale.
//
// The file is a list of JSON lines: {"op":"+",...} adds an entry, {"op":"-","chave":K} drops the entry of central
// key K. A torn last line (the program stopped while writing it) is ignored: its sale had not been stored yet.
class PendingSales final {
public:
    struct Entry {
        QString pdv;       // CODIGO of the PDV in CAD_PDV
        QVariant codVenda; // COD_VENDA of the PDV row
        QVariant serie;    // SERIE of the PDV row (null stays null)
        QVariant ordem;    // ORDEM of the PDV row (null stays null)
        qint32 centralKey = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit PendingSales(QString path);

    const QString& path() const { return m_path; }

    // Reads the file again (another run of the program may have left entries) and gives the entries of the PDV.
    // Throws std::runtime_error when the file exists and cannot be read.
    QList<Entry> load(const QString& pdv);

    // Appends the entry and flushes it to the disk before returning. Throws std::runtime_error when it cannot.
    void add(const Entry& entry);

    // Drops the entry of the central key. Not flushed: an entry that comes back after a crash is recognised by its
    // PDV row, which already holds the key. Throws std::runtime_error when the file cannot be written.
    void remove(qint32 centralKey);

private:
    void readAll();
    void appendLine(const QByteArray& line, bool flush);

    QString m_path;
    QList<Entry> m_entries; // every PDV's, as the file holds them
};

} // namespace recebe
