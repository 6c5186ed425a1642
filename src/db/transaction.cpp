#include "transaction.h"

#include "connection.h"

namespace fb {

Transaction::Transaction(Connection& connection)
    : m_connection(connection)
{
    m_connection.begin();
    m_active = true;
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    m_active = false;
    m_connection.commit();
}

void Transaction::rollback() noexcept
{
    if (!m_active)
        return;
    m_active = false;
    try {
        m_connection.rollback();
    } catch (...) {
        // A lost attachment takes its transaction with it; there is nothing left to undo.
    }
}

} // namespace fb
