#pragma once

#include <QString>

namespace fb {
class Connection;
}

namespace recebe {

class PaneWriter;

// For the length of a PDV turn, the panes show the PDV's text in the character set it is written in: the
// connection's own set, or, for a connection that names none (text read byte for byte), the PDV database's default
// set. What is stored centrally is not touched.
class PaneCharsetForTurn final {
public:
    // `known`: the PDV database's default set as the turn already read it; empty: asked here when needed.
    PaneCharsetForTurn(PaneWriter& panes, fb::Connection& pdv, const QString& known = QString());
    ~PaneCharsetForTurn();
    PaneCharsetForTurn(const PaneCharsetForTurn&) = delete;
    PaneCharsetForTurn& operator=(const PaneCharsetForTurn&) = delete;

    // The set the PDV's text is written in, upper case; "NONE" when nothing says. Never throws: a database that
    // cannot be asked leaves the text shown as read.
    static QString textCharset(fb::Connection& pdv, const QString& known = QString());

private:
    PaneWriter& m_panes;
};

} // namespace recebe
