#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace fb {

// An append-only journal of every statement that failed in the statement runners: the error files keep only the last
// one, this keeps them all. Each entry holds the time, the runner, the statement's lines, its bound values with their
// kinds and the server's message. Entries are flushed to disk before append() returns.
class FailureJournal final {
public:
    explicit FailureJournal(QString path = QString())
        : m_path(std::move(path))
    {
    }

    void setPath(const QString& path) { m_path = path; }
    const QString& path() const { return m_path; }

    // Never throws: a journal that cannot be written must not stop a transfer.
    void append(const QDateTime& when, const QString& runner, const QStringList& lines, const QVariantList& values,
                const QString& message);

    // A bound value as the journal writes it: "text 'D''ÁVILA'", "integer 5", "number 150.50", "date 2024-03-15",
    // "null".
    static QString describeValue(const QVariant& value);

private:
    QString m_path;
};

} // namespace fb
