#pragma once

#include "dberror.h"

#include <QString>
#include <ibase.h>

namespace fb {

// The status vector of one client call, turned into a DbError with the server's message.
class Status final {
public:
    ISC_STATUS* vector() { return m_status; }
    bool failed() const { return m_status[0] == 1 && m_status[1] != 0; }

    QString message() const
    {
        QString text;
        char buffer[1024];
        const ISC_STATUS* p = m_status;
        while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
            if (!text.isEmpty())
                text += QLatin1String(" - ");
            // Server messages arrive in the client's system encoding; Firebird 3 sends them as UTF-8.
            text += QString::fromUtf8(buffer);
        }
        return text;
    }

    void throwIfError() const
    {
        if (failed())
            throw DbError(message(), isc_sqlcode(m_status), long(m_status[1]));
    }

private:
    ISC_STATUS_ARRAY m_status{};
};

} // namespace fb
