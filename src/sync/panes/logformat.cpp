/*
 * Turns values into the text shown to people: padding and cutting by UTF-8 length, Brazilian money
 * and date forms, and control characters written out visibly. The functions keep no state and can
 * be called in any order.
 */
#include "sync/panes/logformat.h"

#include "db/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>

namespace recebe {

// Counts UTF-8 bytes, not characters: "ção" takes 5, so a minimum of 8 adds three dashes. Longer
// text is returned uncut.
QString dashFill(const QString& text, int minBytes)
{
    const int bytes = int(text.toUtf8().size());
    if (bytes >= minBytes)
        return text;
    return text + QString(minBytes - bytes, u'-');
}

QString leftBytes(const QString& text, int maxBytes)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is measured and taken as one step, so the cut never leaves half a
        // character. "ção" cut to 3 bytes gives "ç", since "ã" would need bytes 3 and 4.
        const qsizetype step = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const int size = int(text.mid(i, step).toUtf8().size());
        if (used + size > maxBytes)
            break;
        used += size;
        i += step;
    }
    return text.left(i);
}

QString money(const QVariant& amount)
{
    // Stays zero for a null or invalid amount, which therefore shows as R$ 0,00.
    fb::Decimal value{0, 2};
    if (amount.isValid() && !amount.isNull()) {
        if (amount.metaType() == QMetaType::fromType<fb::Decimal>())
            value = amount.value<fb::Decimal>().rounded(2);
        else if (auto parsed = fb::Decimal::parse(amount.toString()))
            value = parsed->rounded(2);
        else
            value = fb::Decimal::fromDouble(amount.toDouble(), 2);
    }
    QString plain = value.toString(); // "-1234.50"
    // The sign comes off before grouping, or it would count as a digit and -123 would turn into
    // "-.123".
    const bool negative = plain.startsWith(u'-');
    if (negative)
        plain.remove(0, 1);
    const qsizetype point = plain.indexOf(u'.');
    QString integer = plain.left(point);
    const QString fraction = plain.mid(point + 1);
    // Works from the right, so each insertion leaves the positions still to come unchanged:
    // 1234567 becomes 1234.567 and then 1.234.567.
    for (qsizetype pos = integer.size() - 3; pos > 0; pos -= 3)
        integer.insert(pos, u'.');
    return QLatin1String("R$ ") + (negative ? QLatin1String("-") : QLatin1String("")) + integer + u',' + fraction;
}

// Zero takes the plural; 1 and -1 take the singular.
QString plural(qint64 count, const QString& one, const QString& many)
{
    return QString::number(count) + u' ' + (count == 1 || count == -1 ? one : many);
}

QString digitsOnly(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        // Accepts ASCII digits only; digits of other scripts are dropped.
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

QString escapeControls(const QString& text)
{
    auto needsEscape = [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    // Text with nothing to escape is returned as it came, without building a copy.
    if (std::none_of(text.begin(), text.end(), needsEscape))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!needsEscape(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default: {
            const bool latin1 = c.unicode() < 0x100;
            out += latin1 ? QLatin1String("\\x") : QLatin1String("\\u");
            out += QString::number(c.unicode(), 16).toUpper().rightJustified(latin1 ? 2 : 4, u'0');
        }
        }
    }
    return out;
}

QString displayText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A timestamp at exactly midnight is shown as a date alone.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case QMetaType::Double:
        return fb::Decimal::fromDouble(value.toDouble(), 15).toShortString().replace(u'.', u',');
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<fb::Decimal>())
        return value.value<fb::Decimal>().toShortString().replace(u'.', u',');
    return value.toString();
}

} // namespace recebe
