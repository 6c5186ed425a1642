#pragma once

#include <QString>
#include <vector>

namespace net {

// One host of a probe round: the host the echo goes to and, when portHost is not empty, the database server's port
// that is checked once the echo is answered.
struct ProbeTarget {
    QString host;
    QString portHost;
    quint16 port = 0;
};

// What a probe round found about one target.
struct ProbeResult {
    enum class Port {
        NotChecked, // no port given, no echo reply, or too little of the round left to tell
        Open,
        Unreachable, // refused, or silent until the round ended
    };
    bool answered = false;
    Port port = Port::NotChecked;
    QString portProblem; // why the port is unreachable, as the bounded connect says it
};

// The reachability probe: one ICMP echo, true when the host answered.
class Probe {
public:
    virtual ~Probe() = default;
    virtual bool ping(const QString& host) = 0;
    // One result per target, in their order. This fallback asks ping() one target after another and checks no port;
    // a real probe sends every echo at once.
    virtual std::vector<ProbeResult> probeAll(const std::vector<ProbeTarget>& targets)
    {
        std::vector<ProbeResult> results;
        results.reserve(targets.size());
        for (const ProbeTarget& target : targets) {
            ProbeResult r;
            r.answered = ping(target.host);
            results.push_back(r);
        }
        return results;
    }
};

} // namespace net
