#include "savepoint.h"

#include "connection.h"
#include "dberror.h"

#include <QRegularExpression>

namespace fb {

Savepoint::Savepoint(Connection& connection, const QString& name)
    : m_connection(connection)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Z][A-Z0-9_$]{0,30}$"));
    if (!identifier.match(name).hasMatch())
        throw UsageError(QStringLiteral("Nome de ponto de salvamento inválido: \"%1\"").arg(name));
    if (!connection.inUnit())
        throw UsageError(QStringLiteral("Ponto de salvamento %1 fora de uma transação em andamento").arg(name));
    m_rollbackSql = QStringLiteral("ROLLBACK TO SAVEPOINT ") + name;
    m_connection.execute(QStringLiteral("SAVEPOINT ") + name);
    m_open = true;
}

Savepoint::~Savepoint()
{
    if (!m_open)
        return;
    try {
        rollback();
    } catch (...) {
        // A lost attachment takes the unit along; a refused rollback leaves the unit to its own guard.
    }
}

void Savepoint::rollback()
{
    m_open = false;
    m_connection.execute(m_rollbackSql);
}

} // namespace fb
