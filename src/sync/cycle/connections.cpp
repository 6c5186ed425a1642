#include "sync/cycle/connections.h"

namespace recebe {

// Keeps a reference, not a copy: the settings must outlive this object.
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
    p.requireWireCrypt = m_settings.requireWireCrypt;
    p.allowLegacyAuth = m_settings.legacyAuthCentral;
    return p;
}

fb::ConnectParams Connections::pdvParams(const QString& database, const QString& codigo) const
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
    p.allowLegacyAuth = !codigo.isEmpty() && m_settings.legacyAuthPdvs.contains(codigo.trimmed());
    return p;
}

void Connections::openPdv(const QString& host, const QString& codigo)
{
    m_pdv.close();
    m_pdv.open(pdvParams(pdvDatabaseString(host), codigo));
}

} // namespace recebe
