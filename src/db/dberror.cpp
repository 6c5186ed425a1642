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

QString messageOfCode(long gdsCode)
{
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
