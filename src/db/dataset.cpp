#include "dataset.h"

#include "connection.h"
#include "dberror.h"
#include "statement.h"

namespace fb {

void Dataset::open(Connection& connection, const QVariantList& params)
{
    close();
    Statement& s = connection.execute(sqlText(), params);
    m_columns = s.columnNames();
    m_index.clear();
    for (int i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].toUpper(), i);
    m_rows = s.takeRows();
    m_current = 0;
    m_open = true;
}

void Dataset::assign(QStringList columns, QList<QVariantList> rows)
{
    close();
    m_columns = std::move(columns);
    for (int i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].toUpper(), i);
    m_rows = std::move(rows);
    m_open = true;
}

void Dataset::execSql(Connection& connection, const QVariantList& params)
{
    close();
    connection.execute(sqlText(), params);
}

void Dataset::close()
{
    m_open = false;
    m_rows.clear();
    m_columns.clear();
    m_index.clear();
    m_current = 0;
}

int Dataset::columnIndex(QStringView column) const
{
    return m_index.value(column.toString().toUpper(), -1);
}

QVariant Dataset::value(QStringView column) const
{
    const int c = columnIndex(column);
    if (c < 0)
        throw DbError(QStringLiteral("%1: Campo %2 não encontrado").arg(m_name, column.toString()));
    return value(c);
}

QVariant Dataset::value(int column) const
{
    return row().value(column);
}

const QVariantList& Dataset::row() const
{
    if (!m_open || eof())
        throw DbError(QStringLiteral("%1: não há registro corrente").arg(m_name));
    return m_rows[m_current];
}

} // namespace fb
