#pragma once

#include "db/serverinfo.h"
#include "db/threadowner.h"
#include "net/remotehost.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace fb {

class Statement;

struct ConnectParams {
    QString database; // Firebird connection string: host:path, host/port:path, [v6]:path, or a local path
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString role; // SQL role asked for at the attach; none when empty
    // What the server shows of this attachment as MON$REMOTE_PROCESS; the client library's own (the program's path)
    // when empty.
    QString processName;
    QString charset = QStringLiteral("UTF8"); // connection character set (lc_ctype)
    int lockTimeoutSeconds = 10; // how long a statement waits for a row another transaction holds
    int connectTimeoutMs = 5000; // bound of the TCP check made before attaching; 0 skips it
    // Links as safe as each server allows. A 3.0 or newer server is offered Srp alone and must encrypt the link
    // (refused otherwise, with the reason); a 2.5 server (known by the check before attaching) speaks Legacy_Auth
    // only, in the clear. allowLegacyAuth offers Legacy_Auth to a newer server too, and then takes its plaintext link.
    bool requireWireCrypt = true;
    bool allowLegacyAuth = false;
};

// One attachment to a Firebird database. All its transactions are read committed and wait lockTimeoutSeconds for a
// row another transaction holds.
//
// Work that must stand or fall together runs in a unit: begin() opens it (fb::Transaction is its guard) and nothing of
// it is committed until commit(). Whatever else ends it (rollback(), close(), open(), the attachment lost) leaves
// none of it behind: nothing but commit() ever commits a unit, and executeImmediate() is refused inside one. A
// statement that fails inside the unit is undone alone, as Firebird undoes every failed statement, and the unit can go
// on; fb::Savepoint undoes a part of it.
//
// Outside a unit every statement stands alone: one that may change data is committed as soon as it has run (commit
// retaining, so the read committed transaction carries over to the next statement without a round trip to start
// one). The register commands and the one-off statements of the program run this way. commit() outside a unit ends
// that transaction for good; callers do that at idle points so that no transaction stays open across the program's
// quiet periods.
//
// Statements are prepared once per attachment: prepared() keeps one Statement per SQL text until close().
class Connection final {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Attaches (closing any previous attachment first, which rolls back a unit left open). Throws DbError.
    void open(const ConnectParams& params);
    // Detaches; never throws. A unit still open is rolled back, never committed. Runs the after-disconnect hook when
    // an attachment was open.
    void close() noexcept;
    // False also once a statement found the attachment gone; close() then releases what is left of it.
    bool isOpen() const { return m_db != 0 && !m_lost; }
    // Takes the attachment for gone without asking the server (another attachment to the same server was found
    // gone): its client side is closed at once, isOpen() is false, and close() releases the rest. Never throws.
    void abandon() noexcept;

    const QString& database() const { return m_params.database; }
    const ConnectParams& params() const { return m_params; }
    // What the attach found of the server and the database (fb::ServerInfo); empty when none is open.
    const ServerInfo& serverInfo() const { return m_serverInfo; }

    // The statement for this SQL text, prepared on first use and kept until close(). Throws DbError.
    Statement& prepared(const QString& sql);
    // prepared(sql).execute(params); returns the statement so its rows can be read.
    Statement& execute(const QString& sql, const QVariantList& params = {});
    // Runs a statement without keeping it prepared (DDL, one-off commands) and commits it. Refused inside a unit
    // (DbError, nothing sent, the unit untouched): there it could neither commit without committing the unit nor
    // stay uncommitted as its caller expects. Throws DbError.
    void executeImmediate(const QString& sql);

    // Starts a unit of work: a fresh transaction whose changes wait for commit() or rollback(). Throws DbError, also
    // when a unit is open already.
    void begin();
    bool inUnit() const { return m_inUnit; }
    // Ends the current transaction (a hard commit); a unit ends with it. The transaction is over either way. Throws
    // DbError when the server refuses the commit (the transaction is rolled back), ConnectionLost when the attachment
    // was found gone before (nothing committed), CommitInDoubt when the commit was sent and its answer lost.
    void commit();
    // Undoes the current transaction's uncommitted work and ends it. Throws DbError.
    void rollback();

    // Hooks run after a successful attach and after the detach of an open attachment.
    void setAfterConnect(std::function<void()> hook) { m_afterConnect = std::move(hook); }
    void setAfterDisconnect(std::function<void()> hook) { m_afterDisconnect = std::move(hook); }

    // Creates a database (and attaches to it) with the given page size and default character set.
    static void createDatabase(const ConnectParams& params, const QString& defaultCharset);
    // Drops the database the connection is attached to; the connection is closed afterwards.
    void dropDatabase();

    // Text in the connection's character set, and back. Single-byte sets (and NONE) map bytes to the characters
    // U+0000..U+00FF one to one, so their text passes from one database to another byte for byte.
    QByteArray encode(QStringView text) const;
    QString decode(const char* data, qsizetype size) const;
    short charsetId() const { return m_charsetId; }
    // The most bytes one character takes in the connection's character set: what a VARCHAR(n) parameter costs a
    // message is n times this.
    int bytesPerCharacter() const;

private:
    // What only a statement reaches: the native handles (the transaction started when needed), the outcome of each
    // execution, the statements to invalidate on close, and the status check.
    friend class Statement;
    void* nativeDb() { return &m_db; }
    void* nativeTransaction();
    void statementSucceeded(bool changedData);
    void forget(Statement* statement);
    void remember(Statement* statement);
    // Throws the status's error (ConnectionLost for a lost attachment, which isOpen() then reports too).
    void check(const class Status& status);

    void attach(const QString& dpbDatabase, bool create, const QString& defaultCharset);
    // The client library's configuration for this attach: which login plugins it offers, whether it insists on an
    // encrypted link.
    QByteArray clientConfig() const;
    // After the attach: reads the server's version and what else ServerInfo holds, makes a 4.0 or newer server
    // answer in types the client library reads, and refuses a plaintext link where one must be encrypted.
    void settle();
    void readServerInfo();
    // A session statement (SET BIND) that needs no transaction.
    void executeSessionStatement(const QString& sql);
    void detachHandles() noexcept;
    void releaseStatements() noexcept;
    void dropTransaction() noexcept; // rolls back the transaction in hand, if any; a unit ends with it
    // Tells the observer a commit is coming; what it throws rolls the transaction back and is thrown instead.
    void tellBeforeCommit();

    ConnectParams m_params;
    net::FirebirdProtocol m_protocol = net::FirebirdProtocol::Unknown;
    ServerInfo m_serverInfo;
    bool m_settingUp = false; // the attach's own statements, which the observer is not told of
    unsigned int m_db = 0; // isc_db_handle
    unsigned int m_tr = 0; // isc_tr_handle
    short m_charsetId = 0;
    bool m_lost = false; // a request found the attachment gone; its client side is closed (abandon)
    bool m_inUnit = false;
    enum class Codec { Latin1, Utf8 } m_codec = Codec::Utf8;
    std::unordered_map<QString, std::unique_ptr<Statement>> m_cache;
    std::vector<Statement*> m_live;
    std::function<void()> m_afterConnect;
    std::function<void()> m_afterDisconnect;
    // One thread at a time (the engine's, or a turn's while it runs): asserted at the entry points that reach the
    // server, statements' executions included.
    SerialUse m_use;
};

} // namespace fb
