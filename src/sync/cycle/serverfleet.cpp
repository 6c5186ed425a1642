/*
 * Turns what is known of a PDV's Firebird server into a log line, a JSON object and a warning
 * text. observe() compares the reading with the last one kept under the PDV's code and, when it is
 * new or different, builds the line from summary() and warning() and keeps the reading. toJson()
 * and fromJson() share their keys, but the warning is worked out from the other values and is not
 * read back. The map of last readings is the one state held here, under m_knownLock.
 */
#include "sync/cycle/serverfleet.h"

namespace recebe {

std::optional<QString> ServerFleet::observe(const QString& codigo, const QString& nome, const fb::ServerInfo& server)
{
    // An unknown reading leaves the map alone, so the next known one is still compared with the
    // last known server.
    if (!server.known())
        return std::nullopt;
    const std::lock_guard lock(m_knownLock);
    const auto known = m_known.constFind(codigo);
    const bool first = known == m_known.cend();
    if (!first && *known == server)
        return std::nullopt;
    QString line = QStringLiteral(" - PDV %1: ").arg(nome);
    if (!first)
        line += QStringLiteral("O SERVIDOR MUDOU (ERA FIREBIRD %1, ODS %2); AGORA ").arg(known->version, known->ods());
    line += summary(server) + u'.';
    if (const QString advice = warning(server); !advice.isEmpty())
        line += u' ' + advice;
    // Stored last, because the line above reads the old version and ODS through the iterator,
    // which an insert may overwrite or invalidate.
    m_known.insert(codigo, server);
    return line;
}

QString ServerFleet::summary(const fb::ServerInfo& server)
{
    return QStringLiteral("FIREBIRD %1, BANCO ODS %2 EM %3, LOGIN %4, %5")
        .arg(server.version, server.ods(), server.charset, server.authMethod,
             server.wireEncrypted ? QStringLiteral("CONEXÃO CIFRADA") : QStringLiteral("CONEXÃO SEM CRIPTOGRAFIA"));
}

QJsonObject ServerFleet::toJson(const fb::ServerInfo& server)
{
    return QJsonObject{{QStringLiteral("versao"), server.version},
                       {QStringLiteral("ods"), server.ods()},
                       {QStringLiteral("conjunto_de_caracteres"), server.charset},
                       {QStringLiteral("login"), server.authMethod},
                       {QStringLiteral("criptografada"), server.wireEncrypted},
                       {QStringLiteral("aviso"), warning(server)}};
}

fb::ServerInfo ServerFleet::fromJson(const QJsonObject& object)
{
    fb::ServerInfo server;
    server.version = object.value(QStringLiteral("versao")).toString();
    const QString ods = object.value(QStringLiteral("ods")).toString();
    // "11.2" gives 11 and 2; a missing or non-numeric part gives 0, as toInt() does on failure.
    server.odsMajor = ods.section(u'.', 0, 0).toInt();
    server.odsMinor = ods.section(u'.', 1, 1).toInt();
    server.charset = object.value(QStringLiteral("conjunto_de_caracteres")).toString();
    server.authMethod = object.value(QStringLiteral("login")).toString();
    server.wireEncrypted = object.value(QStringLiteral("criptografada")).toBool();
    return server;
}

QString ServerFleet::warning(const fb::ServerInfo& server)
{
    // The first match wins, so a 2.5 server gets this text alone. A major version of 0 falls
    // through to the checks below.
    if (server.majorVersion() > 0 && server.majorVersion() < 3)
        return QStringLiteral("ATENÇÃO: O FIREBIRD %1 SÓ FAZ LOGIN Legacy_Auth (A SENHA PODE SER REPETIDA POR QUEM "
                              "OUVE A REDE) E NÃO CIFRA A CONEXÃO: ATUALIZE O SERVIDOR.")
            .arg(server.version);
    if (server.legacyAuth())
        return QStringLiteral("ATENÇÃO: LOGIN Legacy_Auth (A SENHA PODE SER REPETIDA POR QUEM OUVE A REDE).");
    if (!server.wireEncrypted)
        return QStringLiteral("ATENÇÃO: CONEXÃO SEM CRIPTOGRAFIA.");
    return QString();
}

} // namespace recebe
