/*
 * Fills a temporary file, syncs it and renames it over the target, so a failure up to the rename
 * leaves the target untouched; the errno text is taken before the cleanup calls, which could
 * change it.
 */
#include "atomicfile.h"

#include "net/systemerror.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace recebe {

namespace {

QString systemError()
{
    return net::systemErrorText(errno);
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    // In the target's own folder, since rename() cannot cross file systems. A leftover under this
    // name is truncated by the open below.
    const QByteArray temporary = target + ".tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = systemError();
        return false;
    }
    // write() may take fewer bytes than asked: if 60 of 100 go out, the next call sends 40 from
    // offset 60. EINTR repeats the call with nothing counted.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = systemError();
            ::close(fd);
            ::unlink(temporary.constData());
            return false;
        }
        written += n;
    }
    // On the disk before it takes the name: after a power cut the name holds a whole file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *error = systemError();
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        *error = systemError();
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself, on the disk too.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace recebe
