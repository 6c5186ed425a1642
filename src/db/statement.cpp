/*
 * Prepares one Firebird statement through the client's DSQL calls and carries values between Qt
 * variants and XSQLDA message buffers. The constructor prepares and describes the statement and
 * gives each output column its own buffer. execute() has bind() write the parameters, runs the
 * statement and reads the result into m_rows, from which oneRow() and scalar() answer. The
 * parameters as described are kept apart from those sent, since ParamWriter may send a value in
 * another form. The statement is registered with its connection for its whole life, and once
 * invalidate() has dropped the handle, execute() refuses to run.
 */
#include "statement.h"

#include "connection.h"
#include "dberror.h"
#include "decimal.h"
#include "fbstatus.h"
#include "observer.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ibase.h>
#include <limits>
#include <optional>
#include <vector>

namespace fb {

namespace {

const QDate kBaseDate(1858, 11, 17); // day 0 of Firebird's date encoding

// The descriptor comes from calloc, so it has to go back through free and not delete.
struct SqldaDeleter {
    void operator()(XSQLDA* p) const { std::free(p); }
};
using SqldaPtr = std::unique_ptr<XSQLDA, SqldaDeleter>;

// Allocates a zeroed descriptor with room for n variables, and for one when n is 0. sqln tells the
// client library how much room there is; the library answers in sqld how many variables the
// statement has, so a caller that finds sqld above sqln describes again with a larger one.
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

// The lowest bit of sqltype only says that the variable may be null. Clearing it lets a type be
// compared with the SQL_ constants: 449 and 448 both give SQL_VARYING, 448.
int baseType(const XSQLVAR& v)
{
    return v.sqltype & ~1;
}

// Firebird gives the scale as a negative power of ten, Decimal as a count of digits: 15050 units
// at sqlscale -2 become Decimal{15050, 2}, which is 150.50. Without decimals the value stays a
// plain 64-bit integer.
QVariant scaled(qint64 units, int sqlscale)
{
    if (sqlscale < 0)
        return QVariant::fromValue(Decimal{units, -sqlscale});
    return QVariant(units);
}

// The kind chooses the path in execute(): a Select is fetched through a cursor, an ExecProcedure
// with outputs gives one row at once, and Insert, Update and Delete have a row count to ask for.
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

// A parameter's null flag, a VARCHAR's length and the alignment between parameters, at most.
constexpr int kPerParameter = 12;

// bytesPerCharacter turns the byte length the server describes into the character count that a
// declaration needs.
struct CharsetName {
    short id;
    const char* name;
    int bytesPerCharacter;
};

constexpr CharsetName kCharsetNames[] = {
    {0, "NONE", 1},     {1, "OCTETS", 1},   {2, "ASCII", 1},      {3, "UNICODE_FSS", 3}, {4, "UTF8", 4},
    {10, "DOS437", 1},  {11, "DOS850", 1},  {21, "ISO8859_1", 1}, {22, "ISO8859_2", 1},  {39, "ISO8859_15", 1},
    {51, "WIN1250", 1}, {52, "WIN1251", 1}, {53, "WIN1252", 1},   {54, "WIN1253", 1},    {55, "WIN1254", 1},
};

// Gives null for an id that is not in the table; declaredType() then refuses a text parameter, but
// merely leaves the character set out for a text BLOB.
const CharsetName* charsetOf(int id)
{
    for (const CharsetName& c : kCharsetNames) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// The type a block parameter is declared with to be the parameter the server described: the same type, length,
// scale and character set.
QString declaredType(const XSQLVAR& v)
{
    const int type = v.sqltype & ~1;
    // The precisions 4, 9 and 18 make the server store the NUMERIC in the same integer type that
    // it described: an SQL_LONG at sqlscale -2 becomes NUMERIC(9,2), still held in 32 bits.
    auto numeric = [&](const char* integer, int precision) {
        return v.sqlscale < 0 ? QStringLiteral("NUMERIC(%1,%2)").arg(precision).arg(-v.sqlscale)
                              : QString::fromLatin1(integer);
    };
    auto text = [&](const char* kind) {
        // The low byte of sqlsubtype is the character set; the collation is in the byte above it.
        // A described length of 40 bytes in UTF8, at 4 bytes a character, is declared as 10
        // characters.
        const CharsetName* cs = charsetOf(v.sqlsubtype & 0xFF);
        if (!cs)
            throw Refusal(QStringLiteral("Conjunto de caracteres %1 de um parâmetro não tem nome conhecido")
                              .arg(v.sqlsubtype & 0xFF));
        return QStringLiteral("%1(%2) CHARACTER SET %3")
            .arg(QLatin1String(kind))
            .arg(std::max(1, v.sqllen / cs->bytesPerCharacter))
            .arg(QLatin1String(cs->name));
    };
    switch (type) {
    case SQL_VARYING:
        return text("VARCHAR");
    case SQL_TEXT:
        return text("CHAR");
    case SQL_SHORT:
        return numeric("SMALLINT", 4);
    case SQL_LONG:
        return numeric("INTEGER", 9);
    case SQL_INT64:
        return numeric("BIGINT", 18);
    case SQL_FLOAT:
        return QStringLiteral("FLOAT");
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QStringLiteral("DOUBLE PRECISION");
    case SQL_TYPE_DATE:
        return QStringLiteral("DATE");
    case SQL_TYPE_TIME:
        return QStringLiteral("TIME");
    case SQL_TIMESTAMP:
        return QStringLiteral("TIMESTAMP");
    case SQL_BOOLEAN:
        return QStringLiteral("BOOLEAN");
    case SQL_BLOB:
        // In a text BLOB sqlsubtype holds the BLOB's own subtype, so its character set is looked
        // up from sqlscale instead.
        if (v.sqlsubtype == 1) {
            const CharsetName* cs = charsetOf(v.sqlscale & 0xFF);
            return cs ? QStringLiteral("BLOB SUB_TYPE TEXT CHARACTER SET %1").arg(QLatin1String(cs->name))
                      : QStringLiteral("BLOB SUB_TYPE TEXT");
        }
        return QStringLiteral("BLOB SUB_TYPE %1").arg(v.sqlsubtype);
    default:
        throw Refusal(QStringLiteral("Tipo %1 de um parâmetro não cabe num bloco de comandos").arg(type));
    }
}

} // namespace

// The client library's side of the statement. The variables in `out` hold raw pointers into
// outBuffers and outNull, so those vectors must keep their size once the constructor has linked
// them. An input buffer may grow, because each write sets its pointer again.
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
    // Comes after the check, so a handle that could not be allocated is not registered. From here
    // on a failure has to undo the registration, as the catch block does.
    connection.remember(this);
    try {

        // Room for 20 columns lets the prepare describe most statements by itself. With more, say
        // 27, sqld comes back as 27, and a second describe fills a descriptor of that size.
        d->out = makeSqlda(20);
        const QByteArray text = connection.encode(sql);
        // A length of 0 has the client library measure the (NUL-terminated) text itself: a block of statements may be
        // longer than what the length's 16 bits tell.
        const auto length = static_cast<unsigned short>(text.size() <= 65535 ? text.size() : 0);
        isc_dsql_prepare(status.vector(), tr, &d->handle, length, text.constData(), SQL_DIALECT_V6, d->out.get());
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
        // Copied before the first write, because ParamWriter overwrites the variables in `in` with
        // the form it sends.
        d->described.assign(d->in->sqlvar, d->in->sqlvar + d->in->sqld);
        d->inBuffers.resize(d->in->sqld);
        d->inNull.assign(d->in->sqld, 0);

        const char items[] = {isc_info_sql_stmt_type};
        char info[16] = {};
        isc_dsql_sql_info(status.vector(), &d->handle, sizeof items, items, sizeof info, info);
        m_connection.check(status);
        // The answer is the item's byte, a two-byte length with the low byte first, then a value
        // of that length, so the kind starts at byte 3.
        if (info[0] == isc_info_sql_stmt_type) {
            const short len = short(isc_vax_integer(info + 1, 2));
            m_kind = kindFromInfo(int(isc_vax_integer(info + 3, len)));
        }

    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the handle and the
        // registration are given back here.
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
        // The data of a VARYING column starts with a two-byte length that sqllen leaves out: 10
        // bytes of text need 12.
        if (baseType(v) == SQL_VARYING)
            size += int(sizeof(short));
        // A BLOB or array column delivers its 8-byte id, not its contents; readBlob() fetches
        // those by the id.
        if (baseType(v) == SQL_BLOB || baseType(v) == SQL_ARRAY)
            size = int(sizeof(ISC_QUAD));
        d->outBuffers[i].assign(std::max(size, 8), 0);
        v.sqldata = d->outBuffers[i].data();
        v.sqlind = &d->outNull[i];
        // Marks the column as nullable whatever was described, so that its null flag, which
        // readColumn() tests first, is in use.
        v.sqltype |= 1;
        // The alias is the AS name, or the column's own name without one. columnIndex() searches
        // these.
        m_columns.append(QString::fromUtf8(v.aliasname, v.aliasname_length));
    }
}

// Calls back into the connection, which therefore has to outlive the statement.
Statement::~Statement()
{
    invalidate();
    m_connection.forget(this);
}

// index counts from 0 among this statement's parameters, and number is the name it gets in the
// block: a VARCHAR of 10 characters in WIN1252 with number 3 gives "P3 VARCHAR(10) CHARACTER SET
// WIN1252 = ?". An index out of range throws from at().
QString Statement::declaredParam(int index, int number) const
{
    return QStringLiteral("P%1 %2 = ?").arg(number).arg(declaredType(d->described.at(size_t(index))));
}

// The parameter's share of a message, rounded up: 8 bytes of data count as 20.
int Statement::messageBytes(int index) const
{
    return d->described.at(size_t(index)).sqllen + kPerParameter;
}

// May be called again, since the handle is set to 0 after the drop. The outcome of the drop is not
// looked at: this also runs from the destructor and from the constructor's catch block, where a
// second error would hide the first.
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

// Tells no row (nothing) apart from a row holding nulls, and refuses two or more rows instead of
// picking the first.
std::optional<QVariantList> Statement::oneRow() const
{
    if (m_rows.isEmpty())
        return std::nullopt;
    if (m_rows.size() > 1)
        throw Refusal(
            QStringLiteral("O comando deu %1 registros onde se esperava um: %2").arg(m_rows.size()).arg(m_sql));
    return m_rows.constFirst();
}

// The first column of the single row. No row and a null value both come out as an invalid variant;
// oneRow() keeps them apart.
QVariant Statement::scalar() const
{
    const std::optional<QVariantList> row = oneRow();
    return row ? row->value(0) : QVariant();
}

// Ignores case; when two columns share a name the first one wins. Gives -1 when there is none.
int Statement::columnIndex(QStringView name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (QStringView(m_columns[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

namespace {

// 10^n for 0 <= n <= 18.
qint64 powerOfTen(int n)
{
    // 10^18 is the last power of ten that fits, as a qint64 ends near 9.22 * 10^18.
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// units at `scale` digits, carried to `targetScale` digits when that is exact and fits; nothing otherwise.
std::optional<qint64> rescaled(qint64 units, int scale, int targetScale)
{
    // Only adds digits: 1234 at scale 2 (12.34) becomes 123400 at scale 4. From scale 2 to 1 gives
    // nothing even when the dropped digit is 0, and exact() then sends the number at its own
    // scale.
    if (scale > targetScale || targetScale - scale > 18)
        return std::nullopt;
    const qint64 factor = powerOfTen(targetScale - scale);
    qint64 result = 0;
    // The multiplication reports overflow instead of wrapping: 10^17 units carried two digits
    // further would be 10^19, too large for 64 bits.
    if (__builtin_mul_overflow(units, factor, &result))
        return std::nullopt;
    return result;
}

} // namespace

// Writes one parameter: its XSQLVAR, its buffer and its null flag. Each value goes in the form the server described
// for the parameter wherever it fits that form exactly, so that every execution of a statement sends the same message
// format (a changed format is described anew on both sides, at a cost on every row). A value that does not fit goes
// in its own form and the server converts it, or refuses it with its own message.
//
// write() only tells the value's type; each SQL form the parameter is sent in has one encoder: null(), boolean(),
// exact() (SQL_INT64 at a scale), floating() (SQL_DOUBLE), date(), time(), timestamp(), text() (SQL_VARYING or
// SQL_TEXT) and blob().
class Statement::ParamWriter final {
public:
    ParamWriter(Statement& statement, int index)
        : m_statement(statement)
        , m_index(index)
        , m_v(statement.d->in->sqlvar[index])
        , m_desc(statement.d->described[size_t(index)])
        , m_buf(statement.d->inBuffers[size_t(index)])
        , m_null(statement.d->inNull[size_t(index)])
        , m_target(baseType(m_desc))
    {
        // Starts from the description again, because the last execution may have left another type
        // or length here. The null flag's address is set after the copy, which would overwrite it.
        m_v = m_desc;
        m_v.sqlind = &m_null;
    }

    void write(const QVariant& value)
    {
        if (!value.isValid() || value.isNull())
            return null();
        // Decimal is a type registered at run time, so its id cannot be a case label in the switch
        // below.
        if (value.metaType() == QMetaType::fromType<Decimal>()) {
            const Decimal x = value.value<Decimal>();
            // Into text or a BLOB the number goes as its digits, with the zeros of its scale kept:
            // Decimal{123450, 2} is written "1234.50".
            if (isTextTarget() || m_target == SQL_BLOB)
                return text(x.toString().toLatin1());
            return exact(x.units, x.scale);
        }
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            return boolean(value.toBool());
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
            // A BLOB parameter carries only a BLOB's id, so the number's text is stored in a new
            // BLOB.
            if (m_target == SQL_BLOB)
                return text(value.toString().toLatin1());
            return exact(value.toLongLong(), 0);
        case QMetaType::ULongLong: {
            const qulonglong u = value.toULongLong();
            // Anything above 9223372036854775807 would turn negative in the signed 64-bit form
            // that exact() sends.
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                throw Refusal(QStringLiteral("Valor fora do intervalo no parâmetro %1: %2").arg(m_index + 1).arg(u));
            return exact(qint64(u), 0);
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return floating(value.toDouble());
        case QMetaType::QDate:
            return date(iscDate(value.toDate()));
        case QMetaType::QTime:
            return time(iscTime(value.toTime()));
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            return timestamp(iscDate(dt.date()), iscTime(dt.time()));
        }
        // Bytes go out untouched, while other text is first encoded in the connection's character
        // set.
        case QMetaType::QByteArray:
            return text(value.toByteArray());
        default:
            return text(m_statement.m_connection.encode(value.toString()));
        }
    }

private:
    // Days since the base date, negative before it: 1 January 2000 is day 51544.
    static ISC_DATE iscDate(const QDate& date) { return ISC_DATE(kBaseDate.daysTo(date)); }
    // Firebird counts time in ten-thousandths of a second: 1.5 seconds after midnight is 1500 ms,
    // so 15000.
    static ISC_TIME iscTime(const QTime& time) { return ISC_TIME(time.msecsSinceStartOfDay()) * 10; }

    bool isTextTarget() const { return m_target == SQL_TEXT || m_target == SQL_VARYING; }
    bool isIntegerTarget() const { return m_target == SQL_SHORT || m_target == SQL_LONG || m_target == SQL_INT64; }

    // The buffer for `size` bytes; what it held before is kept, so a buffer of the same size is not cleared again.
    char* room(int size)
    {
        // Growing may move the buffer, so a writer takes sqldata from this call's result each
        // time.
        m_buf.resize(size_t(std::max(size, 8)));
        return m_buf.data();
    }

    // The nullable bit is set for values as well as nulls; a format that changed with it would
    // have to be described anew.
    void layout(int type, int length, int scale, int subtype)
    {
        m_v.sqltype = short(type | 1);
        m_v.sqllen = short(length);
        m_v.sqlscale = short(scale);
        m_v.sqlsubtype = short(subtype);
    }

    // The form a null takes: the one a value of this parameter takes, so that nulls and values share the format.
    void null()
    {
        m_null = -1;
        // The same VARYING of the described length that text() uses for a text that fits.
        if (isTextTarget()) {
            layout(SQL_VARYING, m_desc.sqllen, 0, m_statement.m_connection.charsetId());
            m_v.sqldata = room(m_desc.sqllen + int(sizeof(short)));
        } else if (isIntegerTarget()) {
            layout(SQL_INT64, sizeof(ISC_INT64), m_desc.sqlscale, 0);
            m_v.sqldata = room(sizeof(ISC_INT64));
        } else if (m_target == SQL_FLOAT || m_target == SQL_DOUBLE || m_target == SQL_D_FLOAT) {
            layout(SQL_DOUBLE, sizeof(double), 0, 0);
            m_v.sqldata = room(sizeof(double));
        } else {
            // Here the layout copied from the description stays as it is; only the buffer is
            // provided, for a BLOB or array the size of its id.
            int size = m_desc.sqllen;
            if (m_target == SQL_BLOB || m_target == SQL_ARRAY)
                size = int(sizeof(ISC_QUAD));
            m_v.sqldata = room(size);
        }
    }

    // The last step for values sent as plain bytes. The data is copied into the statement's
    // buffer, so the caller's local variable may go before the execute.
    void bytes(int type, const void* data, int size, int scale = 0, int subtype = 0)
    {
        char* to = room(size);
        std::memcpy(to, data, size_t(size));
        layout(type, size, scale, subtype);
        m_v.sqldata = to;
        m_null = 0;
    }

    // An exact number, units / 10^scale: at the described scale when it fits there exactly, else as it is.
    void exact(qint64 units, int scale)
    {
        if (isIntegerTarget()) {
            // For a NUMERIC(9,2) parameter, 1.5 held as 15 at scale 1 goes as 150 at sqlscale -2,
            // and the integer 5 as 500. A value with three decimals gives nothing here and goes
            // below at sqlscale -3, for the server to convert.
            if (const auto atTarget = rescaled(units, scale, -m_desc.sqlscale)) {
                const ISC_INT64 x = *atTarget;
                return bytes(SQL_INT64, &x, sizeof x, m_desc.sqlscale);
            }
        } else if (m_target == SQL_DOUBLE || m_target == SQL_FLOAT || m_target == SQL_D_FLOAT) {
            const double x = Decimal{units, scale}.toDouble();
            return bytes(SQL_DOUBLE, &x, sizeof x);
        }
        const ISC_INT64 x = units;
        bytes(SQL_INT64, &x, sizeof x, -scale);
    }

    // A boolean parameter takes the boolean itself; any other the number 1 or 0.
    void boolean(bool value)
    {
        if (m_target == SQL_BOOLEAN) {
            const FB_BOOLEAN b = value ? FB_TRUE : FB_FALSE;
            return bytes(SQL_BOOLEAN, &b, sizeof b);
        }
        exact(value ? 1 : 0, 0);
    }

    // A double; into a BLOB as its text, every digit kept.
    void floating(double x)
    {
        // No column holds these; the server would turn them into some other number or refuse them obscurely.
        if (!std::isfinite(x))
            throw Refusal(QStringLiteral("Valor não numérico no parâmetro %1: %2").arg(m_index + 1).arg(x));
        // 17 significant digits are enough to read the same double back.
        if (m_target == SQL_BLOB)
            return text(QByteArray::number(x, 'g', 17));
        // Sent as a double even to a NUMERIC parameter, so the server does the rounding to the
        // column's scale.
        bytes(SQL_DOUBLE, &x, sizeof x);
    }

    // A date; into a timestamp parameter as its midnight.
    void date(ISC_DATE days)
    {
        if (m_target == SQL_TIMESTAMP)
            return timestamp(days, 0);
        bytes(SQL_TYPE_DATE, &days, sizeof days);
    }

    void time(ISC_TIME ticks) { bytes(SQL_TYPE_TIME, &ticks, sizeof ticks); }

    void timestamp(ISC_DATE days, ISC_TIME ticks)
    {
        ISC_TIMESTAMP x;
        x.timestamp_date = days;
        x.timestamp_time = ticks;
        bytes(SQL_TIMESTAMP, &x, sizeof x);
    }

    // Text in the connection's character set: into a text parameter as VARYING of the described length when it fits
    // (a longer text keeps its own length, and the server says it does not fit), into a text BLOB as a new BLOB, and
    // otherwise as the text for the server to convert.
    void text(const QByteArray& text)
    {
        const short charset = m_statement.m_connection.charsetId();
        if (m_target == SQL_BLOB)
            return blob(text);
        // sqllen and the length prefix are signed 16-bit numbers, so a longer text could not state
        // its size.
        if (text.size() > 32767)
            throw Refusal(
                QStringLiteral("Texto longo demais para o parâmetro %1 (%2 bytes)").arg(m_index + 1).arg(text.size()));
        const short size = short(text.size());
        // "ANA" for a VARCHAR of 10 bytes is written as the length 3 and three bytes, while sqllen
        // stays 10 so that the format does not change. What an earlier, longer text left behind
        // those bytes is outside the length and not part of the value.
        if (isTextTarget() && size <= m_desc.sqllen) {
            char* to = room(m_desc.sqllen + int(sizeof(short)));
            std::memcpy(to, &size, sizeof size);
            std::memcpy(to + sizeof size, text.constData(), size_t(size));
            layout(SQL_VARYING, m_desc.sqllen, 0, charset);
            m_v.sqldata = to;
            m_null = 0;
            return;
        }
        bytes(SQL_TEXT, text.constData(), size, 0, charset);
    }

    // Writes the text into a new BLOB and binds its id. The BLOB is created in the connection's
    // current transaction, and the statement has to run in that same one. An empty text skips the
    // loop and gives an empty BLOB, not a null.
    void blob(const QByteArray& text)
    {
        Connection& connection = m_statement.m_connection;
        auto* db = static_cast<isc_db_handle*>(connection.nativeDb());
        auto* tr = static_cast<isc_tr_handle*>(connection.nativeTransaction());
        ISC_QUAD quad{};
        isc_blob_handle handle = 0;
        Status status;
        isc_create_blob2(status.vector(), db, tr, &handle, &quad, 0, nullptr);
        connection.check(status);
        for (qsizetype off = 0; off < text.size();) {
            // A segment's length is a 16-bit number, so long text goes in pieces: 70000 bytes as
            // 32767, 32767 and 4466.
            const auto chunk = static_cast<unsigned short>(std::min<qsizetype>(text.size() - off, 32767));
            isc_put_segment(status.vector(), &handle, chunk, text.constData() + off);
            if (status.failed()) {
                // The cancel reports into a status of its own, so the failure of the write is
                // still there for the check.
                isc_cancel_blob(Status().vector(), &handle);
                connection.check(status);
            }
            off += chunk;
        }
        isc_close_blob(status.vector(), &handle);
        connection.check(status);
        bytes(SQL_BLOB, &quad, sizeof quad, 0, m_desc.sqlsubtype);
    }

    // References into the statement's own descriptor and buffers, so a writer is made for one
    // parameter of one bind() and then dropped.
    Statement& m_statement;
    int m_index;
    XSQLVAR& m_v;
    const XSQLVAR& m_desc;
    std::vector<char>& m_buf;
    short& m_null;
    int m_target;
};

void Statement::bind(const QVariantList& params)
{
    const int n = int(d->described.size());
    // A refusal like the server's: the statement runners file a statement whose values do not fit it as one refused.
    if (params.size() != n)
        throw Refusal(
            QStringLiteral("O comando espera %1 valor(es) e recebeu %2: %3").arg(n).arg(params.size()).arg(m_sql));
    for (int i = 0; i < n; ++i)
        ParamWriter(*this, i).write(params[i]);
}

void Statement::execute(const QVariantList& params)
{
    SerialUse::Scope use(m_connection.m_use, Q_FUNC_INFO);
    if (!d->handle)
        throw Refusal(QStringLiteral("Comando não preparado: a conexão foi fechada"));
    // The last results go before the observer, the binding or the server can throw, so rows of an
    // earlier run are not taken for those of a failed one.
    m_rows.clear();
    m_rowsAffected = 0;
    m_rowsAffectedKnown = true;
    // Told before the values are bound: when the observer throws, no BLOB has been created and
    // nothing is sent.
    if (!m_connection.m_settingUp)
        observed::beforeStatement(m_connection, m_sql);
    bind(params);
    Status status;
    auto* tr = static_cast<isc_tr_handle*>(m_connection.nativeTransaction());
    XSQLDA* in = d->in->sqld > 0 ? d->in.get() : nullptr;
    if (m_kind == Kind::Select) {
        isc_dsql_execute(status.vector(), tr, &d->handle, SQL_DIALECT_V6, in);
        // A lost connection is left to the check below; other failures are thrown here, with the
        // likely columns added to the message.
        if (status.failed() && !status.connectionLost()) {
            // An aggregate is computed, and may overflow, at the execute.
            const long sqlCode = isc_sqlcode(status.vector());
            throw Refusal(status.message() + overflowColumns(sqlCode), sqlCode, status.gdsCode());
        }
        m_connection.check(status);
        // The rows are read to the end and the cursor closed right away, so the statement can be
        // executed again.
        fetchAll();
        m_connection.statementSucceeded(false);
        return;
    }
    // The row comes back with the execute itself, without a cursor. Firebird describes an INSERT
    // with RETURNING as this kind too, which is how InsertOnlyTable::post() finds its value in
    // scalar().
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
    // The count of a data change is left for rowsAffected() to fetch, so callers that do not ask
    // for it save the request. For other kinds it is known to be 0.
    m_rowsAffectedKnown = !(m_kind == Kind::Insert || m_kind == Kind::Update || m_kind == Kind::Delete);
    m_connection.statementSucceeded(true);
}

// An addition to the server's message, empty when it does not apply, so callers append it without
// a test. An unknown server version reads as 0 and also gives nothing.
QString Statement::overflowColumns(long sqlCode) const
{
    // On 4.0 and newer an INT128 value (NUMERIC(38,x)) arrives as NUMERIC(18,x): one with more digits cannot, and
    // the server's overflow names no column. The exact numeric columns of the row are the candidates.
    constexpr long kArithmeticSqlCode = -303;
    if (sqlCode != kArithmeticSqlCode || m_connection.serverInfo().majorVersion() < 4)
        return QString();
    QStringList columns;
    for (int i = 0; i < d->out->sqld; ++i) {
        const XSQLVAR& v = d->out->sqlvar[i];
        if (baseType(v) != SQL_INT64)
            continue;
        const QString column = QString::fromUtf8(v.sqlname, v.sqlname_length);
        const QString relation = QString::fromUtf8(v.relname, v.relname_length);
        // A computed column belongs to no table, so it is named by its alias; others appear as
        // table.column.
        columns.append(relation.isEmpty() ? m_columns.value(i) : relation + u'.' + column);
    }
    if (columns.isEmpty())
        return QString();
    return QStringLiteral(" (valor de mais de 18 dígitos, que o programa não lê, na coluna %1)")
        .arg(columns.join(QStringLiteral(" ou ")));
}

void Statement::fetchAll()
{
    Status status;
    const int n = d->out->sqld;
    for (;;) {
        const ISC_STATUS rc = isc_dsql_fetch(status.vector(), &d->handle, SQL_DIALECT_V6, d->out.get());
        // 100 is the fetch's code for no more rows, not an error.
        if (rc == 100)
            break;
        if (status.failed()) {
            const long sqlCode = isc_sqlcode(status.vector());
            const QString message = status.message() + overflowColumns(sqlCode);
            const long gds = status.gdsCode();
            // Closed with a separate status, so the fetch's own failure stays available below. The
            // rows read so far are dropped, and no partial result is left behind.
            isc_dsql_free_statement(Status().vector(), &d->handle, DSQL_close);
            m_rows.clear();
            if (status.connectionLost())
                m_connection.check(status);
            throw Refusal(message, sqlCode, gds);
        }
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(readColumn(i));
        m_rows.append(std::move(row));
    }
    // DSQL_close ends the cursor and keeps the prepared statement; DSQL_drop in invalidate() frees
    // the statement itself.
    isc_dsql_free_statement(status.vector(), &d->handle, DSQL_close);
    m_connection.check(status);
}

// Turns one column of the current row into a variant: integers with decimals become Decimal, text
// is decoded from the connection's character set, and a null is an invalid variant. Numbers are
// copied out with memcpy because the buffer is plain bytes, with no type of its own.
QVariant Statement::readColumn(int i)
{
    const XSQLVAR& v = d->out->sqlvar[i];
    if (*v.sqlind == -1)
        return QVariant();
    const char* data = v.sqldata;
    switch (baseType(v)) {
    case SQL_TEXT: {
        // Binary data: neither decoded nor trimmed, since a trailing byte 32 may belong to it.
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
        // The low byte alone is compared, as the collation sits above it; 1 is OCTETS.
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
        // Widened, so that FLOAT and DOUBLE PRECISION columns both give a double.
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
        // The reverse of iscDate() and iscTime(): 15000 ticks are 1500 ms. A fraction below a
        // millisecond is cut off.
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
        const QByteArray bytes = readBlob(data);
        // Subtype 1 is text and is decoded; other subtypes come back as raw bytes.
        if (v.sqlsubtype == 1)
            return m_connection.decode(bytes.constData(), bytes.size());
        return bytes;
    }
    default:
        throw Refusal(
            QStringLiteral("Tipo de coluna não suportado (%1) na coluna %2").arg(baseType(v)).arg(m_columns.value(i)));
    }
}

// Reads the BLOB whose id is in the column's buffer to its end, in the connection's current
// transaction.
QByteArray Statement::readBlob(const char* blobId)
{
    ISC_QUAD quad;
    std::memcpy(&quad, blobId, sizeof quad);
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
        // 0 means that a whole segment was read, isc_segment that the segment is longer than the
        // buffer and goes on in the next call. Both deliver `got` bytes, so both are appended.
        if (rc == 0 || rc == isc_segment) {
            bytes.append(segment, got);
            continue;
        }
        if (rc == isc_segstr_eof)
            break;
        // Closed into a separate status, so that the check still sees why the read failed.
        isc_close_blob(Status().vector(), &blob);
        m_connection.check(status);
        break;
    }
    isc_close_blob(status.vector(), &blob);
    return bytes;
}

// Asks the server at most once per execution, provided the request succeeds. The count belongs to
// the last execute(), so it has to be read before the next one.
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
    // Skips the outer item byte and its two-byte length. What follows is a list of counts, each an
    // item byte, a two-byte length and a number: an update of three rows has the update item with
    // the value 3.
    const char* p = info + 3;
    int total = 0;
    // Stops at the end mark, or where the buffer has no room left for another item's header.
    while (*p != isc_info_end && p < info + sizeof info - 3) {
        const char item = *p++;
        const short len = short(isc_vax_integer(p, 2));
        p += 2;
        const int count = int(isc_vax_integer(p, len));
        p += len;
        // The list also counts the rows selected on the way to those changed; adding them would
        // inflate the total.
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
            total += count;
    }
    m_rowsAffected = total;
}

} // namespace fb
