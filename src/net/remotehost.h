#pragma once

#include <QString>

namespace net {

// Parses the host and port of a Firebird connection string. Returns false for a local database (no host).
bool parseRemoteHost(const QString& database, QString* host, quint16* port);

// A TCP connect to host:port bounded by timeoutMs. Returns an empty text on success, else why it failed.
QString checkTcpReachable(const QString& host, quint16 port, int timeoutMs);

} // namespace net
