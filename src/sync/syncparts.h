#pragma once

#include "sync/centralside.h"
#include "sync/cycle/connections.h"
#include "sync/cycle/enginesettings.h"
#include "sync/cycle/pdvregister.h"
#include "sync/cycle/pdvturn.h"
#include "sync/cycle/platform.h"
#include "sync/cycle/runstate.h"
#include "sync/cycle/sharedrows.h"
#include "sync/cycle/synctimers.h"
#include "sync/cycle/turnseat.h"
#include "sync/panes/logpanes.h"
#include "sync/transfers/failurejournal.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/statementrunner.h"

#include <memory>

namespace recebe {

// Everything the program keeps for its whole life, owned in one place: the settings, the platform's interfaces, the
// log panes, the two connections, the PDV register, what writes through the central connection (the insert-only
// central tables, the key generator and the statement runners) with the failure journal, the gate of the central
// rows every turn writes, the timers and the run state. It runs nothing: the shell owns it, and each behaviour (the
// sync cycle, the watchdog, the PDV commands, the register commands) is handed the parts it uses. It also makes the
// seats of the turns that run beside others, each with its own connections and writers over the same journal and gate.
class SyncParts final {
public:
    SyncParts(EngineSettings settings, Platform platform);

    const EngineSettings& settings() const { return m_settings; }
    Platform& platform() { return m_platform; }
    LogPanes& panes() { return m_panes; }
    Connections& connections() { return m_connections; }
    PdvRegister& pdvRegister() { return m_pdvRegister; }
    // Opened on the central connection when first needed; the watchdog closes them when it reconnects.
    CentralTables centralTables() { return m_central.tables(); }
    void closeCentralTables() { m_central.closeTables(); }
    CentralWriting centralWriting() { return m_central.writing(); }
    KeyGenerator& keys() { return m_central.keys(); }
    SyncTimers& timers() { return m_timers; }
    RunState& runState() { return m_runState; }
    // A seat for a turn beside others (SyncCycle).
    std::unique_ptr<TurnSeat> makeSeat();

private:
    EngineSettings m_settings;
    Platform m_platform;
    LogPanes m_panes;
    Connections m_connections;
    PdvRegister m_pdvRegister;
    FailureJournal m_failureJournal;
    SharedRowsGate m_sharedRows;
    CentralSide m_central;
    SyncTimers m_timers;
    RunState m_runState;
};

} // namespace recebe
