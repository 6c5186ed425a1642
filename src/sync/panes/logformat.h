#pragma once

#include <QString>
#include <QVariant>

namespace recebe {

// Extends text on the right with "-" until it is at least minBytes long in UTF-8; a longer text stays whole.
QString dashFill(const QString& text, int minBytes);
// The first maxBytes bytes of the UTF-8 text, never splitting a character.
QString leftBytes(const QString& text, int maxBytes);
// "R$ #,##0.00" with the shop's separators: R$ 1.234,50. A null amount shows as zero.
QString money(const QVariant& amount);
// The count with the word that fits it: "1 MINUTO", "2 MINUTOS", "0 MINUTOS".
QString plural(qint64 count, const QString& one, const QString& many);
// The digits "0" to "9" of the text, in their order.
QString digitsOnly(const QString& text);
// The text with every control character written as an escape ("\n", "\r", "\t", "\x1B", "\u2028"), the line and
// paragraph separators included: a value read from a database or typed into the register shows on the one line it
// belongs to and can never start a line of its own.
QString escapeControls(const QString& text);
// A value as the panes and the OK lines show it, in the shop's regional form: dates dd/MM/yyyy, times HH:mm:ss,
// numbers in their shortest form with a decimal comma (1234,5).
QString displayText(const QVariant& value);

} // namespace recebe
