/*
 * Turns a Firebird connection string into a host and port, and finds out over TCP whether
 * something listens there and which generation of server it is. Both network checks go through one
 * non-blocking connect that tries the resolved addresses in turn and hands back an open descriptor
 * the caller must close. The protocol probe then sends a hand-built first packet in big-endian
 * words and judges the server by the first eight bytes of its answer. Failures come back as
 * Portuguese text, not as exceptions. No state is kept between calls.
 */
#include "remotehost.h"

#include "socketoptions.h"
#include "systemerror.h"

#include <QElapsedTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

// Tries the URL form first, then a bracketed IPv6 address, then host:path or host/port:path. The
// outputs are written only when the result is true, so on false the caller's values stay as they
// were.
bool parseRemoteHost(const QString& database, QString* host, quint16* port)
{
    QString rest = database;
    QString hostPart;
    QString portPart;
    if (rest.startsWith(QLatin1String("inet://"), Qt::CaseInsensitive)
        || rest.startsWith(QLatin1String("inet4://"), Qt::CaseInsensitive)
        || rest.startsWith(QLatin1String("inet6://"), Qt::CaseInsensitive)) {
        // Searching for the slashes serves all three prefixes, whose lengths differ.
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
            // For server:3051 the colon is at 6, giving the host server and the port text 3051.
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
            // With [::1]/3051:/db/x.fdb, after is /3051:/db/x.fdb and its colon is at 5, so four
            // characters from position 1 give 3051.
            const int colon = after.indexOf(u':');
            portPart = after.mid(1, colon < 0 ? -1 : colon - 1);
        }
    } else {
        // With server/3051:/db/x.fdb the colon at 11 ends the host part, which the slash at 6 then
        // splits into server and 3051. A plain /db/x.fdb has no colon and is local.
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
    // Firebird's registered port, kept when the text gives no port or one that is neither a valid
    // number nor a known service name.
    quint16 p = 3050;
    portPart = portPart.trimmed();
    if (!portPart.isEmpty()) {
        bool ok = false;
        const uint value = portPart.toUInt(&ok);
        if (ok && value > 0 && value < 65536) {
            p = quint16(value);
        } else {
            // Not a number from 1 to 65535, so it is looked up as a TCP service name. The entry
            // found holds its port in network byte order.
            const QByteArray service = portPart.toLatin1();
            if (servent* se = getservbyname(service.constData(), "tcp"))
                p = ntohs(quint16(se->s_port));
        }
    }
    *host = hostPart;
    *port = p;
    return true;
}

namespace {

// A connected socket (non-blocking), or -1 with why not; the connect bounded by timeoutMs.
int connectBounded(const QString& host, quint16 port, int timeoutMs, QString* whyNot)
{
    QString& why = *whyNot;
    const AddressList list = resolveTcp(host, port, &why);
    if (!list)
        return -1;
    // Stands only if the address list turns out empty; each failed attempt overwrites it.
    why = QStringLiteral("sem endereço");
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below sets
        // the limit instead of the kernel.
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
                    // The socket becomes writable both when the connect succeeds and when it
                    // fails. SO_ERROR tells which, and puts 0 in err on success.
                    socklen_t len = sizeof err;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                }
            }
        }
        if (err == 0) {
            // An earlier address may have failed and left its reason, and callers read an empty
            // text as success.
            why.clear();
            return fd;
        }
        ::close(fd);
        why = err == ETIMEDOUT ? QStringLiteral("sem resposta em %1 ms").arg(timeoutMs) : systemErrorText(err);
    }
    // The reason left is that of the last address tried.
    return -1;
}

void appendWord(QByteArray& packet, quint32 value)
{
    const quint32 big = htonl(value);
    packet.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// XDR: a counted string padded to four bytes.
void appendBytes(QByteArray& packet, const QByteArray& bytes)
{
    // The length counts the text without its padding. The padding is measured on the whole packet,
    // which works because each field leaves it a multiple of four: probe takes 4 + 5 bytes and 3
    // zeros, 12 in all.
    appendWord(packet, quint32(bytes.size()));
    packet.append(bytes);
    while (packet.size() % 4 != 0)
        packet.append('\0');
}

// op_connect for op_attach, offering protocols 10 to 13: a 2.5 server takes 12 and answers op_accept with it, a 3.0
// or newer server takes 13 and asks for the authentication plugin's data.
QByteArray connectPacket()
{
    constexpr quint32 kOpConnect = 1;
    constexpr quint32 kOpAttach = 19;
    constexpr quint32 kConnectVersion3 = 3;
    constexpr quint32 kArchGeneric = 1;
    constexpr quint32 kProtocolFlag = 0x8000;
    constexpr quint32 kPtypeLazySend = 5;
    // From 11 up the version numbers carry the 0x8000 bit, which protocolOfAnswer masks off again.
    const quint32 versions[] = {10, kProtocolFlag | 11, kProtocolFlag | 12, kProtocolFlag | 13};
    QByteArray packet;
    appendWord(packet, kOpConnect);
    appendWord(packet, kOpAttach);
    appendWord(packet, kConnectVersion3);
    appendWord(packet, kArchGeneric);
    appendBytes(packet, QByteArrayLiteral("probe"));
    appendWord(packet, quint32(std::size(versions)));
    // The user identification: CNCT_user and CNCT_host, each tag, length, text, and an empty CNCT_user_verification
    // (the credentials would follow with the attach): without it a 2.5 server rejects a connection from another host.
    appendBytes(packet, QByteArray("\x01\x05probe\x04\x05probe\x06\x00", 16));
    // The weight grows with the version, 1 for protocol 10 up to 4 for 13, so the server prefers
    // the newest one it knows.
    quint32 weight = 1;
    for (quint32 version : versions) {
        appendWord(packet, version);
        appendWord(packet, kArchGeneric);
        appendWord(packet, 2); // ptype_rpc
        appendWord(packet, kPtypeLazySend);
        appendWord(packet, weight++);
    }
    return packet;
}

// Only the first size bytes of answer were filled, so the length is checked before each word is
// read.
FirebirdProtocol protocolOfAnswer(const unsigned char* answer, qsizetype size)
{
    constexpr quint32 kOpAccept = 3;
    constexpr quint32 kOpAcceptData = 94;
    constexpr quint32 kOpContAuth = 92;
    constexpr quint32 kOpCondAccept = 98;
    if (size < 4)
        return FirebirdProtocol::Unknown;
    auto word = [&](int at) {
        quint32 big = 0;
        std::memcpy(&big, answer + at, sizeof big);
        return ntohl(big);
    };
    const quint32 op = word(0);
    // These opcodes exist only from protocol 13 on, so the opcode alone decides.
    if (op == kOpContAuth || op == kOpAcceptData || op == kOpCondAccept)
        return FirebirdProtocol::Modern;
    // An accept needs its second word, the chosen version: 0x800c masks to 12 and is Legacy,
    // 0x800d to 13 and is Modern.
    if (op == kOpAccept && size >= 8)
        return (word(4) & 0xff) >= 13 ? FirebirdProtocol::Modern : FirebirdProtocol::Legacy;
    return FirebirdProtocol::Unknown; // op_reject or no Firebird server at all
}

} // namespace

QString checkTcpReachable(const QString& host, quint16 port, int timeoutMs)
{
    QString why;
    const int fd = connectBounded(host, port, timeoutMs, &why);
    if (fd >= 0)
        ::close(fd);
    return why;
}

FirebirdProbe probeFirebird(const QString& host, quint16 port, int timeoutMs)
{
    FirebirdProbe probe;
    QElapsedTimer clock;
    // Started before the connect, so that the wait for the answer gets only what the connect left
    // over.
    clock.start();
    const int fd = connectBounded(host, port, timeoutMs, &probe.failure);
    if (fd < 0)
        return probe;
    const QByteArray packet = connectPacket();
    unsigned char answer[64];
    qsizetype got = 0;
    // MSG_NOSIGNAL makes a connection already closed by the server an error here instead of a
    // SIGPIPE that would end the process. A partial send counts as no answer.
    if (::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size()) {
        // The whole answer's first words come in one segment; wait for at least the opcode and version.
        while (got < 8) {
            // Of 3000 ms with 1200 spent, 1800 are left. The floor of 0 matters because poll takes
            // a negative timeout as waiting forever.
            const int left = int(std::max<qint64>(0, timeoutMs - clock.elapsed()));
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, left) <= 0)
                break;
            const ssize_t n = ::recv(fd, answer + got, sizeof answer - size_t(got), 0);
            if (n <= 0)
                break;
            got += n;
        }
    }
    ::close(fd);
    // With nothing received, got is 0 and the protocol is Unknown while failure stays empty: the
    // port was reached, but did not answer as a Firebird server.
    probe.protocol = protocolOfAnswer(answer, got);
    return probe;
}

} // namespace net
