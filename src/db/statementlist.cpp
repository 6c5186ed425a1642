/*
 * Builds the text of a parameterised INSERT as two separate lines, leaving the values to be bound
 * later.
 */
#include "statementlist.h"

namespace fb {

QStringList insertLines(const QString& table, const QStringList& columns)
{
    // One "?" is repeated per column.
    const QStringList markers(columns.size(), QStringLiteral("?"));
    return {QStringLiteral("INSERT INTO %1 (%2)").arg(table, columns.join(QLatin1String(", "))),
            QStringLiteral("VALUES (%1)").arg(markers.join(QLatin1String(", ")))};
}

} // namespace fb
