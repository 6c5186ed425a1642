#include "dberror.h"

#include <ibase.h>

namespace fb {

DbError::Cause DbError::cause() const
{
    switch (m_gdsCode) {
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

} // namespace fb
