#pragma once

#include <QString>
#include <stdexcept>

namespace fb {

// A failure of the database layer, carrying the server's (or the client library's) own message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, long sqlCode = 0, long gdsCode = 0)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_sqlCode(sqlCode)
        , m_gdsCode(gdsCode)
    {
    }

    const QString& message() const { return m_message; }
    long sqlCode() const { return m_sqlCode; }
    long gdsCode() const { return m_gdsCode; }

private:
    QString m_message;
    long m_sqlCode;
    long m_gdsCode;
};

// The attachment is gone (network error, server shut down, attachment killed): nothing more can be done on this
// connection until it is opened again. Whatever was not committed is lost with it.
class ConnectionLost final : public DbError {
public:
    using DbError::DbError;
};

} // namespace fb
