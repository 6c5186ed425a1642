#pragma once

#include "db/insertonlytable.h"
#include "sync/cycle/connections.h"
#include "sync/cycle/enginesettings.h"
#include "sync/cycle/pdvregister.h"
#include "sync/cycle/pdvturn.h"
#include "sync/cycle/platform.h"
#include "sync/cycle/runstate.h"
#include "sync/cycle/synctimers.h"
#include "sync/panes/logpanes.h"
#include "sync/transfers/failurejournal.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/statementrunner.h"

namespace recebe {

// Everything the program keeps for its whole life, owned in one place: the settings, the platform's interfaces, the
// log panes, the two connections, the PDV register, the insert-only central tables, the key generator and the
// statement runners on the central connection with their journal, the timers and the run state. It runs nothing: the
// shell owns it, and each behaviour (the sync cycle, the watchdog, the PDV commands, the register commands) is handed
// the parts it uses.
class SyncParts final {
public:
    SyncParts(EngineSettings settings, Platform platform);

    const EngineSettings& settings() const { return m_settings; }
    Platform& platform() { return m_platform; }
    LogPanes& panes() { return m_panes; }
    Connections& connections() { return m_connections; }
    PdvRegister& pdvRegister() { return m_pdvRegister; }
    // Opened on the central connection when first needed; the watchdog closes them when it reconnects.
    CentralTables centralTables();
    void closeCentralTables();
    CentralWriting centralWriting() { return {m_keys, m_generalRunner, m_stockRunner, m_messageBoxes}; }
    KeyGenerator& keys() { return m_keys; }
    SyncTimers& timers() { return m_timers; }
    RunState& runState() { return m_runState; }

private:
    EngineSettings m_settings;
    Platform m_platform;
    LogPanes m_panes;
    Connections m_connections;
    PdvRegister m_pdvRegister;
    fb::InsertOnlyTable m_salesTable;
    fb::InsertOnlyTable m_itemsTable;
    fb::InsertOnlyTable m_receivablesTable;
    fb::InsertOnlyTable m_settlementsTable;
    fb::InsertOnlyTable m_cashBookTable;
    FailureJournal m_failureJournal;
    HeldMessageBoxes m_messageBoxes;
    KeyGenerator m_keys;
    StatementRunner m_generalRunner;
    StatementRunner m_stockRunner;
    SyncTimers m_timers;
    RunState m_runState;
};

} // namespace recebe
