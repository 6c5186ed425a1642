#include "sync/cycle/platform.h"

#include <QFile>
#include <ctime>

namespace recebe {

qint64 SystemClock::monotonicMs() const
{
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QString SystemClock::monotonicEpoch() const
{
    static const QString boot = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
    }();
    return boot;
}

} // namespace recebe
