#pragma once

#include "sync/cycle/outage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <mutex>

namespace recebe {

// An append-only journal of every statement that failed in the statement runners: the error files keep only the last
// one, this keeps them all. Each entry holds the time, the runner, the statement's lines, its bound values with their
// kinds and the server's message. Entries are flushed to disk before append() returns. A journal that has reached
// kRotateAtBytes is renamed to "<path>.1" before the next entry (the older ones moving up to "<path>.5", the oldest
// dropped), so it never fills the disk of a shop that runs for years.
class FailureJournal final {
public:
    static constexpr qint64 kRotateAtBytes = 10 * 1024 * 1024;
    static constexpr int kKeepRotated = 5;

    explicit FailureJournal(QString path = QString())
        : m_path(std::move(path))
    {
    }

    void setPath(const QString& path) { m_path = path; }
    // Where rotation happens and how many old journals stay; the defaults above unless told otherwise.
    void setRotation(qint64 rotateAtBytes, int keep)
    {
        m_rotateAtBytes = rotateAtBytes;
        m_keepRotated = keep;
    }
    const QString& path() const { return m_path; }

    // Never throws: a journal that cannot be written must not stop a transfer. Safe from the threads of turns side
    // by side: each entry is written whole, one after the other. Gives what to say when this entry
    // begins an outage of the journal (it could not be written, the one before could); empty otherwise.
    QString append(const QDateTime& when, const QString& runner, const QStringList& lines, const QVariantList& values,
                   const QString& message);

    // A bound value as the journal writes it: "text 'D''ÁVILA'", "integer 5", "number 150.50", "date 2024-03-15",
    // "null".
    static QString describeValue(const QVariant& value);

private:
    void rotateIfFull();

    std::mutex m_lock;
    QString m_path;
    Outage m_outage;
    qint64 m_rotateAtBytes = kRotateAtBytes;
    int m_keepRotated = kKeepRotated;
};

} // namespace recebe
