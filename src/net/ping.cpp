/*
 * Tests hosts for reachability with ICMP echoes and TCP connects, driven by a single poll loop in
 * the calling thread. An Echo resolves its host, opens a socket and sends its request while being
 * constructed, so the loop in probeRound only waits for answers. When an echo is answered and the
 * target names a port host, a PortCheck joins the same loop, and outcomes turns the final states
 * into results. The single-host call and IcmpProbe are thin layers over that round. A refused ICMP
 * socket leaves its explanation in a thread-local string, which the next round on that thread
 * clears, so it has to be read in between and on the same thread.
 */
#include "ping.h"

#include "remotehost.h"
#include "socketoptions.h"
#include "systemerror.h"

#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <memory>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

// From <linux/icmp.h>, which clashes with the libc ICMP headers.
constexpr int kIcmpFilter = 1;
// A set bit n makes the kernel drop ICMP type n, so configure passes the complement of the types
// it wants.
struct IcmpFilter {
    quint32 blocked;
};

constexpr quint8 kEchoReply = 0;
constexpr quint8 kDestUnreachable = 3;
constexpr quint8 kEchoRequest = 8;
constexpr quint8 kTimeExceeded = 11;
constexpr quint8 kParameterProblem = 12;

constexpr int kDataBytes = 32;
constexpr int kTimeToLive = 128;
constexpr int kHeaderBytes = 8;
constexpr int kIpv6HeaderBytes = 40;

// Set by openSocket and cleared by probeRound. One copy per thread keeps concurrent rounds from
// overwriting each other's text.
thread_local QString t_socketProblem;

// The data bytes every request carries; a reply must bring them back unchanged.
const QByteArray& payload()
{
    static const QByteArray data = QByteArrayLiteral("abcdefghijklmnopqrstuvwabcdefghi");
    // sizeof also counts the literal's terminating zero, hence the minus one. A payload of another
    // length stops the build instead of making the packet copy read out of bounds.
    static_assert(sizeof("abcdefghijklmnopqrstuvwabcdefghi") - 1 == kDataBytes);
    return data;
}

// A raw socket shares the host's ICMP traffic with every other pinger: a per-process identifier and a sequence per
// request tell our reply from theirs.
quint16 processIdentifier()
{
    // Drawn once and kept for the life of the process. It matters for raw sockets; on a datagram
    // socket Echo::send replaces it with the local port.
    static const quint16 id = [] {
        std::random_device rd;
        return quint16((rd() ^ quint32(::getpid())) & 0xffff);
    }();
    return id;
}

quint16 nextSequence()
{
    static std::atomic<quint16> sequence{quint16(std::random_device{}() & 0xffff)};
    // fetch_add returns the old value, so one is added again to get the new one. Concurrent
    // callers get different numbers, and the count wraps from 65535 to 0.
    return sequence.fetch_add(1) + 1;
}

} // namespace

quint16 icmpChecksum(const unsigned char* data, size_t size)
{
    quint32 sum = 0;
    // The test on i + 1 stops before an odd last byte, which is added separately as the high half
    // of a word.
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (size % 2)
        sum += quint32(data[size - 1]) << 8;
    // Carries above 16 bits are added back in until none is left, because one fold can create
    // another: 0x1ffff becomes 0x10000 and then 1. For the bytes 08 00 00 00 the sum is 0x0800 and
    // the result 0xf7ff.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum & 0xffff);
}

namespace {

// Reads a big-endian field byte by byte, so p needs no alignment: 0x12 0x34 gives 0x1234.
quint16 read16(const unsigned char* p)
{
    return quint16(p[0] << 8 | p[1]);
}

// Sole owner of a descriptor, with -1 meaning none. Copying is disabled because two owners would
// close the same number twice, possibly after it had been reused.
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
    // Closes the held descriptor first, then takes ownership of fd, which must not be the one
    // already held. reset(-1) just closes.
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The address requests are sent to and replies are checked against. family decides which of v4()
// and v6() may be used, as both view the same storage.
struct Target {
    int family = AF_UNSPEC;
    sockaddr_storage address{};
    socklen_t length = 0;

    const in_addr& v4() const { return reinterpret_cast<const sockaddr_in*>(&address)->sin_addr; }
    const in6_addr& v6() const { return reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr; }

    // Compares family and address only; ports are ignored.
    bool is(const sockaddr_storage& from) const
    {
        if (from.ss_family != family)
            return false;
        if (family == AF_INET)
            return reinterpret_cast<const sockaddr_in*>(&from)->sin_addr.s_addr == v4().s_addr;
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr, &v6(), sizeof(in6_addr)) == 0;
    }
    // raw points at an address inside a quoted IP header, already in network byte order like the
    // stored one. The caller must have checked that 4 or 16 bytes are there.
    bool isAddress(const unsigned char* raw) const
    {
        return family == AF_INET ? std::memcmp(raw, &v4(), 4) == 0 : std::memcmp(raw, &v6(), 16) == 0;
    }
};

bool resolve(const QString& host, Target* target)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type. The
    // sockets opened later do not depend on it.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const QByteArray name = host.toUtf8();
    if (::getaddrinfo(name.constData(), nullptr, &hints, &list) != 0 || !list)
        return false;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        // The first IPv4 or IPv6 entry wins and later ones are not tried. The length test protects
        // the copy into the fixed storage.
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

QString permissionProblem()
{
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (program.isEmpty())
        program = QStringLiteral("<programa>");
    const QString group = QString::number(::getegid());
    // The two-argument arg() fills both markers in one pass, so a program path that itself
    // contains %2 stays intact. With group 1000 the range reads "1000 1000", which admits just
    // that group.
    return QStringLiteral(
               "PING INDISPONÍVEL: SEM PERMISSÃO PARA ABRIR SOCKET ICMP, TODO PDV FICARÁ OFF LINE. "
               "Conceda a capacidade cap_net_raw ao programa (setcap cap_net_raw+ep %1) ou inclua o grupo "
               "do usuário (%2) em net.ipv4.ping_group_range (sysctl -w net.ipv4.ping_group_range=\"%2 %2\").")
        .arg(program, group);
}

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
    // Saved now because the second socket() call overwrites errno, and the decision below needs
    // both errors.
    const int datagramError = errno;
    fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        return {fd, true};
    // The text is set only when the raw socket was refused for lack of permission and the datagram
    // one was refused too or is not supported. Other failures, such as running out of descriptors,
    // leave it empty because granting rights would not cure them.
    if (isPermissionError(errno) && (isPermissionError(datagramError) || datagramError == EPROTONOSUPPORT))
        t_socketProblem = permissionProblem();
    return {};
}

bool configure(const IcmpSocket& s, int family)
{
    const int ttl = kTimeToLive;
    const int on = 1;
    if (family == AF_INET) {
        if (::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
            return false;
        // A raw socket receives ICMP errors as ordinary messages, so it gets a type filter. A
        // datagram socket reports them through its error queue, which has to be switched on. The
        // filter's result is ignored because classify discards unwanted types anyway.
        if (s.raw) {
            // The wanted types 0, 3, 11 and 12 give the bits 0x1809, so the blocking mask is
            // 0xffffe7f6.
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
        // Everything is blocked first, as the filter starts uninitialised; the four useful types
        // are then let through.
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

// Unrelated keeps the request waiting, while the other two settle it.
enum class Verdict { Unrelated, Reply, Error };

// What one received ICMP message means for our request. `message` starts at the ICMP header.
Verdict classify(const unsigned char* message, size_t size, const sockaddr_storage& from, const Target& target,
                 quint16 id, quint16 sequence)
{
    // The identifier and sequence end at byte 8, so anything shorter cannot be matched to a
    // request.
    if (size < size_t(kHeaderBytes))
        return Verdict::Unrelated;
    const bool v4 = target.family == AF_INET;
    const quint8 type = message[0];
    if (type == (v4 ? kEchoReply : ICMP6_ECHO_REPLY)) {
        // Identifier and sequence sit at offsets 4 and 6. The sender must also be the pinged
        // address, so an answer from another host does not count.
        if (read16(message + 4) != id || read16(message + 6) != sequence || !target.is(from))
            return Verdict::Unrelated;
        // Bytes beyond the expected 32 are tolerated; missing or altered ones are not.
        if (size < size_t(kHeaderBytes) + size_t(kDataBytes)
            || std::memcmp(message + kHeaderBytes, payload().constData(), kDataBytes) != 0)
            return Verdict::Unrelated;
        return Verdict::Reply;
    }
    // The sender is not compared for errors, since a router on the way may report them. The
    // destination inside the quoted packet is checked instead.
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
        // The low four bits count 32-bit words, so a first byte of 0x45 means 5 * 4 = 20 bytes.
        // Options make the header longer and move the quoted request back.
        const size_t headerBytes = size_t(quoted[0] & 0x0f) * 4;
        // Offset 9 holds the protocol and offset 16 the destination. Eight bytes must follow the
        // header so that the quoted identifier and sequence can be read.
        if (quoted[9] != IPPROTO_ICMP || headerBytes < 20 || quotedSize < headerBytes + kHeaderBytes
            || !target.isAddress(quoted + 16))
            return Verdict::Unrelated;
        request = quoted + headerBytes;
        if (request[0] != kEchoRequest)
            return Verdict::Unrelated;
    } else {
        // Offset 6 holds the next header and offset 24 the destination. Extension headers are not
        // walked: the quoted ICMPv6 request must follow the fixed 40 bytes directly.
        if (quotedSize < size_t(kIpv6HeaderBytes) + size_t(kHeaderBytes) || quoted[6] != IPPROTO_ICMPV6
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
    // Aligned because the CMSG macros read cmsghdr structures straight out of this buffer.
    alignas(cmsghdr) char control[512];
    iovec iov{quoted, sizeof quoted};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    // An empty queue or an interrupted call says nothing about the request, so it keeps waiting.
    // Another failure counts against it.
    if (n < 0)
        return errno != EAGAIN && errno != EINTR;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR)
            || (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
            sock_extended_err error;
            // Copied out rather than cast, since CMSG_DATA does not promise alignment for this
            // structure.
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            // An origin other than ICMP means the error arose on this machine, so there is no
            // quoted request worth comparing.
            if (error.ee_origin != SO_EE_ORIGIN_ICMP && error.ee_origin != SO_EE_ORIGIN_ICMP6)
                return true;
        }
    }
    const quint8 requestType = family == AF_INET ? kEchoRequest : quint8(ICMP6_ECHO_REQUEST);
    // The sequence is enough here: the queue belongs to this socket, which sends a single request.
    return n >= kHeaderBytes && quoted[0] == requestType && read16(quoted + 6) == sequence;
}

using SteadyClock = std::chrono::steady_clock;

// Rounds up so that poll still waits when less than a millisecond remains: 0.4 ms gives 1, and a
// passed deadline gives 0.
int millisecondsLeft(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return int(std::max<qint64>(left, 0));
}

// One echo request in flight, on a socket of its own (a datagram socket's identifier is its own local port).
class Echo final {
public:
    enum class State { Waiting, Answered, Failed };

    explicit Echo(const QString& host)
        : m_socket(-1)
    {
        // A failure at any step of send shows up as the Failed state, not as an exception, and the
        // poll loop then never watches this echo.
        m_state = send(host) ? State::Waiting : State::Failed;
    }

    State state() const { return m_state; }
    int fd() const { return m_socket.get(); }

    // The socket is readable or has an error: reads what is there until the request is decided or nothing is left.
    void onEvent(short revents)
    {
        if (revents & (POLLHUP | POLLNVAL)) {
            m_state = State::Failed;
            return;
        }
        if (revents & POLLERR) {
            // No error queue is enabled for a raw socket, so its error counts as final. A datagram
            // socket goes on waiting when the queued error is about something else.
            if (m_raw || queuedErrorConcerns(fd(), m_target.family, m_sequence)) {
                m_state = State::Failed;
                return;
            }
        }
        if (!(revents & POLLIN))
            return;
        unsigned char buffer[2048];
        for (;;) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // The socket itself is blocking, so MSG_DONTWAIT is what ends the loop, with EAGAIN,
            // once everything queued has been read.
            const ssize_t n = ::recvfrom(fd(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                         &fromLength);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    m_state = State::Failed;
                return;
            }
            const unsigned char* message = buffer;
            size_t size = size_t(n);
            if (m_raw && m_target.family == AF_INET) {
                // Raw IPv4 sockets deliver the IP header as well.
                const size_t headerBytes = size >= 20 ? size_t(buffer[0] & 0x0f) * 4 : size;
                if (headerBytes < 20 || headerBytes > size)
                    continue;
                message += headerBytes;
                size -= headerBytes;
            }
            switch (classify(message, size, from, m_target, m_id, m_sequence)) {
            case Verdict::Reply:
                m_state = State::Answered;
                return;
            case Verdict::Error:
                m_state = State::Failed;
                return;
            // Leaves the switch only, so the loop reads the next message. A raw socket may hold
            // many that belong to other programs.
            case Verdict::Unrelated:
                break;
            }
        }
    }

private:
    bool send(const QString& host)
    {
        const QString name = host.trimmed();
        if (name.isEmpty() || !resolve(name, &m_target))
            return false;
        const IcmpSocket s = openSocket(m_target.family);
        if (s.fd < 0)
            return false;
        // Ownership passes before configure runs, so a failure from here on still closes the
        // descriptor.
        m_socket.reset(s.fd);
        m_raw = s.raw;
        if (!configure(s, m_target.family))
            return false;

        m_id = processIdentifier();
        m_sequence = nextSequence();
        // Zeroed so that the code byte is 0 and the checksum field is 0 while the sum is computed.
        // The other fields and the data must be in place before that.
        unsigned char packet[kHeaderBytes + kDataBytes] = {};
        packet[0] = m_target.family == AF_INET ? kEchoRequest : ICMP6_ECHO_REQUEST;
        packet[4] = quint8(m_id >> 8);
        packet[5] = quint8(m_id);
        packet[6] = quint8(m_sequence >> 8);
        packet[7] = quint8(m_sequence);
        std::memcpy(packet + kHeaderBytes, payload().constData(), kDataBytes);
        // The kernel sums ICMPv6 itself (the sum covers a pseudo-header it alone knows).
        if (m_target.family == AF_INET) {
            const quint16 sum = icmpChecksum(packet, sizeof packet);
            packet[2] = quint8(sum >> 8);
            packet[3] = quint8(sum);
        }
        if (::sendto(fd(), packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&m_target.address),
                     m_target.length)
            != ssize_t(sizeof packet))
            return false;
        if (!m_raw) {
            // A datagram socket's identifier is its local port, which the kernel chose when sending.
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
                return false;
            // The port is stored in network order and converted because classify compares
            // host-order values. The identifier put into the packet earlier no longer matters, but
            // the sequence still does.
            m_id = ntohs(m_target.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&local)->sin_port
                                                    : reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        }
        return true;
    }

    SocketFd m_socket;
    bool m_raw = false;
    Target m_target;
    quint16 m_id = 0;
    quint16 m_sequence = 0;
    State m_state = State::Failed;
};

// A non-blocking TCP connect to the database server's port, address after address as the name resolves, each
// failure kept in the words the bounded connect of the database layer uses.
class PortCheck final {
public:
    enum class State { Pending, Open, Failed };

    PortCheck(const QString& host, quint16 port)
        : m_socket(-1)
        , m_list(resolveTcp(host, port, &m_why))
    {
        // Without a list there is nothing to connect to, and m_why stays as resolveTcp left it.
        if (!m_list) {
            m_state = State::Failed;
            return;
        }
        // Stands only if the list offers no address; a failed attempt replaces it with its own
        // error.
        m_why = QStringLiteral("sem endereço");
        m_next = m_list.get();
        connectNext();
    }

    State state() const { return m_state; }
    int fd() const { return m_socket.get(); }
    const QString& why() const { return m_why; }

    // Called when poll reports the connecting socket. SO_ERROR holds the outcome of the connect: 0
    // means connected, and the socket is closed at once because only reachability was asked.
    // Otherwise the next address is tried.
    void onEvent()
    {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0) {
            m_state = State::Open;
            m_socket.reset(-1);
            return;
        }
        m_why = systemErrorText(error);
        connectNext();
    }

private:
    // Walks on from m_next until a connect succeeds, is under way, or the addresses run out. The
    // descriptor may change here, so callers must fetch fd() again afterwards.
    void connectNext()
    {
        m_socket.reset(-1);
        for (; m_next; m_next = m_next->ai_next) {
            const addrinfo* ai = m_next;
            const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) {
                m_why = systemErrorText(errno);
                continue;
            }
            m_socket.reset(fd);
            if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
                m_state = State::Open;
                m_socket.reset(-1);
                return;
            }
            if (errno == EINPROGRESS) {
                // Moved on before returning so that a later failure resumes with the following
                // address. With A and B listed, A in progress leaves m_next at B, and a refusal by
                // A then starts B.
                m_next = m_next->ai_next;
                m_state = State::Pending;
                return;
            }
            // The text is taken before the socket is closed, because close() may change errno.
            m_why = systemErrorText(errno);
            m_socket.reset(-1);
        }
        m_state = State::Failed;
    }

    SocketFd m_socket;
    QString m_why; // before m_list, which the constructor resolves into it
    // m_next points into this list, so it has to outlive the walk.
    AddressList m_list;
    const addrinfo* m_next = nullptr;
    State m_state = State::Failed;
};

// What each target's echo and port check came to when the round ended.
std::vector<ProbeResult> outcomes(const std::vector<std::unique_ptr<Echo>>& echoes,
                                  const std::vector<std::unique_ptr<PortCheck>>& ports,
                                  const std::vector<SteadyClock::time_point>& portStarted,
                                  SteadyClock::time_point deadline, int timeoutMs)
{
    const size_t n = echoes.size();
    std::vector<ProbeResult> results(n);
    for (size_t i = 0; i < n; ++i) {
        ProbeResult& r = results[i];
        // An echo still waiting at the deadline counts as unanswered, just like a failed one.
        r.answered = echoes[i]->state() == Echo::State::Answered;
        // No check was started, because the host did not answer or has no port host, so r.port
        // keeps its default.
        if (!ports[i])
            continue;
        switch (ports[i]->state()) {
        case PortCheck::State::Open:
            r.port = ProbeResult::Port::Open;
            break;
        case PortCheck::State::Failed:
            r.port = ProbeResult::Port::Unreachable;
            r.portProblem = ports[i]->why();
            break;
        case PortCheck::State::Pending:
            // A port that stayed silent for most of the round is as good as dropped; one whose host answered the
            // echo only at the end of the round is left to the bounded connect of the turn.
            if (deadline - portStarted[i] >= std::chrono::milliseconds(timeoutMs / 2)) {
                // With a limit of 5000 ms, a check begun at 1000 ms had 4000 and is marked
                // unreachable; one begun at 3000 ms had 2000, below the 2500 needed, and r.port
                // keeps its default. The text quotes the limit of the whole round, not this port's
                // own wait.
                r.port = ProbeResult::Port::Unreachable;
                r.portProblem = QStringLiteral("sem resposta em %1 ms").arg(timeoutMs);
            }
            break;
        }
    }
    return results;
}

} // namespace

std::vector<ProbeResult> probeRound(const std::vector<ProbeTarget>& targets, int timeoutMs)
{
    // A negative limit becomes 0: the requests are still sent, but the loop ends before polling.
    timeoutMs = std::max(timeoutMs, 0);
    const auto started = SteadyClock::now();
    // Fixed before the echoes are built, so time spent resolving and sending counts against the
    // round.
    const auto deadline = started + std::chrono::milliseconds(timeoutMs);
    // Must come before the echoes are created, since their constructors may set the text.
    t_socketProblem.clear();

    const size_t n = targets.size();
    std::vector<std::unique_ptr<Echo>> echoes;
    echoes.reserve(n);
    for (const ProbeTarget& target : targets)
        echoes.push_back(std::make_unique<Echo>(target.host));
    // A null entry means that no port check has begun for that target.
    std::vector<std::unique_ptr<PortCheck>> ports(n);
    std::vector<SteadyClock::time_point> portStarted(n);

    // Tells which target, and which of its two sockets, the pollfd at the same index belongs to.
    // Both vectors must be filled in step.
    struct Watched {
        size_t target;
        bool port;
    };
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    for (;;) {
        // Rebuilt on every pass because requests get decided, port checks appear, and a check may
        // have moved to a new socket.
        fds.clear();
        watched.clear();
        for (size_t i = 0; i < n; ++i) {
            if (echoes[i]->state() == Echo::State::Waiting) {
                fds.push_back({echoes[i]->fd(), POLLIN, 0});
                watched.push_back({i, false});
            }
            if (ports[i] && ports[i]->state() == PortCheck::State::Pending) {
                fds.push_back({ports[i]->fd(), POLLOUT, 0});
                watched.push_back({i, true});
            }
        }
        const int left = millisecondsLeft(deadline);
        if (fds.empty() || left <= 0)
            break;
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), left);
        // Starting over recomputes the time left, so signals cannot stretch the round.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            const size_t i = watched[k].target;
            if (watched[k].port) {
                ports[i]->onEvent();
                continue;
            }
            echoes[i]->onEvent(fds[k].revents);
            // The port is checked as soon as the host has shown it is there.
            if (echoes[i]->state() == Echo::State::Answered && !targets[i].portHost.isEmpty()) {
                // Taken before the PortCheck is built, so its name resolution counts as part of
                // the port's waiting time. The constructor may already settle the check; if not,
                // the next pass polls it.
                portStarted[i] = SteadyClock::now();
                ports[i] = std::make_unique<PortCheck>(targets[i].portHost, targets[i].port);
            }
        }
    }

    return outcomes(echoes, ports, portStarted, deadline, timeoutMs);
}

bool echoAnswered(const QString& host, int timeoutMs)
{
    // One target always gives one result, so front() is valid. The empty port host keeps the round
    // to the echo alone.
    return probeRound({ProbeTarget{host, QString(), 0}}, timeoutMs).front().answered;
}

QString pingSocketProblem()
{
    return t_socketProblem;
}

IcmpProbe::IcmpProbe(std::function<void(const QString&)> reportSocketProblem)
    : m_report(std::move(reportSocketProblem))
{
}

// Reads the text left by the latest round on this thread, so it must be called right after that
// round. An empty text leaves the flag unset, and a later problem can still be reported.
void IcmpProbe::reportSocketProblemOnce()
{
    if (m_reported)
        return;
    const QString problem = pingSocketProblem();
    if (problem.isEmpty())
        return;
    // Set before the hook runs, so a hook that pings again does not cause a second report. It is
    // set even when there is no hook.
    m_reported = true;
    if (m_report)
        m_report(problem);
}

bool IcmpProbe::ping(const QString& host)
{
    const bool answered = echoAnswered(host);
    // An answer proves that the socket could be opened, so there is nothing to report in that
    // case.
    if (!answered)
        reportSocketProblemOnce();
    return answered;
}

std::vector<ProbeResult> IcmpProbe::probeAll(const std::vector<ProbeTarget>& targets)
{
    std::vector<ProbeResult> results = probeRound(targets, kProbeLimitMs);
    // Called whatever the results are: some targets may answer while the socket for another
    // address family was refused.
    reportSocketProblemOnce();
    return results;
}

} // namespace net
