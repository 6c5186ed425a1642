#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace fb {

// An exact decimal number: units / 10^scale. NUMERIC and DECIMAL columns travel as this type so that money and
// quantities never pass through a double on their way from one database to another.
struct Decimal final {
    qint64 units = 0;
    int scale = 0; // digits after the decimal point, 0..18

    // Plain decimal text: optional sign, digits, optional point and digits. No exponent, no grouping, no comma.
    static std::optional<Decimal> parse(QStringView text);
    // The double as it would print with 15 significant digits, rounded half away from zero to `scale` digits.
    static Decimal fromDouble(double value, int scale);
    // The same, for a value that must arrive as itself: nothing for NaN, an infinity or a number whose digits do not
    // fit 64 bits (fromDouble gives 0 there, which only a display may show).
    static std::optional<Decimal> fromFiniteDouble(double value, int scale);

    // Canonical text with exactly `scale` digits after the point: "-1234.50".
    QString toString() const;
    // Shortest plain form: trailing zeros of the fraction and a bare point dropped ("1234", "0.5").
    QString toShortString() const;
    // Rounded half away from zero to newScale digits (or padded with zeros when newScale is larger).
    Decimal rounded(int newScale) const;
    double toDouble() const;
    int sign() const { return units > 0 ? 1 : (units < 0 ? -1 : 0); }

    // Numeric equality, whatever the scales.
    friend bool operator==(const Decimal& a, const Decimal& b);
};

// Registers Decimal with QMetaType, with conversions to QString and double. Called by the Firebird layer before it
// hands out its first value; harmless to call again.
void registerMetaTypes();

} // namespace fb

Q_DECLARE_METATYPE(fb::Decimal)
