/*
 * Turns one QVariant of a row into exactly the C++ type asked for, or throws. The overloads test
 * the variant's own type through holds before extracting, so Qt's lenient conversions, such as a
 * text read as 0, never take place. Integers alone may change type: to qint32 when they fit, to
 * qint64, or to a Decimal of scale 0. Refusals meet in refuse, which builds the ConversionError
 * from the Column; a wrong column count is a UsageError, raised by valuesAs before any value is
 * read.
 */
#include "db/typedrow.h"

#include "db/dberror.h"

#include <limits>

namespace fb::typedread {

namespace {

// What a value is, in the words of the column types that give it.
QString typeOf(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.metaType().id()) {
    case QMetaType::Int:
        return QStringLiteral("um inteiro");
    case QMetaType::LongLong:
        return QStringLiteral("um inteiro de 64 bits");
    case QMetaType::Double:
        return QStringLiteral("um número de ponto flutuante");
    case QMetaType::QString:
        return QStringLiteral("um texto");
    case QMetaType::QByteArray:
        return QStringLiteral("bytes");
    case QMetaType::QDate:
        return QStringLiteral("uma data");
    case QMetaType::QTime:
        return QStringLiteral("uma hora");
    case QMetaType::QDateTime:
        return QStringLiteral("uma data e hora");
    case QMetaType::Bool:
        return QStringLiteral("um booleano");
    default:
        // Decimal gets its metatype id at run time, so it cannot be a case label and is compared
        // here.
        if (v.metaType() == QMetaType::fromType<Decimal>())
            return QStringLiteral("um decimal");
        return QString::fromLatin1(v.metaType().name());
    }
}

// Empty for NULL, which typeOf already says; bytes show only their size, and a text of 45
// characters shows its first 40 and "...".
QString shownValue(const QVariant& v)
{
    if (v.isNull())
        return QString();
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return QStringLiteral(" (") + v.value<Decimal>().toString() + u')';
    if (v.metaType() == QMetaType::fromType<QByteArray>())
        return QStringLiteral(" (%1 bytes)").arg(v.toByteArray().size());
    QString text = v.toString();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    return QStringLiteral(" (\"") + text + QStringLiteral("\")");
}

[[noreturn]] void refuse(const QVariant& v, const Column& c, const char* asked)
{
    // The index counts from 0 and the message from 1: index 2 reads as 3ª. The last four texts go
    // in one arg() call, so a "%5" inside a value is not taken for a marker.
    throw ConversionError(QStringLiteral("A coluna %1 (%2ª) deu %3%4 onde se lê %5: %6")
                              .arg(c.names.value(c.index, QStringLiteral("?")))
                              .arg(c.index + 1)
                              .arg(typeOf(v), shownValue(v), QLatin1String(asked), c.source));
}

// A null variant can still carry a type, and toInt() on it would give 0, hence the null test
// first.
bool holds(const QVariant& v, QMetaType type)
{
    return !v.isNull() && v.metaType() == type;
}

template <typename T> T exactly(const QVariant& v, const Column& c, const char* asked)
{
    if (!holds(v, QMetaType::fromType<T>()))
        refuse(v, c, asked);
    return v.value<T>();
}

} // namespace

qint32 read(const QVariant& v, const Column& c, As<qint32>)
{
    const char* asked = "um inteiro de 32 bits";
    if (holds(v, QMetaType::fromType<int>()))
        return v.toInt();
    if (!holds(v, QMetaType::fromType<qlonglong>()))
        refuse(v, c, asked);
    const qlonglong x = v.toLongLong();
    // Checked before the cast, which would turn 2147483648 into -2147483648.
    if (x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max())
        refuse(v, c, asked);
    return qint32(x);
}

qint64 read(const QVariant& v, const Column& c, As<qint64>)
{
    if (!holds(v, QMetaType::fromType<int>()) && !holds(v, QMetaType::fromType<qlonglong>()))
        refuse(v, c, "um inteiro");
    return v.toLongLong();
}

Decimal read(const QVariant& v, const Column& c, As<Decimal>)
{
    if (holds(v, QMetaType::fromType<Decimal>()))
        return v.value<Decimal>();
    if (!holds(v, QMetaType::fromType<int>()) && !holds(v, QMetaType::fromType<qlonglong>()))
        refuse(v, c, "um decimal");
    // An integer column's 5 becomes 5 with scale 0; a double is refused above.
    return Decimal{v.toLongLong(), 0};
}

// No widening here: an integer or a Decimal is refused.
double read(const QVariant& v, const Column& c, As<double>)
{
    return exactly<double>(v, c, "um número de ponto flutuante");
}

QString read(const QVariant& v, const Column& c, As<QString>)
{
    return exactly<QString>(v, c, "um texto");
}

QByteArray read(const QVariant& v, const Column& c, As<QByteArray>)
{
    return exactly<QByteArray>(v, c, "bytes");
}

QDate read(const QVariant& v, const Column& c, As<QDate>)
{
    return exactly<QDate>(v, c, "uma data");
}

QTime read(const QVariant& v, const Column& c, As<QTime>)
{
    return exactly<QTime>(v, c, "uma hora");
}

QDateTime read(const QVariant& v, const Column& c, As<QDateTime>)
{
    return exactly<QDateTime>(v, c, "uma data e hora");
}

bool read(const QVariant& v, const Column& c, As<bool>)
{
    return exactly<bool>(v, c, "um booleano");
}

// For qint32 followed by Rest, a row of 0 columns is reported as 0 given, "ao menos" 1 asked: Rest
// itself is not counted.
void wrongColumnCount(qsizetype given, qsizetype asked, const QString& source, bool atLeast)
{
    throw UsageError(QStringLiteral("O comando deu %1 coluna(s) onde a leitura pede %2%3: %4")
                         .arg(given)
                         .arg(atLeast ? QStringLiteral("ao menos ") : QString())
                         .arg(asked)
                         .arg(source));
}

} // namespace fb::typedread
