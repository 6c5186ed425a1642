#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace recebe {

// status.json in the root folder: what the shop's monitoring tools read after every cycle (each PDV's state and
// reason, last sync, pending sales and the age of the oldest, open alerts), and what the alerts come back from at the
// next start. It is replaced whole: written beside it, flushed to the disk, renamed over it, so a reader finds either
// the last document or the one before, never half of one.
class StatusFile final {
public:
    // The format's number, "formato" in the document; a reader that knows an older one can tell.
    static constexpr int kFormat = 1;
    // Older than this, --status says the program may have stopped.
    static constexpr int kStaleAfterSeconds = 300;

    explicit StatusFile(QString path);
    const QString& path() const { return m_path; }

    // False with the reason when the document could not be written; the file left is the earlier one.
    bool write(const QJsonObject& document, QString* error) const;
    // The document, or nothing with the reason: missing, unreadable, or no JSON object.
    std::optional<QJsonObject> read(QString* error) const;

    // The document for a person, as --status prints it.
    static QString readable(const QJsonObject& document, const QDateTime& now);

private:
    QString m_path;
};

// sincronizador-recebe --status: prints the root folder's status.json readably and returns 0 (kStatusNeedsAttention
// with an open alert or a file older than kStaleAfterSeconds), or says on standard error why it cannot and returns
// kNoStatusFileStatus.
int printStatus(const QString& root);

// sincronizador-recebe --check: the root folder's status.json as HealthReport reads it, printed as one Nagios line,
// as JSON or as the Zabbix discovery of the PDVs; returns the level (0 OK ... 3 UNKNOWN). With a PDV's CODIGO, the
// check of that PDV alone.
enum class CheckOutput { Line, Json, Discovery };
int printCheck(const QString& root, const QString& pdv, CheckOutput output);

} // namespace recebe
