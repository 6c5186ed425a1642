#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace fb {

// The date part as an SQL string literal in MM/DD/YYYY order, quoted: '03/15/2024'. A null or invalid value is the
// zero date-time and gives '12/30/1899'.
QString datetosql(const QDateTime& value);
// The same for a DATE value; no time of day is involved, so no local-time gap can turn a real date into the zero one.
QString datetosql(const QDate& value);
// The same for a column's value as the database layer gives it: QDate, QDateTime, or null (the zero date-time).
QString datetosql(const QVariant& value);
// The number rounded to two decimals, "###0.00", with a point as decimal separator: 1234.50, -0.13, 0.00.
QString floattosql(double value);
// The text (at most its first 255 characters) with every `from` replaced by `to`.
QString ReplaceChar(const QString& text, QChar from, QChar to);

// The zero date-time a null date column reads as: 30 December 1899.
QDate zeroDate();

} // namespace fb
