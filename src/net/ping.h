#pragma once

#include "probe.h"

#include <QString>
#include <functional>
#include <vector>

namespace net {

// How long a probe waits for its answer.
constexpr int kProbeLimitMs = 5000;

// PING: one ICMP echo request (32 data bytes, time-to-live or hop limit 128) to an IPv4 or IPv6 address, or to a name
// resolved first; true only when the echo reply to this very request arrives within timeoutMs (5000 ms by default).
// An ICMP error about the request (unreachable, time exceeded) is a false at once. Blanks around the host are ignored;
// an empty host is false without any traffic. Uses an unprivileged ICMP datagram socket where the system allows it
// and a raw socket otherwise.
bool echoAnswered(const QString& host, int timeoutMs = kProbeLimitMs);

// One probe round over every target at once, in the calling thread: all echo requests leave together, and the
// database port of each host that answers is checked with a non-blocking connect; the round ends when everything is
// decided or timeoutMs after it began. A port still silent then counts as unreachable when it had at least half the
// round to answer. A result per target, in their order.
std::vector<ProbeResult> probeRound(const std::vector<ProbeTarget>& targets, int timeoutMs = kProbeLimitMs);

// The Internet checksum of ICMPv4 (RFC 1071): the ones' complement of the ones' complement sum of the 16-bit words,
// an odd last byte padded with zero. Computed over a message whose checksum field is zero, it is the field's value.
quint16 icmpChecksum(const unsigned char* data, size_t size);

// Why the calling thread's last echo or probe round could not open an ICMP socket, empty when it could: names what is
// missing (the capability cap_net_raw, or net.ipv4.ping_group_range, which covers ICMPv6 too) so that an operator can
// grant it.
QString pingSocketProblem();

// The probe the program uses; reports once, through the hook, when no ICMP socket can be opened at all.
class IcmpProbe final : public Probe {
public:
    explicit IcmpProbe(std::function<void(const QString&)> reportSocketProblem = {});
    bool ping(const QString& host) override;
    std::vector<ProbeResult> probeAll(const std::vector<ProbeTarget>& targets) override;

private:
    void reportSocketProblemOnce();

    std::function<void(const QString&)> m_report;
    bool m_reported = false;
};

} // namespace net
