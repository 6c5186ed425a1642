#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace fb {

// ListaSQL1 / ListaSQL2: the lines of one statement and the values bound to its parameter markers, in marker order.
// A value's kind is its type: QString text, int/qlonglong integer, fb::Decimal or double number, QDate date, and
// a null QVariant for SQL NULL.
class StatementList final {
public:
    void clear()
    {
        m_lines.clear();
        m_values.clear();
    }
    void add(const QString& line) { m_lines.append(line); }
    void addValue(const QVariant& value) { m_values.append(value); }
    void setValues(const QVariantList& values) { m_values = values; }

    const QStringList& lines() const { return m_lines; }
    const QVariantList& values() const { return m_values; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    QString text() const { return m_lines.join(u'\n'); }

private:
    QStringList m_lines;
    QVariantList m_values;
};

// The two lines of an INSERT naming the columns in order, one parameter marker per column:
// "INSERT INTO T (A, B)" and "VALUES (?, ?)".
QStringList insertLines(const QString& table, const QStringList& columns);

} // namespace fb
