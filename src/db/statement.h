#pragma once

#include "db/typedrow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace fb {

class Connection;

// A prepared statement on one attachment.
//
// Values are QVariants: int and qlonglong for integers, fb::Decimal for NUMERIC/DECIMAL, double, QString for text
// (and text BLOBs), QByteArray for binary BLOBs, QDate, QTime, QDateTime, bool; a null QVariant is SQL NULL.
// Parameters are bound by the value's own type and converted by the server into the parameter's type, so a text
// that does not fit a numeric or date parameter is an error, never a silent zero.
class Statement final {
public:
    enum class Kind { Select, Insert, Update, Delete, ExecProcedure, Ddl, Other };

    // Prepares the statement. Throws DbError.
    Statement(Connection& connection, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const QString& sql() const { return m_sql; }
    Kind kind() const { return m_kind; }
    int paramCount() const;
    int columnCount() const { return m_columns.size(); }
    const QStringList& columnNames() const { return m_columns; }
    // Column position by name, case-insensitive; -1 when the statement has no such column.
    int columnIndex(QStringView name) const;

    // Runs the statement with one value per parameter marker, in marker order. A select fetches all its rows and
    // closes its cursor before this returns. Throws DbError.
    void execute(const QVariantList& params = {});

    const QList<QVariantList>& rows() const { return m_rows; }
    QList<QVariantList> takeRows() { return std::exchange(m_rows, {}); }
    // The only row the last execute gave; none when it gave no row. Throws DbError when it gave more than one.
    std::optional<QVariantList> oneRow() const;
    // The first column of the only row the last execute gave; null when it gave no row. Throws DbError when it gave
    // more than one row.
    QVariant scalar() const;
    // The same rows read as the types asked for (db/typedrow.h): the column count and each value's type checked.
    // Throws UsageError, ConversionError.
    template <typename... T> QList<std::tuple<T...>> rowsAs() const;
    // The only row; none when it gave no row. Throws Refusal when it gave more than one.
    template <typename... T> std::optional<std::tuple<T...>> rowAs() const;
    // The value of the only column of the only row; no row reads as NULL (nullopt for an optional type).
    template <typename T> T scalarAs() const;
    // Rows inserted, updated or deleted by the last execute. Asked of the server on first use: a round trip that
    // most statements never need.
    int rowsAffected();

    // Called by the connection when its attachment goes away.
    void invalidate() noexcept;

private:
    // The statements a block of several carries (StatementBatch) give it their parameters' types.
    friend class StatementBatch;
    // A parameter of one of the block's statements, by its position there.
    struct BlockParam {
        const Statement* statement;
        int index;
    };
    // The block's declaration of this statement's parameter, named P<number>, of the type the server described, and
    // the bytes it takes in the block's input message.
    QString declaredParam(int index, int number) const;
    int messageBytes(int index) const;

    struct Impl;
    class ParamWriter;
    void bind(const QVariantList& params);
    QVariant readColumn(int i);
    // The whole blob the column's blob id names, read in the statement's transaction.
    QByteArray readBlob(const char* blobId);
    void fetchAll();
    // What an arithmetic failure of a 4.0 or newer server adds to its message: the columns that may hold a value of
    // more than 18 digits.
    QString overflowColumns(long sqlCode) const;
    void readRowsAffected();

    Connection& m_connection;
    QString m_sql;
    Kind m_kind = Kind::Other;
    QStringList m_columns;
    QList<QVariantList> m_rows;
    int m_rowsAffected = 0;
    bool m_rowsAffectedKnown = true;
    std::unique_ptr<Impl> d;
};

template <typename... T> QList<std::tuple<T...>> Statement::rowsAs() const
{
    QList<std::tuple<T...>> typed;
    typed.reserve(m_rows.size());
    for (const QVariantList& row : m_rows)
        typed.append(valuesAs<T...>(row, m_columns, m_sql));
    return typed;
}

template <typename... T> std::optional<std::tuple<T...>> Statement::rowAs() const
{
    if (const std::optional<QVariantList> row = oneRow())
        return valuesAs<T...>(*row, m_columns, m_sql);
    typedread::checkColumnCount<T...>(m_columns.size(), m_sql);
    return std::nullopt;
}

template <typename T> T Statement::scalarAs() const
{
    if (m_columns.size() != 1)
        typedread::wrongColumnCount(m_columns.size(), 1, m_sql);
    const std::optional<QVariantList> row = oneRow();
    return std::get<0>(valuesAs<T>(row ? *row : QVariantList{QVariant()}, m_columns, m_sql));
}

} // namespace fb
