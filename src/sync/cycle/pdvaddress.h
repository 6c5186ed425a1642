#pragma once

#include <QString>

namespace recebe {

// The IP text of a PDV's register row, read once per cycle by the one rule that both the probe and the PDV database
// string use, so that a PDV probed as answering is also the PDV whose database is opened. Blanks around the text are
// dropped for both; what is left must be a host: not empty, with no blank and no control character inside. A host
// with no digit at all (a name such as "abc") is not probed, as always.
class PdvAddress final {
public:
    enum class Kind {
        Host, // probed, and its database opened, at host()
        NoDigit, // not probed: no digit in the text
        Invalid, // not a host: empty, or a blank or a control character inside
    };

    static PdvAddress of(const QString& ipText);

    Kind kind() const { return m_kind; }
    bool probeable() const { return m_kind == Kind::Host; }
    // The host the probe and the database string use; empty unless probeable.
    const QString& host() const { return m_host; }
    // The text as stored.
    const QString& text() const { return m_text; }

private:
    Kind m_kind = Kind::Invalid;
    QString m_text;
    QString m_host;
};

} // namespace recebe
