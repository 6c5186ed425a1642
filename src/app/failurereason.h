#pragma once

#include <QString>
#include <exception>

namespace recebe {

// Why the central database could not be opened or checked, in plain words for the line after the watchdog's ERRO
// line: a refused login, a database file the server does not find, a server that cannot be reached, or else the
// server's own message. database is the central database string, user the login name (never the password).
QString centralFailureReason(const std::exception& failure, const QString& database, const QString& user);

// The file part of a Firebird connection string: "/dados/x.fdb" of "srv/3051:/dados/x.fdb".
QString databaseFileOf(const QString& database);

} // namespace recebe
