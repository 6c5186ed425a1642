#pragma once

#include "net/probe.h"

#include <QDateTime>
#include <QString>
#include <vector>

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

// The failed-statement box of the statement runners. The engine never waits for it: the window queues the text and
// shows it on its own thread, the headless runner prints it.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void showMessage(const QString& text) = 0;
};

// The reachability probe (net/probe.h), as the engine names it.
using net::Probe;
using net::ProbeResult;
using net::ProbeTarget;

struct Platform {
    Clock& clock;
    ErrorReporter& reporter;
    Probe& probe;
};

} // namespace recebe
