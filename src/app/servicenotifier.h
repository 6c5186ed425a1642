#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>

namespace recebe {

// What the service tells systemd, by its notification protocol (datagrams to $NOTIFY_SOCKET, a path or "@name" in
// the abstract namespace; no libsystemd needed): READY=1 once the central connection is up, STATUS= with what it is
// doing, STOPPING=1 at a stop, and WATCHDOG=1 while the engine is alive. Does nothing outside a unit of Type=notify.
//
// Alive means: between cycles, the engine's thread takes a heartbeat handed to it (the watchdog's reconnect attempts
// count as alive: a restart would not bring the central database back); inside a cycle, the cycle writes a line (a
// sale group committed, a PDV visited) at least every half of WATCHDOG_USEC. A cycle stuck longer than that stops the
// pings and systemd restarts the service within WATCHDOG_USEC; a long catch-up that keeps committing does not.
class ServiceNotifier final : public QObject {
    Q_OBJECT
public:
    explicit ServiceNotifier(QObject* parent = nullptr);

    // Under a unit that listens.
    bool enabled() const { return !m_socket.isEmpty(); }
    // WATCHDOG_USEC in milliseconds for this process, 0 without a watchdog.
    qint64 watchdogMs() const { return m_watchdogMs; }

    void ready();
    void status(const QString& text);
    void stopping();
    // Something happened on the engine's side: any thread.
    void alive();

    // The heartbeat handed to the engine at each tick, which calls alive() when it runs; by the caller.
    void setHeartbeat(std::function<void()> heartbeat) { m_heartbeat = std::move(heartbeat); }
    // Starts the pings (when there is a watchdog).
    void startWatchdog();

    // Sends one message; false when it could not.
    bool send(const QByteArray& message) const;

private:
    void tick();

    QByteArray m_socket;
    qint64 m_watchdogMs = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::atomic<qint64> m_lastAlive{0}; // m_clock's milliseconds
    std::function<void()> m_heartbeat;
    std::atomic<bool> m_ready{false};
};

} // namespace recebe
