#pragma once

#include "db/decimal.h"
#include "db/statement.h"
#include "fbtest.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QVariantMap>
#include <utility>

namespace testsupport {

using Columns = QList<std::pair<QString, QVariant>>;

// An exact NUMERIC value for a test row.
inline QVariant dec(const char* text)
{
    return QVariant::fromValue(*fb::Decimal::parse(QString::fromLatin1(text)));
}

// The INSERT naming only the given columns (the others take their defaults), and its values.
inline std::pair<QString, QVariantList> insertStatement(const QString& table, const Columns& columns)
{
    QStringList names;
    QStringList markers;
    QVariantList values;
    for (const auto& [name, value] : columns) {
        names.append(name);
        markers.append(QStringLiteral("?"));
        values.append(value);
    }
    return {QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QLatin1String(", ")), markers.join(QLatin1String(", "))),
            values};
}

inline void insertRow(TestDatabase& db, const QString& table, const Columns& columns)
{
    const auto [sql, values] = insertStatement(table, columns);
    db.exec(sql, values);
}

// Through a connection of the caller's, in its transaction.
inline void insertRow(fb::Connection& connection, const QString& table, const Columns& columns)
{
    const auto [sql, values] = insertStatement(table, columns);
    connection.execute(sql, values);
}

// The rows of a selection, each as column name -> value.
inline QList<QVariantMap> selectRows(TestDatabase& db, const QString& sql, const QVariantList& params = {})
{
    fb::Statement& s = db.admin().execute(sql, params);
    QList<QVariantMap> result;
    for (const QVariantList& row : s.rows()) {
        QVariantMap map;
        for (int i = 0; i < s.columnNames().size(); ++i)
            map.insert(s.columnNames()[i], row.value(i));
        result.append(map);
    }
    db.admin().commit();
    return result;
}

inline QVariantMap selectRow(TestDatabase& db, const QString& sql, const QVariantList& params = {})
{
    const QList<QVariantMap> rows = selectRows(db, sql, params);
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

// The single number a counting selection gives.
inline qlonglong count(TestDatabase& db, const QString& sql, const QVariantList& params = {})
{
    return db.scalar(sql, params).toLongLong();
}

// A value as a failed comparison shows it: "null", exact numbers canonical, dates and times in ISO form.
inline QString show(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>().toString();
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return v.toTime().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODate);
    default:
        return v.toString();
    }
}

// Every row of the selection, one text per row ("COLUMN=value;..." with the columns in name order), for comparisons
// that print readably.
inline QStringList rendered(TestDatabase& db, const QString& sql)
{
    QStringList rows;
    for (const QVariantMap& row : selectRows(db, sql)) {
        QStringList cells;
        for (auto it = row.begin(); it != row.end(); ++it)
            cells.append(it.key() + u'=' + show(it.value()));
        rows.append(cells.join(u';'));
    }
    return rows;
}

// Rows of a PDV table not marked as taken.
inline qlonglong unmarkedRows(TestDatabase& pdv, const QString& table)
{
    return count(pdv, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SINCRONIZADO IS DISTINCT FROM 1").arg(table));
}

// The central ledger's entries (SINC_RECEBIDOS) of one PDV table, or of every table.
inline qlonglong ledgerEntries(TestDatabase& central, const QString& table = QString())
{
    if (table.isEmpty())
        return count(central, QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS"));
    return count(central, QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS WHERE TABELA = ?"), {table});
}

inline qlonglong generatorValue(TestDatabase& db, const QString& generator)
{
    return db.scalar(QStringLiteral("SELECT GEN_ID(%1, 0) FROM RDB$DATABASE").arg(generator)).toLongLong();
}

} // namespace testsupport
