/*
 * Turns the operator's work on the register grid into state changes of the PdvRegister, and stops
 * or starts the sync timer around it. Typing goes through setValue(), which calls beginRowEdit(),
 * which first calls leaveRow() to settle a row pending elsewhere. save() and cancelRow() end the
 * pending state, by post or by cancel.
 */
#include "registercommands.h"

#include "sync/cycle/pdvregister.h"
#include "sync/cycle/synctimers.h"
#include "sync/syncparts.h"

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");

} // namespace

RegisterCommands::RegisterCommands(PdvRegister& pdvRegister, SyncTimers& timers)
    : m_pdvRegister(pdvRegister)
    , m_timers(timers)
{
}

RegisterCommands::RegisterCommands(SyncParts& engine)
    : RegisterCommands(engine.pdvRegister(), engine.timers())
{
}

void RegisterCommands::startEditing()
{
    m_timers.watchdog.stop();
    m_timers.sync.stop();
    m_timers.pausedBy = SyncPause::Cause::Editing;
}

int RegisterCommands::appendRow()
{
    m_timers.sync.stop();
    m_timers.pausedBy = SyncPause::Cause::Editing;
    m_pdvRegister.append();
    return m_pdvRegister.recNo();
}

int RegisterCommands::findAgain(int row, const QVariant& codigo) const
{
    const PdvRegister& pdv = m_pdvRegister;
    // The row number is trusted only while it still holds the CODIGO the operator saw; with a
    // closed register it goes back unchanged.
    if (!pdv.isOpen() || (row >= 0 && row < pdv.recordCount() && pdv.valueAt(row, kCodigo) == codigo))
        return row;
    for (int r = 0; r < pdv.recordCount(); ++r) {
        if (!codigo.isNull() && pdv.valueAt(r, kCodigo) == codigo)
            return r;
    }
    // One past the last row: with 5 rows, numbered 0 to 4, this gives 5, which no row has. A null
    // CODIGO ends here too, since it could match the wrong new row.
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

void RegisterCommands::beginRowEdit(int row)
{
    PdvRegister& pdv = m_pdvRegister;
    if (!pdv.isOpen() || row < 0 || row >= pdv.recordCount())
        return;
    // Must come before moveTo(), so that the pending row is posted or dropped while it is still
    // the current one.
    leaveRow(row);
    pdv.moveTo(row);
    // A row already in edit or insert state keeps that state and the values typed so far.
    if (pdv.state() == PdvRegister::State::Browse)
        pdv.edit();
}

void RegisterCommands::setValue(int row, const QString& field, const QVariant& value)
{
    beginRowEdit(row);
    // beginRowEdit() returns silently for a closed register or a row out of range; this test keeps
    // the value from landing in another row.
    if (m_pdvRegister.isOpen() && m_pdvRegister.recNo() == row && m_pdvRegister.editing())
        m_pdvRegister.setValue(field, value);
}

void RegisterCommands::leaveRow(int toRow)
{
    PdvRegister& pdv = m_pdvRegister;
    if (!pdv.isOpen() || !pdv.editing() || pdv.recNo() == toRow)
        return;
    if (pdv.isModified())
        pdv.post();
    else
        pdv.cancel();
}

void RegisterCommands::cancelRow()
{
    if (m_pdvRegister.isOpen() && m_pdvRegister.editing())
        m_pdvRegister.cancel();
}

} // namespace recebe
