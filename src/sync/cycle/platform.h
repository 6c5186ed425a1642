#pragma once

#include "net/probe.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <vector>

namespace recebe {

// The engine reaches the platform only through these small interfaces; the window, the headless runner and the
// tests each provide their own.

// A time as the engine reads it: the wall clock, which says what day and hour it is and which an operator or the
// network may set back or forward, and a clock that only goes on, for spans. An age is measured on the second one, so
// no step of the wall clock makes one negative, silences an alert or opens one.
struct Moment {
    QDateTime wall;
    qint64 monotonicMs = 0;

    // Milliseconds from `earlier` to this moment, never below 0.
    qint64 msecsSince(const Moment& earlier) const { return std::max<qint64>(0, monotonicMs - earlier.monotonicMs); }
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds of a clock that no setting of the wall clock moves; comparable between processes of one boot.
    virtual qint64 monotonicMs() const = 0;
    // What the monotonic values are counted from (the boot): two values compare only under the same text.
    virtual QString monotonicEpoch() const = 0;
    // A time a database server read from its own clock, as this clock tells time; the time itself on the system
    // clock (a test's clock puts the servers, which run on the machine's clock, on its own).
    virtual QDateTime fromServer(const QDateTime& serverTime) const { return serverTime; }
    Moment moment() const { return {now(), monotonicMs()}; }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // CLOCK_BOOTTIME: it counts a suspension too, which an age should.
    qint64 monotonicMs() const override;
    // The kernel's id of this boot.
    QString monotonicEpoch() const override;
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
