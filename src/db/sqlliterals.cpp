#include "sqlliterals.h"

#include "decimal.h"

#include <cmath>

namespace fb {

QDate zeroDate()
{
    return QDate(1899, 12, 30);
}

QString datetosql(const QDate& value)
{
    const QDate date = value.isValid() ? value : zeroDate();
    QString text = date.toString(QStringLiteral("MM/dd/yyyy"));
    text.replace(u'\'', QLatin1String("''"));
    return u'\'' + text + u'\'';
}

QString datetosql(const QDateTime& value)
{
    return datetosql(value.isValid() ? value.date() : QDate());
}

QString datetosql(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDateTime>())
        return datetosql(value.toDateTime());
    return datetosql(value.toDate());
}

QString floattosql(double value)
{
    QString text;
    // Exact decimal units reach about 9.2e16 at two decimals; past that (and for NaN or infinity, which no column
    // holds) the plain expansion is still the number, never a silent 0.00.
    if (std::isfinite(value) && std::fabs(value) < 1e15) {
        // "###0.00" rounds half away from zero on the number's decimal digits, as the shop's system does.
        text = Decimal::fromDouble(value, 2).toString();
        if (text == QLatin1String("-0.00"))
            text = QStringLiteral("0.00");
    } else {
        text = QString::number(value, 'f', 2);
    }
    return ReplaceChar(text.left(255), u',', u'.');
}

QString ReplaceChar(const QString& text, QChar from, QChar to)
{
    QString result = text.left(255);
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i] == from)
            result[i] = to;
    }
    return result;
}

} // namespace fb
