#pragma once

#include <QString>
#include <stdexcept>

namespace fb {

// A failure of the database layer, carrying the server's (or the client library's) own message.
class DbError : public std::runtime_error {
public:
    // What the client library's code says went wrong, for the failures the program tells apart.
    enum class Cause {
        Program, // raised by the program itself (no code of the client library)
        LoginRefused, // the server refused the user or password
        FileIo, // the server could not open or read the database file
        Network, // the network failed under an attachment or an attach
        ConnectRefused, // nothing accepted the connection on the server's port
        UniqueKey, // a primary or unique key refused a second row with the same key
        LockConflict, // a row another transaction holds (after the lock wait), or changed meanwhile
        Arithmetic, // an arithmetic exception, a numeric overflow or a string truncation
        NoPermission, // the login (with its role) has no right to do that to that object
        Other,
    };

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
    Cause cause() const { return causeOfCode(m_gdsCode); }
    // What a bare error code means (what PSQL's GDSCODE gives a handler).
    static Cause causeOfCode(long gdsCode);

private:
    QString m_message;
    long m_sqlCode;
    long m_gdsCode;
};

// The attachment is gone (network error, server shut down, attachment killed): nothing more can be done on this
// connection until it is opened again. Whatever was not committed is lost with it.
class ConnectionLost : public DbError {
public:
    using DbError::DbError;
};

// A commit was sent and the attachment was lost before its answer came: the server may have committed the
// transaction or rolled it back, and only it knows which. Nothing more can be done on the connection (it is a
// ConnectionLost), and whoever relies on the outcome must find out from the database once it is back.
class CommitInDoubt final : public ConnectionLost {
public:
    using ConnectionLost::ConnectionLost;
};

// The text of any failure as the panes and boxes show it: a database error's own message, else what it says.
QString messageOf(const std::exception& e);

// What kind of failure it is, in plain Portuguese for the operator, to go before the server's own message (which stays
// as the server wrote it): a refused connection, an unknown host, a database file not found, a refused login, a lock
// conflict, an update conflict with another copy of the program, ... Empty for the program's own failures, whose
// message says it all already.
QString kindOf(const std::exception& e);
// The same for a bare error code and the message that came with it.
QString kindOfCode(long gdsCode, const QString& message);
// The kind, then the message as it came: "Conexão recusada ...: <message>"; the message alone when it has no kind.
QString explained(const std::exception& e);
// The same for a bare error code (what PSQL's GDSCODE gives a handler), with the client library's text for it.
QString explainedCode(long gdsCode);

// The client library's text for a bare error code (what PSQL's GDSCODE gives a handler), without the arguments the
// server would have filled in.
QString messageOfCode(long gdsCode);

} // namespace fb
