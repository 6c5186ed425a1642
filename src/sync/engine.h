#pragma once

#include "connections.h"
#include "db/insertonlytable.h"
#include "db/toolkit.h"
#include "enginesettings.h"
#include "logpanes.h"
#include "pdvregister.h"
#include "pdvturn.h"
#include "platform.h"
#include "runstate.h"
#include "synctimers.h"

namespace recebe {

// Everything the program keeps for its whole life, owned in one place: the settings, the platform's interfaces, the
// log panes, the two connections, the PDV register, the insert-only central tables and the toolkit on the central
// connection, the timers and the run state. The shell owns the engine; each behaviour (the sync cycle, the watchdog,
// the PDV commands, the register commands) is handed the parts it uses.
class Engine final {
public:
    Engine(EngineSettings settings, Platform platform);

    const EngineSettings& settings() const { return m_settings; }
    Platform& platform() { return m_platform; }
    LogPanes& panes() { return m_panes; }
    Connections& connections() { return m_connections; }
    PdvRegister& pdvRegister() { return m_pdvRegister; }
    // Opened on the central connection when first needed; the watchdog closes them when it reconnects.
    CentralTables centralTables();
    void closeCentralTables();
    fb::Toolkit& toolkit() { return m_toolkit; }
    SyncTimers& timers() { return m_timers; }
    RunState& runState() { return m_runState; }

    // The names the transfer tests still use; they go once those tests take the parts above.
    void log(Pane pane, const QString& message) { m_panes.log(pane, message); }
    PdvRegister& TBLPDV() { return m_pdvRegister; }
    fb::Connection& ZConnectionIN() { return m_connections.central(); }
    fb::Connection& ZConnection_OUT() { return m_connections.pdv(); }
    fb::ConnectParams centralParams() const { return m_connections.centralParams(); }
    fb::ConnectParams pdvParams(const QString& database) const { return m_connections.pdvParams(database); }
    fb::InsertOnlyTable& TBL_IN_VENDAS() { return m_salesTable; }
    fb::InsertOnlyTable& TBL_IN_SUBTVENDAS() { return m_itemsTable; }
    fb::InsertOnlyTable& TBL_IN_MOV_RECEBER() { return m_receivablesTable; }
    fb::InsertOnlyTable& TBL_IN_MOV_LIQCRECEBER() { return m_settlementsTable; }
    fb::InsertOnlyTable& TBL_IN_MOV_CAIXA() { return m_cashBookTable; }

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
    fb::Toolkit m_toolkit;
    SyncTimers m_timers;
    RunState m_runState;
};

} // namespace recebe
