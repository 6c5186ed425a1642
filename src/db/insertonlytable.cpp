/*
 * Fills rows for one table and sends each through a single INSERT text that names the columns in
 * list order. open() checks the list against an empty selection and keeps a pointer to the
 * connection, which has to stay alive until close(). A row then lives in m_row from append() until
 * post(), takeInsert() or cancel(), and m_pending tells whether it is there. Each value sits at
 * its column's place in the list, which is also its parameter's place in the INSERT.
 */
#include "insertonlytable.h"

#include "connection.h"
#include "dataset.h"
#include "dberror.h"
#include "statement.h"
#include "statementlist.h"

namespace fb {

InsertOnlyTable::InsertOnlyTable(QString name, QString table, QStringList columns, AfterInsert afterInsert)
    : m_name(std::move(name))
    , m_table(std::move(table))
    , m_columns(std::move(columns))
    , m_afterInsert(std::move(afterInsert))
{
    for (int i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].toUpper(), i);
    // One text, kept as a member: open() prepares it and post() executes the same string.
    m_insertSql = insertLines(m_table, m_columns).join(u' ');
}

void InsertOnlyTable::open(Connection& central)
{
    close();
    Dataset probe(m_name);
    probe.setSql({QStringLiteral("SELECT * FROM ") + m_table, QStringLiteral("WHERE 1=2")});
    probe.open(central);
    // The missing columns are gathered first, so one message names them together.
    QStringList missing;
    for (const QString& c : m_columns) {
        if (!probe.hasColumn(c))
            missing.append(c);
    }
    if (!missing.isEmpty())
        throw Refusal(QStringLiteral("%1: a tabela %2 não tem a(s) coluna(s) %3")
                          .arg(m_name, m_table, missing.join(QLatin1String(", "))));
    central.prepared(m_insertSql);
    m_connection = &central;
}

void InsertOnlyTable::close()
{
    m_connection = nullptr;
    m_pending = false;
    m_row.clear();
}

int InsertOnlyTable::indexOf(const QString& column) const
{
    // Callers name columns in upper case; only other spellings pay for the conversion.
    const auto it = m_index.constFind(column);
    if (it != m_index.constEnd())
        return it.value();
    // An unknown column gives -1, which setValue() refuses and value() reads as null.
    return m_index.value(column.toUpper(), -1);
}

void InsertOnlyTable::append()
{
    if (!m_connection)
        throw UsageError(QStringLiteral("%1 não está aberto").arg(m_name));
    // Default-built variants, which a Statement binds as null.
    m_row = QVariantList(m_columns.size());
    // Set before the handler runs, because the handler fills the row through setValue(), which
    // refuses when no row is pending.
    m_pending = true;
    try {
        if (m_afterInsert)
            m_afterInsert(*this);
    } catch (...) {
        cancel();
        throw;
    }
}

void InsertOnlyTable::setValue(const QString& column, const QVariant& value)
{
    if (!m_pending)
        throw UsageError(QStringLiteral("%1: nenhum registro em inclusão").arg(m_name));
    const int i = indexOf(column);
    if (i < 0) {
        cancel();
        throw Refusal(QStringLiteral("%1: Campo %2 não encontrado").arg(m_name, column));
    }
    m_row[i] = value;
}

QVariant InsertOnlyTable::value(const QString& column) const
{
    const int i = indexOf(column);
    if (!m_pending || i < 0)
        return QVariant();
    return m_row[i];
}

void InsertOnlyTable::copyFrom(const Row& pdvRow, const QString& column)
{
    QVariant value;
    try {
        value = pdvRow.value(column);
    } catch (...) {
        cancel();
        throw;
    }
    setValue(column, value);
}

QVariant InsertOnlyTable::post()
{
    if (!m_pending)
        throw UsageError(QStringLiteral("%1: nenhum registro em inclusão").arg(m_name));
    // The row is moved out before the INSERT is sent, so a failure of execute() leaves nothing
    // pending.
    const QVariantList row = std::exchange(m_row, {});
    m_pending = false;
    const Statement& insert = m_connection->execute(m_insertSql, row);
    return insert.scalar();
}

InsertOnlyTable::Insert InsertOnlyTable::takeInsert()
{
    if (!m_pending)
        throw UsageError(QStringLiteral("%1: nenhum registro em inclusão").arg(m_name));
    if (m_returning)
        throw UsageError(QStringLiteral("%1: a inclusão devolve um valor e não vai num bloco de comandos").arg(m_name));
    m_pending = false;
    return {m_insertSql, std::exchange(m_row, {})};
}

void InsertOnlyTable::setReturning(const QString& column)
{
    m_returning = true;
    // Built anew from the column list instead of extending the old text, so a second call replaces
    // the returning column.
    m_insertSql = insertLines(m_table, m_columns).join(u' ') + QStringLiteral(" RETURNING ") + column;
}

void InsertOnlyTable::cancel()
{
    m_pending = false;
    m_row.clear();
}

} // namespace fb
