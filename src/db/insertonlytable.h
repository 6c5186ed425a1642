#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace fb {

class Connection;
class Row;

// An insert-only dataset of a central table, named as its owner calls it. Opened on "SELECT * FROM <table>" / "WHERE
// 1=2", it only ever receives appended rows, each stored by one prepared INSERT naming every column of the table's
// list; a column the transfer did not fill is written as null.
class InsertOnlyTable final {
public:
    using AfterInsert = std::function<void(InsertOnlyTable&)>;

    InsertOnlyTable(QString name, QString table, QStringList columns, AfterInsert afterInsert);

    const QString& name() const { return m_name; }
    const QString& table() const { return m_table; }
    const QStringList& columns() const { return m_columns; }

    // Runs the WHERE 1=2 selection, checks that the table has every listed column, prepares the INSERT. Throws DbError.
    void open(Connection& central);
    void close();
    bool isOpen() const { return m_connection != nullptr; }

    // A new row with every column null; then the after-insert handler runs (the company default sets EMPRESA to "1").
    // A row still pending from a failed transfer is discarded first: it can never be stored later. When the handler
    // fails, the append fails and no row is pending.
    void append();
    bool hasPendingRow() const { return m_pending; }
    // Throws DbError when no row is pending or the list has no such column; the pending row is then discarded, so a
    // row whose filling failed can never be stored by a later post().
    void setValue(const QString& column, const QVariant& value);
    QVariant value(const QString& column) const;
    // The column copy: the PDV row's value of the same column, carried as the typed value it holds (a null stays
    // null). Throws DbError when either side lacks the column, discarding the pending row as setValue() does.
    void copyFrom(const Row& pdvRow, const QString& column);
    // Stores the pending row with one INSERT. The row is gone afterwards, stored or not. Throws DbError. Gives the
    // stored value of the returning column (a key the table's trigger assigns), or null without one.
    QVariant post();
    // The INSERT post() would send and its values, for the caller to send with others; the row is gone afterwards.
    // Throws DbError for a table whose INSERT gives back a value (setReturning).
    struct Insert {
        QString sql;
        QVariantList values;
    };
    Insert takeInsert();
    void cancel();

    // The column whose stored value post() gives back (INSERT ... RETURNING); set before open().
    void setReturning(const QString& column);

private:
    int indexOf(const QString& column) const;

    QString m_name;
    QString m_table;
    QStringList m_columns;
    QHash<QString, int> m_index; // upper-case column name -> position
    AfterInsert m_afterInsert;
    Connection* m_connection = nullptr;
    QString m_insertSql;
    bool m_returning = false;
    QVariantList m_row;
    bool m_pending = false;
};

// The row being appended to an insert-only table, as a guard: appended by the constructor, discarded by the
// destructor unless it was posted, so a row whose filling failed half-way is never stored later.
class NewRow final {
public:
    explicit NewRow(InsertOnlyTable& table)
        : m_table(table)
    {
        m_table.append();
    }
    ~NewRow() { m_table.cancel(); }
    NewRow(const NewRow&) = delete;
    NewRow& operator=(const NewRow&) = delete;

    void setValue(const QString& column, const QVariant& value) { m_table.setValue(column, value); }
    QVariant value(const QString& column) const { return m_table.value(column); }
    void copyFrom(const Row& pdvRow, const QString& column) { m_table.copyFrom(pdvRow, column); }
    QVariant post() { return m_table.post(); }
    InsertOnlyTable::Insert takeInsert() { return m_table.takeInsert(); }

private:
    InsertOnlyTable& m_table;
};

} // namespace fb
