#pragma once

#include <QList>
#include <QString>

namespace recebe {

// Rows stored in the central database whose PDV row has not been marked as taken yet. An entry is on disk before
// the central row is stored and leaves once the PDV row is marked, so a row whose mark never happened (PDV lost,
// program killed) can be recognised at the PDV's next turn and marked instead of being copied a second time.
class MarkJournal final {
public:
    struct Entry {
        QString pdv; // CODIGO of the PDV in CAD_PDV
        qlonglong pdvKey; // CODIGO of the row on the PDV
        qint32 centralKey; // CODIGO of the row stored in the central database

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit MarkJournal(QString path);

    const QString& path() const { return m_path; }

    // Re-reads the file; lines that cannot be read are dropped.
    void reload();
    QList<Entry> entriesOf(const QString& pdv) const;
    bool isEmpty() const { return m_entries.isEmpty(); }

    // Both are on disk before they return; a journal that cannot be written throws std::runtime_error, since going
    // on without it would risk a second copy of the row.
    void add(const Entry& entry);
    void remove(const Entry& entry);

private:
    void save();

    QString m_path;
    QList<Entry> m_entries;
};

} // namespace recebe
