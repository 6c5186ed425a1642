#include "remotehost.h"

#include "socketoptions.h"
#include "systemerror.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

bool parseRemoteHost(const QString& database, QString* host, quint16* port)
{
    QString rest = database;
    QString hostPart;
    QString portPart;
    if (rest.startsWith(QLatin1String("inet://"), Qt::CaseInsensitive)
        || rest.startsWith(QLatin1String("inet4://"), Qt::CaseInsensitive)
        || rest.startsWith(QLatin1String("inet6://"), Qt::CaseInsensitive)) {
        rest = rest.mid(rest.indexOf(QLatin1String("//")) + 2);
        const int slash = rest.indexOf(u'/');
        if (slash < 0)
            return false;
        QString authority = rest.left(slash);
        if (authority.startsWith(u'[')) {
            const int close = authority.indexOf(u']');
            hostPart = authority.mid(1, close - 1);
            if (authority.mid(close + 1).startsWith(u':'))
                portPart = authority.mid(close + 2);
        } else {
            const int colon = authority.lastIndexOf(u':');
            hostPart = colon < 0 ? authority : authority.left(colon);
            if (colon >= 0)
                portPart = authority.mid(colon + 1);
        }
    } else if (rest.startsWith(u'[')) {
        const int close = rest.indexOf(u']');
        if (close < 0)
            return false;
        hostPart = rest.mid(1, close - 1);
        QString after = rest.mid(close + 1);
        if (after.startsWith(u'/')) {
            const int colon = after.indexOf(u':');
            portPart = after.mid(1, colon < 0 ? -1 : colon - 1);
        }
    } else {
        const int colon = rest.indexOf(u':');
        if (colon < 0)
            return false;
        hostPart = rest.left(colon);
        const int slash = hostPart.indexOf(u'/');
        if (slash >= 0) {
            portPart = hostPart.mid(slash + 1);
            hostPart = hostPart.left(slash);
        }
    }
    hostPart = hostPart.trimmed();
    if (hostPart.isEmpty())
        return false;
    quint16 p = 3050;
    portPart = portPart.trimmed();
    if (!portPart.isEmpty()) {
        bool ok = false;
        const uint value = portPart.toUInt(&ok);
        if (ok && value > 0 && value < 65536) {
            p = quint16(value);
        } else {
            const QByteArray service = portPart.toLatin1();
            if (servent* se = getservbyname(service.constData(), "tcp"))
                p = ntohs(quint16(se->s_port));
        }
    }
    *host = hostPart;
    *port = p;
    return true;
}

QString checkTcpReachable(const QString& host, quint16 port, int timeoutMs)
{
    QString why;
    const AddressList list = resolveTcp(host, port, &why);
    if (!list)
        return why;
    why = QStringLiteral("sem endereço");
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            why = systemErrorText(errno);
            continue;
        }
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                pollfd pfd{fd, POLLOUT, 0};
                const int n = poll(&pfd, 1, timeoutMs);
                if (n == 0) {
                    err = ETIMEDOUT;
                } else if (n < 0) {
                    err = errno;
                } else {
                    socklen_t len = sizeof err;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                }
            }
        }
        ::close(fd);
        if (err == 0)
            return QString();
        why = err == ETIMEDOUT ? QStringLiteral("sem resposta em %1 ms").arg(timeoutMs) : systemErrorText(err);
    }
    return why;
}

} // namespace net
