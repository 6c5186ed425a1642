#include "connection.h"

#include "net/remotehost.h"
#include "net/socketoptions.h"

#include "dberror.h"
#include "decimal.h"
#include "fbstatus.h"
#include "observer.h"
#include "statement.h"

#include <QByteArray>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The header declares both handles as plain unsigned int to stay free of ibase.h, and their
// addresses are passed on as native handles, so the sizes must agree.
static_assert(sizeof(isc_db_handle) == sizeof(unsigned int), "handle size");
static_assert(sizeof(isc_tr_handle) == sizeof(unsigned int), "handle size");

namespace fb {

namespace {

// The name goes to the server as lc_ctype, the id is what charsetId() returns, and utf8 picks the
// codec that encode() and decode() use.
struct CharsetInfo {
    const char* name;
    short id;
    bool utf8;
};

// Character sets a shop database is likely to use. Single-byte sets travel as bytes through a Latin-1 QString, so
// their text reaches the other database byte for byte; the server transliterates by the declared set.
constexpr CharsetInfo kCharsets[] = {
    {"NONE", 0, false},    {"OCTETS", 1, false},     {"ASCII", 2, false},      {"UNICODE_FSS", 3, true},
    {"UTF8", 4, true},     {"ISO8859_1", 21, false}, {"ISO8859_2", 22, false}, {"ISO8859_15", 39, false},
    {"DOS850", 11, false}, {"DOS437", 10, false},    {"WIN1250", 51, false},   {"WIN1252", 53, false},
};

const CharsetInfo* findCharset(const QString& name)
{
    for (const auto& c : kCharsets) {
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// Each entry is a tag, one length byte and the value, hence the limit of 255 bytes: the user
// SYSDBA becomes the tag, 6 and its six letters.
void appendDpb(QByteArray& dpb, char tag, const QByteArray& value)
{
    if (value.size() > 255)
        throw DbError(QStringLiteral("Parâmetro de conexão longo demais (%1 bytes)").arg(value.size()));
    dpb.append(tag);
    dpb.append(char(value.size()));
    dpb.append(value);
}

// Doubles the quotes inside the text, so d'agua becomes 'd''agua'. CREATE DATABASE takes its
// values as literals, not as parameters.
QString sqlQuote(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

Connection::Connection()
{
    registerMetaTypes();
}

Connection::~Connection()
{
    close();
}

void Connection::open(const ConnectParams& params)
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    close();
    m_params = params;
    m_protocol = net::FirebirdProtocol::Unknown;
    m_serverInfo = ServerInfo();
    if (params.connectTimeoutMs > 0) {
        QString host;
        quint16 port = 0;
        if (net::parseRemoteHost(params.database, &host, &port)) {
            // The bounded check of the port also tells a 2.5 server from a newer one before any login is offered.
            const net::FirebirdProbe probe = net::probeFirebird(host, port, params.connectTimeoutMs);
            if (!probe.failure.isEmpty())
                throw DbError(net::serverUnreachableMessage(host, port, probe.failure));
            m_protocol = probe.protocol;
        }
    }
    attach(params.database, false, QString());
}

QByteArray Connection::clientConfig() const
{
    QString host;
    quint16 port = 0;
    if (!net::parseRemoteHost(m_params.database, &host, &port))
        return QByteArray(); // a local database: no login plugin, no wire
    if (m_protocol == net::FirebirdProtocol::Legacy)
        return QByteArrayLiteral("AuthClient = Legacy_Auth\nWireCrypt = Enabled");
    // Legacy_Auth sends a hash of the password's first 8 bytes that anyone on the LAN can replay: never to a server
    // that knows better unless the settings say so for it, and then its link cannot be encrypted.
    if (m_params.allowLegacyAuth)
        return QByteArrayLiteral("AuthClient = Srp256, Srp, Legacy_Auth\nWireCrypt = Enabled");
    return m_params.requireWireCrypt ? QByteArrayLiteral("AuthClient = Srp256, Srp\nWireCrypt = Required")
                                     : QByteArrayLiteral("AuthClient = Srp256, Srp\nWireCrypt = Enabled");
}

void Connection::createDatabase(const ConnectParams& params, const QString& defaultCharset)
{
    // Works on a temporary connection whose m_db is never set, so its destructor finds nothing to
    // close.
    Connection c;
    c.m_params = params;
    c.attach(params.database, true, defaultCharset);
}

void Connection::attach(const QString& database, bool create, const QString& defaultCharset)
{
    const CharsetInfo* cs = findCharset(m_params.charset);
    if (!cs)
        throw DbError(QStringLiteral("Conjunto de caracteres desconhecido: %1").arg(m_params.charset));
    m_charsetId = cs->id;
    m_codec = cs->utf8 ? Codec::Utf8 : Codec::Latin1;

    Status status;
    if (create) {
        const QString sql
            = QStringLiteral("CREATE DATABASE %1 USER %2 PASSWORD %3 PAGE_SIZE 8192 DEFAULT CHARACTER SET %4")
                  .arg(sqlQuote(database), sqlQuote(m_params.user), sqlQuote(m_params.password), defaultCharset);
        isc_db_handle db = 0;
        isc_tr_handle tr = 0;
        const QByteArray utf8 = sql.toUtf8();
        isc_dsql_execute_immediate(status.vector(), &db, &tr, 0, utf8.constData(), SQL_DIALECT_V6, nullptr);
        status.throwIfError();
        isc_detach_database(status.vector(), &db);
        return;
    }

    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    appendDpb(dpb, isc_dpb_user_name, m_params.user.toUtf8());
    appendDpb(dpb, isc_dpb_password, m_params.password.toUtf8());
    appendDpb(dpb, isc_dpb_lc_ctype, QByteArray(cs->name));
    if (!m_params.role.isEmpty())
        appendDpb(dpb, isc_dpb_sql_role_name, m_params.role.toUtf8());
    if (!m_params.processName.isEmpty())
        appendDpb(dpb, isc_dpb_process_name, m_params.processName.toUtf8().left(255));
    dpb.append(char(isc_dpb_utf8_filename));
    dpb.append(char(0));
    const QByteArray config = clientConfig();
    if (!config.isEmpty())
        appendDpb(dpb, isc_dpb_config, config);
    const QByteArray name = database.toUtf8();
    isc_db_handle db = 0;
    isc_attach_database(status.vector(), 0, name.constData(), &db, short(dpb.size()), dpb.constData());
    if (status.failed() && status.gdsCode() == isc_wirecrypt_incompatible)
        throw DbError(QStringLiteral("Conexão sem criptografia recusada: o servidor (Firebird 3 ou mais novo) não "
                                     "aceita cifrar a conexão (WireCrypt = Disabled no firebird.conf do servidor); "
                                     "ative WireCrypt no servidor ou permita a conexão aberta nas configurações"),
                      0, isc_wirecrypt_incompatible);
    status.throwIfError();
    m_db = db;
    net::boundDeadPeer(database);
    try {
        settle();
    } catch (...) {
        detachHandles();
        m_lost = false;
        throw;
    }
    if (m_afterConnect)
        m_afterConnect();
}

void Connection::settle()
{
    readServerInfo();
    if (m_serverInfo.majorVersion() >= 4) {
        // INT128 (a SUM over NUMERIC(15,2) is NUMERIC(38,2) there) and the time-zone types (CURRENT_TIMESTAMP) are
        // types the Firebird 3 client library cannot read: the server answers in their legacy forms, NUMERIC(18,x) and
        // TIMESTAMP/TIME of the session's zone, exact as long as a value has 18 digits or fewer. DECFLOAT travels as
        // its decimal text, exact whatever its digits (its legacy form is a double).
        executeSessionStatement(QStringLiteral("SET BIND OF INT128 TO LEGACY"));
        executeSessionStatement(QStringLiteral("SET BIND OF TIME ZONE TO LEGACY"));
        executeSessionStatement(QStringLiteral("SET BIND OF DECFLOAT TO VARCHAR(60)"));
    }
    QString host;
    quint16 port = 0;
    const bool remote = net::parseRemoteHost(m_params.database, &host, &port);
    if (remote && m_params.requireWireCrypt && !m_params.allowLegacyAuth && m_serverInfo.majorVersion() >= 3
        && !m_serverInfo.wireEncrypted)
        throw DbError(QStringLiteral("Conexão sem criptografia recusada: o servidor Firebird %1 de %2 não cifrou a "
                                     "conexão")
                          .arg(m_serverInfo.version, host));
}

void Connection::readServerInfo()
{
    // 2.5 knows neither the attachment's login plugin nor wire encryption: it has Legacy_Auth only, in the clear.
    static const QString legacy
        = QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION'), M.MON$ODS_MAJOR, M.MON$ODS_MINOR, "
                         "D.RDB$CHARACTER_SET_NAME, CAST('Legacy_Auth' AS VARCHAR(31)), CAST('FALSE' AS VARCHAR(5)) "
                         "FROM RDB$DATABASE D CROSS JOIN MON$DATABASE M");
    static const QString modern
        = QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION'), M.MON$ODS_MAJOR, M.MON$ODS_MINOR, "
                         "D.RDB$CHARACTER_SET_NAME, A.MON$AUTH_METHOD, RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') "
                         "FROM RDB$DATABASE D CROSS JOIN MON$DATABASE M JOIN MON$ATTACHMENTS A "
                         "ON A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    m_settingUp = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_settingUp};
    const auto firstRow = [this](const QString& sql) {
        Statement& s = prepared(sql);
        s.execute();
        return s.oneRow();
    };
    std::optional<QVariantList> row;
    if (m_protocol != net::FirebirdProtocol::Legacy) {
        try {
            row = firstRow(modern);
        } catch (const ConnectionLost&) {
            throw;
        } catch (const DbError&) {
            // A server of unknown generation that is 2.5 after all.
        }
    }
    if (!row)
        row = firstRow(legacy);
    if (!row)
        return;
    m_serverInfo.version = row->value(0).toString().trimmed();
    m_serverInfo.odsMajor = row->value(1).toInt();
    m_serverInfo.odsMinor = row->value(2).toInt();
    m_serverInfo.charset = row->value(3).toString().trimmed();
    m_serverInfo.authMethod = row->value(4).toString().trimmed();
    m_serverInfo.wireEncrypted = row->value(5).toString().trimmed().compare(QLatin1String("TRUE")) == 0;
}

void Connection::executeSessionStatement(const QString& sql)
{
    Status status;
    isc_db_handle db = m_db;
    isc_tr_handle tr = 0;
    const QByteArray text = encode(sql);
    isc_dsql_execute_immediate(status.vector(), &db, &tr, static_cast<unsigned short>(text.size()), text.constData(),
                               SQL_DIALECT_V6, nullptr);
    check(status);
}

void Connection::close() noexcept
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    if (!m_db)
        return;
    detachHandles();
    m_lost = false;
    if (m_afterDisconnect)
        m_afterDisconnect();
}

void Connection::check(const Status& status)
{
    if (!status.failed())
        return;
    // Abandons first, so that isOpen() is already false when the caller catches the exception.
    if (status.connectionLost())
        abandon();
    status.throwIfError();
}

void Connection::abandon() noexcept
{
    if (m_lost || !m_db)
        return;
    m_lost = true;
    // Closes the client's side at once: a server that shut the attachment down may leave a later request on it (the
    // rollback of the transaction in hand, the detach) unanswered for good. The server rolls back what was open.
    Status status;
    // The call gets a copy of the handle, so m_db keeps its value for the later close().
    isc_db_handle db = m_db;
    fb_cancel_operation(status.vector(), &db, fb_cancel_abort);
}

void Connection::releaseStatements() noexcept
{
    // Statements that live outside the cache are in m_live too and must let go of their handles
    // before the detach. Clearing the cache then destroys the cached ones, so references returned
    // by prepared() end here.
    for (Statement* s : m_live)
        s->invalidate();
    m_cache.clear();
}

void Connection::dropTransaction() noexcept
{
    m_inUnit = false;
    if (!m_tr)
        return;
    // The result is ignored: this runs in clean-up paths that cannot throw, and the handle is
    // forgotten whatever the server answers.
    Status status;
    isc_tr_handle tr = m_tr;
    isc_rollback_transaction(status.vector(), &tr);
    m_tr = 0;
}

void Connection::detachHandles() noexcept
{
    releaseStatements();
    // Outside a unit every change is committed already; inside one nothing but commit() may keep it.
    dropTransaction();
    Status status;
    isc_db_handle db = m_db;
    isc_detach_database(status.vector(), &db);
    m_db = 0;
}

void Connection::dropDatabase()
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    if (!m_db)
        return;
    releaseStatements();
    dropTransaction();
    Status status;
    isc_db_handle db = m_db;
    isc_drop_database(status.vector(), &db);
    m_db = 0;
    m_lost = false;
    status.throwIfError();
}

void* Connection::nativeTransaction()
{
    // Tested before m_db, which is still set after a loss; the caller then gets ConnectionLost and
    // not the message for a connection that was never opened.
    if (m_lost)
        throw ConnectionLost(QStringLiteral("Conexão com o banco de dados perdida"));
    if (!m_db)
        throw DbError(QStringLiteral("Conexão com o banco de dados não está aberta"));
    if (!m_tr) {
        const int timeout = std::max(0, m_params.lockTimeoutSeconds);
        // The lock timeout is a four-byte number with its lowest byte first: 10 seconds becomes
        // 10, 0, 0, 0 and 300 becomes 44, 1, 0, 0. A negative setting counts as 0.
        const char tpb[] = {isc_tpb_version3,
                            isc_tpb_write,
                            isc_tpb_read_committed,
                            isc_tpb_rec_version,
                            isc_tpb_wait,
                            isc_tpb_lock_timeout,
                            4,
                            char(timeout & 0xff),
                            char((timeout >> 8) & 0xff),
                            char((timeout >> 16) & 0xff),
                            char((timeout >> 24) & 0xff)};
        Status status;
        isc_db_handle db = m_db;
        isc_tr_handle tr = 0;
        isc_start_transaction(status.vector(), &tr, 1, &db, static_cast<unsigned short>(sizeof tpb), tpb);
        check(status);
        m_tr = tr;
    }
    return &m_tr;
}

void Connection::tellBeforeCommit()
{
    // The observer may veto the commit by throwing; the transaction is rolled back before the
    // exception goes on, so nothing stays pending.
    try {
        observed::beforeCommit(*this);
    } catch (...) {
        dropTransaction();
        throw;
    }
}

// Inside a unit this leaves the change waiting for commit(), and a statement that changed nothing
// needs no commit. Otherwise the retaining commit keeps the same transaction handle, so m_tr stays
// valid for the next statement.
void Connection::statementSucceeded(bool changedData)
{
    if (!changedData || !m_tr || m_inUnit)
        return;
    tellBeforeCommit();
    Status status;
    isc_tr_handle tr = m_tr;
    isc_commit_retaining(status.vector(), &tr);
    check(status);
}

void Connection::begin()
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    if (m_inUnit)
        throw DbError(QStringLiteral("Já há uma transação em andamento nesta conexão"));
    // Outside a unit the open transaction holds nothing uncommitted; the unit starts on a fresh one.
    dropTransaction();
    nativeTransaction();
    m_inUnit = true;
}

void Connection::commit()
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    m_inUnit = false;
    if (!m_tr)
        return;
    if (m_lost) {
        // A request found the attachment gone before: the server rolls the transaction back, nothing is sent.
        m_tr = 0;
        throw ConnectionLost(QStringLiteral("Conexão com o banco de dados perdida antes da confirmação"));
    }
    tellBeforeCommit();
    Status status;
    isc_tr_handle tr = m_tr;
    isc_commit_transaction(status.vector(), &tr);
    m_tr = 0;
    if (status.failed()) {
        isc_rollback_transaction(Status().vector(), &tr);
        if (status.connectionLost()) {
            // The request may have reached the server and been carried out: only the server knows now.
            abandon();
            status.throwCommitInDoubt();
        }
        status.throwIfError();
    }
    observed::afterCommit(*this);
}

void Connection::rollback()
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    m_inUnit = false;
    if (!m_tr)
        return;
    Status status;
    isc_tr_handle tr = m_tr;
    isc_rollback_transaction(status.vector(), &tr);
    m_tr = 0;
    check(status);
}

Statement& Connection::prepared(const QString& sql)
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    auto it = m_cache.find(sql);
    if (it != m_cache.end())
        return *it->second;
    auto statement = std::make_unique<Statement>(*this, sql);
    Statement& ref = *statement;
    m_cache.emplace(sql, std::move(statement));
    return ref;
}

Statement& Connection::execute(const QString& sql, const QVariantList& params)
{
    Statement& s = prepared(sql);
    s.execute(params);
    return s;
}

void Connection::executeImmediate(const QString& sql)
{
    SerialUse::Scope use(m_use, Q_FUNC_INFO);
    if (m_inUnit)
        throw DbError(QStringLiteral("Comando imediato recusado dentro de uma transação em andamento: %1")
                          .arg(sql.simplified().left(60)));
    Status status;
    isc_db_handle* db = static_cast<isc_db_handle*>(nativeDb());
    isc_tr_handle* tr = static_cast<isc_tr_handle*>(nativeTransaction());
    const QByteArray text = encode(sql);
    isc_dsql_execute_immediate(status.vector(), db, tr, static_cast<unsigned short>(text.size()), text.constData(),
                               SQL_DIALECT_V6, nullptr);
    check(status);
    commit();
}

int Connection::bytesPerCharacter() const
{
    if (m_charsetId == 4) // UTF8
        return 4;
    if (m_charsetId == 3) // UNICODE_FSS
        return 3;
    return 1;
}

QByteArray Connection::encode(QStringView text) const
{
    if (m_codec == Codec::Utf8)
        return text.toUtf8();
    // A single-byte connection carries each character as its byte; a character beyond that range is an error, never
    // a silent "?".
    for (QChar c : text) {
        // With a single-byte set, é (U+00E9) passes as the byte E9, while € (U+20AC) is above 0xff
        // and throws.
        if (c.unicode() > 0xff)
            throw DbError(QStringLiteral("O texto tem caractere que o conjunto %1 não representa (U+%2): %3")
                              .arg(m_params.charset)
                              .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                              .arg(text.toString()));
    }
    return text.toLatin1();
}

QString Connection::decode(const char* data, qsizetype size) const
{
    return m_codec == Codec::Utf8 ? QString::fromUtf8(data, size) : QString::fromLatin1(data, size);
}

// The list does not own its statements; each pointer in it must stay valid until forget() removes
// it, because releaseStatements() calls through all of them.
void Connection::remember(Statement* statement)
{
    m_live.push_back(statement);
}

void Connection::forget(Statement* statement)
{
    m_live.erase(std::remove(m_live.begin(), m_live.end(), statement), m_live.end());
}

} // namespace fb
