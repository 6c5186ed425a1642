#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {
class ShopNetwork;
}

namespace benchshop {

// A slow link to one host of the shop network: every packet that reaches the host's database port is held for the
// time set (linkdelay, an NFQUEUE delayer run inside the host's namespace: this kernel has no netem), the reply is
// not, so the delay is the whole added round-trip time. An iptables rule in the host's namespace hands the packets
// to the delayer; queue-bypass lets them through while no delayer listens. Queues are per namespace, so every host
// uses the same number.
class HostDelay final {
public:
    HostDelay(testsupport::ShopNetwork& net, int host);
    ~HostDelay();
    HostDelay(const HostDelay&) = delete;
    HostDelay& operator=(const HostDelay&) = delete;

    // 0: no delay.
    void set(int microseconds);
    // What the delayer said of its lateness, once stopped.
    QString stop();

    // Where linkdelay was built.
    static QString binary();

private:
    void run(QStringList command);

    QString m_namespace;
    QProcess m_delayer;
};

} // namespace benchshop
