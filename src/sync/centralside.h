#pragma once

#include "db/insertonlytable.h"
#include "sync/cycle/pdvturn.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/statementrunner.h"

namespace fb {
class Connection;
}

namespace recebe {

class Clock;
class ErrorReporter;
class FailureJournal;
class SharedRowsGate;
struct EngineSettings;

// What writes through one central connection: the insert-only central tables (opened on it when first needed), the
// key generator and the two statement runners with the boxes they hold. The program's own central connection has
// one (SyncParts), and so has each seat of a turn that runs beside others; all of them share the failure journal,
// the error files and the gate of the rows every turn writes.
class CentralSide final {
public:
    CentralSide(fb::Connection& central, const EngineSettings& settings, FailureJournal& journal,
                ErrorReporter& reporter, const Clock& clock, SharedRowsGate& sharedRows);
    CentralSide(const CentralSide&) = delete;
    CentralSide& operator=(const CentralSide&) = delete;

    CentralTables tables();
    void closeTables();
    CentralWriting writing() { return {m_keys, m_generalRunner, m_stockRunner, m_messageBoxes, m_sharedRows}; }
    KeyGenerator& keys() { return m_keys; }

private:
    fb::InsertOnlyTable m_salesTable;
    fb::InsertOnlyTable m_itemsTable;
    fb::InsertOnlyTable m_receivablesTable;
    fb::InsertOnlyTable m_settlementsTable;
    fb::InsertOnlyTable m_cashBookTable;
    HeldMessageBoxes m_messageBoxes;
    KeyGenerator m_keys;
    StatementRunner m_generalRunner;
    StatementRunner m_stockRunner;
    SharedRowsGate& m_sharedRows;
};

} // namespace recebe
