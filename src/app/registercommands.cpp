#include "registercommands.h"

#include "sync/pdvregister.h"
#include "sync/runstate.h"
#include "sync/synctimers.h"

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");

} // namespace

RegisterCommands::RegisterCommands(PdvRegister& pdvRegister, SyncTimers& timers, const RunState& runState)
    : m_pdvRegister(pdvRegister)
    , m_timers(timers)
    , m_runState(runState)
{
}

bool RegisterCommands::busy() const
{
    return m_runState.cycleRunning();
}

void RegisterCommands::startEditing()
{
    m_timers.watchdog.stop();
    m_timers.sync.stop();
}

int RegisterCommands::appendRow()
{
    m_timers.sync.stop();
    m_pdvRegister.append();
    return m_pdvRegister.recNo();
}

int RegisterCommands::findAgain(int row, const QVariant& codigo) const
{
    const PdvRegister& pdv = m_pdvRegister;
    if (!pdv.isOpen() || (row >= 0 && row < pdv.recordCount() && pdv.valueAt(row, kCodigo) == codigo))
        return row;
    for (int r = 0; r < pdv.recordCount(); ++r) {
        if (!codigo.isNull() && pdv.valueAt(r, kCodigo) == codigo)
            return r;
    }
    return pdv.recordCount();
}

void RegisterCommands::deleteRow(int row)
{
    // A closed register raises its own "not open" error here.
    if (m_pdvRegister.isOpen())
        m_pdvRegister.moveTo(row);
    m_pdvRegister.remove();
}

void RegisterCommands::save()
{
    PdvRegister& pdv = m_pdvRegister;
    if (pdv.isOpen()) {
        // A new row nobody typed into is dropped, as the grid drops it when the operator leaves it: posting it could
        // only fail on its empty code and leave the register stuck in insert state.
        if (pdv.state() == PdvRegister::State::Insert && !pdv.isModified())
            pdv.cancel();
        else if (pdv.editing())
            pdv.post();
    }
    m_timers.sync.start();
}

} // namespace recebe
