/*
 * Puts an adjustable delay on TCP traffic arriving at port 3050 in one host's network namespace.
 * The constructor adds the queue rule once; set() then swaps linkdelay processes behind it, and
 * the destructor ends the process before clearing the rule.
 */
#include "hostdelay.h"

#include "support/shopnetwork.h"

#include <stdexcept>

namespace benchshop {

namespace {

constexpr int kQueue = 10;

} // namespace

QString HostDelay::binary()
{
    return QStringLiteral(LINKDELAY_BINARY);
}

HostDelay::HostDelay(testsupport::ShopNetwork& net, int host)
    : m_namespace(net.namespaceName(host))
{
    run({QStringLiteral("iptables-legacy"), QStringLiteral("-A"), QStringLiteral("INPUT"), QStringLiteral("-i"),
         QStringLiteral("eth0"), QStringLiteral("-p"), QStringLiteral("tcp"), QStringLiteral("--dport"),
         QStringLiteral("3050"), QStringLiteral("-j"), QStringLiteral("NFQUEUE"), QStringLiteral("--queue-num"),
         QString::number(kQueue), QStringLiteral("--queue-bypass")});
}

HostDelay::~HostDelay()
{
    stop();
    try {
        // -F empties the namespace's whole INPUT chain, not just the rule added by the
        // constructor.
        run({QStringLiteral("iptables-legacy"), QStringLiteral("-F"), QStringLiteral("INPUT")});
    } catch (const std::exception&) {
        // The namespace goes with the shop network anyway.
    }
}

void HostDelay::set(int microseconds)
{
    // Only one delayer may run at a time, since both would need the same queue and m_delayer; its
    // lateness report is dropped here.
    stop();
    if (microseconds <= 0)
        return;
    m_delayer.setProgram(QStringLiteral("ip"));
    m_delayer.setArguments({QStringLiteral("netns"), QStringLiteral("exec"), m_namespace, QStringLiteral("chrt"),
                            QStringLiteral("-f"), QStringLiteral("50"), binary(), QString::number(kQueue),
                            QString::number(microseconds)});
    // waitForReadyRead() watches only the current read channel, so without this the ready line
    // would go unnoticed.
    m_delayer.setReadChannel(QProcess::StandardError);
    m_delayer.start();
    // It says so on standard error once its queue is bound.
    if (!m_delayer.waitForStarted(5000) || !m_delayer.waitForReadyRead(5000))
        throw std::runtime_error("linkdelay did not start: " + m_delayer.readAllStandardError().toStdString());
    m_delayer.readAllStandardError();
}

QString HostDelay::stop()
{
    // Empty when nothing runs, so a repeated stop() does no harm.
    if (m_delayer.state() == QProcess::NotRunning)
        return QString();
    // SIGTERM makes linkdelay release its held packets and print its totals, which are read after
    // it exits.
    m_delayer.terminate();
    m_delayer.waitForFinished(5000);
    return QString::fromUtf8(m_delayer.readAllStandardOutput()).trimmed();
}

void HostDelay::run(QStringList command)
{
    command = QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_namespace} + command;
    QProcess p;
    p.start(QStringLiteral("ip"), command);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        throw std::runtime_error("ip " + command.join(u' ').toStdString() + ": "
                                 + p.readAllStandardError().toStdString());
}

} // namespace benchshop
