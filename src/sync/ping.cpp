#include "ping.h"

namespace recebe {

// Placeholder until the ICMP implementation lands: every host is reported unreachable.
bool PING(const QString&, int)
{
    return false;
}

QString pingSocketProblem()
{
    return QString();
}

IcmpProbe::IcmpProbe(std::function<void(const QString&)> reportSocketProblem)
    : m_report(std::move(reportSocketProblem))
{
}

bool IcmpProbe::ping(const QString& host)
{
    return PING(host);
}

} // namespace recebe
