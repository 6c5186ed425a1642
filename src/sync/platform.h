#pragma once

#include <QDateTime>
#include <QString>

namespace recebe {

// The engine reaches the platform only through these small interfaces; the window, the headless runner and the
// tests each provide their own.

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The points at which a running cycle lets pending window messages be processed.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void processEvents() = 0;
};

// Modal message boxes the engine shows (the failed-statement box of the statement runners).
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void showMessage(const QString& text) = 0;
};

// The reachability probe: one ICMP echo, true when the host answered.
class Probe {
public:
    virtual ~Probe() = default;
    virtual bool ping(const QString& host) = 0;
};

struct Platform {
    Clock& clock;
    MessagePump& pump;
    ErrorReporter& reporter;
    Probe& probe;
};

} // namespace recebe
