#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace fb {

class Connection;
class Dataset;

// One row a dataset holds, by position: what the transfers hand around. Cheap to copy; valid while its dataset keeps
// its rows (until the dataset is closed or opened again).
class Row final {
public:
    Row(const Dataset& dataset, int index)
        : m_dataset(&dataset)
        , m_index(index)
    {
    }

    int index() const { return m_index; }
    const Dataset& dataset() const { return *m_dataset; }
    // The row's value; throws DbError for a column its dataset does not have.
    QVariant value(QStringView column) const;
    QVariant value(int column) const;
    const QVariantList& values() const;

private:
    const Dataset* m_dataset;
    int m_index;
};

// A query component: a statement of one or more lines, opened (rows read) or executed (no rows). The rows are read in
// full when the query is opened, so no cursor stays open on the server while a transfer walks them and updates the
// rows it has taken; the transfer takes them as Row values (eachRow(), rowAt()).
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
    // Every row, in the order read: for (const fb::Row& row : dataset.eachRow()).
    QList<Row> eachRow() const;
    // The row at a position; throws DbError when there is none.
    Row rowAt(int index) const;

    const QStringList& columns() const { return m_columns; }
    int columnIndex(QStringView column) const;
    bool hasColumn(QStringView column) const { return columnIndex(column) >= 0; }
    const QList<QVariantList>& rows() const { return m_rows; }

private:
    QString m_name;
    QStringList m_sql;
    QStringList m_columns;
    QHash<QString, int> m_index; // upper-case column name -> position; wide rows are read column by column
    QList<QVariantList> m_rows;
    bool m_open = false;
};

} // namespace fb
