#pragma once

#include <QVariant>

namespace recebe {

class PdvRegister;
class RunState;
struct SyncTimers;

// The commands of the buttons beside the register grid (BtnEditar, BtnNovoPDV, BtnApagaPDV, BtnGravaPDV), on the PDV
// register, without widgets: the window adds what the grid does (its mode, its editor, its focus). Like the PDV
// commands they must wait while a sync cycle walks the register (busy()); the window asks before it calls them.
class RegisterCommands final {
public:
    RegisterCommands(PdvRegister& pdvRegister, SyncTimers& timers, const RunState& runState);

    bool busy() const;

    // "Editar Dados": both timers off while the operator edits.
    void startEditing();
    // "Novo PDV": the sync timer off, and a new empty row appended in insert state. Gives the new row.
    int appendRow();
    // The row the operator asked to delete, given as the row and the CODIGO he saw: found again by its CODIGO when
    // the register was reread meanwhile (the register's end when it is gone).
    int findAgain(int row, const QVariant& codigo) const;
    // "Apaga PDV": deletes the row from CAD_PDV at once. Throws fb::DbError (register not open, no such row, the
    // delete failed).
    void deleteRow(int row);
    // "Grava" (grava): the row being edited or inserted is posted, a new row nobody typed into is dropped; then the
    // sync timer on. Throws fb::DbError when the post fails: the row stays in its state and the timer off.
    void save();

private:
    PdvRegister& m_pdvRegister;
    SyncTimers& m_timers;
    const RunState& m_runState;
};

} // namespace recebe
