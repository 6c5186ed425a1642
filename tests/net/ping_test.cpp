// The ICMP probe against loopback, against hosts of a shop network, and inside network namespaces the tests make in a
// child process of their own, so that no packet ever leaves this machine.

#include "db/connection.h"
#include "net/ping.h"
#include "net/remotehost.h"
#include "support/shopnetwork.h"

#include <QElapsedTimer>
#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using net::echoAnswered;
using net::IcmpProbe;
using net::pingSocketProblem;
using testsupport::ShopNetwork;

namespace {

const QByteArray kLoopback4 = QByteArrayLiteral("127.0.0.1");

qint64 timed(const std::function<void()>& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return timer.elapsed();
}

std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool hasIpv6Loopback()
{
    QFile f(QStringLiteral("/proc/net/if_inet6"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll().contains("00000000000000000000000000000001");
}

// Skips (outside CI) when this process may open no ICMP socket at all.
#define REQUIRE_ICMP()                                                                                                 \
    do {                                                                                                               \
        if (!echoAnswered(QStringLiteral("127.0.0.1")) && !pingSocketProblem().isEmpty()) {                            \
            if (qEnvironmentVariableIsSet("CI"))                                                                       \
                FAIL() << pingSocketProblem().toStdString();                                                           \
            GTEST_SKIP() << pingSocketProblem().toStdString();                                                         \
        }                                                                                                              \
    } while (false)

// A forked child that may change its namespaces and rights without touching the test process. It reports through a
// pipe: a readiness byte when it is ready to be talked to, then the text its function returns.
class Child final {
public:
    explicit Child(const std::function<std::string(int readyFd)>& fn)
    {
        int ready[2];
        int result[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0)
            throw std::runtime_error(errnoText("pipe2"));
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error(errnoText("fork"));
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(result[0]);
            std::string out;
            try {
                out = fn(ready[1]);
            } catch (const std::exception& e) {
                out = std::string("exception: ") + e.what();
            }
            for (size_t done = 0; done < out.size();) {
                const ssize_t n = ::write(result[1], out.data() + done, out.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(result[1]);
        m_ready = ready[0];
        m_result = result[0];
    }
    ~Child() { result(); }

    static void signalReady(int readyFd) { [[maybe_unused]] ssize_t n = ::write(readyFd, "r", 1); }

    bool waitReady(int timeoutMs)
    {
        pollfd pfd{m_ready, POLLIN, 0};
        char c;
        return ::poll(&pfd, 1, timeoutMs) == 1 && ::read(m_ready, &c, 1) == 1;
    }

    // Waits for the child; what its function returned, or why it did not return.
    std::string result()
    {
        if (m_pid <= 0)
            return m_text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_result, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                m_text.append(buffer, size_t(n));
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        if (!WIFEXITED(status))
            m_text += " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
        ::close(m_ready);
        ::close(m_result);
        m_pid = 0;
        return m_text;
    }

private:
    pid_t m_pid = 0;
    int m_ready = -1;
    int m_result = -1;
    std::string m_text;
};

std::string inChild(const std::function<std::string()>& fn)
{
    return Child([&](int) { return fn(); }).result();
}

bool writeFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    ::close(fd);
    return ok;
}

// For a child: a network namespace of its own holding nothing but loopback, so that no packet can leave it. The
// resolver's helper daemons, which would look names up from this machine's namespace, are hidden as well.
std::string isolate(bool loopbackUp)
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return errnoText("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errnoText("mount private");
    for (const char* dir : {"/run/nscd", "/run/systemd/resolve"}) {
        struct stat st;
        if (::stat(dir, &st) == 0 && ::mount("tmpfs", dir, "tmpfs", 0, nullptr) != 0)
            return errnoText("hide resolver daemon");
    }
    if (loopbackUp) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        const bool up = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, true)
            && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        ::close(s);
        if (!up)
            return errnoText("loopback up");
    }
    return {};
}

// For a child: gives up CAP_NET_RAW, so that only the unprivileged datagram socket can remain.
std::string dropNetRaw()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return errnoText("capget");
    const quint32 bit = 1u << CAP_NET_RAW;
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    if (::syscall(SYS_capset, &header, data) != 0)
        return errnoText("capset");
    const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (raw >= 0) {
        ::close(raw);
        return "a raw socket can still be opened";
    }
    return {};
}

quint16 read16(const unsigned char* p)
{
    return quint16(p[0] << 8 | p[1]);
}

void write16(unsigned char* p, quint16 v)
{
    p[0] = quint8(v >> 8);
    p[1] = quint8(v);
}

} // namespace

// --- Loopback ------------------------------------------------------------------------------------------------------

// The checksum against values worked out by hand: RFC 1071's own example, an odd length, a carry folded back in, and
// a message that holds its own checksum sums to zero.
TEST(Ping, IcmpChecksumIsTheInternetChecksum)
{
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        quint16 expected;
    } cases[] = {
        {"RFC 1071 example", {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},
        {"odd length pads with zero", {0x01}, 0xfeff},
        {"carries fold back in", {0xff, 0xff, 0xff, 0xff, 0x00, 0x02}, 0xfffd},
        {"echo request, id 0x1234, sequence 1", {0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01}, 0xe5ca},
        {"nothing", {}, 0xffff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net::icmpChecksum(c.bytes.data(), c.bytes.size()), c.expected);
    }
    std::vector<unsigned char> echo{0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01, 'a', 'b', 'c'};
    const quint16 sum = net::icmpChecksum(echo.data(), echo.size());
    echo[2] = quint8(sum >> 8);
    echo[3] = quint8(sum);
    EXPECT_EQ(net::icmpChecksum(echo.data(), echo.size()), 0);
}

TEST(Ping, LoopbackAnswers)
{
    REQUIRE_ICMP();
    // The register keeps the IP text as typed; blanks around it must not matter to the probe.
    for (const char* host : {"127.0.0.1", "localhost", "  127.0.0.1 ", "\t127.0.0.1"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(echoAnswered(QString::fromLatin1(host)));
        EXPECT_TRUE(pingSocketProblem().isEmpty());
    }
}

TEST(Ping, Ipv6LoopbackAnswers)
{
    REQUIRE_ICMP();
    if (!hasIpv6Loopback())
        GTEST_SKIP() << "this kernel has no IPv6 loopback address (::1)";
    EXPECT_TRUE(echoAnswered(QStringLiteral("::1")));
    EXPECT_TRUE(echoAnswered(QStringLiteral(" ::1 ")));
}

// The request itself, as a raw socket of the test's own sees it on loopback: 32 data bytes, time-to-live (or hop
// limit) 128, answered by a reply with the same identifier and sequence.
TEST(Ping, RequestCarries32DataBytesAndTimeToLive128)
{
    REQUIRE_ICMP();
    struct Seen {
        quint8 type;
        quint16 id;
        quint16 sequence;
        int hopLimit;
        int dataBytes;
    };
    for (const bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        if (v6 && !hasIpv6Loopback())
            continue;
        const int family = v6 ? AF_INET6 : AF_INET;
        const int capture
            = ::socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP));
        if (capture < 0) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << errnoText("raw socket");
            GTEST_SKIP() << "no raw socket to watch the request: " << std::strerror(errno);
        }
        const int on = 1;
        if (v6) {
            ASSERT_EQ(::setsockopt(capture, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on), 0);
        }
        ASSERT_TRUE(echoAnswered(v6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1")));

        std::vector<Seen> seen;
        unsigned char buffer[2048];
        char control[256];
        for (;;) {
            iovec iov{buffer, sizeof buffer};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(capture, &msg, 0);
            if (n < 0)
                break;
            const unsigned char* icmp = buffer;
            int hopLimit = -1;
            size_t size = size_t(n);
            if (!v6) {
                const size_t headerBytes = size_t(buffer[0] & 0x0f) * 4;
                hopLimit = buffer[8];
                icmp += headerBytes;
                size -= headerBytes;
            } else {
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)
                        std::memcpy(&hopLimit, CMSG_DATA(c), sizeof hopLimit);
                }
            }
            if (size >= 8)
                seen.push_back({icmp[0], read16(icmp + 4), read16(icmp + 6), hopLimit, int(size) - 8});
        }
        ::close(capture);

        const quint8 requestType = v6 ? 128 : 8;
        const quint8 replyType = v6 ? 129 : 0;
        bool found = false;
        for (const Seen& request : seen) {
            if (request.type != requestType)
                continue;
            for (const Seen& reply : seen) {
                if (reply.type == replyType && reply.id == request.id && reply.sequence == request.sequence) {
                    found = true;
                    EXPECT_EQ(request.dataBytes, 32);
                    EXPECT_EQ(request.hopLimit, 128);
                }
            }
        }
        EXPECT_TRUE(found) << "no answered echo request seen among " << seen.size() << " ICMP messages";
    }
}

TEST(Ping, EmptyHostIsFalseAtOnce)
{
    for (const char* host : {"", "   ", "\t"}) {
        SCOPED_TRACE(std::string("host '") + host + "'");
        bool answered = true;
        const qint64 ms = timed([&] { answered = echoAnswered(QString::fromLatin1(host), 60000); });
        EXPECT_FALSE(answered);
        EXPECT_LT(ms, 1000);
    }
}

// --- Namespaces of the test's own ----------------------------------------------------------------------------------

// The lookup runs in a child inside a namespace with nothing but loopback: a DNS query could not leave it. There a
// name from /etc/hosts still resolves and answers, an unknown one does not.
TEST(Ping, UnresolvableNameIsFalseWithoutAnyDnsQueryLeavingTheMachine)
{
    REQUIRE_NETWORK_ADMIN();
    const std::string result = inChild([] {
        if (std::string why = isolate(true); !why.empty())
            return why;
        std::string out;
        out += echoAnswered(QStringLiteral("localhost"), 2000) ? "localhost:true " : "localhost:false ";
        out += echoAnswered(QStringLiteral("pdv-inexistente.invalid"), 2000) ? "unknown:true" : "unknown:false";
        return out;
    });
    EXPECT_EQ(result, "localhost:true unknown:false");
}

// Where ping_group_range lets the user's group open ICMP datagram sockets, the probe needs no raw socket; an ICMP error
// about the request reaches it as a socket error and ends the wait at once.
TEST(Ping, DatagramSocketServesWithoutRawRights)
{
    REQUIRE_NETWORK_ADMIN();
    const bool v6 = hasIpv6Loopback();
    const std::string result = inChild([v6] {
        if (std::string why = isolate(true); !why.empty())
            return why;
        if (!writeFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
            return errnoText("ping_group_range");
        if (std::string why = dropNetRaw(); !why.empty())
            return why;
        std::string out;
        out += echoAnswered(QStringLiteral("127.0.0.1")) ? "v4:true " : "v4:false ";
        if (v6)
            out += echoAnswered(QStringLiteral("::1")) ? "v6:true " : "v6:false ";
        out += pingSocketProblem().isEmpty() ? "problem:none " : "problem:" + pingSocketProblem().toStdString() + ' ';
        // Echo requests to this namespace's loopback now come back as "administratively prohibited".
        if (std::system("nft add table ip t && nft 'add chain ip t in { type filter hook input priority 0; }' && "
                        "nft add rule ip t in icmp type echo-request reject with icmp type admin-prohibited")
            != 0)
            return std::string("nft failed");
        bool answered = true;
        const qint64 ms = timed([&] { answered = echoAnswered(QStringLiteral("127.0.0.1"), 20000); });
        out += answered ? "rejected:true" : (ms < 10000 ? "rejected:false" : "rejected:timeout");
        return out;
    });
    EXPECT_EQ(result, v6 ? "v4:true v6:true problem:none rejected:false" : "v4:true problem:none rejected:false");
}

TEST(Ping, WithoutIcmpRightsTheProbeSaysOnceWhatIsMissing)
{
    REQUIRE_NETWORK_ADMIN();
    const std::string result = inChild([] {
        if (std::string why = isolate(true); !why.empty())
            return why;
        if (!writeFile("/proc/sys/net/ipv4/ping_group_range", "1 0"))
            return errnoText("ping_group_range");
        if (std::string why = dropNetRaw(); !why.empty())
            return why;
        int reports = 0;
        QString reported;
        IcmpProbe probe([&](const QString& text) {
            ++reports;
            reported = text;
        });
        int answered = 0;
        for (int i = 0; i < 3; ++i)
            answered += probe.ping(QStringLiteral("127.0.0.1")) ? 1 : 0;
        const bool problemKept = echoAnswered(QStringLiteral("127.0.0.1")) == false && pingSocketProblem() == reported;
        return "answered=" + std::to_string(answered) + " reports=" + std::to_string(reports)
            + " kept=" + (problemKept ? "yes" : "no") + "\n" + reported.toStdString();
    });
    const auto newline = result.find('\n');
    ASSERT_NE(newline, std::string::npos) << result;
    EXPECT_EQ(result.substr(0, newline), "answered=0 reports=1 kept=yes");
    const QString text = QString::fromStdString(result.substr(newline + 1));
    EXPECT_TRUE(text.contains(QStringLiteral("setcap cap_net_raw+ep "))) << result;
    EXPECT_TRUE(text.contains(QStringLiteral("net.ipv4.ping_group_range"))) << result;
    EXPECT_TRUE(text.contains(QStringLiteral("OFF LINE"))) << result;
}

// --- Hosts of a shop network ---------------------------------------------------------------------------------------

TEST(Ping, HostThatIgnoresEchoIsFalseAfterTheTimeout)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(1, false);
    ASSERT_TRUE(echoAnswered(net.ip(1)));
    net.noping(1, true);
    bool answered = true;
    const qint64 ms = timed([&] { answered = echoAnswered(net.ip(1)); });
    EXPECT_FALSE(answered);
    EXPECT_GE(ms, 4900);
    EXPECT_LT(ms, 6500);
    // The host is there all the same: only its echo is off.
    EXPECT_EQ(net::checkTcpReachable(net.ip(1), 3050, 2000), QString());
}

// An ICMP error about the request is an answer too: false at once, long before the timeout.
TEST(Ping, IcmpErrorAboutTheRequestIsFalseAtOnce)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(1, false);
    struct Case {
        const char* name;
        std::function<void()> cut;
        std::function<void()> mend;
    };
    const Case cases[] = {
        {"host unreachable", [&] { net.rejectEcho(1, QStringLiteral("host-unreachable")); },
         [&] { net.rejectEcho(1, QString()); }},
        {"administratively prohibited", [&] { net.rejectEcho(1, QStringLiteral("admin-prohibited")); },
         [&] { net.rejectEcho(1, QString()); }},
        // This machine's own side reports the host unreachable once its ARP requests go unanswered.
        {"cable unplugged", [&] { net.unplug(1); }, [&] { net.plug(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(echoAnswered(net.ip(1)));
        c.cut();
        bool answered = true;
        const qint64 ms = timed([&] { answered = echoAnswered(net.ip(1), 20000); });
        EXPECT_FALSE(answered);
        EXPECT_LT(ms, 10000);
        c.mend();
    }
}

// A raw socket sees every ICMP message on the machine. A responder inside the host's namespace sniffs the probe's
// request and answers it with near misses: none may pass for the reply, and none may pass for an error about it.
TEST(Ping, OnlyTheReplyToThisRequestCounts)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(2, false);
    net.noping(1, true); // the host's own kernel stays silent; the responder speaks for it

    enum class Send { Exact, WrongId, WrongSequence, OtherSource, OtherData, RequestEcho, ErrorOther, ErrorOurs };
    struct Case {
        const char* name;
        std::vector<Send> answers; // in order, 100 ms apart
        int timeoutMs;
        bool expected;
        bool early; // the answer decides before the timeout
    };
    const Case cases[] = {
        {"the exact reply", {Send::Exact}, 5000, true, true},
        {"reply with another identifier", {Send::WrongId}, 1500, false, false},
        {"reply with another sequence", {Send::WrongSequence}, 1500, false, false},
        {"reply from another address", {Send::OtherSource}, 1500, false, false},
        {"reply with other data", {Send::OtherData}, 1500, false, false},
        {"an echo request instead of a reply", {Send::RequestEcho}, 1500, false, false},
        {"an error about another request, then the reply", {Send::ErrorOther, Send::Exact}, 5000, true, true},
        {"an error about this request", {Send::ErrorOurs}, 20000, false, true},
    };

    const QByteArray nsPath = "/run/netns/" + net.namespaceName(1).toLatin1();
    in_addr gateway{};
    in_addr host{};
    in_addr other{};
    inet_pton(AF_INET, net.gatewayIp().toLatin1().constData(), &gateway);
    inet_pton(AF_INET, net.ip(1).toLatin1().constData(), &host);
    inet_pton(AF_INET, net.ip(2).toLatin1().constData(), &other);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child responder([&](int readyFd) -> std::string {
            const int nsFd = ::open(nsPath.constData(), O_RDONLY | O_CLOEXEC);
            if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0)
                return errnoText("setns");
            const int in = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            const int out = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
            if (in < 0 || out < 0)
                return errnoText("raw socket");
            Child::signalReady(readyFd);
            unsigned char request[2048];
            size_t requestSize = 0;
            size_t ipBytes = 0;
            for (;;) {
                pollfd pfd{in, POLLIN, 0};
                if (::poll(&pfd, 1, 5000) != 1)
                    return "no request came";
                const ssize_t n = ::recv(in, request, sizeof request, 0);
                if (n < 28)
                    continue;
                ipBytes = size_t(request[0] & 0x0f) * 4;
                if (request[ipBytes] == 8 && std::memcmp(request + 12, &gateway, 4) == 0) {
                    requestSize = size_t(n);
                    break;
                }
            }
            const unsigned char* echo = request + ipBytes;
            const size_t echoBytes = requestSize - ipBytes;
            for (const Send s : c.answers) {
                unsigned char packet[2048] = {};
                packet[0] = 0x45;
                packet[8] = 64;
                packet[9] = IPPROTO_ICMP;
                std::memcpy(packet + 12, s == Send::OtherSource ? &other : &host, 4);
                std::memcpy(packet + 16, &gateway, 4);
                unsigned char* icmp = packet + 20;
                size_t icmpBytes = echoBytes;
                if (s == Send::ErrorOther || s == Send::ErrorOurs) {
                    icmp[0] = 3; // destination unreachable: quotes the request's IP header and first 8 bytes
                    icmp[1] = 1;
                    std::memcpy(icmp + 8, request, ipBytes + 8);
                    if (s == Send::ErrorOther)
                        write16(icmp + 8 + ipBytes + 6, quint16(read16(echo + 6) + 1));
                    icmpBytes = 8 + ipBytes + 8;
                } else {
                    std::memcpy(icmp, echo, echoBytes);
                    icmp[0] = s == Send::RequestEcho ? 8 : 0;
                    if (s == Send::WrongId)
                        write16(icmp + 4, quint16(read16(echo + 4) ^ 0x5a5a));
                    if (s == Send::WrongSequence)
                        write16(icmp + 6, quint16(read16(echo + 6) + 1));
                    if (s == Send::OtherData)
                        icmp[8] ^= 0xff;
                }
                icmp[2] = icmp[3] = 0;
                write16(icmp + 2, net::icmpChecksum(icmp, icmpBytes));
                write16(packet + 2, quint16(20 + icmpBytes));
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr = gateway;
                if (::sendto(out, packet, 20 + icmpBytes, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
                    return errnoText("sendto");
                ::usleep(100 * 1000);
            }
            return "answered";
        });
        ASSERT_TRUE(responder.waitReady(5000)) << responder.result();
        bool answered = !c.expected;
        const qint64 ms = timed([&] { answered = echoAnswered(net.ip(1), c.timeoutMs); });
        EXPECT_EQ(responder.result(), "answered");
        EXPECT_EQ(answered, c.expected);
        if (c.early) {
            EXPECT_LT(ms, c.timeoutMs - 500);
        } else {
            EXPECT_GE(ms, c.timeoutMs - 100);
        }
    }
}

// A round over hosts that fail each in a way of its own: every echo leaves at once, so the silent ones cost one probe
// limit together; the port of each host that answered is checked within the same round.
TEST(ProbeRound, EveryHostIsProbedAtOnceAndThePortOfEachHostThatAnsweredIsChecked)
{
    REQUIRE_NETWORK_ADMIN();
    ShopNetwork net(5, false);
    net.noping(2, true);
    net.firewall(3, true);
    net.fbstop(4);
    net.blackhole(5, true);
    using Port = net::ProbeResult::Port;
    struct Case {
        const char* name;
        net::ProbeTarget target;
        bool answered;
        Port port;
        QString problem;
    };
    // Said in Portuguese, whatever the machine's locale.
    const QString refused = QStringLiteral("conexão recusada (nenhum programa atende nesta porta)");
    const Case cases[] = {
        {"sound host", {net.ip(1), net.ip(1), 3050}, true, Port::Open, QString()},
        {"host ignoring echo", {net.ip(2), net.ip(2), 3050}, false, Port::NotChecked, QString()},
        {"port 3050 dropped",
         {net.ip(3), net.ip(3), 3050},
         true,
         Port::Unreachable,
         QStringLiteral("sem resposta em 5000 ms")},
        {"Firebird server stopped", {net.ip(4), net.ip(4), 3050}, true, Port::Unreachable, refused},
        {"host dropping everything", {net.ip(5), net.ip(5), 3050}, false, Port::NotChecked, QString()},
        {"no port to check", {net.ip(1), QString(), 0}, true, Port::NotChecked, QString()},
        {"empty host", {QString(), QString(), 0}, false, Port::NotChecked, QString()},
        {"port on another host", {net.ip(3), net.ip(1), 3050}, true, Port::Open, QString()},
    };
    std::vector<net::ProbeTarget> targets;
    for (const Case& c : cases)
        targets.push_back(c.target);

    std::vector<net::ProbeResult> results;
    const qint64 ms = timed([&] { results = net::probeRound(targets); });
    // One limit for the whole round, not one per silent host.
    EXPECT_GE(ms, 4900);
    EXPECT_LT(ms, 6500);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(results[i].answered, c.answered);
        EXPECT_EQ(int(results[i].port), int(c.port));
        EXPECT_EQ(results[i].portProblem, c.problem);
    }
}

TEST(ProbeRound, ARoundOfHostsThatAllAnswerEndsWithTheirAnswers)
{
    REQUIRE_ICMP();
    // No server listens on loopback port 1: refused at once.
    const std::vector<net::ProbeTarget> targets{
        {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 1},
        {QStringLiteral(" 127.0.0.1 "), QString(), 0},
        {QStringLiteral("localhost"), QStringLiteral("localhost"), 1},
    };
    std::vector<net::ProbeResult> results;
    const qint64 ms = timed([&] { results = net::probeRound(targets, 60000); });
    EXPECT_LT(ms, 2000);
    ASSERT_EQ(results.size(), targets.size());
    for (const net::ProbeResult& r : results)
        EXPECT_TRUE(r.answered);
    EXPECT_EQ(int(results[0].port), int(net::ProbeResult::Port::Unreachable));
    EXPECT_EQ(results[0].portProblem, QStringLiteral("conexão recusada (nenhum programa atende nesta porta)"));
    EXPECT_EQ(int(results[1].port), int(net::ProbeResult::Port::NotChecked));
    EXPECT_EQ(int(results[2].port), int(net::ProbeResult::Port::Unreachable));
    EXPECT_TRUE(net::probeRound({}, 60000).empty());
}
