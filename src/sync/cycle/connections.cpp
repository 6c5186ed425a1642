#include "sync/cycle/connections.h"

namespace recebe {

Connections::Connections(const EngineSettings& settings)
    : m_settings(settings)
{
}

Connections::~Connections()
{
    m_pdv.close();
    m_central.close();
}

fb::ConnectParams Connections::centralParams() const
{
    fb::ConnectParams p;
    p.database = m_settings.centralDatabase;
    p.user = m_settings.user;
    p.password = m_settings.password;
    p.role = m_settings.role;
    p.processName = m_settings.attachName();
    p.charset = m_settings.centralCharset;
    p.connectTimeoutMs = m_settings.connectTimeoutMs;
    p.lockTimeoutSeconds = m_settings.lockTimeoutSeconds;
    return p;
}

fb::ConnectParams Connections::pdvParams(const QString& database) const
{
    fb::ConnectParams p = centralParams();
    p.database = database;
    // The central's login serves the PDVs unless they have one of their own.
    if (!m_settings.pdvUser.isEmpty()) {
        p.user = m_settings.pdvUser;
        p.password = m_settings.pdvPassword;
        p.role = m_settings.pdvRole;
    }
    p.charset = m_settings.pdvCharset;
    return p;
}

void Connections::openPdv(const QString& host)
{
    m_pdv.close();
    m_pdv.open(pdvParams(pdvDatabaseString(host)));
}

} // namespace recebe
