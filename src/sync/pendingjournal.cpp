/*
 * Keeps a replayable log of rows stored centrally but not yet marked on their PDV. Adding and
 * removing both append JSON lines; loading replays the file from the top into m_entries and picks
 * out one PDV's entries. Additions are forced to disk before returning, removals are not. The
 * expected order is load, add before the central commit, and remove after the PDV commit. Input
 * and output failures leave as exceptions carrying the system's error text.
 */
#include "pendingjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace recebe {

namespace {

// The error number is passed in rather than read here, because a close made before the call may
// have changed errno.
[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw std::runtime_error(QStringLiteral("Diário de pendências %1: %2 (%3)")
                                 .arg(path, what, QString::fromLocal8Bit(std::strerror(error)))
                                 .toStdString());
}

QJsonValue toJson(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    // The listed integer types are stored as JSON numbers and other types as text. On reading,
    // each number comes back as a 64-bit integer, whatever its first type was.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return QJsonValue(v.toLongLong());
    default:
        return QJsonValue(v.toString());
    }
}

QVariant fromJson(const QJsonValue& v)
{
    if (v.isDouble())
        return QVariant(qlonglong(v.toInteger()));
    if (v.isString())
        return QVariant(v.toString());
    return QVariant();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A signal may interrupt the write before any byte is out, which is no failure. A
            // short write is continued from where it ended.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

PendingJournal::PendingJournal(QString path)
    : m_path(std::move(path))
{
}

QList<PendingJournal::Entry> PendingJournal::load(const QString& pdv)
{
    readAll();
    QList<Entry> mine;
    for (const Entry& e : m_entries) {
        if (e.pdv == pdv)
            mine.append(e);
    }
    return mine;
}

QString PendingJournal::identityKey(const QVariantList& identity)
{
    QString key;
    for (const QVariant& v : identity)
        key += (v.isNull() ? QStringLiteral("<nulo>") : u'"' + v.toString() + u'"') + u';';
    return key;
}

QSet<QString> PendingJournal::heldRows(const QString& pdv)
{
    QSet<QString> held;
    for (const Entry& e : load(pdv))
        held.insert(identityKey(e.identity));
    return held;
}

void PendingJournal::readAll()
{
    m_entries.clear();
    QFile file(m_path);
    // No file means that nothing is pending.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("não pôde ser lido"), m_path, errno);
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString op = o.value(QLatin1String("op")).toString();
        const QJsonValue key = o.value(QLatin1String("chave"));
        // Blank and torn lines do not parse, give an empty object and are skipped here for lack of
        // a key.
        if (!key.isDouble())
            continue;
        const auto centralKey = qint32(key.toInteger());
        if (op == QLatin1String("+")) {
            Entry e;
            e.pdv = o.value(QLatin1String("pdv")).toString();
            for (const QJsonValue& v : o.value(QLatin1String("id")).toArray())
                e.identity.append(fromJson(v));
            e.centralKey = centralKey;
            const QJsonValue marks = o.value(QLatin1String("marcas"));
            // A missing list and an empty one stay distinct: without the field marks has no value,
            // with an empty array it holds an empty list.
            if (marks.isArray()) {
                e.marks.emplace();
                for (const QJsonValue& m : marks.toArray()) {
                    const QJsonArray pair = m.toArray();
                    e.marks->append(Mark{pair.at(0).toString(), fromJson(pair.at(1))});
                }
            }
            m_entries.append(e);
        } else if (op == QLatin1String("-")) {
            // Lines act in file order: adding 41 and 42 and then dropping 41 leaves 42. The drop
            // goes by central key alone, whichever PDV the entry belongs to.
            m_entries.removeIf([centralKey](const Entry& e) { return e.centralKey == centralKey; });
        }
    }
}

void PendingJournal::add(const QList<Entry>& entries)
{
    QByteArray lines;
    for (const Entry& entry : entries) {
        QJsonObject o;
        o.insert(QLatin1String("op"), QLatin1String("+"));
        o.insert(QLatin1String("pdv"), entry.pdv);
        QJsonArray identity;
        for (const QVariant& v : entry.identity)
            identity.append(toJson(v));
        o.insert(QLatin1String("id"), identity);
        o.insert(QLatin1String("chave"), entry.centralKey);
        if (entry.marks) {
            QJsonArray marks;
            for (const Mark& m : *entry.marks)
                marks.append(QJsonArray{m.table, toJson(m.key)});
            o.insert(QLatin1String("marcas"), marks);
        }
        lines += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    // appendLine puts back the last line break. Joining the entries first means one write and one
    // flush for the whole batch.
    lines.chop(1);
    appendLine(lines, true);
    // Memory follows only after the file has taken the entries; if appendLine throws, m_entries is
    // unchanged.
    m_entries.append(entries);
}

void PendingJournal::remove(const QList<qint32>& centralKeys)
{
    m_entries.removeIf([&centralKeys](const Entry& e) { return centralKeys.contains(e.centralKey); });
    // Emptiness is judged by m_entries, for all PDVs together, so the file must have been loaded
    // before anything is removed.
    if (m_entries.isEmpty()) {
        // Nothing pending: start the file afresh so that it never grows.
        if (::truncate(QFile::encodeName(m_path).constData(), 0) != 0 && errno != ENOENT)
            fail(QStringLiteral("não pôde ser esvaziado"), m_path, errno);
        return;
    }
    QByteArray lines;
    for (qint32 key : centralKeys) {
        QJsonObject o;
        o.insert(QLatin1String("op"), QLatin1String("-"));
        o.insert(QLatin1String("chave"), key);
        lines += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    lines.chop(1);
    appendLine(lines, false);
}

void PendingJournal::appendLine(const QByteArray& line, bool flush)
{
    const QByteArray name = QFile::encodeName(m_path);
    // Asked before the open, because O_CREAT makes the file and the answer would then be yes in
    // every case.
    const bool existed = QFileInfo::exists(m_path);
    if (!existed)
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Opened for reading as well, since the last byte is read back below; O_APPEND sends each
    // write to the end of the file.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(QStringLiteral("não pôde ser aberto"), m_path, errno);
    QByteArray bytes = line + '\n';
    // A line torn by a crash must not swallow the new one.
    struct stat st { };
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        // If the file ends in half an entry, the added line break closes it as a line of its own,
        // which readAll skips, and the new entry stays readable.
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            bytes.prepend('\n');
    }
    if (!writeAll(fd, bytes)) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        fail(QStringLiteral("não pôde ser gravado"), m_path, error);
    }
    // Without this flush a power cut could lose an entry whose central commit survived, and the
    // row would be copied a second time.
    if (flush && ::fdatasync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail(QStringLiteral("não pôde ser gravado no disco"), m_path, error);
    }
    ::close(fd);
    if (flush && !existed) {
        // A new file is durable only once its folder entry is.
        const int dir = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
}

} // namespace recebe
