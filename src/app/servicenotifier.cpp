#include "servicenotifier.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace recebe {

ServiceNotifier::ServiceNotifier(QObject* parent)
    : QObject(parent)
{
    m_socket = qgetenv("NOTIFY_SOCKET");
    // Only for this process: a WATCHDOG_PID of another one means the watchdog is not ours.
    bool ok = false;
    const qint64 usec = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&ok);
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    if (ok && usec > 0 && (pid.isEmpty() || pid.toLongLong() == qint64(::getpid())))
        m_watchdogMs = std::max<qint64>(1, usec / 1000);
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ServiceNotifier::tick);
}

bool ServiceNotifier::send(const QByteArray& message) const
{
    if (m_socket.isEmpty())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(m_socket.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, m_socket.constData(), size_t(m_socket.size()));
    // "@name": the abstract namespace, whose names start with a zero byte.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(m_socket.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == message.size();
}

void ServiceNotifier::ready()
{
    alive();
    if (!m_ready.exchange(true))
        send("READY=1");
}

void ServiceNotifier::status(const QString& text)
{
    // One line: the protocol's messages are separated by line feeds.
    send("STATUS=" + text.simplified().toUtf8());
}

void ServiceNotifier::stopping()
{
    send("STOPPING=1");
}

void ServiceNotifier::alive()
{
    m_lastAlive.store(m_clock.elapsed(), std::memory_order_relaxed);
}

void ServiceNotifier::startWatchdog()
{
    if (!enabled() || m_watchdogMs <= 0)
        return;
    alive();
    m_timer.start(int(std::max<qint64>(50, m_watchdogMs / 4)));
}

void ServiceNotifier::tick()
{
    // A stuck engine leaves the heartbeat queued behind what holds it: it counts once it runs.
    if (m_heartbeat)
        m_heartbeat();
    if (m_clock.elapsed() - m_lastAlive.load(std::memory_order_relaxed) < m_watchdogMs / 2)
        send("WATCHDOG=1");
}

} // namespace recebe
