/*
 * Turns blocked Unix signals into the Qt signal received(): block() masks them, the constructor
 * opens a signalfd for the same set, and a socket notifier calls readPending() whenever the
 * descriptor has something to read.
 */
#include "stopsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace recebe {

namespace {

sigset_t setOf(std::initializer_list<int> signalNumbers)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : signalNumbers)
        sigaddset(&set, signalNumber);
    return set;
}

} // namespace

void StopSignals::block(std::initializer_list<int> signalNumbers)
{
    const sigset_t set = setOf(signalNumbers);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
{
    // A signalfd receives only what stays pending, so an unmasked signal would still take its
    // default action; masking again here covers the constructing thread.
    block(signalNumbers);
    const sigset_t set = setOf(signalNumbers);
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        qFatal("sincronizador-recebe: signalfd: %s", std::strerror(errno));
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPending);
}

StopSignals::~StopSignals()
{
    // The signals stay blocked: one that arrives while the program is being torn down waits, unread, and changes
    // nothing.
    delete m_notifier;
    ::close(m_fd);
}

void StopSignals::readPending()
{
    // One wake-up may cover several signals; the non-blocking read empties the queue and ends the
    // loop when nothing is left.
    signalfd_siginfo info;
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info))
        Q_EMIT received(int(info.ssi_signo));
}

QString StopSignals::name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("sinal %1").arg(signalNumber);
    }
}

} // namespace recebe
