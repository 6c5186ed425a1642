#pragma once

#include "dberror.h"

#include <QString>
#include <QStringDecoder>
#include <ibase.h>

namespace fb {

// The status vector of one client call, turned into a DbError with the server's message.
class Status final {
public:
    ISC_STATUS* vector() { return m_status; }
    const ISC_STATUS* vector() const { return m_status; }
    bool failed() const { return m_status[0] == 1 && m_status[1] != 0; }
    long gdsCode() const { return failed() ? long(m_status[1]) : 0; }

    QString message() const
    {
        QString text;
        char buffer[1024];
        const ISC_STATUS* p = m_status;
        while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
            if (!text.isEmpty())
                text += QLatin1String(" - ");
            // Firebird 3 sends its own messages as UTF-8; the text of a user exception comes in the attachment's
            // character set, so a single-byte connection gives bytes that are no UTF-8.
            const QByteArray bytes(buffer);
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8(bytes);
            text += utf8.hasError() ? QString::fromLatin1(bytes) : decoded;
        }
        return text;
    }

    // Whether the failure means the attachment is gone (server down, network cut, attachment killed).
    bool connectionLost() const
    {
        static const ISC_STATUS lost[]
            = {isc_network_error,      isc_net_read_err, isc_net_write_err, isc_conn_lost,
               isc_lost_db_connection, isc_att_shutdown, isc_shutdown,      isc_bad_db_handle};
        for (const ISC_STATUS* p = m_status; *p != isc_arg_end;) {
            const ISC_STATUS type = *p++;
            const ISC_STATUS value = *p++;
            if (type == isc_arg_gds) {
                for (ISC_STATUS code : lost) {
                    if (value == code)
                        return true;
                }
            } else if (type == isc_arg_cstring) {
                ++p; // length, then pointer
            }
            if (p - m_status >= ISC_STATUS_LENGTH - 1)
                break;
        }
        return false;
    }

    // Throws the failure as a DbError, or as ConnectionLost when it means the attachment is gone.
    void throwIfError() const
    {
        if (!failed())
            return;
        if (connectionLost())
            throw ConnectionLost(message(), isc_sqlcode(m_status), long(m_status[1]));
        throw DbError(message(), isc_sqlcode(m_status), long(m_status[1]));
    }

    // Throws the failure of a commit whose request may have been carried out as CommitInDoubt.
    [[noreturn]] void throwCommitInDoubt() const
    {
        throw CommitInDoubt(message(), isc_sqlcode(m_status), long(m_status[1]));
    }

private:
    ISC_STATUS_ARRAY m_status{};
};

} // namespace fb
