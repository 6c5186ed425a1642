#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>

namespace fb {

class Connection;

// A query component: a statement of one or more lines, opened (rows read) or executed (no rows), with a cursor over
// the rows read. The rows are read in full when the query is opened, so no cursor stays open on the server while a
// transfer walks them and updates the rows it has taken.
class Dataset final {
public:
    explicit Dataset(QString name = QString())
        : m_name(std::move(name))
    {
    }

    const QString& name() const { return m_name; }

    // The statement's lines, as a list component holds them.
    void setSql(const QStringList& lines) { m_sql = lines; }
    const QStringList& sql() const { return m_sql; }
    QString sqlText() const { return m_sql.join(u'\n'); }

    // Runs the statement (prepared once per connection) and reads its rows. Throws DbError; stays closed on failure.
    void open(Connection& connection, const QVariantList& params = {});
    // Holds rows read elsewhere (several runs of the statement), open as if one run had given them all.
    void assign(QStringList columns, QList<QVariantList> rows);
    // Runs a statement that returns no rows. Throws DbError.
    void execSql(Connection& connection, const QVariantList& params = {});
    void close();
    bool isOpen() const { return m_open; }

    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool eof() const { return m_current >= recordCount(); }
    int recNo() const { return m_current; }
    void first() { m_current = 0; }
    void moveTo(int row) { m_current = std::clamp(row, 0, recordCount()); }
    void next()
    {
        if (m_current < recordCount())
            ++m_current;
    }

    const QStringList& columns() const { return m_columns; }
    int columnIndex(QStringView column) const;
    bool hasColumn(QStringView column) const { return columnIndex(column) >= 0; }
    // The current row's value; throws DbError for a column the dataset does not have.
    QVariant value(QStringView column) const;
    QVariant value(int column) const;
    const QVariantList& row() const;
    const QList<QVariantList>& rows() const { return m_rows; }

private:
    QString m_name;
    QStringList m_sql;
    QStringList m_columns;
    QHash<QString, int> m_index; // upper-case column name -> position; wide rows are read column by column
    QList<QVariantList> m_rows;
    int m_current = 0;
    bool m_open = false;
};

} // namespace fb
