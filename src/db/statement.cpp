#include "statement.h"

#include "connection.h"
#include "dberror.h"
#include "decimal.h"
#include "faults.h"
#include "fbstatus.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdlib>
#include <cstring>
#include <ibase.h>
#include <vector>

namespace fb {

namespace {

const QDate kBaseDate(1858, 11, 17); // day 0 of Firebird's date encoding

struct SqldaDeleter {
    void operator()(XSQLDA* p) const { std::free(p); }
};
using SqldaPtr = std::unique_ptr<XSQLDA, SqldaDeleter>;

SqldaPtr makeSqlda(int n)
{
    n = std::max(n, 1);
    auto* p = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!p)
        throw std::bad_alloc();
    p->version = SQLDA_VERSION1;
    p->sqln = short(n);
    return SqldaPtr(p);
}

int baseType(const XSQLVAR& v)
{
    return v.sqltype & ~1;
}

QVariant scaled(qint64 units, int sqlscale)
{
    if (sqlscale < 0)
        return QVariant::fromValue(Decimal{units, -sqlscale});
    return QVariant(units);
}

Statement::Kind kindFromInfo(int type)
{
    switch (type) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd:
        return Statement::Kind::Select;
    case isc_info_sql_stmt_insert:
        return Statement::Kind::Insert;
    case isc_info_sql_stmt_update:
        return Statement::Kind::Update;
    case isc_info_sql_stmt_delete:
        return Statement::Kind::Delete;
    case isc_info_sql_stmt_exec_procedure:
        return Statement::Kind::ExecProcedure;
    case isc_info_sql_stmt_ddl:
        return Statement::Kind::Ddl;
    default:
        return Statement::Kind::Other;
    }
}

} // namespace

struct Statement::Impl {
    isc_stmt_handle handle = 0;
    SqldaPtr in;
    SqldaPtr out;
    std::vector<std::vector<char>> outBuffers;
    std::vector<short> outNull;
    std::vector<std::vector<char>> inBuffers;
    std::vector<short> inNull;
    std::vector<XSQLVAR> described; // input parameters as the server described them
};

Statement::Statement(Connection& connection, const QString& sql)
    : m_connection(connection)
    , m_sql(sql)
    , d(std::make_unique<Impl>())
{
    Status status;
    auto* db = static_cast<isc_db_handle*>(connection.nativeDb());
    auto* tr = static_cast<isc_tr_handle*>(connection.nativeTransaction());
    isc_dsql_allocate_statement(status.vector(), db, &d->handle);
    m_connection.check(status);
    connection.remember(this);
    try {

        d->out = makeSqlda(20);
        const QByteArray text = connection.encode(sql);
        isc_dsql_prepare(status.vector(), tr, &d->handle, static_cast<unsigned short>(text.size()), text.constData(),
                         SQL_DIALECT_V6, d->out.get());
        m_connection.check(status);
        if (d->out->sqld > d->out->sqln) {
            d->out = makeSqlda(d->out->sqld);
            isc_dsql_describe(status.vector(), &d->handle, SQL_DIALECT_V6, d->out.get());
            m_connection.check(status);
        }
        d->in = makeSqlda(10);
        isc_dsql_describe_bind(status.vector(), &d->handle, SQL_DIALECT_V6, d->in.get());
        m_connection.check(status);
        if (d->in->sqld > d->in->sqln) {
            d->in = makeSqlda(d->in->sqld);
            isc_dsql_describe_bind(status.vector(), &d->handle, SQL_DIALECT_V6, d->in.get());
            m_connection.check(status);
        }
        d->described.assign(d->in->sqlvar, d->in->sqlvar + d->in->sqld);
        d->inBuffers.resize(d->in->sqld);
        d->inNull.assign(d->in->sqld, 0);

        const char items[] = {isc_info_sql_stmt_type};
        char info[16] = {};
        isc_dsql_sql_info(status.vector(), &d->handle, sizeof items, items, sizeof info, info);
        m_connection.check(status);
        if (info[0] == isc_info_sql_stmt_type) {
            const short len = short(isc_vax_integer(info + 1, 2));
            m_kind = kindFromInfo(int(isc_vax_integer(info + 3, len)));
        }

    } catch (...) {
        invalidate();
        connection.forget(this);
        throw;
    }

    const int n = d->out->sqld;
    d->outBuffers.resize(n);
    d->outNull.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = d->out->sqlvar[i];
        int size = v.sqllen;
        if (baseType(v) == SQL_VARYING)
            size += int(sizeof(short));
        if (baseType(v) == SQL_BLOB || baseType(v) == SQL_ARRAY)
            size = int(sizeof(ISC_QUAD));
        d->outBuffers[i].assign(std::max(size, 8), 0);
        v.sqldata = d->outBuffers[i].data();
        v.sqlind = &d->outNull[i];
        v.sqltype |= 1;
        m_columns.append(QString::fromUtf8(v.aliasname, v.aliasname_length));
    }
}

Statement::~Statement()
{
    invalidate();
    m_connection.forget(this);
}

void Statement::invalidate() noexcept
{
    if (d && d->handle) {
        Status status;
        isc_dsql_free_statement(status.vector(), &d->handle, DSQL_drop);
        d->handle = 0;
    }
}

int Statement::paramCount() const
{
    return int(d->described.size());
}

int Statement::columnIndex(QStringView name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (QStringView(m_columns[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void Statement::bind(const QVariantList& params)
{
    const int n = int(d->described.size());
    if (params.size() != n)
        throw DbError(
            QStringLiteral("O comando espera %1 valor(es) e recebeu %2: %3").arg(n).arg(params.size()).arg(m_sql));
    auto* db = static_cast<isc_db_handle*>(m_connection.nativeDb());
    auto* tr = static_cast<isc_tr_handle*>(m_connection.nativeTransaction());
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = d->in->sqlvar[i];
        const XSQLVAR& desc = d->described[size_t(i)];
        v = desc;
        v.sqltype |= 1;
        v.sqlind = &d->inNull[size_t(i)];
        std::vector<char>& buf = d->inBuffers[size_t(i)];
        const QVariant& value = params[i];
        const int target = baseType(desc);

        auto setBytes = [&](int type, const void* data, int size) {
            buf.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
            if (buf.empty())
                buf.push_back(0);
            v.sqltype = short(type | 1);
            v.sqllen = short(size);
            v.sqldata = buf.data();
            d->inNull[size_t(i)] = 0;
        };
        auto setInt64 = [&](qint64 units, int scale) {
            ISC_INT64 x = units;
            setBytes(SQL_INT64, &x, sizeof x);
            v.sqlscale = short(-scale);
            v.sqlsubtype = 0;
        };
        auto setText = [&](const QByteArray& bytes, short charset) {
            if (target == SQL_BLOB) {
                ISC_QUAD quad{};
                isc_blob_handle blob = 0;
                Status status;
                isc_create_blob2(status.vector(), db, tr, &blob, &quad, 0, nullptr);
                m_connection.check(status);
                for (qsizetype off = 0; off < bytes.size();) {
                    const unsigned short chunk
                        = static_cast<unsigned short>(std::min<qsizetype>(bytes.size() - off, 32767));
                    isc_put_segment(status.vector(), &blob, chunk, bytes.constData() + off);
                    if (status.failed()) {
                        isc_cancel_blob(Status().vector(), &blob);
                        m_connection.check(status);
                    }
                    off += chunk;
                }
                isc_close_blob(status.vector(), &blob);
                m_connection.check(status);
                setBytes(SQL_BLOB, &quad, sizeof quad);
                v.sqlsubtype = desc.sqlsubtype;
                return;
            }
            if (bytes.size() > 32767)
                throw DbError(
                    QStringLiteral("Texto longo demais para o parâmetro %1 (%2 bytes)").arg(i + 1).arg(bytes.size()));
            setBytes(SQL_TEXT, bytes.constData(), int(bytes.size()));
            v.sqlsubtype = charset;
            v.sqlscale = 0;
        };

        if (!value.isValid() || value.isNull()) {
            int size = desc.sqllen + (target == SQL_VARYING ? int(sizeof(short)) : 0);
            if (target == SQL_BLOB || target == SQL_ARRAY)
                size = int(sizeof(ISC_QUAD));
            buf.assign(size_t(std::max(size, 8)), 0);
            v.sqldata = buf.data();
            d->inNull[size_t(i)] = -1;
            continue;
        }

        const int type = value.metaType().id();
        if (value.metaType() == QMetaType::fromType<Decimal>()) {
            const Decimal x = value.value<Decimal>();
            if (target == SQL_BLOB || target == SQL_TEXT || target == SQL_VARYING)
                setText(x.toString().toLatin1(), m_connection.charsetId());
            else
                setInt64(x.units, x.scale);
            continue;
        }
        switch (type) {
        case QMetaType::Bool:
            if (target == SQL_BOOLEAN) {
                const FB_BOOLEAN b = value.toBool() ? FB_TRUE : FB_FALSE;
                setBytes(SQL_BOOLEAN, &b, sizeof b);
            } else {
                setInt64(value.toBool() ? 1 : 0, 0);
            }
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            if (target == SQL_BLOB)
                setText(value.toString().toLatin1(), m_connection.charsetId());
            else
                setInt64(value.toLongLong(), 0);
            break;
        case QMetaType::ULongLong: {
            const qulonglong u = value.toULongLong();
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                throw DbError(QStringLiteral("Valor fora do intervalo no parâmetro %1: %2").arg(i + 1).arg(u));
            setInt64(qint64(u), 0);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double x = value.toDouble();
            if (target == SQL_BLOB) {
                setText(QByteArray::number(x, 'g', 17), m_connection.charsetId());
            } else {
                setBytes(SQL_DOUBLE, &x, sizeof x);
                v.sqlscale = 0;
            }
            break;
        }
        case QMetaType::QDate: {
            const QDate date = value.toDate();
            const ISC_DATE x = ISC_DATE(kBaseDate.daysTo(date));
            setBytes(SQL_TYPE_DATE, &x, sizeof x);
            v.sqlscale = 0;
            break;
        }
        case QMetaType::QTime: {
            const QTime t = value.toTime();
            const ISC_TIME x = ISC_TIME(t.msecsSinceStartOfDay()) * 10;
            setBytes(SQL_TYPE_TIME, &x, sizeof x);
            v.sqlscale = 0;
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            ISC_TIMESTAMP x;
            x.timestamp_date = ISC_DATE(kBaseDate.daysTo(dt.date()));
            x.timestamp_time = ISC_TIME(dt.time().msecsSinceStartOfDay()) * 10;
            setBytes(SQL_TIMESTAMP, &x, sizeof x);
            v.sqlscale = 0;
            break;
        }
        case QMetaType::QByteArray:
            setText(value.toByteArray(), m_connection.charsetId());
            break;
        default:
            setText(m_connection.encode(value.toString()), m_connection.charsetId());
            break;
        }
    }
}

void Statement::execute(const QVariantList& params)
{
    if (!d->handle)
        throw DbError(QStringLiteral("Comando não preparado: a conexão foi fechada"));
    m_rows.clear();
    m_rowsAffected = 0;
    m_rowsAffectedKnown = true;
    faults::beforeStatement(m_sql);
    bind(params);
    Status status;
    auto* tr = static_cast<isc_tr_handle*>(m_connection.nativeTransaction());
    XSQLDA* in = d->in->sqld > 0 ? d->in.get() : nullptr;
    if (m_kind == Kind::Select) {
        isc_dsql_execute(status.vector(), tr, &d->handle, SQL_DIALECT_V6, in);
        m_connection.check(status);
        fetchAll();
        m_connection.statementSucceeded(false);
        return;
    }
    if (m_kind == Kind::ExecProcedure && d->out->sqld > 0) {
        isc_dsql_execute2(status.vector(), tr, &d->handle, SQL_DIALECT_V6, in, d->out.get());
        m_connection.check(status);
        QVariantList row;
        row.reserve(d->out->sqld);
        for (int i = 0; i < d->out->sqld; ++i)
            row.append(readColumn(i));
        m_rows.append(row);
    } else {
        isc_dsql_execute(status.vector(), tr, &d->handle, SQL_DIALECT_V6, in);
        m_connection.check(status);
    }
    m_rowsAffectedKnown = !(m_kind == Kind::Insert || m_kind == Kind::Update || m_kind == Kind::Delete);
    m_connection.statementSucceeded(true);
}

void Statement::fetchAll()
{
    Status status;
    const int n = d->out->sqld;
    for (;;) {
        const ISC_STATUS rc = isc_dsql_fetch(status.vector(), &d->handle, SQL_DIALECT_V6, d->out.get());
        if (rc == 100)
            break;
        if (status.failed()) {
            const QString message = status.message();
            const long sqlCode = isc_sqlcode(status.vector());
            const long gds = long(status.vector()[1]);
            isc_dsql_free_statement(Status().vector(), &d->handle, DSQL_close);
            m_rows.clear();
            m_connection.check(status);
            throw DbError(message, sqlCode, gds);
        }
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(readColumn(i));
        m_rows.append(std::move(row));
    }
    isc_dsql_free_statement(status.vector(), &d->handle, DSQL_close);
    m_connection.check(status);
}

QVariant Statement::readColumn(int i)
{
    const XSQLVAR& v = d->out->sqlvar[i];
    if (*v.sqlind == -1)
        return QVariant();
    const char* data = v.sqldata;
    switch (baseType(v)) {
    case SQL_TEXT: {
        if (v.sqlsubtype == 1) // OCTETS
            return QByteArray(data, v.sqllen);
        qsizetype len = v.sqllen;
        // CHAR(n) arrives padded with blanks; the padding is not part of the value.
        while (len > 0 && data[len - 1] == ' ')
            --len;
        return m_connection.decode(data, len);
    }
    case SQL_VARYING: {
        short len = 0;
        std::memcpy(&len, data, sizeof len);
        if ((v.sqlsubtype & 0xff) == 1)
            return QByteArray(data + sizeof(short), len);
        return m_connection.decode(data + sizeof(short), len);
    }
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, data, sizeof x);
        return v.sqlscale < 0 ? scaled(x, v.sqlscale) : QVariant(int(x));
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, data, sizeof x);
        return v.sqlscale < 0 ? scaled(x, v.sqlscale) : QVariant(int(x));
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, data, sizeof x);
        return scaled(x, v.sqlscale);
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, data, sizeof x);
        return double(x);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, data, sizeof x);
        return x;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP x;
        std::memcpy(&x, data, sizeof x);
        return QDateTime(kBaseDate.addDays(x.timestamp_date), QTime(0, 0).addMSecs(int(x.timestamp_time / 10)));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, data, sizeof x);
        return kBaseDate.addDays(x);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, data, sizeof x);
        return QTime(0, 0).addMSecs(int(x / 10));
    }
    case SQL_BOOLEAN:
        return bool(*reinterpret_cast<const FB_BOOLEAN*>(data));
    case SQL_NULL:
        return QVariant();
    case SQL_BLOB: {
        ISC_QUAD quad;
        std::memcpy(&quad, data, sizeof quad);
        Status status;
        auto* db = static_cast<isc_db_handle*>(m_connection.nativeDb());
        auto* tr = static_cast<isc_tr_handle*>(m_connection.nativeTransaction());
        isc_blob_handle blob = 0;
        isc_open_blob2(status.vector(), db, tr, &blob, &quad, 0, nullptr);
        m_connection.check(status);
        QByteArray bytes;
        char segment[32767];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc = isc_get_segment(status.vector(), &blob, &got, sizeof segment, segment);
            if (rc == 0 || rc == isc_segment) {
                bytes.append(segment, got);
                continue;
            }
            if (rc == isc_segstr_eof)
                break;
            isc_close_blob(Status().vector(), &blob);
            m_connection.check(status);
            break;
        }
        isc_close_blob(status.vector(), &blob);
        if (v.sqlsubtype == 1)
            return m_connection.decode(bytes.constData(), bytes.size());
        return bytes;
    }
    default:
        throw DbError(
            QStringLiteral("Tipo de coluna não suportado (%1) na coluna %2").arg(baseType(v)).arg(m_columns.value(i)));
    }
}

int Statement::rowsAffected()
{
    if (!m_rowsAffectedKnown) {
        readRowsAffected();
        m_rowsAffectedKnown = true;
    }
    return m_rowsAffected;
}

void Statement::readRowsAffected()
{
    const char items[] = {isc_info_sql_records};
    char info[64] = {};
    Status status;
    isc_dsql_sql_info(status.vector(), &d->handle, sizeof items, items, sizeof info, info);
    m_connection.check(status);
    if (info[0] != isc_info_sql_records)
        return;
    const char* p = info + 3;
    int total = 0;
    while (*p != isc_info_end && p < info + sizeof info - 3) {
        const char item = *p++;
        const short len = short(isc_vax_integer(p, 2));
        p += 2;
        const int count = int(isc_vax_integer(p, len));
        p += len;
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
            total += count;
    }
    m_rowsAffected = total;
}

} // namespace fb
