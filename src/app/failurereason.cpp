/*
 * Turns a failed open or check of the central database into one Portuguese line that starts with
 * MOTIVO. The failure's typed cause is tried first, then the signs of an unreachable server, and
 * the server's own text is the last resort, so a specific explanation wins over the general one.
 * The file path shown to the operator is cut out of the connection string here too.
 */
#include "failurereason.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "net/remotehost.h"

namespace recebe {

// A string that parseRemoteHost does not take for a remote one is returned whole, as a plain local
// path or alias.
QString databaseFileOf(const QString& database)
{
    QString host;
    quint16 port = 0;
    if (!net::parseRemoteHost(database, &host, &port))
        return database;
    if (database.contains(QLatin1String("://"))) {
        const qsizetype authority = database.indexOf(QLatin1String("://")) + 3;
        const qsizetype slash = database.indexOf(u'/', authority);
        return slash < 0 ? QString() : database.mid(slash + 1);
    }
    // A bracketed IPv6 host has colons of its own, so the search starts at its "]":
    // "[::1]/3051:/dados/x.fdb" gives "/dados/x.fdb".
    const qsizetype from = database.startsWith(u'[') ? database.indexOf(u']') : 0;
    return database.mid(database.indexOf(u':', from) + 1);
}

QString centralFailureReason(const std::exception& failure, const QString& database, const QString& user)
{
    const auto* db = dynamic_cast<const fb::DbError*>(&failure);
    const QString message = fb::messageOf(failure);
    QString host;
    quint16 port = 0;
    const bool remote = net::parseRemoteHost(database, &host, &port);

    if (db && db->cause() == fb::DbError::Cause::LoginRefused)
        return QStringLiteral("MOTIVO: O SERVIDOR RECUSOU O LOGIN DO USUÁRIO %1. VERIFIQUE ISC_USER E ISC_PASSWORD.")
            .arg(user);
    if (db && db->cause() == fb::DbError::Cause::NoPermission)
        return QStringLiteral("MOTIVO: O USUÁRIO %1 NÃO TEM PERMISSÃO PARA ISSO NO BANCO DE DADOS CENTRAL (%2). AS "
                              "PERMISSÕES DO SINCRONIZADOR VÊM DO SCRIPT %3, PELO PAPEL SINCRONIZADOR_RECEBE: "
                              "VERIFIQUE ISC_ROLE.")
            .arg(user, message.simplified(), QStringLiteral("/usr/share/sincronizador-recebe/permissoes_central.sql"));
    // Other file errors share this cause, so the text must match too; the rest fall through to the
    // server's message at the end.
    if (db && db->cause() == fb::DbError::Cause::FileIo
        && message.contains(QLatin1String("No such file"), Qt::CaseInsensitive))
        return QStringLiteral("MOTIVO: ARQUIVO DO BANCO DE DADOS NÃO ENCONTRADO EM %1%2.")
            .arg(databaseFileOf(database), remote ? QStringLiteral(" (SERVIDOR %1)").arg(host) : QString());
    // The client library's own network failure, or the program's port check before attaching (which names the host).
    const bool network = db && db->cause() == fb::DbError::Cause::Network;
    const bool portCheck = db && db->cause() == fb::DbError::Cause::Program && remote && message.contains(host);
    if (remote && (network || portCheck))
        return QStringLiteral("MOTIVO: SERVIDOR DE BANCO DE DADOS INACESSÍVEL EM %1:%2.")
            .arg(host, QString::number(port));
    if (message.simplified().isEmpty())
        return QStringLiteral("MOTIVO: ERRO SEM MENSAGEM.");
    // The server's own message as it wrote it, after what kind of failure it is.
    return QStringLiteral("MOTIVO: ") + fb::explained(failure).simplified();
}

} // namespace recebe
