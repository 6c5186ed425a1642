#include "dberror.h"

#include <ibase.h>

namespace fb {

DbError::Cause DbError::causeOfCode(long gdsCode)
{
    switch (gdsCode) {
    case 0:
        return Cause::Program;
    case isc_login:
        return Cause::LoginRefused;
    case isc_io_error:
        return Cause::FileIo;
    case isc_network_error:
        return Cause::Network;
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
        return Cause::ConnectRefused;
    case isc_unique_key_violation:
    case isc_no_dup:
        return Cause::UniqueKey;
    case isc_lock_conflict:
    case isc_deadlock:
    case isc_update_conflict:
    case isc_lock_timeout:
        return Cause::LockConflict;
    case isc_arith_except:
        return Cause::Arithmetic;
    case isc_no_priv:
        return Cause::NoPermission;
    default:
        return Cause::Other;
    }
}

QString messageOf(const std::exception& e)
{
    if (auto* db = dynamic_cast<const DbError*>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

namespace {

bool says(const QString& message, const char* text)
{
    return message.contains(QLatin1String(text), Qt::CaseInsensitive);
}

QString networkKind(const QString& message)
{
    if (says(message, "refused"))
        return QStringLiteral("Conexão recusada: nenhum servidor de banco de dados atende na porta do computador");
    if (says(message, "locate host") || says(message, "host unknown") || says(message, "not known"))
        return QStringLiteral("Computador desconhecido na rede: o nome não foi encontrado");
    if (says(message, "timed out") || says(message, "timeout"))
        return QStringLiteral("Sem resposta do servidor de banco de dados (tempo esgotado)");
    if (says(message, "no route") || says(message, "unreachable"))
        return QStringLiteral("Computador inalcançável na rede");
    return QStringLiteral("Falha de rede com o servidor de banco de dados");
}

QString conflictKind(const QString& message)
{
    if (says(message, "update conflicts with concurrent update") || says(message, "deadlock"))
        return QStringLiteral("Conflito de atualização: outro programa, ou outra cópia do sincronizador, alterou o "
                              "mesmo registro ao mesmo tempo");
    return QStringLiteral("Registro preso por outro programa ou por outra cópia do sincronizador (conflito de trava)");
}

} // namespace

QString kindOf(const std::exception& e)
{
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db ? kindOfCode(db->gdsCode(), db->message()) : QString();
}

QString kindOfCode(long gdsCode, const QString& message)
{
    switch (gdsCode) {
    case 0:
        return QString();
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
        return networkKind(message);
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_conn_lost:
    case isc_lost_db_connection:
        return QStringLiteral("Conexão com o servidor de banco de dados perdida");
    case isc_shutdown:
    case isc_att_shutdown:
        return QStringLiteral("Servidor de banco de dados desligado ou em desligamento");
    case isc_io_error:
        return says(message, "\"open\"")
            ? QStringLiteral("Arquivo do banco de dados não encontrado, ou sem permissão para abri-lo")
            : QStringLiteral("Erro de leitura ou gravação no arquivo do banco de dados");
    case isc_login:
        return QStringLiteral("Usuário ou senha recusados pelo servidor de banco de dados");
    case isc_unavailable:
        return QStringLiteral("Banco de dados indisponível: o servidor não abre o banco neste caminho (confira o "
                              "caminho do banco de dados)");
    case isc_lock_conflict:
    case isc_lock_timeout:
    case isc_deadlock:
    case isc_update_conflict:
        return conflictKind(message);
    case isc_unique_key_violation:
    case isc_no_dup:
        return QStringLiteral("Chave duplicada: já existe um registro com esta chave");
    case isc_foreign_key:
        return QStringLiteral("Registro ligado a outro que não existe (chave estrangeira)");
    case isc_arith_except:
        return QStringLiteral("Valor que a coluna não comporta (número grande demais ou texto longo demais)");
    case isc_no_priv:
        return QStringLiteral("Sem permissão no banco de dados para esta operação");
    case isc_not_valid:
    case isc_check_constraint:
        return QStringLiteral("Valor recusado por uma regra do banco de dados");
    case isc_except:
        return QStringLiteral("Recusado pelo banco de dados (gatilho ou procedimento)");
    case isc_dsql_error:
        return QStringLiteral("Comando SQL recusado pelo servidor");
    default:
        return QStringLiteral("Erro do servidor de banco de dados");
    }
}

QString explained(const std::exception& e)
{
    const QString kind = kindOf(e);
    const QString message = messageOf(e);
    return kind.isEmpty() ? message : kind + QStringLiteral(": ") + message;
}

QString explainedCode(long gdsCode)
{
    const QString message = messageOfCode(gdsCode);
    const QString kind = kindOfCode(gdsCode, message);
    return kind.isEmpty() ? message : kind + QStringLiteral(": ") + message;
}

QString messageOfCode(long gdsCode)
{
    // A minimal status vector: one code, no arguments, then the end mark. Each fb_interpret() call
    // moves p past the message it wrote and returns 0 when none is left.
    const ISC_STATUS status[] = {isc_arg_gds, ISC_STATUS(gdsCode), isc_arg_end};
    const ISC_STATUS* p = status;
    char buffer[512];
    QString text;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
        if (!text.isEmpty())
            text += QLatin1String(" - ");
        text += QString::fromUtf8(buffer);
    }
    return text.isEmpty() ? QStringLiteral("erro %1").arg(gdsCode) : text;
}

} // namespace fb
