#pragma once

#include "sync/cycle/syncpause.h"

#include <QTimer>

namespace recebe {

// The program's three timers.
struct SyncTimers final {
    SyncTimers()
    {
        watchdog.setInterval(10000);
        sync.setInterval(10000);
        status.setInterval(1000);
    }

    QTimer watchdog; // TimerBanco: opens and reopens the central connection, switches the sync on
    QTimer sync; // TIMER_BUSCA: one sync cycle per tick
    QTimer status; // Timerstatustimer: paints the status panels by the state of the other two
    // The watchdog's interval from its first check on (tests shorten it).
    int watchdogRecheckMs = 30000;
    // Who switched the sync off by hand (PARAR, the unlock command, the register's editing); it holds while the sync
    // timer stays off and no cycle runs (Shell::syncPause).
    SyncPause::Cause pausedBy = SyncPause::Cause::None;
};

} // namespace recebe
