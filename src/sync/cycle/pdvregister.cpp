/*
 * Holds the CAD_PDV table in memory with a cursor and one edit buffer, and writes changes back row
 * by row. open() loads the rows. edit() or append() then fills the buffer, setValue() changes it,
 * and post() stores it or cancel() drops it. Database writes come before the change in memory, so
 * a statement that throws leaves the list as it was. Moving the cursor to another row posts a
 * pending edit first. Listeners are told the row number when one row changed, and -1 when the set
 * of rows did.
 */
#include "sync/cycle/pdvregister.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "sync/cycle/registersnapshot.h"
#include "sync/panes/logformat.h"

namespace recebe {

namespace {

// Takes whatever columns the table has, in its own order, so values are found by name through
// columnIndex(). Columns beyond the six of columns() are kept in memory but not written back.
const QString kSelect = QStringLiteral("SELECT * FROM CAD_PDV");
const QString kInsert = QStringLiteral(
    "INSERT INTO CAD_PDV (CODIGO, NOME, IP, ULT_SINC, HORA_ULT_SINC, ONLINE) VALUES (?, ?, ?, ?, ?, ?)");
// The last parameter is the CODIGO as it was before the edit, which lets an edit change the CODIGO
// itself.
const QString kModify = QStringLiteral("UPDATE CAD_PDV SET CODIGO = ?, NOME = ?, IP = ?, ULT_SINC = ?, "
                                       "HORA_ULT_SINC = ?, ONLINE = ? WHERE CODIGO = ?");
const QString kDelete = QStringLiteral("DELETE FROM CAD_PDV WHERE CODIGO = ?");
// A row whose ONLINE already reads so is not written: no new record version, nothing for another copy to wait on.
const QString kOnline = QStringLiteral("UPDATE CAD_PDV SET ONLINE = ? WHERE CODIGO = ? AND ONLINE IS DISTINCT FROM ?");

} // namespace

const QString PdvRegister::kNotOpenMessage
    = QStringLiteral("A LISTA DE PDVS AINDA NÃO FOI LIDA: O PROGRAMA NÃO ESTÁ CONECTADO NO BANCO DE DADOS CENTRAL. "
                     "AGUARDE A CONEXÃO (TIMER BANCO) E REPITA O COMANDO.");

// post() binds its parameters in this order, so it must match the column order in kInsert and
// kModify.
const QStringList& PdvRegister::columns()
{
    static const QStringList names{
        QStringLiteral("CODIGO"),   QStringLiteral("NOME"),          QStringLiteral("IP"),
        QStringLiteral("ULT_SINC"), QStringLiteral("HORA_ULT_SINC"), QStringLiteral("ONLINE")};
    return names;
}

// Closes first and turns to Browse only after the columns are checked, so a failed query or an
// absent column leaves the register closed. The connection is kept by pointer for later writes and
// must outlive the open register.
void PdvRegister::open(fb::Connection& connection)
{
    m_owner.check(Q_FUNC_INFO);
    close();
    fb::Statement& select = connection.execute(kSelect);
    m_columnNames = select.columnNames();
    for (const QString& c : columns()) {
        if (columnIndex(c) < 0)
            throw fb::DbError(QStringLiteral("Coluna %1 não encontrada em CAD_PDV").arg(c));
    }
    m_rows = select.takeRows();
    m_connection = &connection;
    m_state = State::Browse;
    // A freshly opened register stands past its last row until the first cycle moves it to the first.
    m_current = recordCount();
    changed(-1);
}

// Drops a pending edit without posting it. Closing a register that is already closed notifies
// nobody.
void PdvRegister::close()
{
    m_owner.check(Q_FUNC_INFO);
    const bool wasOpen = isOpen();
    m_state = State::Inactive;
    m_rows.clear();
    m_editBuffer.clear();
    m_current = 0;
    m_modified = false;
    m_connection = nullptr;
    if (wasOpen)
        changed(-1);
}

void PdvRegister::requireOpen() const
{
    if (!isOpen())
        throw fb::DbError(kNotOpenMessage);
}

// Refuses the position past the last row too, where open() leaves the cursor: with 3 rows, index 3
// is no row.
void PdvRegister::requireRow() const
{
    requireOpen();
    if (eof() || m_current < 0)
        throw fb::DbError(QStringLiteral("NENHUM PDV SELECIONADO NA LISTA."));
}

// Ignores case and gives -1 for an unknown name, which callers taking a free column name must test
// before indexing.
int PdvRegister::columnIndex(const QString& column) const
{
    for (int i = 0; i < m_columnNames.size(); ++i) {
        if (m_columnNames[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void PdvRegister::first()
{
    m_owner.check(Q_FUNC_INFO);
    requireOpen();
    // If the post throws, the cursor does not move and the edit stays pending.
    if (m_state != State::Browse)
        post();
    m_current = 0;
}

void PdvRegister::next()
{
    m_owner.check(Q_FUNC_INFO);
    requireOpen();
    if (m_state != State::Browse)
        post();
    // Stops one past the last row: with 3 rows, the cursor goes from 2 to 3 and then stays there.
    if (m_current < recordCount())
        ++m_current;
}

void PdvRegister::moveTo(int row)
{
    m_owner.check(Q_FUNC_INFO);
    requireOpen();
    // Asking for the current row leaves a pending edit alone instead of posting it.
    if (row == m_current)
        return;
    if (m_state != State::Browse)
        post();
    // The upper bound is the position past the end: with 5 rows, 9 becomes 5 and -1 becomes 0.
    m_current = std::clamp(row, 0, recordCount());
}

QVariant PdvRegister::value(const QString& column) const
{
    m_owner.check(Q_FUNC_INFO);
    requireRow();
    const int c = columnIndex(column);
    if (c < 0)
        throw fb::DbError(QStringLiteral("Campo %1 não encontrado em TBLPDV").arg(column));
    // During an edit the current row is read from the buffer, so unsaved values are seen.
    if (m_state != State::Browse)
        return m_editBuffer.value(c);
    return m_rows[m_current].value(c);
}

QString PdvRegister::text(const QString& column) const
{
    return displayText(value(column));
}

// Unlike value(), gives a null QVariant for a row or column that does not exist instead of
// throwing.
QVariant PdvRegister::valueAt(int row, const QString& column) const
{
    m_owner.check(Q_FUNC_INFO);
    const int c = columnIndex(column);
    if (row < 0 || row >= recordCount() || c < 0)
        return QVariant();
    if (row == m_current && m_state != State::Browse)
        return m_editBuffer.value(c);
    return m_rows[row].value(c);
}

QString PdvRegister::textAt(int row, const QString& column) const
{
    return displayText(valueAt(row, column));
}

RegisterSnapshot PdvRegister::snapshot() const
{
    m_owner.check(Q_FUNC_INFO);
    RegisterSnapshot s;
    s.open = isOpen();
    s.state = m_state;
    s.current = m_current;
    s.modified = m_modified;
    s.columnNames = m_columnNames;
    s.rows = m_rows;
    // Lays the unsaved values over the copy only; the register's own row keeps its stored values
    // until post().
    if (editing() && m_current >= 0 && m_current < recordCount())
        s.rows[m_current] = m_editBuffer;
    return s;
}

void PdvRegister::setValue(const QString& column, const QVariant& value)
{
    m_owner.check(Q_FUNC_INFO);
    requireRow();
    if (m_state == State::Browse)
        throw fb::DbError(QStringLiteral("O PDV DA LISTA NÃO ESTÁ EM EDIÇÃO: CLIQUE EM EDITAR DADOS OU NOVO PDV."));
    const int c = columnIndex(column);
    if (c < 0)
        throw fb::DbError(QStringLiteral("Campo %1 não encontrado em TBLPDV").arg(column));
    m_editBuffer[c] = value;
    m_modified = true;
    changed(m_current);
}

void PdvRegister::edit()
{
    m_owner.check(Q_FUNC_INFO);
    requireRow();
    // A second call during an edit must not reload the buffer, or the values typed so far would be
    // lost.
    if (m_state != State::Browse)
        return;
    m_editBuffer = m_rows[m_current];
    m_oldCodigo = m_editBuffer.value(columnIndex(QStringLiteral("CODIGO")));
    m_modified = false;
    m_state = State::Edit;
}

void PdvRegister::append()
{
    m_owner.check(Q_FUNC_INFO);
    requireOpen();
    if (m_state != State::Browse)
        post();
    QVariantList empty;
    for (int i = 0; i < m_columnNames.size(); ++i)
        empty.append(QVariant());
    // The blank row takes its place in the list before it exists in the database: with 4 rows it
    // becomes index 4. post() inserts it and cancel() takes it out again.
    m_rows.append(empty);
    m_current = recordCount() - 1;
    m_editBuffer = empty;
    m_oldCodigo = QVariant();
    m_modified = false;
    m_state = State::Insert;
    changed(-1);
}

// The buffer reaches the list and the state returns to Browse only after the statement succeeded.
// On an exception the edit stays open with its values, to be posted again or cancelled.
void PdvRegister::post()
{
    m_owner.check(Q_FUNC_INFO);
    requireOpen();
    if (m_state == State::Browse)
        return;
    QVariantList params;
    for (const QString& c : columns())
        params.append(m_editBuffer.value(columnIndex(c)));
    if (m_state == State::Insert) {
        m_connection->execute(kInsert, params);
    } else {
        params.append(m_oldCodigo);
        fb::Statement& s = m_connection->execute(kModify, params);
        // Zero rows means that no row has the old CODIGO any more, for instance because another
        // program deleted or renumbered it.
        if (s.rowsAffected() != 1)
            throw fb::DbError(QStringLiteral("O PDV %1 não foi encontrado em CAD_PDV para ser gravado")
                                  .arg(displayText(m_oldCodigo)));
    }
    m_rows[m_current] = m_editBuffer;
    m_state = State::Browse;
    m_modified = false;
    changed(m_current);
}

void PdvRegister::cancel()
{
    m_owner.check(Q_FUNC_INFO);
    if (m_state == State::Insert) {
        m_rows.removeAt(m_current);
        // The blank row was the last one, so the cursor ends past the end, not on the row it stood
        // on before append().
        m_current = std::min(m_current, recordCount());
        m_state = State::Browse;
        m_modified = false;
        changed(-1);
        return;
    }
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_modified = false;
        changed(m_current);
    }
}

// Writes ONLINE alone, outside the edit cycle, and returns false only when another transaction
// held the row. The number of rows affected is not tested, since zero is normal when ONLINE
// already has the value.
bool PdvRegister::recordOnline(const QString& value)
{
    m_owner.check(Q_FUNC_INFO);
    requireRow();
    if (m_state != State::Browse)
        throw fb::DbError(QStringLiteral("TBLPDV está em edição: o ONLINE não pode ser gravado"));
    const int online = columnIndex(QStringLiteral("ONLINE"));
    const QVariant codigo = m_rows[m_current].value(columnIndex(QStringLiteral("CODIGO")));
    bool written = true;
    try {
        m_connection->execute(kOnline, {value, codigo, value});
    } catch (const fb::ConnectionLost&) {
        throw;
    } catch (const fb::DbError& failure) {
        if (failure.cause() != fb::DbError::Cause::LockConflict)
            throw;
        // The other transaction writes its own probe of the same PDV: nothing of the cycle depends on whose stays.
        written = false;
    }
    // The list takes the probed value even when the database write was given up, and listeners
    // hear of it only if it differs.
    if (m_rows[m_current].value(online).toString() != value) {
        m_rows[m_current][online] = value;
        changed(m_current);
    }
    return written;
}

void PdvRegister::remove()
{
    m_owner.check(Q_FUNC_INFO);
    requireRow();
    // A row still being inserted has no record to delete, so dropping it is enough.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    // Read from the stored row, not the buffer, so a CODIGO changed but not posted does not
    // misdirect the delete.
    const QVariant codigo = m_rows[m_current].value(columnIndex(QStringLiteral("CODIGO")));
    m_connection->execute(kDelete, {codigo});
    m_rows.removeAt(m_current);
    m_state = State::Browse;
    m_modified = false;
    // The index stays, so the cursor lands on the row that followed: removing row 1 of 3 leaves it
    // on the former row 2. Removing the last row leaves it past the end.
    m_current = std::min(m_current, recordCount());
    changed(-1);
}

} // namespace recebe
