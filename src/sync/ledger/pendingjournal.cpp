#include "sync/ledger/pendingjournal.h"

#include "net/systemerror.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace recebe::pendingjournal {

namespace {

// The text is stored as UTF-8, and whoever shows what() has to decode it as such, as
// PendingTakeover does.
[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, why).toStdString());
}

QString errorText(int error)
{
    return net::systemErrorText(error);
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("é uma pasta");
    if (S_ISFIFO(mode))
        return QStringLiteral("é um pipe (FIFO)");
    if (S_ISSOCK(mode))
        return QStringLiteral("é um socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("é um dispositivo");
    return QStringLiteral("não é um arquivo comum");
}

// Whole numbers become 64-bit integers. A JSON null gives an invalid QVariant, which keeps it
// apart from an empty text.
QVariant fromJson(const QJsonValue& v)
{
    if (v.isDouble())
        return QVariant(qlonglong(v.toInteger()));
    if (v.isString())
        return QVariant(v.toString());
    return QVariant();
}

// Reads the file a line at a time, opened without waiting (a pipe would block a plain open) and read only when it is a
// regular file: what it costs in memory is one line and the entries still open, whatever the file's size.
class LineReader final {
public:
    // No file: no lines. Throws with the reason when something is there that cannot be read as a file.
    explicit LineReader(const QString& path)
        : m_path(path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st { };
        if (::lstat(name.constData(), &st) != 0) {
            if (errno == ENOENT)
                return;
            fail(path, errorText(errno));
        }
        m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            fail(path, errorText(errno));
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const QString why = S_ISREG(st.st_mode) ? errorText(errno) : kindOf(st.st_mode);
            ::close(m_fd);
            m_fd = -1;
            fail(path, why);
        }
    }
    ~LineReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed; false at the end. A line longer than kLongestLine is handed over cut
    // short (it is no entry the program ever wrote, and parses as none).
    bool next(QByteArray* line)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n', m_from);
            if (end >= 0) {
                *line = m_buffer.mid(m_from, end - m_from);
                m_from = end + 1;
                return true;
            }
            if (m_buffer.size() - m_from > kLongestLine) {
                // Skips the rest of an endless line, keeping memory bounded.
                *line = QByteArray();
                m_buffer.clear();
                m_from = 0;
                m_skipping = true;
            }
            if (m_fd < 0 || m_eof) {
                if (m_from >= m_buffer.size())
                    return false;
                *line = m_buffer.mid(m_from);
                m_buffer.clear();
                m_from = 0;
                return true;
            }
            fill();
            if (m_skipping) {
                const qsizetype lf = m_buffer.indexOf('\n');
                if (lf < 0) {
                    m_buffer.clear();
                    continue;
                }
                m_buffer.remove(0, lf + 1);
                m_skipping = false;
            }
        }
    }

private:
    static constexpr qsizetype kLongestLine = 1 << 20;

    void fill()
    {
        m_buffer.remove(0, m_from);
        m_from = 0;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(m_path, errorText(errno));
            if (n == 0)
                m_eof = true;
            else
                m_buffer.append(chunk, n);
            return;
        }
    }

    QString m_path;
    int m_fd = -1;
    QByteArray m_buffer;
    qsizetype m_from = 0;
    bool m_eof = false;
    bool m_skipping = false;
};

} // namespace

QList<Entry> read(const QString& path)
{
    // Only the entries still open are kept, each with its place in the file: a file of many entries added and
    // dropped again costs what is left open, not what it once held.
    QHash<qint32, QList<std::pair<quint64, Entry>>> open;
    quint64 place = 0;
    LineReader reader(path);
    QByteArray line;
    while (reader.next(&line)) {
        // Most lines of a long file drop an entry, as the earlier version wrote them: read without a JSON parser.
        static const QByteArray kDrop = QByteArrayLiteral(R"({"op":"-","chave":)");
        if (line.startsWith(kDrop) && line.endsWith('}')) {
            bool ok = false;
            const qint32 key = line.mid(kDrop.size(), line.size() - kDrop.size() - 1).toInt(&ok);
            if (ok) {
                open.remove(key);
                continue;
            }
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString op = o.value(QLatin1String("op")).toString();
        const QJsonValue key = o.value(QLatin1String("chave"));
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
            if (marks.isArray()) {
                e.marks.emplace();
                for (const QJsonValue& m : marks.toArray()) {
                    const QJsonArray pair = m.toArray();
                    e.marks->append(Mark{pair.at(0).toString(), fromJson(pair.at(1))});
                }
            }
            open[centralKey].append({place++, std::move(e)});
        } else if (op == QLatin1String("-")) {
            open.remove(centralKey);
        }
    }
    std::vector<std::pair<quint64, Entry>> ordered;
    for (auto it = open.begin(); it != open.end(); ++it) {
        for (auto& entry : it.value())
            ordered.push_back(std::move(entry));
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Entry> entries;
    entries.reserve(qsizetype(ordered.size()));
    for (auto& [at, entry] : ordered)
        entries.append(std::move(entry));
    return entries;
}

} // namespace recebe::pendingjournal
