#include "sqlliterals.h"

#include "decimal.h"

namespace fb {

QDate zeroDate()
{
    return QDate(1899, 12, 30);
}

QString datetosql(const QDateTime& value)
{
    const QDate date = value.isValid() ? value.date() : zeroDate();
    QString text = date.toString(QStringLiteral("MM/dd/yyyy"));
    text.replace(u'\'', QLatin1String("''"));
    return u'\'' + text + u'\'';
}

QString floattosql(double value)
{
    // "###0.00" rounds half away from zero on the number's decimal digits, as the shop's system does.
    QString text = Decimal::fromDouble(value, 2).toString();
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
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
