#pragma once

#include <QString>

namespace net {

// Parses the host and port of a Firebird connection string. Returns false for a local database (no host).
bool parseRemoteHost(const QString& database, QString* host, quint16* port);

// A TCP connect to host:port bounded by timeoutMs. Returns an empty text on success, else why it failed.
QString checkTcpReachable(const QString& host, quint16 port, int timeoutMs);

// Which generation of Firebird server answers on a port, as its answer to the first packet of the wire protocol
// tells: Legacy for 2.5 and older (protocol 12 and below: Legacy_Auth only, no wire encryption), Modern for 3.0 and
// newer (protocol 13 and up: authentication plugins, wire encryption); Unknown when the port took the connection but
// gave no answer a Firebird server gives in time.
enum class FirebirdProtocol { Unknown, Legacy, Modern };
struct FirebirdProbe {
    QString failure; // why the port could not be reached (checkTcpReachable's words); empty when it was
    FirebirdProtocol protocol = FirebirdProtocol::Unknown;
};
// The bounded connect of checkTcpReachable, then one round trip: the client's offer of protocols and the server's
// choice, after which the connection is closed before any login (the servers log nothing for it). Bounded by
// timeoutMs as a whole.
FirebirdProbe probeFirebird(const QString& host, quint16 port, int timeoutMs);

} // namespace net
