#pragma once

#include <QString>

namespace fb {

// What a connection found at attach about its server and database: what IT needs to know of each PDV and of the
// central database (which terminals to upgrade, which links travel in the clear).
struct ServerInfo {
    QString version; // the engine's version, "2.5.9", "3.0.11", "5.0.4"; empty when it could not be read
    int odsMajor = 0;
    int odsMinor = 0;
    QString charset; // the database's default character set
    QString authMethod; // the plugin that authenticated the login: Srp256, Srp, Legacy_Auth
    bool wireEncrypted = false;

    bool known() const { return !version.isEmpty(); }
    // The engine's major version: 2 for 2.5, 5 for 5.0; 0 when unknown.
    int majorVersion() const { return version.section(u'.', 0, 0).toInt(); }
    QString ods() const { return QStringLiteral("%1.%2").arg(odsMajor).arg(odsMinor); }
    bool legacyAuth() const { return authMethod.compare(QLatin1String("Legacy_Auth"), Qt::CaseInsensitive) == 0; }

    friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

} // namespace fb
