#pragma once

#include "db/serverinfo.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>

namespace recebe {

// Which server each PDV runs, as its attaches found it, so that IT knows which terminals to upgrade: a line in
// Eventos when a PDV is first reached in the program's run and whenever its server changes.
class ServerFleet final {
public:
    // The line to write for this attach, if any: the PDV first seen, or its server changed since the last attach.
    // Safe from the threads of turns side by side.
    std::optional<QString> observe(const QString& codigo, const QString& nome, const fb::ServerInfo& server);

    // "FIREBIRD 2.5.9, BANCO ODS 11.2 EM WIN1252, LOGIN Legacy_Auth, CONEXÃO SEM CRIPTOGRAFIA".
    static QString summary(const fb::ServerInfo& server);
    // What IT should do about a link that is not as safe as it could be (a 2.5 server, Legacy_Auth, plaintext);
    // empty when there is nothing to do.
    static QString warning(const fb::ServerInfo& server);

    // status.json's "servidor": versao, ods, conjunto_de_caracteres, login, criptografada and aviso (warning's text,
    // empty when none); the other way for the file read back at start.
    static QJsonObject toJson(const fb::ServerInfo& server);
    static fb::ServerInfo fromJson(const QJsonObject& object);

private:
    std::mutex m_knownLock;
    QHash<QString, fb::ServerInfo> m_known;
};

} // namespace recebe
