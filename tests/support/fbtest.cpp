/*
 * Gives each test its own Firebird database by copying a template file that is built once from the
 * fixture DDL and kept between runs. The template is made under a file lock, and its name carries
 * everything that shapes its content, so that processes and later runs can share it. A
 * TestDatabase copies it, hands the file to the server's user and opens its own connection on
 * first use; the destructor drops the database over that connection. Logins come from one set of
 * credentials, read once from the environment or the server's password file.
 */
#include "fbtest.h"

#include "fbserver.h"

#include "db/dberror.h"
#include "db/statement.h"
#include "net/remotehost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <atomic>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Returns an empty password when the file cannot be read or has no such line. The user is written
// only if an ISC_USER line exists, so the caller's default survives otherwise.
QString readPasswordFile(QString* user)
{
    QFile f(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString password;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Takes off one enclosing pair of double quotes: "abc" in quotes becomes abc, while a lone
        // quote stays part of the value.
        auto unquote = [](QString v) {
            if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
                v = v.mid(1, v.size() - 2);
            return v;
        };
        if (line.startsWith(QLatin1String("ISC_USER=")))
            *user = unquote(line.mid(9));
        else if (line.startsWith(QLatin1String("ISC_PASSWORD=")))
            password = unquote(line.mid(13));
    }
    return password;
}

// The copy belongs to the user running the tests, while the server opens it as firebird. The
// result is ignored, so without the right to change owners the file simply keeps its own, and
// without such a user nothing is done.
void chownToFirebird(const QString& path)
{
    if (passwd* pw = getpwnam("firebird")) {
        const QByteArray p = QFile::encodeName(path);
        [[maybe_unused]] int rc = ::chown(p.constData(), pw->pw_uid, pw->pw_gid);
    }
}

// The first 12 hex digits of a hash over both DDL files. Any edit to them changes the template's
// name, so a template built from the old schema is no longer picked up.
QString ddlDigest(TestDatabase::Kind kind)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& name :
         {QStringLiteral("ddl/common.sql"),
          kind == TestDatabase::Kind::Central ? QStringLiteral("ddl/central.sql") : QStringLiteral("ddl/pdv.sql")}) {
        QFile f(fixtureFile(name));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("fixture missing: " + name.toStdString());
        hash.addData(f.readAll());
    }
    return QString::fromLatin1(hash.result().toHex().left(12));
}

// Numbers the databases of this process; atomic, so that two threads cannot get the same file
// name.
std::atomic<int> g_counter{0};

} // namespace

const Credentials& Credentials::get()
{
    static const Credentials c = [] {
        Credentials r;
        QString fileUser = QStringLiteral("SYSDBA");
        const QString filePassword = readPasswordFile(&fileUser);
        r.user = qEnvironmentVariable("ISC_USER", fileUser);
        r.password = qEnvironmentVariable("ISC_PASSWORD", filePassword);
        // The file's user is a fallback only for an unset ISC_USER; one that is set but empty
        // arrives here and becomes SYSDBA.
        if (r.user.isEmpty())
            r.user = QStringLiteral("SYSDBA");
        return r;
    }();
    return c;
}

QString testDatabaseDir()
{
    return qEnvironmentVariable("RECEBE_TEST_DBDIR", QStringLiteral("/var/lib/firebird/3.0/data/recebe-tests"));
}

QString fixtureFile(const QString& name)
{
    return QStringLiteral(RECEBE_FIXTURES_DIR) + u'/' + name;
}

// Collects lines until one ends with the current terminator, then sends them as one statement. A
// terminator in the middle of a line, or followed by a comment, does not end a statement, so the
// DDL files must keep it last on its line.
void applyDdl(fb::Connection& connection, const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    QString terminator = QStringLiteral(";");
    QString statement;
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s+(\\S+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Blank and comment lines are dropped only between statements; inside one, such as a
        // procedure body, they are sent along.
        if (statement.isEmpty() && (line.isEmpty() || line.startsWith(QLatin1String("--"))))
            continue;
        const auto m = setTerm.match(line);
        // Has to come before the terminator test: "SET TERM ^ ;" itself ends with ";" and would
        // otherwise go to the server as a statement. It makes "^" the terminator, and "SET TERM ;
        // ^" brings ";" back.
        if (statement.isEmpty() && m.hasMatch()) {
            terminator = m.captured(1);
            continue;
        }
        statement += raw + u'\n';
        if (line.endsWith(terminator)) {
            // Trimmed first, because the newline added above would otherwise be what chop()
            // removes instead of the terminator.
            statement = statement.trimmed();
            statement.chop(terminator.size());
            try {
                connection.executeImmediate(statement);
            } catch (const fb::DbError& e) {
                throw std::runtime_error(QStringLiteral("%1: %2\n%3").arg(file, e.message(), statement).toStdString());
            }
            statement.clear();
        }
    }
    // A last statement without a terminator is run as well.
    if (!statement.trimmed().isEmpty())
        connection.executeImmediate(statement);
}

QString TestDatabase::standardCharset(Kind kind)
{
    return kind == Kind::Central ? QStringLiteral("ISO8859_1") : QStringLiteral("WIN1252");
}

QString TestDatabase::templateFile(Kind kind)
{
    return templateFile(kind, FirebirdServer::shared(FbVersion::V30));
}

QString TestDatabase::templateFile(Kind kind, FirebirdServer& server, const QString& defaultCharset)
{
    const QString dir = testDatabaseDir();
    const QString charset = defaultCharset.isEmpty() ? standardCharset(kind) : defaultCharset;
    // Debian's 3.0 keeps the names it always had.
    QString variant;
    // All servers use the same folder, so version and unusual character set go into the name: a
    // central template for V50 with UTF8 is template-central-5.0.4-utf8-<digest>.fdb, and with the
    // standard set the "-utf8" is left out.
    if (server.version() != FbVersion::V30)
        variant += u'-' + versionName(server.version());
    if (charset != standardCharset(kind))
        variant += u'-' + charset.toLower();
    const QString name
        = QStringLiteral("template-%1%2-%3.fdb")
              .arg(kind == Kind::Central ? QStringLiteral("central") : QStringLiteral("pdv"), variant, ddlDigest(kind));
    const QString path = dir + u'/' + name;
    // Needs no lock, since the file gets this name only by a rename after it is complete.
    if (QFileInfo::exists(path))
        return path;
    // One process builds the template; others wait on the lock and then find it.
    struct FileLock {
        int fd;
        explicit FileLock(const QByteArray& path)
            : fd(::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666))
        {
            if (fd >= 0)
                ::flock(fd, LOCK_EX);
        }
        ~FileLock()
        {
            // Closing the descriptor releases the lock; the kernel does the same when the process
            // dies, so a killed build does not block the others.
            if (fd >= 0)
                ::close(fd);
        }
    } lock(QFile::encodeName(dir + QLatin1String("/template.lock")));
    // Looked up again under the lock: the process that held it before may have built the template
    // meanwhile.
    if (!QFileInfo::exists(path)) {
        const QString building = dir + QStringLiteral("/building-%1.fdb").arg(::getpid());
        QFile::remove(building);
        const fb::ConnectParams p = server.params(building);
        fb::Connection::createDatabase(p, charset);
        {
            // The connection is closed before the rename, so that the file is not moved while this
            // process still has the database open.
            fb::Connection c;
            c.open(p);
            applyDdl(c, fixtureFile(QStringLiteral("ddl/common.sql")));
            applyDdl(
                c,
                fixtureFile(kind == Kind::Central ? QStringLiteral("ddl/central.sql") : QStringLiteral("ddl/pdv.sql")));
            c.close();
        }
        if (!QFile::rename(building, path))
            throw std::runtime_error("cannot move template into place: " + path.toStdString());
    }
    return path;
}

TestDatabase::TestDatabase(Kind kind)
    : TestDatabase(kind, FirebirdServer::shared(kind == Kind::Central ? centralVersion() : pdvVersion()))
{
}

TestDatabase::TestDatabase(Kind kind, FirebirdServer& server, const QString& defaultCharset)
    : m_kind(kind)
    , m_host(server.hostString())
    , m_charset(defaultCharset.isEmpty() ? standardCharset(kind) : defaultCharset)
{
    const QString source = templateFile(kind, server, m_charset);
    m_path = testDatabaseDir()
        + QStringLiteral("/t-%1-%2-%3.fdb")
              .arg(::getpid())
              .arg(g_counter.fetch_add(1))
              .arg(kind == Kind::Central ? QStringLiteral("central") : QStringLiteral("pdv"));
    // QFile::copy() does not overwrite, so a file left by an earlier process with the same pid
    // would make it fail.
    QFile::remove(m_path);
    if (!QFile::copy(source, m_path))
        throw std::runtime_error("cannot copy template to " + m_path.toStdString());
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    chownToFirebird(m_path);
}

TestDatabase::~TestDatabase()
{
    try {
        // Opens the connection if the test never used it or closed it. When the drop fails, for
        // instance because the server was stopped, the file is deleted directly; nothing may be
        // thrown from here.
        fb::Connection& c = admin();
        c.dropDatabase();
    } catch (...) {
        QFile::remove(m_path);
    }
}

fb::ConnectParams TestDatabase::params(const QString& charset) const
{
    fb::ConnectParams p;
    p.database = connectionString();
    p.user = Credentials::get().user;
    p.password = Credentials::get().password;
    p.charset = charset;
    return p;
}

fb::Connection& TestDatabase::admin()
{
    if (!m_admin)
        m_admin = std::make_unique<fb::Connection>();
    // A connection that was closed is opened again, so a test may close it, for example around a
    // server restart, and go on using the same object.
    if (!m_admin->isOpen())
        m_admin->open(params());
    return *m_admin;
}

void TestDatabase::exec(const QString& sql, const QVariantList& params)
{
    admin().execute(sql, params);
    // Committed at once, so that the program under test can see the rows through its own
    // connections.
    admin().commit();
}

QList<QVariantList> TestDatabase::rows(const QString& sql, const QVariantList& params)
{
    fb::Connection& c = admin();
    // The rows are taken out of the result before the commit, so the returned list does not depend
    // on the finished transaction.
    QList<QVariantList> result = c.execute(sql, params).takeRows();
    c.commit();
    return result;
}

// The first column of the first row; an invalid QVariant means there was no row. All rows are
// fetched, so the query should be a narrow one.
QVariant TestDatabase::scalar(const QString& sql, const QVariantList& params)
{
    const auto r = rows(sql, params);
    if (r.isEmpty() || r.first().isEmpty())
        return QVariant();
    return r.first().first();
}

bool serverRunning()
{
    QString host;
    quint16 port = 0;
    // The text has no port, so the parser supplies the default one; the path is only there to
    // complete the form. The check that follows only tries a TCP connection and returns an empty
    // text on success: no login is made.
    net::parseRemoteHost(QStringLiteral("127.0.0.1:/x"), &host, &port);
    return net::checkTcpReachable(host, port, 1000).isEmpty();
}

} // namespace testsupport
