#pragma once

#include "db/connection.h"
#include "sync/cycle/enginesettings.h"

namespace recebe {

// The program's two attachments. The central one (ZConnectionIN) is opened by the watchdog and kept open; the PDV
// one (ZConnection_OUT) is pointed at one PDV's database after another and closed after each PDV's turn.
class Connections final {
public:
    explicit Connections(const EngineSettings& settings);
    // The PDV's first, then the central one.
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    fb::Connection& central() { return m_central; }
    fb::Connection& pdv() { return m_pdv; }

    fb::ConnectParams centralParams() const;
    // For the PDV of this CAD_PDV code (whether it may log in with Legacy_Auth on a newer server).
    fb::ConnectParams pdvParams(const QString& database, const QString& codigo = QString()) const;
    // The PDV's host (PdvAddress::host, the probe's host too), ":" and the PDV database path.
    QString pdvDatabaseString(const QString& host) const { return host + u':' + m_settings.pdvDatabasePath; }
    // Points the PDV connection at the database of the PDV at this host (closing it first). Throws fb::DbError.
    void openPdv(const QString& host, const QString& codigo = QString());

private:
    const EngineSettings& m_settings;
    fb::Connection m_central;
    fb::Connection m_pdv;
};

} // namespace recebe
