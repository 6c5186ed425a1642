/*
 * Translates errno values and getaddrinfo results into Portuguese sentences for the operator. Both
 * functions are plain switches whose default keeps the C library's own text, and the resolver's
 * one falls back on the errno one when the lookup failed in the system itself.
 */
#include "systemerror.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace net {

QString systemErrorText(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("conexão recusada (nenhum programa atende nesta porta)");
    case ETIMEDOUT:
        return QStringLiteral("tempo de conexão esgotado");
    case EHOSTUNREACH:
        return QStringLiteral("computador inalcançável na rede");
    case ENETUNREACH:
        return QStringLiteral("rede inalcançável");
    case ENETDOWN:
        return QStringLiteral("rede desligada");
    case ECONNRESET:
        return QStringLiteral("conexão interrompida pelo outro computador");
    case ECONNABORTED:
        return QStringLiteral("conexão abortada");
    case EADDRNOTAVAIL:
        return QStringLiteral("endereço indisponível neste computador");
    case EACCES:
    case EPERM:
        return QStringLiteral("permissão negada");
    case ENOENT:
        return QStringLiteral("arquivo ou pasta não encontrado");
    case ENOSPC:
        return QStringLiteral("sem espaço no disco");
    case EROFS:
        return QStringLiteral("disco somente para leitura");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no disco");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("arquivos abertos demais");
    default:
        // strerror answers in the locale's encoding, hence the conversion. The number is kept so
        // that an unlisted error can still be identified.
        return QStringLiteral("erro %1 do sistema (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString resolverErrorText(int result)
{
    switch (result) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    // Not every C library defines this code, and a case label for a missing name would not
    // compile.
    case EAI_NODATA:
#endif
        return QStringLiteral("nome de computador desconhecido na rede");
    case EAI_AGAIN:
        return QStringLiteral("falha temporária ao procurar o nome na rede");
    // The result only says that errno holds the cause, so this must run right after getaddrinfo,
    // before another call changes errno.
    case EAI_SYSTEM:
        return systemErrorText(errno);
    default:
        return QStringLiteral("nome não encontrado (%1)").arg(QString::fromLocal8Bit(::gai_strerror(result)));
    }
}

} // namespace net
