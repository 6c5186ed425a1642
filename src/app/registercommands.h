#pragma once

#include <QVariant>

namespace recebe {

class SyncParts;
class PdvRegister;
struct SyncTimers;

// What the operator does to the PDV register from the window: the buttons beside the grid (edit, new, delete,
// save) and the typing in the grid's cells, without widgets. They run on the engine's thread,
// between cycles; the window adds what the grid does (its mode, its editor, its focus) and refuses them while a cycle
// runs.
class RegisterCommands final {
public:
    RegisterCommands(PdvRegister& pdvRegister, SyncTimers& timers);
    explicit RegisterCommands(SyncParts& engine);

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

    // The operator started typing in a cell of the row: a row pending elsewhere is left first (leaveRow), and the
    // register's row goes to edit state, so that no sync cycle starts under the operator's hands. Throws
    // fb::DbError.
    void beginRowEdit(int row);
    // A value typed into a cell of the row, written into the row's pending values. Throws fb::DbError.
    void setValue(int row, const QString& field, const QVariant& value);
    // The operator leaves the row being edited or inserted for another one: a new row left untouched is dropped, an
    // untouched edit ends, a changed row is posted. Throws fb::DbError when the post fails (the row stays pending).
    void leaveRow(int toRow);
    // Esc: the pending changes of the row being edited are dropped, a row being inserted goes away.
    void cancelRow();

private:
    PdvRegister& m_pdvRegister;
    SyncTimers& m_timers;
};

} // namespace recebe
