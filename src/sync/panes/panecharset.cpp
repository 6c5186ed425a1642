/*
 * Sets a pane writer's display character set for the lifetime of one object. The first source that
 * names a set wins: the connection's parameters, the caller's known value, then a query.
 */
#include "sync/panes/panecharset.h"

#include "db/connection.h"
#include "db/statement.h"
#include "sync/panes/logpanes.h"

namespace recebe {

PaneCharsetForTurn::PaneCharsetForTurn(PaneWriter& panes, fb::Connection& pdv, const QString& known)
    : m_panes(panes)
{
    m_panes.setDisplayCharset(textCharset(pdv, known));
}

PaneCharsetForTurn::~PaneCharsetForTurn()
{
    // The set is emptied, not put back to an earlier value, so these objects must not be nested on
    // one writer.
    m_panes.setDisplayCharset(QString());
}

QString PaneCharsetForTurn::textCharset(fb::Connection& pdv, const QString& known)
{
    QString named = pdv.params().charset.trimmed().toUpper();
    if (!named.isEmpty() && named != QLatin1String("NONE"))
        return named;
    // A known "NONE" is an answer too and saves the query.
    if (!known.isEmpty())
        return known.trimmed().toUpper();
    try {
        const fb::Statement& s = pdv.execute(QStringLiteral("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE"));
        const QString name = s.scalar().toString().trimmed();
        // No transaction stays open from this look-up.
        pdv.commit();
        return name.isEmpty() ? QStringLiteral("NONE") : name.toUpper();
    } catch (const std::exception&) {
        // A lost connection shows at the turn's next statement.
        return QStringLiteral("NONE");
    }
}

} // namespace recebe
