#include "sync/ledger/pendingjournal.h"

#include "net/systemerror.h"

#include <QFile>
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

namespace recebe::pendingjournal {

namespace {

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

QVariant fromJson(const QJsonValue& v)
{
    if (v.isDouble())
        return QVariant(qlonglong(v.toInteger()));
    if (v.isString())
        return QVariant(v.toString());
    return QVariant();
}

// The whole file, opened without waiting (a pipe would block a plain open) and read only when it is a regular file.
QByteArray readFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st { };
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return QByteArray();
        fail(path, errorText(errno));
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail(path, errorText(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why = S_ISREG(st.st_mode) ? errorText(errno) : kindOf(st.st_mode);
        ::close(fd);
        fail(path, why);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            fail(path, errorText(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

} // namespace

QList<Entry> read(const QString& path)
{
    QList<Entry> entries;
    for (const QByteArray& line : readFile(path).split('\n')) {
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
            entries.append(e);
        } else if (op == QLatin1String("-")) {
            entries.removeIf([centralKey](const Entry& e) { return e.centralKey == centralKey; });
        }
    }
    return entries;
}

} // namespace recebe::pendingjournal
