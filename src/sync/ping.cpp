/*
 * Decides whether a host answers one ICMP echo request before a deadline. PING resolves the name,
 * opens and configures a socket for the address family, sends the request and then waits in a loop
 * until a message or a queued error can be tied to that request. A datagram socket and a raw
 * socket go through the same loop but differ in who picks the identifier, where errors arrive and
 * whether an IP header comes first. A lack of permission is kept as text per thread, and IcmpProbe
 * passes it to its callback once.
 */
#include "ping.h"

#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace recebe {

namespace {

// From <linux/icmp.h>, which clashes with the libc ICMP headers.
constexpr int kIcmpFilter = 1;
struct IcmpFilter {
    // A set bit drops the ICMP type of that number, a clear bit lets it through: type 3 is bit 3,
    // value 8.
    quint32 blocked;
};

// These are the IPv4 type numbers; the IPv6 branches take theirs from the ICMP6_ constants, so the
// two sets must not be mixed.
constexpr quint8 kEchoReply = 0;
constexpr quint8 kDestUnreachable = 3;
constexpr quint8 kEchoRequest = 8;
constexpr quint8 kTimeExceeded = 11;
constexpr quint8 kParameterProblem = 12;

constexpr int kDataBytes = 32;
constexpr int kTimeToLive = 128;
constexpr int kHeaderBytes = 8;
// The fixed IPv6 header. Extension headers are not walked, so a quoted packet that has one does
// not count as ours in classify.
constexpr int kIpv6HeaderBytes = 40;

// Cleared at the start of each PING and set by openSocket, so it describes the latest PING of the
// same thread and needs no lock.
thread_local QString t_socketProblem;

// The data bytes every request carries; a reply must bring them back unchanged.
const QByteArray& payload()
{
    static const QByteArray data = QByteArrayLiteral("abcdefghijklmnopqrstuvwabcdefghi");
    // The literal's size includes its closing zero, hence the minus 1. The copies and comparisons
    // of kDataBytes bytes rely on this length.
    static_assert(sizeof("abcdefghijklmnopqrstuvwabcdefghi") - 1 == kDataBytes);
    return data;
}

// A raw socket shares the host's ICMP traffic with every other pinger: a per-process identifier and a sequence per
// request tell our reply from theirs.
quint16 processIdentifier()
{
    // Drawn once, on the first call, and then the same for the whole process. It identifies
    // requests on raw sockets; on a datagram socket PING replaces it after sending.
    static const quint16 id = [] {
        std::random_device rd;
        return quint16((rd() ^ quint32(::getpid())) & 0xffff);
    }();
    return id;
}

// One counter for all threads, so concurrent requests get different numbers. fetch_add gives the
// old value, hence the + 1, and the conversion to 16 bits wraps 65535 round to 0.
quint16 nextSequence()
{
    static std::atomic<quint16> sequence{quint16(std::random_device{}() & 0xffff)};
    return sequence.fetch_add(1) + 1;
}

// Internet checksum: adds the data as big-endian 16-bit words, folds the carries back in and
// complements the result. The checksum field must still be zero when this runs. Example: the words
// 0x0800 and 0xFFFF add up to 0x107FF, which folds to 0x0800 and gives 0xF7FF.
quint16 checksum(const unsigned char* data, size_t size)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    // An odd last byte counts as the high half of a word padded with zero.
    if (size % 2)
        sum += quint32(data[size - 1]) << 8;
    // One fold can carry again, as 0x1FFFF gives 0x10000 and then 1, so it repeats until the sum
    // fits in 16 bits.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum & 0xffff);
}

// Network byte order, read byte by byte so that p needs no alignment.
quint16 read16(const unsigned char* p)
{
    return quint16(p[0] << 8 | p[1]);
}

// Owns the descriptor and closes it on every way out of PING. Copying is disabled because two
// copies would close the same number twice.
class SocketFd final {
public:
    explicit SocketFd(int fd)
        : m_fd(fd)
    {
    }
    ~SocketFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The resolved address, stored in a form that fits both families. The family decides which of v4()
// and v6() may be read.
struct Target {
    int family = AF_UNSPEC;
    sockaddr_storage address{};
    socklen_t length = 0;

    const in_addr& v4() const { return reinterpret_cast<const sockaddr_in*>(&address)->sin_addr; }
    const in6_addr& v6() const { return reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr; }

    // Compares the address alone; port and IPv6 scope play no part.
    bool is(const sockaddr_storage& from) const
    {
        if (from.ss_family != family)
            return false;
        if (family == AF_INET)
            return reinterpret_cast<const sockaddr_in*>(&from)->sin_addr.s_addr == v4().s_addr;
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr, &v6(), sizeof(in6_addr)) == 0;
    }
    // Takes the destination field of a quoted IP header, 4 or 16 raw bytes. Both sides are in
    // network order, so a plain memory comparison is enough.
    bool isAddress(const unsigned char* raw) const
    {
        return family == AF_INET ? std::memcmp(raw, &v4(), 4) == 0 : std::memcmp(raw, &v6(), 16) == 0;
    }
};

// Takes the first IPv4 or IPv6 address in the order getaddrinfo gives them and tries no other. The
// time spent here counts against PING's deadline, which is set before the call. False leaves the
// family at AF_UNSPEC.
bool resolve(const QString& host, Target* target)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const QByteArray name = host.toUtf8();
    if (::getaddrinfo(name.constData(), nullptr, &hints, &list) != 0 || !list)
        return false;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) && ai->ai_addrlen <= sizeof(sockaddr_storage)) {
            target->family = ai->ai_family;
            std::memcpy(&target->address, ai->ai_addr, ai->ai_addrlen);
            target->length = ai->ai_addrlen;
            break;
        }
    }
    ::freeaddrinfo(list);
    return target->family != AF_UNSPEC;
}

bool isPermissionError(int error)
{
    return error == EPERM || error == EACCES;
}

// The text carries the program's real path and its effective group, so the commands in it can be
// used as they stand. Both values go into one arg call, so a percent sign in the path is not taken
// for a placeholder.
QString permissionProblem()
{
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (program.isEmpty())
        program = QStringLiteral("<programa>");
    const QString group = QString::number(::getegid());
    return QStringLiteral(
               "PING INDISPONÍVEL: SEM PERMISSÃO PARA ABRIR SOCKET ICMP, TODO PDV FICARÁ OFF LINE. "
               "Conceda a capacidade cap_net_raw ao programa (setcap cap_net_raw+ep %1) ou inclua o grupo "
               "do usuário (%2) em net.ipv4.ping_group_range (sysctl -w net.ipv4.ping_group_range=\"%2 %2\").")
        .arg(program, group);
}

// A plain result without ownership: fd -1 means that no socket could be opened, and the caller
// must put a valid one under a SocketFd.
struct IcmpSocket {
    int fd = -1;
    bool raw = false;
};

// The unprivileged datagram socket first (the kernel then keeps other pingers' traffic away from us), a raw socket
// when the system does not allow it.
IcmpSocket openSocket(int family)
{
    const int protocol = family == AF_INET ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
    int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        return {fd, false};
    // Saved now because the second socket call overwrites errno.
    const int datagramError = errno;
    fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        return {fd, true};
    // The message is set only when permission is what stands in the way of both kinds.
    // EPROTONOSUPPORT counts for the first one: the system then offers no datagram ICMP and the
    // raw socket's refusal decides. Other failures leave the text empty and PING simply returns
    // false.
    if (isPermissionError(errno) && (isPermissionError(datagramError) || datagramError == EPROTONOSUPPORT))
        t_socketProblem = permissionProblem();
    return {};
}

// Sets the hop limit and prepares the way errors arrive. A datagram socket needs the RECVERR
// option, or queuedErrorConcerns would have no queue to read, so its failure ends the PING. The
// raw filter's result is ignored because classify drops other types anyway.
bool configure(const IcmpSocket& s, int family)
{
    const int ttl = kTimeToLive;
    const int on = 1;
    if (family == AF_INET) {
        if (::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
            return false;
        if (s.raw) {
            // The complement turns the list of wanted types into a block mask: bits 0, 3, 11 and
            // 12 are clear and pass, the rest is dropped in the kernel.
            const IcmpFilter filter{
                ~((1u << kEchoReply) | (1u << kDestUnreachable) | (1u << kTimeExceeded) | (1u << kParameterProblem))};
            ::setsockopt(s.fd, SOL_RAW, kIcmpFilter, &filter, sizeof filter);
        } else if (::setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
            return false;
        }
        return true;
    }
    if (::setsockopt(s.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) != 0)
        return false;
    if (s.raw) {
        icmp6_filter filter;
        // Blocking everything comes first, since it also initialises the filter; the four passes
        // then open single types.
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &filter);
        ::setsockopt(s.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else if (::setsockopt(s.fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) != 0) {
        return false;
    }
    return true;
}

// Reply and Error end the wait with true and false; Unrelated keeps PING waiting for the time
// left.
enum class Verdict { Unrelated, Reply, Error };

// What one received ICMP message means for our request. `message` starts at the ICMP header.
Verdict classify(const unsigned char* message, size_t size, const sockaddr_storage& from, const Target& target,
                 quint16 id, quint16 sequence)
{
    if (size < size_t(kHeaderBytes))
        return Verdict::Unrelated;
    const bool v4 = target.family == AF_INET;
    const quint8 type = message[0];
    if (type == (v4 ? kEchoReply : ICMP6_ECHO_REPLY)) {
        if (read16(message + 4) != id || read16(message + 6) != sequence || !target.is(from))
            return Verdict::Unrelated;
        // A short or altered echo does not end the wait. Bytes beyond the first 32 are not looked
        // at.
        if (size < size_t(kHeaderBytes + kDataBytes)
            || std::memcmp(message + kHeaderBytes, payload().constData(), kDataBytes) != 0)
            return Verdict::Unrelated;
        return Verdict::Reply;
    }
    const bool error = v4 ? (type == kDestUnreachable || type == kTimeExceeded || type == kParameterProblem)
                          : (type == ICMP6_DST_UNREACH || type == ICMP6_TIME_EXCEEDED || type == ICMP6_PARAM_PROB);
    if (!error)
        return Verdict::Unrelated;
    // The error quotes the packet it is about: it concerns us only when that packet was this very request.
    const unsigned char* quoted = message + kHeaderBytes;
    const size_t quotedSize = size - kHeaderBytes;
    const unsigned char* request = nullptr;
    if (v4) {
        if (quotedSize < 20)
            return Verdict::Unrelated;
        // The low four bits count 4-byte words: a first byte of 0x45 gives 5 * 4 = 20 bytes, the
        // smallest valid header.
        const size_t headerBytes = size_t(quoted[0] & 0x0f) * 4;
        // Byte 9 is the protocol and bytes 16 to 19 are the destination. The sender of the error
        // is not compared with the target, because a router on the way may have sent it.
        if (quoted[9] != IPPROTO_ICMP || headerBytes < 20 || quotedSize < headerBytes + kHeaderBytes
            || !target.isAddress(quoted + 16))
            return Verdict::Unrelated;
        request = quoted + headerBytes;
        if (request[0] != kEchoRequest)
            return Verdict::Unrelated;
    } else {
        // Byte 6 is the next header and the destination starts at byte 24. At least 40 + 8 bytes
        // must be there before the quoted ICMP header is read.
        if (quotedSize < size_t(kIpv6HeaderBytes + kHeaderBytes) || quoted[6] != IPPROTO_ICMPV6
            || !target.isAddress(quoted + 24))
            return Verdict::Unrelated;
        request = quoted + kIpv6HeaderBytes;
        if (request[0] != ICMP6_ECHO_REQUEST)
            return Verdict::Unrelated;
    }
    if (read16(request + 4) != id || read16(request + 6) != sequence)
        return Verdict::Unrelated;
    return Verdict::Error;
}

// A datagram socket receives the ICMP errors about requests sent with its identifier on its error queue, quoting the
// request: true when the queued error concerns this one (or is a local error of the socket).
bool queuedErrorConcerns(int fd, int family, quint16 sequence)
{
    unsigned char quoted[576];
    alignas(cmsghdr) char control[512];
    iovec iov{quoted, sizeof quoted};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Reading takes the entry off the queue, so an error about something else is gone afterwards
    // and does not wake the next poll again.
    const ssize_t n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    // An empty queue or an interrupted call says nothing about the request, so PING goes on
    // waiting; another errno counts as a failure of the socket.
    if (n < 0)
        return errno != EAGAIN && errno != EINTR;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR)
            || (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
            sock_extended_err error;
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            // An origin other than ICMP means the error was raised locally and not by a message
            // from the network, so no quoted request is needed to accept it.
            if (error.ee_origin != SO_EE_ORIGIN_ICMP && error.ee_origin != SO_EE_ORIGIN_ICMP6)
                return true;
        }
    }
    const quint8 requestType = family == AF_INET ? kEchoRequest : quint8(ICMP6_ECHO_REQUEST);
    // The sequence alone is compared, since the queue belongs to this one socket and the
    // identifier is the kernel's choice.
    return n >= kHeaderBytes && quoted[0] == requestType && read16(quoted + 6) == sequence;
}

} // namespace

// True only for a matching reply in time; an empty name, a failed lookup, a socket failure, an
// ICMP error and a timeout all give false. With a timeoutMs of 0 or less the request is sent but
// the wait ends at once.
bool PING(const QString& host, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    t_socketProblem.clear();

    const QString name = host.trimmed();
    if (name.isEmpty())
        return false;
    Target target;
    if (!resolve(name, &target))
        return false;

    const IcmpSocket s = openSocket(target.family);
    if (s.fd < 0)
        return false;
    // Takes over the descriptor before configure can fail, so that the returns below close it.
    SocketFd guard(s.fd);
    if (!configure(s, target.family))
        return false;

    quint16 id = processIdentifier();
    const quint16 sequence = nextSequence();
    // Zeroed because the code byte stays 0 and the checksum field must be 0 while the sum is
    // taken.
    unsigned char packet[kHeaderBytes + kDataBytes] = {};
    packet[0] = target.family == AF_INET ? kEchoRequest : ICMP6_ECHO_REQUEST;
    packet[4] = quint8(id >> 8);
    packet[5] = quint8(id);
    packet[6] = quint8(sequence >> 8);
    packet[7] = quint8(sequence);
    std::memcpy(packet + kHeaderBytes, payload().constData(), kDataBytes);
    // The kernel sums ICMPv6 itself (the sum covers a pseudo-header it alone knows).
    if (target.family == AF_INET) {
        const quint16 sum = checksum(packet, sizeof packet);
        packet[2] = quint8(sum >> 8);
        packet[3] = quint8(sum);
    }
    if (::sendto(s.fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target.address), target.length)
        != ssize_t(sizeof packet))
        return false;
    if (!s.raw) {
        // A datagram socket's identifier is its local port, which the kernel chose when sending.
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return false;
        id = ntohs(target.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&local)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    }

    unsigned char buffer[2048];
    for (;;) {
        // Worked out again in each round, so unrelated traffic cannot prolong the wait. Rounding
        // up makes 0.4 ms left a poll of 1 ms instead of an early end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{s.fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // On a raw socket this is an error of the socket itself. On a datagram socket it announces
        // the error queue, and an entry about another request sends the loop back to poll.
        if (pfd.revents & POLLERR) {
            if (s.raw || queuedErrorConcerns(s.fd, target.family, sequence))
                return false;
            continue;
        }
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n
            = ::recvfrom(s.fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // poll may report a message that is no longer there when it is read. MSG_DONTWAIT
            // turns that into EAGAIN, and the loop returns to poll with its deadline instead of
            // blocking.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        const unsigned char* message = buffer;
        size_t size = size_t(n);
        if (s.raw && target.family == AF_INET) {
            // Raw IPv4 sockets deliver the IP header as well.
            const size_t headerBytes = size >= 20 ? size_t(buffer[0] & 0x0f) * 4 : size;
            // A packet under 20 bytes has headerBytes set to its own size and fails the first
            // test; the second one drops a header length that goes past the received data.
            if (headerBytes < 20 || headerBytes > size)
                continue;
            message += headerBytes;
            size -= headerBytes;
        }
        switch (classify(message, size, from, target, id, sequence)) {
        case Verdict::Reply:
            return true;
        case Verdict::Error:
            return false;
        case Verdict::Unrelated:
            break;
        }
    }
}

// Must be called on the thread that ran PING and before its next PING, which clears the text.
QString pingSocketProblem()
{
    return t_socketProblem;
}

IcmpProbe::IcmpProbe(std::function<void(const QString&)> reportSocketProblem)
    : m_report(std::move(reportSocketProblem))
{
}

// Reports a permission problem at most once per object. The flag is set before the callback runs,
// and also when there is no callback. A plain timeout leaves the text empty and uses up nothing.
bool IcmpProbe::ping(const QString& host)
{
    const bool answered = PING(host);
    if (!answered && !m_reported) {
        const QString problem = pingSocketProblem();
        if (!problem.isEmpty()) {
            m_reported = true;
            if (m_report)
                m_report(problem);
        }
    }
    return answered;
}

} // namespace recebe
