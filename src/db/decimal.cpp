#include "decimal.h"

#include <QtGlobal>
#include <cmath>
#include <mutex>

namespace fb {

namespace {

constexpr int kMaxScale = 18;

// GCC's and Clang's 128-bit integer: room for an 18-digit NUMERIC times 10^18 while rescaling. Not ISO C++, hence
// __extension__ (the build is -pedantic).
__extension__ using Int128 = __int128;

Int128 pow10i(int n)
{
    Int128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

} // namespace

std::optional<Decimal> Decimal::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    Int128 units = 0;
    int scale = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        seenDigit = true;
        if (seenPoint) {
            if (scale == kMaxScale)
                return std::nullopt;
            ++scale;
        }
        units = units * 10 + (c.unicode() - u'0');
        if (units > std::numeric_limits<qint64>::max())
            return std::nullopt;
    }
    if (!seenDigit)
        return std::nullopt;
    return Decimal{static_cast<qint64>(negative ? -units : units), scale};
}

Decimal Decimal::fromDouble(double value, int scale)
{
    return fromFiniteDouble(value, scale).value_or(Decimal{0, scale});
}

std::optional<Decimal> Decimal::fromFiniteDouble(double value, int scale)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // 15 significant digits is what a double holds faithfully; rounding from that text avoids 2.675 -> 2.67.
    const double magnitude = std::fabs(value);
    // For 2.675 there is one integer digit, so 14 decimals are printed: "2.67500000000000".
    // Rounding that to 2 digits gives 2.68.
    const int intDigits = magnitude >= 1.0 ? int(std::floor(std::log10(magnitude))) + 1 : 1;
    const QString text = QString::number(value, 'f', std::clamp(15 - intDigits, 0, 17));
    const std::optional<Decimal> parsed = parse(text);
    if (!parsed)
        return std::nullopt;
    return parsed->rounded(scale);
}

QString Decimal::toString() const
{
    const bool negative = units < 0;
    // qint64 min has no positive counterpart; go through 128 bits.
    Int128 magnitude = units;
    if (magnitude < 0)
        magnitude = -magnitude;
    QString digits;
    if (magnitude == 0) {
        digits = QStringLiteral("0");
    } else {
        while (magnitude > 0) {
            digits.prepend(QChar(u'0' + int(magnitude % 10)));
            magnitude /= 10;
        }
    }
    if (scale > 0) {
        if (digits.size() <= scale)
            digits = QString(scale - digits.size() + 1, u'0') + digits;
        digits.insert(digits.size() - scale, u'.');
    }
    if (negative)
        digits.prepend(u'-');
    return digits;
}

QString Decimal::toShortString() const
{
    QString text = toString();
    // Without a fraction the zeros are significant: 100 at scale 0 must stay "100".
    if (scale > 0) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

Decimal Decimal::rounded(int newScale) const
{
    newScale = std::clamp(newScale, 0, kMaxScale);
    if (newScale >= scale) {
        const Int128 v = Int128(units) * pow10i(newScale - scale);
        if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
            return *this; // cannot widen without overflow; keep the exact value at its own scale
        return Decimal{static_cast<qint64>(v), newScale};
    }
    const Int128 div = pow10i(scale - newScale);
    Int128 q = Int128(units) / div;
    const Int128 r = Int128(units) % div;
    const Int128 twice = (r < 0 ? -r : r) * 2;
    if (twice >= div)
        q += units < 0 ? -1 : 1;
    return Decimal{static_cast<qint64>(q), newScale};
}

double Decimal::toDouble() const
{
    return toString().toDouble();
}

bool operator==(const Decimal& a, const Decimal& b)
{
    const int s = std::max(a.scale, b.scale);
    return Int128(a.units) * pow10i(s - a.scale) == Int128(b.units) * pow10i(s - b.scale);
}

void registerMetaTypes()
{
    static std::once_flag once;
    // Qt refuses a second converter for the same pair of types with a warning, so registration
    // runs once per process.
    std::call_once(once, [] {
        qRegisterMetaType<Decimal>();
        QMetaType::registerConverter<Decimal, QString>(&Decimal::toString);
        QMetaType::registerConverter<Decimal, double>(&Decimal::toDouble);
    });
}

} // namespace fb
