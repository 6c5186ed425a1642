/*
 * Puts a time limit on dead connections of sockets the program did not open itself, and holds the
 * name lookup shared with the bounded connect. The server's name is resolved to a list of peers,
 * the process's open descriptors are walked through /proc, and each TCP socket whose remote end is
 * in that list gets its options set. Since only connected sockets can match, the attachment must
 * already be open when this runs. Addresses from both sides pass through the same normalised form
 * before they are compared.
 */
#include "socketoptions.h"

#include "remotehost.h"
#include "systemerror.h"

#include <QByteArray>
#include <cstring>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace net {

namespace {

// Keepalive starts after this much silence and probes this often; the user timeout ends the connection once
// kDeadPeerLimitMs passed without an answer, whichever of the two notices first.
constexpr int kKeepIdleSeconds = 10;
// 10 s of silence and two probes 5 s apart make 20 s, the same as kDeadPeerLimitMs. Change these
// together.
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepProbes = 2;

// A comparable form of a socket address: the port in host byte order, the address in network order
// with IPv4 in the first four bytes. Family 0 means neither IPv4 nor IPv6.
struct Peer {
    int family;
    unsigned char address[16];
    quint16 port;
};

// An IPv4 peer reached through an IPv6 socket shows as ::ffff:a.b.c.d.
Peer peerOf(const sockaddr_storage& s)
{
    Peer p{};
    if (s.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&s);
        p.family = AF_INET;
        std::memcpy(p.address, &in->sin_addr, 4);
        p.port = ntohs(in->sin_port);
    } else if (s.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&s);
        p.port = ntohs(in6->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            p.family = AF_INET;
            // The IPv4 address is the last 4 of the 16 bytes. Without this step the socket would
            // never match the resolver's plain IPv4 entry.
            std::memcpy(p.address, in6->sin6_addr.s6_addr + 12, 4);
        } else {
            p.family = AF_INET6;
            std::memcpy(p.address, &in6->sin6_addr, 16);
        }
    }
    return p;
}

bool samePeer(const Peer& a, const Peer& b)
{
    return a.family == b.family && a.port == b.port
        && std::memcmp(a.address, b.address, a.family == AF_INET ? 4 : 16) == 0;
}

// A name that does not resolve gives an empty list, and the reason is dropped.
std::vector<Peer> resolve(const QString& host, quint16 port)
{
    std::vector<Peer> peers;
    QString why;
    const AddressList list = resolveTcp(host, port, &why);
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage s{};
        std::memcpy(&s, ai->ai_addr, ai->ai_addrlen);
        const Peer p = peerOf(s);
        if (p.family)
            peers.push_back(p);
    }
    return peers;
}

bool isTcpSocket(int fd)
{
    // This query fails on descriptors that are no sockets, so files and pipes drop out here too.
    // The protocol check below then drops Unix stream sockets.
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    int protocol = 0;
    length = sizeof protocol;
    return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
}

bool bound(int fd)
{
    // The keepalive times are in seconds, the user timeout in milliseconds. The chain stops at the
    // first option refused, and those set before it stay set.
    const int on = 1;
    const int idle = kKeepIdleSeconds;
    const int interval = kKeepIntervalSeconds;
    const int probes = kKeepProbes;
    const unsigned int userTimeout = kDeadPeerLimitMs;
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) == 0;
}

} // namespace

int boundDeadPeer(const QString& database) noexcept
{
    try {
        QString host;
        quint16 port = 0;
        if (!parseRemoteHost(database, &host, &port))
            return 0;
        const std::vector<Peer> server = resolve(host, port);
        if (server.empty())
            return 0;
        DIR* dir = ::opendir("/proc/self/fd");
        if (!dir)
            return 0;
        int count = 0;
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            // Skips the entries . and .., which are not numbers, and the descriptor that reads
            // this very directory.
            if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir) || !isTcpSocket(int(fd)))
                continue;
            sockaddr_storage s{};
            socklen_t length = sizeof s;
            // Fails for a socket that is not connected, such as a listening one.
            if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&s), &length) != 0)
                continue;
            const Peer peer = peerOf(s);
            for (const Peer& p : server) {
                // Another attachment of ours to the same server gets the same bound, which suits it as well.
                if (samePeer(peer, p)) {
                    if (bound(int(fd)))
                        ++count;
                    // The resolver may list one address twice; a socket is set and counted once.
                    break;
                }
            }
        }
        ::closedir(dir);
        return count;
    } catch (...) {
        return 0;
    }
}

// Frees the whole chain, so entries reached through ai_next must not outlive the AddressList.
void AddressListDeleter::operator()(addrinfo* list) const noexcept
{
    ::freeaddrinfo(list);
}

AddressList resolveTcp(const QString& host, quint16 port, QString* why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would return each address once per type, and the connect
    // would try it repeatedly.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = ::getaddrinfo(name.constData(), service.constData(), &hints, &list);
    if (rc != 0) {
        *why = resolverErrorText(rc);
        return nullptr;
    }
    return AddressList(list);
}

QString serverUnreachableMessage(const QString& host, quint16 port, const QString& why)
{
    // One arg call with all three texts fills the places in a single pass, so a percent sign in
    // the host or the reason is not taken for a place.
    return QStringLiteral("Servidor de banco de dados inacessível em %1 (porta %2): %3")
        .arg(host, QString::number(port), why);
}

} // namespace net
