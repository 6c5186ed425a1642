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
    // Keys are upper-cased to match columnIndex(). When two columns share a name, insert() keeps
    // the later position, and the earlier one is reachable only by number.
    for (int i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].toUpper(), i);
    m_rows = s.takeRows();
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
}

int Dataset::columnIndex(QStringView column) const
{
    return m_index.value(column.toString().toUpper(), -1);
}

QList<Row> Dataset::eachRow() const
{
    QList<Row> rows;
    rows.reserve(m_rows.size());
    for (int i = 0; i < recordCount(); ++i)
        rows.append(Row(*this, i));
    return rows;
}

Row Dataset::rowAt(int index) const
{
    if (!m_open || index < 0 || index >= recordCount())
        throw UsageError(QStringLiteral("%1: não há registro %2").arg(m_name).arg(index));
    return Row(*this, index);
}

QVariant Row::value(QStringView column) const
{
    const int c = m_dataset->columnIndex(column);
    if (c < 0)
        throw Refusal(QStringLiteral("%1: Campo %2 não encontrado").arg(m_dataset->name(), column.toString()));
    return value(c);
}

QVariant Row::value(int column) const
{
    // A position outside the row gives an invalid QVariant, whereas an unknown name throws.
    return values().value(column);
}

const QVariantList& Row::values() const
{
    if (!m_dataset->isOpen() || m_index < 0 || m_index >= m_dataset->recordCount())
        throw UsageError(QStringLiteral("%1: não há registro corrente").arg(m_dataset->name()));
    return m_dataset->rows()[m_index];
}

} // namespace fb
