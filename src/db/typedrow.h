#pragma once

#include "db/decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace fb {

// Typed reads of a row: the row as a std::tuple of the types asked for, one per column, in column order:
//
//     for (const auto& [codigo, total] : statement.rowsAs<qint32, std::optional<Decimal>>()) ...
//     const auto [version, odsMajor] = *statement.rowAs<QString, qint32>();
//
// The row must have exactly as many columns as types are asked for, and each value must be of the type asked for
// (UsageError, ConversionError naming the column and what it held): a wrong column count or a value of another type
// is never read as 0. What each type takes:
//   qint32      SMALLINT, INTEGER, and a BIGINT (COUNT, SUM of integers) whose value fits 32 bits
//   qint64      SMALLINT, INTEGER, BIGINT
//   Decimal     NUMERIC/DECIMAL with a scale, and the integers (scale 0)
//   double      DOUBLE PRECISION, FLOAT
//   QString     CHAR (without its padding), VARCHAR, text BLOB
//   QByteArray  OCTETS text, binary BLOB
//   QDate, QTime, QDateTime, bool   DATE, TIME, TIMESTAMP, BOOLEAN
//   QVariant    anything, NULL included: a column whose type is the shop's schema's to decide
// NULL reads only as std::optional<T> (as nullopt) or as a null QVariant. The last type may be Rest: the columns after
// the ones typed, as they came (a key and then the columns a list names).
struct Rest {
    QVariantList values;
};

namespace typedread {

// The column a value came from, for the message of a failed conversion.
struct Column {
    const QStringList& names;
    const QString& source; // the statement's text
    int index;
};

template <typename T> struct As {
};

qint32 read(const QVariant& v, const Column& c, As<qint32>);
qint64 read(const QVariant& v, const Column& c, As<qint64>);
Decimal read(const QVariant& v, const Column& c, As<Decimal>);
double read(const QVariant& v, const Column& c, As<double>);
QString read(const QVariant& v, const Column& c, As<QString>);
QByteArray read(const QVariant& v, const Column& c, As<QByteArray>);
QDate read(const QVariant& v, const Column& c, As<QDate>);
QTime read(const QVariant& v, const Column& c, As<QTime>);
QDateTime read(const QVariant& v, const Column& c, As<QDateTime>);
bool read(const QVariant& v, const Column& c, As<bool>);
inline QVariant read(const QVariant& v, const Column&, As<QVariant>)
{
    return v;
}
template <typename T> std::optional<T> read(const QVariant& v, const Column& c, As<std::optional<T>>)
{
    if (v.isNull())
        return std::nullopt;
    return read(v, c, As<T>{});
}

// Throws UsageError: the row has `given` columns where the read asks for `asked` (at least `asked` with a Rest).
[[noreturn]] void wrongColumnCount(qsizetype given, qsizetype asked, const QString& source, bool atLeast = false);

template <typename T> T at(const QVariantList& values, std::size_t i, const QStringList& columns, const QString& source)
{
    if constexpr (std::is_same_v<T, Rest>)
        return Rest{values.mid(qsizetype(i))};
    else
        return read(values[qsizetype(i)], Column{columns, source, int(i)}, As<T>{});
}

template <typename... T> constexpr bool endsWithRest()
{
    return std::is_same_v<std::tuple_element_t<sizeof...(T) - 1, std::tuple<T...>>, Rest>;
}

// Throws UsageError when a row of `given` columns cannot be read as T....
template <typename... T> void checkColumnCount(qsizetype given, const QString& source)
{
    constexpr qsizetype typed = qsizetype(sizeof...(T)) - (endsWithRest<T...>() ? 1 : 0);
    if (endsWithRest<T...>() ? given < typed : given != typed)
        wrongColumnCount(given, typed, source, endsWithRest<T...>());
}

} // namespace typedread

// The row's values as the types asked for; `columns` and `source` (the statement's names and text) only name what
// failed. Throws UsageError, ConversionError.
template <typename... T>
std::tuple<T...> valuesAs(const QVariantList& values, const QStringList& columns, const QString& source)
{
    static_assert(sizeof...(T) > 0);
    typedread::checkColumnCount<T...>(values.size(), source);
    // A braced list is evaluated left to right: the first column that fails is the one named.
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::tuple<T...>{typedread::at<T>(values, I, columns, source)...};
    }
    (std::index_sequence_for<T...>{});
}

} // namespace fb
