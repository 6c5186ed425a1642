#pragma once

#include "db/connection.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace testsupport {

// SYSDBA's name and password as Debian's server package wrote them (/etc/firebird/3.0/SYSDBA.password);
// ISC_USER / ISC_PASSWORD in the environment take precedence.
struct Credentials {
    QString user;
    QString password;
    static const Credentials& get();
};

// The folder, writable by the server's user, where tests keep their throwaway databases.
QString testDatabaseDir();
QString fixtureFile(const QString& name); // tests/fixtures/<name>

// Runs a DDL file statement by statement (";" at the end of a line, SET TERM understood).
void applyDdl(fb::Connection& connection, const QString& file);

// A throwaway database made from the fixture DDL, dropped when the object goes away. Made by copying a template
// database built once per schema, so each test gets a fresh database in milliseconds.
class FirebirdServer;
enum class FbVersion;

class TestDatabase final {
public:
    enum class Kind { Central, Pdv };

    // On the server of the test process's shop for the kind (fbserver.h: centralVersion(), pdvVersion()).
    explicit TestDatabase(Kind kind);
    // On the given server, with its own default character set (ISO8859_1 central, WIN1252 PDV, when empty).
    TestDatabase(Kind kind, FirebirdServer& server, const QString& defaultCharset = QString());
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; } // on the server
    // What stands before the ':' of its database string: "127.0.0.1" or "127.0.0.1/<port>".
    const QString& host() const { return m_host; }
    QString connectionString() const { return m_host + u':' + m_path; }
    const QString& defaultCharset() const { return m_charset; }
    fb::ConnectParams params(const QString& charset = QStringLiteral("UTF8")) const;

    // A connection of the test's own (UTF8) for setting up rows and reading them back.
    fb::Connection& admin();
    void exec(const QString& sql, const QVariantList& params = {});
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {});
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // Makes a template database file for the kind (if needed) on the server and returns its path; a file of the
    // server's own format (ODS), so it serves only servers of its version.
    static QString templateFile(Kind kind);
    static QString templateFile(Kind kind, FirebirdServer& server, const QString& defaultCharset = QString());
    static QString standardCharset(Kind kind);

private:
    Kind m_kind;
    QString m_host;
    QString m_charset;
    QString m_path;
    std::unique_ptr<fb::Connection> m_admin;
};

// True when a Firebird server answers on 127.0.0.1:3050.
bool serverRunning();

} // namespace testsupport
