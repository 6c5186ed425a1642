/*
 * Turns a row number and a column name, matched without regard to case, into a cell's value or
 * text; an unknown column or row gives a null value.
 */
#include "sync/cycle/registersnapshot.h"

#include "sync/panes/logformat.h"

namespace recebe {

int RegisterSnapshot::columnIndex(const QString& column) const
{
    for (int i = 0; i < columnNames.size(); ++i) {
        if (columnNames[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant RegisterSnapshot::valueAt(int row, const QString& column) const
{
    const int c = columnIndex(column);
    if (row < 0 || row >= recordCount() || c < 0)
        return QVariant();
    // Gives a null value too when the row is short.
    return rows[row].value(c);
}

QString RegisterSnapshot::textAt(int row, const QString& column) const
{
    return displayText(valueAt(row, column));
}

} // namespace recebe
