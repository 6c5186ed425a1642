/*
 * Copies the ready sales of a PDV database into a central Firebird database over the C client API
 * and counts the executions and commits it takes. A turn prepares its statements once, marks and
 * reads the ready sales, then copies them one by one: sale row, item rows, stock changes, and last
 * the write-back on the PDV. Data moves through shared buffers: a statement's fetched row sits at
 * a fixed address, and other statements' parameters point straight at it. Loading a row therefore
 * feeds every statement bound to it, and must come before they execute. The commit mode decides
 * whether work is committed per sale or after each change.
 */
#include "rawsales.h"

#include "sync/transfers/tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ibase.h>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace rawbench {

namespace {

// The sync engine's sale unit, statement by statement.
constexpr const char* kNewestSale = "select max(cod_venda) from mov_vendas";
// This must run before the marking statement: a null sincronizado makes "sincronizado <> 1"
// unknown rather than true, so a row left null would not be marked ready. The marker takes the
// highest cod_venda and the comparison is strict, so the newest sale is left alone by both
// updates.
constexpr const char* kNormalise
    = "update MOV_VENDAS\nset sincronizado = 0\nwhere sincronizado is null\nand total > 0\n"
      "and cod_venda < ?";
constexpr const char* kMarkReady = "update MOV_VENDAS\nset PRONTO = 1\nwhere sincronizado <> 1\nand total > 0\n"
                                   "and cod_venda < ?";
// There is no upper bound here: a row that already has PRONTO = 1 and is not synchronised is read
// too, whatever its number.
constexpr const char* kReadySales
    = "SELECT * FROM MOV_VENDAS\nWHERE PRONTO = 1\nAND SINCRONIZADO <> 1\nORDER BY COD_VENDA";
constexpr const char* kBlockSales = "UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = 1";
// Appended to a statement, hence the leading space. Its three markers are COD_VENDA, SERIE and
// ORDEM in that order, and IS NOT DISTINCT FROM lets a null SERIE or ORDEM match a null, which "="
// would not.
constexpr const char* kSaleIdentity
    = " WHERE COD_VENDA = ? AND SERIE IS NOT DISTINCT FROM ? AND ORDEM IS NOT DISTINCT FROM ?";
constexpr const char* kDrawSale = "select gen_id(gen_mov_vendas_id,1) from rdb$database";
constexpr const char* kDrawItem = "select gen_id(gen_mov_subtvendas_id,1) from rdb$database";
constexpr const char* kItemsOfSale = "SELECT * FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?";
constexpr const char* kProductDate = "UPDATE CAD_PRODUTOS\nSET DATA_ULT_VENDA = ?\nWHERE COD_BARRAS = ?";
// Looks for the row that the two lowering updates need: they change nothing for a product without
// a stock row in department 1.
constexpr const char* kStockRow
    = "SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE\nWHERE COD_BARRAS = ?\nAND DEPARTAMENTO = 1";
constexpr const char* kNewStockRow = "INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO)\n"
                                     "VALUES (1, ?, 0, 0, 1)";
constexpr const char* kLowerQtd
    = "UPDATE CAD_PRODUTOS_ESTOQUE\nSET QTD = QTD - ?\nWHERE COD_BARRAS = ?\nAND DEPARTAMENTO = 1";
constexpr const char* kLowerQtdx
    = "UPDATE CAD_PRODUTOS_ESTOQUE\nSET QTDX = QTDX - ?\nWHERE COD_BARRAS = ?\nAND DEPARTAMENTO = 1";
constexpr const char* kReceivablesOfSale = "SELECT * FROM MOV_RECEBER WHERE VENDA = ?\nAND SINCRONIZADO <> 1";
constexpr const char* kSettlementsOfSale = "SELECT * FROM MOV_LIQCRECEBER WHERE VENDA = ?\nAND SINCRONIZADO <> 1";
constexpr const char* kChequesOfSale = "SELECT * FROM MOV_CHEQUES WHERE VENDA = ?\n AND SINCRONIZADO <> 1";
constexpr const char* kMarkItem = "UPDATE MOV_SUBTVENDAS SET SINCRONIZADO = 1 WHERE COD_SUBVENDA = ?";

// Character set ids, sent as the subtype of text parameters so that the server knows how to read
// their bytes. Each must agree with the character set name its attachment was opened with.
constexpr short kCharsetNone = 0;
constexpr short kCharsetIso8859_1 = 21;

// Holds the status vector a client call fills in. A call takes vector(), and check() then turns a
// failure into an exception; destructors skip the check because they must not throw.
class Status final {
public:
    ISC_STATUS* vector() { return m_vector; }
    // An error is a leading 1 followed by a non-zero code. A vector that carries only warnings has
    // 0 in the second place and does not count as failed.
    bool failed() const { return m_vector[0] == 1 && m_vector[1] != 0; }
    void check(const std::string& what) const
    {
        if (failed())
            throw std::runtime_error(what + ": " + message());
    }
    std::string message() const
    {
        std::string text;
        char buffer[1024];
        const ISC_STATUS* p = m_vector;
        // fb_interpret moves p on to the next message at each call and returns 0 when none is
        // left, so a chain of causes becomes one text joined by " - ". It works on the copy p,
        // leaving the vector itself untouched.
        while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
            if (!text.empty())
                text += " - ";
            text += buffer;
        }
        return text;
    }

private:
    ISC_STATUS_ARRAY m_vector{};
};

// Owns one database connection. It must outlive the transactions and statements made on it, which
// keep references to it or its handle.
class Attachment final {
public:
    Attachment(const std::string& database, const RawTarget& target, const std::string& charset, short charsetId)
        : m_charsetId(charsetId)
    {
        // The parameter block is a version byte followed by entries of tag, length and value. A
        // three-letter user name becomes the tag, the byte 3 and the three letters. The length is
        // a single byte, so a value has to fit in 255 bytes.
        std::string dpb(1, char(isc_dpb_version1));
        auto add = [&dpb](char tag, const std::string& value) {
            dpb += tag;
            dpb += char(value.size());
            dpb += value;
        };
        add(isc_dpb_user_name, target.user);
        add(isc_dpb_password, target.password);
        add(isc_dpb_lc_ctype, charset);
        Status status;
        // The 0 is the length of the path and tells the client to read it up to its terminating
        // null. If the check throws, the destructor does not run, which is right because no
        // connection was made.
        isc_attach_database(status.vector(), 0, database.c_str(), &m_handle, short(dpb.size()), dpb.data());
        status.check("attach " + database);
    }
    ~Attachment()
    {
        Status status;
        isc_detach_database(status.vector(), &m_handle);
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    isc_db_handle* handle() { return &m_handle; }
    short charsetId() const { return m_charsetId; }

private:
    isc_db_handle m_handle = 0;
    short m_charsetId;
};

// The engine's transaction: read committed, record versions, waiting up to 10 s for a locked row.
class Transaction final {
public:
    Transaction(Attachment& attachment, long long& commits)
        : m_attachment(attachment)
        , m_commits(commits)
    {
    }
    // The client library sets the handle to 0 on a full commit, so a non-zero handle here means
    // work still open, as when an exception unwinds the turn. It is rolled back.
    ~Transaction()
    {
        if (m_handle) {
            Status status;
            isc_rollback_transaction(status.vector(), &m_handle);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start()
    {
        // The lock timeout is an entry with a length of 4 and a little-endian number: 10, 0, 0, 0
        // reads as 10 seconds. It qualifies the wait option before it.
        static const char tpb[] = {isc_tpb_version3,
                                   isc_tpb_write,
                                   isc_tpb_read_committed,
                                   isc_tpb_rec_version,
                                   isc_tpb_wait,
                                   isc_tpb_lock_timeout,
                                   4,
                                   10,
                                   0,
                                   0,
                                   0};
        Status status;
        // The handle has to be 0 on entry, so start() may follow construction or commit(), but not
        // commitRetaining(), which leaves the transaction open.
        isc_start_transaction(status.vector(), &m_handle, 1, m_attachment.handle(), short(sizeof tpb), tpb);
        status.check("start transaction");
    }
    void commit()
    {
        Status status;
        isc_commit_transaction(status.vector(), &m_handle);
        status.check("commit");
        // Counted only after the check, so a commit that failed is not in the figure. The counter
        // belongs to the caller and is shared by the transactions of both databases.
        ++m_commits;
    }
    void commitRetaining()
    {
        Status status;
        // Makes the changes permanent but keeps the handle usable, so the next statement can run
        // without another start().
        isc_commit_retaining(status.vector(), &m_handle);
        status.check("commit retaining");
        ++m_commits;
    }
    isc_tr_handle* handle() { return &m_handle; }

private:
    Attachment& m_attachment;
    long long& m_commits;
    isc_tr_handle m_handle = 0;
};

// The descriptor area comes from calloc, so it has to go back through free rather than delete.
struct FreeSqlda {
    void operator()(XSQLDA* p) const { std::free(p); }
};
using Sqlda = std::unique_ptr<XSQLDA, FreeSqlda>;

// Allocates a descriptor for n columns or parameters, at least one because the structure itself
// contains one entry. sqln is the capacity we state; the server later writes the number it really
// needs into sqld, and the two are compared to see whether a bigger area is required.
Sqlda makeSqlda(int n)
{
    n = std::max(n, 1);
    auto* p = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!p)
        throw std::bad_alloc();
    p->version = SQLDA_VERSION1;
    p->sqln = short(n);
    return Sqlda(p);
}

// The lowest bit of sqltype only says that the value may be null. A nullable SQL_LONG arrives as
// 497 and becomes 496, the constant the switches compare with.
int baseType(const XSQLVAR& v)
{
    return v.sqltype & ~1;
}

using Row = std::vector<char>;

// A statement prepared once on its attachment. Its fetched row lives in one buffer (the image) that other
// statements' parameters may point at; rows kept for later are copies of that buffer, loaded back into it.
class Statement final {
public:
    Statement(Attachment& attachment, Transaction& transaction, std::string sql, long long& executions)
        : m_attachment(attachment)
        , m_sql(std::move(sql))
        , m_executions(executions)
    {
        Status status;
        isc_dsql_allocate_statement(status.vector(), attachment.handle(), &m_handle);
        status.check("allocate " + m_sql);
        // A guess at 32 columns saves a second call for small results. A wider result makes sqld
        // exceed sqln, and the statement is described again into an area of the right size;
        // without that the columns beyond the 32nd would have no descriptors.
        m_out = makeSqlda(32);
        isc_dsql_prepare(status.vector(), transaction.handle(), &m_handle, 0, m_sql.c_str(), SQL_DIALECT_V6,
                         m_out.get());
        status.check("prepare " + m_sql);
        if (m_out->sqld > m_out->sqln) {
            m_out = makeSqlda(m_out->sqld);
            isc_dsql_describe(status.vector(), &m_handle, SQL_DIALECT_V6, m_out.get());
            status.check("describe " + m_sql);
        }
        m_in = makeSqlda(16);
        isc_dsql_describe_bind(status.vector(), &m_handle, SQL_DIALECT_V6, m_in.get());
        status.check("describe parameters of " + m_sql);
        if (m_in->sqld > m_in->sqln) {
            m_in = makeSqlda(m_in->sqld);
            isc_dsql_describe_bind(status.vector(), &m_handle, SQL_DIALECT_V6, m_in.get());
            status.check("describe parameters of " + m_sql);
        }
        // Sized once and not resized afterwards: the parameter descriptors hold pointers into
        // these slots, which a reallocation would leave dangling.
        m_slots.resize(size_t(m_in->sqld));
        for (int i = 0; i < m_in->sqld; ++i) {
            const XSQLVAR& v = m_in->sqlvar[i];
            // The two extra bytes leave room for the length word of a VARCHAR, and 8 is the
            // minimum: a VARCHAR(13) in a one-byte character set gets 15 bytes, a SMALLINT gets 8.
            // Every parameter starts as null, so one that is not bound later is sent as null
            // instead of through an empty pointer.
            m_slots[size_t(i)].scratch.assign(size_t(std::max(int(v.sqllen) + 2, 8)), 0);
            bindNull(i);
        }
        layOutImage();
    }
    ~Statement()
    {
        Status status;
        isc_dsql_free_statement(status.vector(), &m_handle, DSQL_drop);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& sql() const { return m_sql; }
    int paramCount() const { return m_in->sqld; }

    // Finds a column by its alias, comparing case exactly; the first match wins if a name occurs
    // twice. A missing column throws, so a schema difference shows while the turn's statements are
    // being set up.
    int column(std::string_view name) const
    {
        for (int i = 0; i < m_out->sqld; ++i) {
            const XSQLVAR& v = m_out->sqlvar[i];
            if (std::string_view(v.aliasname, size_t(v.aliasname_length)) == name)
                return i;
        }
        throw std::runtime_error(std::string("no column ") + std::string(name) + " in " + m_sql);
    }
    const XSQLVAR& out(int column) const { return m_out->sqlvar[column]; }

    // Parameters keep what they are bound to until bound again.
    void bindNull(int i)
    {
        XSQLVAR& v = m_in->sqlvar[i];
        Slot& slot = m_slots[size_t(i)];
        v.sqltype |= 1;
        slot.flag = -1;
        v.sqldata = slot.scratch.data();
        v.sqlind = &slot.flag;
    }
    // Binds units times 10^sqlscale: 1250 with a scale of -2 is 12.50. The descriptor is rewritten
    // as a 64-bit integer whatever the column's own type, and the server converts it.
    void bindInt(int i, ISC_INT64 units, short sqlscale = 0)
    {
        XSQLVAR& v = m_in->sqlvar[i];
        Slot& slot = m_slots[size_t(i)];
        slot.number = units;
        slot.flag = 0;
        v.sqltype = SQL_INT64 | 1;
        v.sqlscale = sqlscale;
        v.sqlsubtype = 0;
        v.sqllen = sizeof(ISC_INT64);
        v.sqldata = reinterpret_cast<char*>(&slot.number);
        v.sqlind = &slot.flag;
    }
    // The text is copied into the slot, so the caller may pass a temporary string. Sending it as
    // SQL_TEXT with its exact byte count needs neither a length word nor padding.
    void bindText(int i, std::string_view text)
    {
        XSQLVAR& v = m_in->sqlvar[i];
        Slot& slot = m_slots[size_t(i)];
        slot.text.assign(text);
        slot.flag = 0;
        v.sqltype = SQL_TEXT | 1;
        v.sqlscale = 0;
        v.sqlsubtype = m_attachment.charsetId();
        v.sqllen = short(slot.text.size());
        v.sqldata = slot.text.data();
        v.sqlind = &slot.flag;
    }
    void bindDate(int i, ISC_DATE date)
    {
        XSQLVAR& v = m_in->sqlvar[i];
        Slot& slot = m_slots[size_t(i)];
        slot.date = date;
        slot.flag = 0;
        v.sqltype = SQL_TYPE_DATE | 1;
        v.sqlscale = 0;
        v.sqlsubtype = 0;
        v.sqllen = sizeof(ISC_DATE);
        v.sqldata = reinterpret_cast<char*>(&slot.date);
        v.sqlind = &slot.flag;
    }
    // The parameter reads the source's current row in place, as its column describes it; text goes as bytes in this
    // attachment's character set, as the engine sends it. A blob id belongs to its database and is never shared.
    void bindColumn(int i, const Statement& source, int column)
    {
        // Copies the source's descriptor, pointers included, so no value moves here. When the
        // source loads another row this parameter changes with it and need not be bound again; the
        // source must stay alive and keep its image where it is.
        const XSQLVAR& s = source.out(column);
        if (baseType(s) == SQL_BLOB || baseType(s) == SQL_ARRAY)
            throw std::runtime_error("a blob cannot be bound in place: " + m_sql);
        XSQLVAR& v = m_in->sqlvar[i];
        v.sqltype = s.sqltype;
        v.sqllen = s.sqllen;
        v.sqlscale = s.sqlscale;
        // PDV text is read under character set NONE, so its bytes arrive as stored. Bound to a
        // central statement they are labelled ISO8859_1 here; keeping the source's own subtype
        // would send them as NONE.
        v.sqlsubtype = baseType(s) == SQL_TEXT || baseType(s) == SQL_VARYING ? m_attachment.charsetId() : s.sqlsubtype;
        v.sqldata = s.sqldata;
        v.sqlind = s.sqlind;
    }

    // The transaction is passed in at each execution and not remembered, so a statement stays
    // prepared while transactions are committed and started around it. The execution is counted
    // before the call, so a failing one counts too.
    void execute(Transaction& transaction)
    {
        ++m_executions;
        Status status;
        isc_dsql_execute(status.vector(), transaction.handle(), &m_handle, SQL_DIALECT_V6,
                         m_in->sqld > 0 ? m_in.get() : nullptr);
        status.check(m_sql);
        // A statement with output columns has an open cursor after this and must be fetched to its
        // end, or closed, before it runs again. Inserts and updates have none.
        m_cursorOpen = m_out->sqld > 0;
    }
    // The next row into the image; false, with the cursor closed, after the last.
    bool fetch()
    {
        Status status;
        const ISC_STATUS rc = isc_dsql_fetch(status.vector(), &m_handle, SQL_DIALECT_V6, m_out.get());
        // 100 is the client's "no more rows" and not an error, so it is tested before the status
        // check.
        if (rc == 100) {
            close();
            return false;
        }
        status.check("fetch " + m_sql);
        return true;
    }
    // Reads to the end, which also closes the cursor, and returns copies of the image. A caller
    // loads one of them back with load() before it reads columns or runs statements bound to this
    // one.
    std::vector<Row> fetchAll()
    {
        std::vector<Row> rows;
        while (fetch())
            rows.push_back(m_image);
        return rows;
    }
    void close()
    {
        // Does nothing without an open cursor, since closing a cursor that is not open is an error
        // to the server.
        if (!m_cursorOpen)
            return;
        m_cursorOpen = false;
        Status status;
        isc_dsql_free_statement(status.vector(), &m_handle, DSQL_close);
        status.check("close " + m_sql);
    }
    // Copies into the existing buffer instead of replacing it, because descriptors here and in
    // other statements point into it. The row must come from this same statement: the size and
    // layout are taken from the image alone.
    void load(const Row& row) { std::memcpy(m_image.data(), row.data(), m_image.size()); }

    // Asks the server for the record counts of the last execution and adds up inserts, updates and
    // deletes, leaving out the rows merely selected. An answer that does not start with the
    // requested item gives 0.
    int rowsAffected()
    {
        const char items[] = {isc_info_sql_records};
        char info[64] = {};
        Status status;
        isc_dsql_sql_info(status.vector(), &m_handle, sizeof items, items, sizeof info, info);
        status.check("row count of " + m_sql);
        if (info[0] != isc_info_sql_records)
            return 0;
        // The answer starts with the item byte and a two-byte length, skipped here. Entries
        // follow, each a kind byte, a two-byte little-endian length and the count: an update entry
        // with length 4 and value 1 adds 1 to the total.
        const char* p = info + 3;
        int total = 0;
        while (*p != isc_info_end && p < info + sizeof info - 3) {
            const char item = *p++;
            const short len = short(isc_vax_integer(p, 2));
            p += 2;
            const int count = int(isc_vax_integer(p, len));
            p += len;
            if (item == isc_info_req_insert_count || item == isc_info_req_update_count
                || item == isc_info_req_delete_count)
                total += count;
        }
        return total;
    }

    // The current row's values.
    bool isNull(int column) const { return *m_out->sqlvar[column].sqlind == -1; }
    // An exact number as units of 10^sqlscale.
    ISC_INT64 units(int column) const
    {
        // The scale is not applied: 12.50 in a NUMERIC(9,2) column comes back as 1250, with the -2
        // left in the descriptor. Null is not checked either, so a caller that may meet one asks
        // isNull() first.
        const XSQLVAR& v = m_out->sqlvar[column];
        switch (baseType(v)) {
        case SQL_SHORT: {
            short x;
            std::memcpy(&x, v.sqldata, sizeof x);
            return x;
        }
        case SQL_LONG: {
            ISC_LONG x;
            std::memcpy(&x, v.sqldata, sizeof x);
            return x;
        }
        case SQL_INT64: {
            ISC_INT64 x;
            std::memcpy(&x, v.sqldata, sizeof x);
            return x;
        }
        default:
            throw std::runtime_error("column " + std::to_string(column) + " is no exact number in " + m_sql);
        }
    }
    std::string_view text(int column) const
    {
        // The view points into the image and holds only until the next load or fetch. A VARCHAR
        // starts with a two-byte length; a CHAR has none and uses its full declared width.
        const XSQLVAR& v = m_out->sqlvar[column];
        if (baseType(v) == SQL_VARYING) {
            short len;
            std::memcpy(&len, v.sqldata, sizeof len);
            return {v.sqldata + sizeof(short), size_t(len)};
        }
        if (baseType(v) == SQL_TEXT) {
            size_t len = size_t(v.sqllen);
            while (len > 0 && v.sqldata[len - 1] == ' ') // CHAR(n) padding is no part of the value
                --len;
            return {v.sqldata, len};
        }
        throw std::runtime_error("column " + std::to_string(column) + " is no text in " + m_sql);
    }
    // What the engine's "value.toString().isEmpty()" says of a text column: null or no characters.
    bool emptyText(int column) const { return isNull(column) || text(column).empty(); }

private:
    struct Slot {
        std::vector<char> scratch; // what a null parameter points at
        ISC_INT64 number = 0;
        ISC_DATE date = 0;
        std::string text;
        short flag = -1;
    };

    // Gives each column a place for its value and a null indicator within one block, so that a
    // whole row can be saved and restored as a single copy. It runs once, at the end of
    // construction, because the addresses it hands out must stay valid from then on.
    void layOutImage()
    {
        std::vector<size_t> data(size_t(m_out->sqld));
        std::vector<size_t> nulls(size_t(m_out->sqld));
        size_t size = 0;
        for (int i = 0; i < m_out->sqld; ++i) {
            const XSQLVAR& v = m_out->sqlvar[i];
            size_t bytes = size_t(v.sqllen);
            if (baseType(v) == SQL_VARYING)
                bytes += sizeof(short);
            if (baseType(v) == SQL_BLOB || baseType(v) == SQL_ARRAY)
                bytes = sizeof(ISC_QUAD);
            // Values start on multiples of 8 and indicators on even offsets. For an INTEGER
            // followed by a one-byte VARCHAR(5), the integer is at 0 with its indicator at 4; the
            // text then starts at 8, takes 2 + 5 bytes to 15, and its indicator lands on 16, for a
            // row of 18 bytes.
            size = (size + 7) & ~size_t(7);
            data[size_t(i)] = size;
            size += bytes;
            size = (size + 1) & ~size_t(1);
            nulls[size_t(i)] = size;
            size += sizeof(short);
        }
        m_image.assign(std::max<size_t>(size, 8), 0);
        for (int i = 0; i < m_out->sqld; ++i) {
            XSQLVAR& v = m_out->sqlvar[i];
            // Marks each column as nullable so that a fetch reports nulls through the indicator,
            // even for a column declared NOT NULL. Parameters bound to the column inherit this
            // bit.
            v.sqltype |= 1;
            v.sqldata = m_image.data() + data[size_t(i)];
            v.sqlind = reinterpret_cast<short*>(m_image.data() + nulls[size_t(i)]);
        }
    }

    Attachment& m_attachment;
    std::string m_sql;
    long long& m_executions;
    isc_stmt_handle m_handle = 0;
    Sqlda m_in;
    Sqlda m_out;
    std::vector<Slot> m_slots;
    // Must not be resized or replaced after layOutImage(), because of the pointers into it.
    Row m_image;
    bool m_cursorOpen = false;
};

std::string joined(const QStringList& names, const char* separator)
{
    std::string text;
    for (const QString& name : names) {
        if (!text.empty())
            text += separator;
        text += name.toStdString();
    }
    return text;
}

// The engine's insert-only table statement: every column of the list, one marker each.
std::string insertSql(const char* table, const QStringList& columns)
{
    // Two columns give "?, ?". Markers follow the column list one to one, so a name's index in the
    // list is also its parameter number, which is what position() returns.
    std::string markers;
    for (qsizetype i = 0; i < columns.size(); ++i)
        markers += i ? ", ?" : "?";
    return std::string("INSERT INTO ") + table + " (" + joined(columns, ", ") + ") VALUES (" + markers + ")";
}

int position(const QStringList& columns, const char* name)
{
    const qsizetype i = columns.indexOf(QLatin1String(name));
    if (i < 0)
        throw std::runtime_error(std::string("no column ") + name + " in the column list");
    return int(i);
}

// Firebird's day number (days since 1858-11-17) of a civil date.
ISC_DATE firebirdDate(int year, int month, int day)
{
    // Days from the civil date to 1970-01-01 (Howard Hinnant's algorithm), then to Firebird's base day.
    year -= month <= 2;
    // Years are counted from March here, so a leap day falls at the end of the year, and grouped
    // into eras of 400 years, each 146097 days long. For 2024-03-01 the era is 5 and yoe is 24.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = unsigned(year - era * 400);
    // Day of the March-based year, from 0. Carrying on with 2024-03-01: doy is 0, doe is 24 * 365
    // + 6 = 8766, and 5 * 146097 + 8766 - 719468 gives day 19783 since 1970.
    const unsigned doy = unsigned((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long unixDays = long(era) * 146097 + long(doe) - 719468;
    // 40587 is the number of days from 1858-11-17 to 1970-01-01, so 19783 becomes 60370.
    return ISC_DATE(unixDays + 40587);
}

// The item's quantity as the stock statements take it: units of 0.01, half away from zero; null lowers nothing.
ISC_INT64 hundredths(const Statement& items, int column)
{
    if (items.isNull(column))
        return 0;
    ISC_INT64 units = items.units(column);
    // A column with fewer than two decimals is scaled up: 3 with scale 0 becomes 300, and 25 with
    // scale -1 becomes 250.
    for (int decimals = -items.out(column).sqlscale; decimals < 2; ++decimals)
        units *= 10;
    for (int decimals = -items.out(column).sqlscale; decimals > 2; --decimals) {
        // The remainder has the sign of the number, so both signs need a test. With three
        // decimals, 1235 leaves 5 and becomes 124, while -1235 leaves -5 and becomes -124.
        const ISC_INT64 rest = units % 10;
        units = units / 10 + (rest >= 5 ? 1 : (rest <= -5 ? -1 : 0));
    }
    return units;
}

// A null counts as not positive, so a sale that was never given a fiscal number passes as
// unnumbered instead of having its null read.
bool positive(const Statement& sale, int column)
{
    return !sale.isNull(column) && sale.units(column) > 0;
}

// PRODUTO2 as the QTDX statement takes it: the number the code spells, printed with up to 15 significant digits.
// Only plain numbers are handled here; anything else is no case of the benchmark's data.
std::string numericCode(std::string_view code)
{
    while (!code.empty() && code.front() == ' ')
        code.remove_prefix(1);
    while (!code.empty() && code.back() == ' ')
        code.remove_suffix(1);
    const bool digits = !code.empty() && code.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits)
        throw std::runtime_error("PRODUTO2 \"" + std::string(code) + "\" is not a plain number");
    const double value = std::strtod(std::string(code).c_str(), nullptr);
    if (value == 0)
        return "0";
    char text[64];
    // Printing through a number drops leading zeros: "0007891" comes out as "7891". From 10^15 on,
    // %.15g switches to exponent form, so a code such as 1000000000000000 gives "1e+15" and is
    // refused below.
    std::snprintf(text, sizeof text, "%.15g", value);
    if (std::strchr(text, 'e'))
        throw std::runtime_error("PRODUTO2 \"" + std::string(code) + "\" has more than 15 digits");
    return text;
}

} // namespace

// What lasts between turns: the central connection is kept open, and the counts go on adding up
// over all turns of the client. The PDV connection is not here because each turn makes its own.
struct RawSalesClient::Impl {
    RawTarget target;
    CommitMode mode;
    std::unique_ptr<Attachment> central;
    RawCounts counts;

    bool perSale() const { return mode == CommitMode::PerSale; }
    // An auto-commit client commits every change at once.
    void changed(Transaction& transaction)
    {
        // In per-sale mode this does nothing, and the turn commits explicitly at the end of each
        // sale. Calling it after each change keeps one code path for both modes.
        if (!perSale())
            transaction.commitRetaining();
    }
};

namespace {

// The statements of one turn, prepared once on their attachments, their parameters bound where they can be for
// good: the copied columns read the PDV row's buffers, the fixed values stay.
struct TurnStatements {
    TurnStatements(Attachment& pdv, Transaction& pdvTx, Attachment& central, Transaction& centralTx, CommitMode mode,
                   const RawTarget& target, long long& executions)
        : newest(pdv, pdvTx, kNewestSale, executions)
        , normalise(pdv, pdvTx, kNormalise, executions)
        , markReady(pdv, pdvTx, kMarkReady, executions)
        , ready(pdv, pdvTx, kReadySales, executions)
        // An auto-commit client has no transaction to hold a lock in: it only looks at the rows.
        , lock(pdv, pdvTx,
               std::string("SELECT SINCRONIZADO FROM MOV_VENDAS") + kSaleIdentity
                   + (mode == CommitMode::PerSale ? " WITH LOCK" : ""),
               executions)
        , items(pdv, pdvTx, kItemsOfSale, executions)
        , receivables(pdv, pdvTx, std::string(kReceivablesOfSale) + (mode == CommitMode::PerSale ? "\nWITH LOCK" : ""),
                      executions)
        , settlements(pdv, pdvTx, kSettlementsOfSale, executions)
        , cheques(pdv, pdvTx, kChequesOfSale, executions)
        , writeBack(pdv, pdvTx,
                    std::string("UPDATE MOV_VENDAS SET EMPRESA = 1, COD_VENDA_SERVIDOR = ?, SINCRONIZADO = 1")
                        + kSaleIdentity,
                    executions)
        , markItem(pdv, pdvTx, kMarkItem, executions)
        , block(central, centralTx, kBlockSales, executions)
        , drawSale(central, centralTx, kDrawSale, executions)
        , drawItem(central, centralTx, kDrawItem, executions)
        , saleInsert(central, centralTx, insertSql("MOV_VENDAS", recebe::tables::movVendas()), executions)
        , itemInsert(central, centralTx, insertSql("MOV_SUBTVENDAS", recebe::tables::movSubtvendas()), executions)
        , productDate(central, centralTx, kProductDate, executions)
        , stockRow(central, centralTx, kStockRow, executions)
        , newStockRow(central, centralTx, kNewStockRow, executions)
        , lowerQtd(central, centralTx, kLowerQtd, executions)
        , lowerQtdx(central, centralTx, kLowerQtdx, executions)
        , saleCodVenda(ready.column("COD_VENDA"))
        , saleOrdem(ready.column("ORDEM"))
        , saleNfe(ready.column("NFE_NUMERO"))
        , saleNfce(ready.column("NFCE_NUMERO"))
        , itemCodSubvenda(items.column("COD_SUBVENDA"))
        , itemOrdem(items.column("ORDEM"))
        , itemProduto(items.column("PRODUTO"))
        , itemProduto2(items.column("PRODUTO2"))
        , itemQtd(items.column("QTD"))
    {
        // Both updates read the maximum directly from the row of newest, so that row must be
        // loaded before they run.
        normalise.bindColumn(0, newest, 0);
        markReady.bindColumn(0, newest, 0);

        const int saleSerie = ready.column("SERIE");
        for (Statement* s : {&lock, &writeBack}) {
            // In the write-back the first marker is COD_VENDA_SERVIDOR, so its identity markers
            // are 1 to 3, while those of the lock statement are 0 to 2.
            const int first = s == &writeBack ? 1 : 0;
            s->bindColumn(first, ready, saleCodVenda);
            s->bindColumn(first + 1, ready, saleSerie);
            s->bindColumn(first + 2, ready, saleOrdem);
        }
        for (Statement* s : {&receivables, &settlements, &cheques})
            s->bindColumn(0, ready, saleCodVenda);
        items.bindColumn(0, ready, saleCodVenda);

        const QStringList& saleColumns = recebe::tables::movVendas();
        saleParam.codVenda = position(saleColumns, "COD_VENDA");
        saleParam.ordem = position(saleColumns, "ORDEM");
        saleParam.identifica = position(saleColumns, "IDENTIFICA");
        saleInsert.bindInt(position(saleColumns, "EMPRESA"), 1);
        for (const QString& name : recebe::tables::movVendasCopied())
            copy(saleInsert, position(saleColumns, name.toLatin1().constData()), ready, name, saleBlobs);
        saleInsert.bindText(position(saleColumns, "CAIXA"), "CAIXA_" + target.pdvCode);
        saleInsert.bindInt(position(saleColumns, "PRONTO"), 1);

        const QStringList& itemColumns = recebe::tables::movSubtvendas();
        itemParam.codSubvenda = position(itemColumns, "COD_SUBVENDA");
        itemParam.codVenda = position(itemColumns, "COD_VENDA");
        itemParam.ordem = position(itemColumns, "ORDEM");
        itemParam.produto2 = position(itemColumns, "PRODUTO2");
        itemInsert.bindInt(position(itemColumns, "EMPRESA"), 1);
        for (const QString& name : recebe::tables::movSubtvendasCopied())
            copy(itemInsert, position(itemColumns, name.toLatin1().constData()), items, name, itemBlobs);
        // The commission column of an item comes from the sale's VENDEDOR, not from the item row,
        // so it stays the same for all items of the loaded sale.
        itemInsert.bindColumn(position(itemColumns, "COD_COMISSIONADO"), ready, ready.column("VENDEDOR"));
        itemInsert.bindInt(position(itemColumns, "PRONTO"), 1);

        productDate.bindDate(0, firebirdDate(target.todayYear, target.todayMonth, target.todayDay));
        productDate.bindColumn(1, items, itemProduto);
        stockRow.bindColumn(0, items, itemProduto);
        newStockRow.bindColumn(0, items, itemProduto);
        // Lowering goes by PRODUTO2, whereas the date and the stock row go by PRODUTO. Marker 0,
        // the quantity, is bound for each item. A null PRODUTO2 equals no COD_BARRAS, so the
        // update then changes no row.
        lowerQtd.bindColumn(1, items, itemProduto2);
    }

    // A copied column: bound in place, or, for a blob, left null and checked to be null in every row.
    static void copy(Statement& insert, int param, const Statement& source, const QString& name,
                     std::vector<int>& blobs)
    {
        // The blob's parameter keeps the null it was given at construction. Its column is
        // remembered so that requireNullBlobs() can stop a row whose blob has content before the
        // insert would drop it.
        const int column = source.column(name.toStdString());
        if (baseType(source.out(column)) == SQL_BLOB)
            blobs.push_back(column);
        else
            insert.bindColumn(param, source, column);
    }
    static void requireNullBlobs(const Statement& source, const std::vector<int>& blobs)
    {
        for (int column : blobs) {
            if (!source.isNull(column))
                throw std::runtime_error("a copied blob is not null; this client copies none");
        }
    }

    // A generator's next value, read as the engine reads it: execute, fetch to the end.
    static ISC_INT64 draw(Statement& s, Transaction& transaction)
    {
        // The row is loaded back after the fetch has run to its end, and only then read.
        // Generators stand outside transactions, so a number drawn for a sale that is rolled back
        // is not given out again and leaves a gap.
        s.execute(transaction);
        const std::vector<Row> rows = s.fetchAll();
        if (rows.size() != 1)
            throw std::runtime_error("no value from " + s.sql());
        s.load(rows.front());
        return s.units(0);
    }

    Statement newest, normalise, markReady, ready, lock, items, receivables, settlements, cheques, writeBack, markItem;
    Statement block, drawSale, drawItem, saleInsert, itemInsert, productDate, stockRow, newStockRow, lowerQtd,
        lowerQtdx;
    // Declared after the statements on purpose: members are initialised in declaration order, and
    // these look up their columns in ready and items, which must already be prepared.
    const int saleCodVenda, saleOrdem, saleNfe, saleNfce;
    const int itemCodSubvenda, itemOrdem, itemProduto, itemProduto2, itemQtd;
    struct {
        int codVenda, ordem, identifica;
    } saleParam{};
    struct {
        int codSubvenda, codVenda, ordem, produto2;
    } itemParam{};
    std::vector<int> saleBlobs;
    std::vector<int> itemBlobs;
};

} // namespace

RawSalesClient::RawSalesClient(RawTarget target, CommitMode mode)
    : d(std::make_unique<Impl>())
{
    d->target = std::move(target);
    d->mode = mode;
}

RawSalesClient::~RawSalesClient() = default;

void RawSalesClient::attachCentral()
{
    // The new connection is opened before the old one is let go, so if attaching throws, the
    // previous one is still in place.
    d->central = std::make_unique<Attachment>(d->target.centralDatabase, d->target, "ISO8859_1", kCharsetIso8859_1);
}

// Runs one turn and returns the running totals. An exception ends it: the open transactions roll
// back as the locals go out of scope, but whatever was committed before stays, which is the
// earlier sales in per-sale mode and the single changes in the other.
RawCounts RawSalesClient::runTurn()
{
    if (!d->central)
        attachCentral();
    Impl& c = *d;
    RawCounts& counts = c.counts;
    // The order of these locals matters. Destructors run in reverse, so statements are dropped
    // first, then transactions are rolled back if still open, and the PDV connection closes last.
    Attachment pdv(c.target.pdvDatabase, c.target, "NONE", kCharsetNone);
    Transaction pdvTx(pdv, counts.commits);
    Transaction centralTx(*c.central, counts.commits);
    // Both transactions have to be running before TurnStatements is built, because preparing a
    // statement needs a live transaction handle.
    pdvTx.start();
    centralTx.start();
    TurnStatements s(pdv, pdvTx, *c.central, centralTx, c.mode, c.target, counts.executions);

    // The turn: normalise and mark the ready sales, read them all, block the central sales.
    s.newest.execute(pdvTx);
    const std::vector<Row> newest = s.newest.fetchAll();
    // max() returns one row even for an empty table, so front() is there to take. In that case its
    // value is null and both updates are skipped.
    s.newest.load(newest.front());
    if (!s.newest.isNull(0)) {
        s.normalise.execute(pdvTx);
        c.changed(pdvTx);
        s.markReady.execute(pdvTx);
        c.changed(pdvTx);
    }
    s.ready.execute(pdvTx);
    // All sales are read into memory, so no cursor on them stays open across the commits that
    // follow.
    const std::vector<Row> sales = s.ready.fetchAll();
    if (!sales.empty()) {
        s.block.execute(centralTx);
        c.changed(centralTx);
    }
    // Per-sale mode closes the preparation on both databases here, so that the marks and the block
    // are permanent and each sale below starts with fresh transactions.
    if (c.perSale()) {
        pdvTx.commit();
        centralTx.commit();
    }

    std::vector<Row> items;
    std::vector<ISC_INT64> marks;
    for (const Row& sale : sales) {
        // This one copy sets the parameters of everything bound to ready: the lock, the items, the
        // three checks, the write-back and the copied columns of the insert. It has to come first.
        s.ready.load(sale);
        if (c.perSale()) {
            pdvTx.start();
            centralTx.start();
        }
        // Reads the sale's row again, because the list was read earlier and the row may have
        // changed since. In per-sale mode the row stays locked until the PDV commit at the end of
        // this sale.
        s.lock.execute(pdvTx);
        const std::vector<Row> locked = s.lock.fetchAll();
        if (locked.size() != 1)
            throw std::runtime_error("a sale appears " + std::to_string(locked.size()) + " times on the PDV");
        s.lock.load(locked.front());
        // Tested before anything of this sale is written to central. A null SINCRONIZADO passes as
        // not yet taken.
        if (!s.lock.isNull(0) && s.lock.units(0) == 1)
            throw std::runtime_error("a sale was taken by someone else");

        // The sale gets a new number from central's generator, used for its COD_VENDA, for its
        // items and for the write-back. The PDV's own number is kept as text in IDENTIFICA: sale
        // 152 is stored as "152".
        const ISC_INT64 key = TurnStatements::draw(s.drawSale, centralTx);
        s.saleInsert.bindInt(s.saleParam.codVenda, key);
        s.saleInsert.bindText(s.saleParam.identifica, std::to_string(s.ready.units(s.saleCodVenda)));
        // Both branches bind, because bindings persist: without the second, a "0" given to one
        // sale would also be sent for the next.
        if (s.ready.emptyText(s.saleOrdem))
            s.saleInsert.bindText(s.saleParam.ordem, "0");
        else
            s.saleInsert.bindColumn(s.saleParam.ordem, s.ready, s.saleOrdem);
        TurnStatements::requireNullBlobs(s.ready, s.saleBlobs);
        s.saleInsert.execute(centralTx);
        c.changed(centralTx);

        s.items.execute(pdvTx);
        items = s.items.fetchAll();
        // One positive number, NFE or NFCE, is enough. It decides for all items of the sale
        // whether QTDX is lowered as well.
        const bool fiscal = positive(s.ready, s.saleNfe) || positive(s.ready, s.saleNfce);
        marks.clear();
        for (const Row& item : items) {
            // Feeds the copied item columns and the product parameters of the date and stock
            // statements, so it precedes all of them.
            s.items.load(item);
            s.itemInsert.bindInt(s.itemParam.codSubvenda, TurnStatements::draw(s.drawItem, centralTx));
            s.itemInsert.bindInt(s.itemParam.codVenda, key);
            if (s.items.emptyText(s.itemOrdem))
                s.itemInsert.bindText(s.itemParam.ordem, "0");
            else
                s.itemInsert.bindColumn(s.itemParam.ordem, s.items, s.itemOrdem);
            // An item without PRODUTO2 is stored with its PRODUTO in that place. This changes only
            // the inserted row; the stock update below still reads the item's own PRODUTO2.
            s.itemInsert.bindColumn(s.itemParam.produto2, s.items,
                                    s.items.emptyText(s.itemProduto2) ? s.itemProduto : s.itemProduto2);
            TurnStatements::requireNullBlobs(s.items, s.itemBlobs);
            s.itemInsert.execute(centralTx);
            c.changed(centralTx);

            s.productDate.execute(centralTx);
            c.changed(centralTx);
            s.stockRow.execute(centralTx);
            const bool stocked = !s.stockRow.fetchAll().empty();
            // A missing stock row is created with zero quantities, so the lowering that follows
            // can take it below zero. An item with a null PRODUTO gets none.
            if (!stocked && !s.items.isNull(s.itemProduto)) {
                s.newStockRow.execute(centralTx);
                c.changed(centralTx);
            }
            const ISC_INT64 quantity = hundredths(s.items, s.itemQtd);
            // The scale of -2 matches what hundredths() returns: a quantity of 2.5 is sent as 250
            // and read as 2.50.
            s.lowerQtd.bindInt(0, quantity, -2);
            s.lowerQtd.execute(centralTx);
            c.changed(centralTx);
            if (fiscal) {
                if (s.items.isNull(s.itemProduto2))
                    throw std::runtime_error("an item of a numbered sale has no PRODUTO2");
                s.lowerQtdx.bindInt(0, quantity, -2);
                s.lowerQtdx.bindText(1, numericCode(s.items.text(s.itemProduto2)));
                s.lowerQtdx.execute(centralTx);
                c.changed(centralTx);
            }
            // Remembers the item's number on the PDV, since the marking below runs after the loop,
            // when the image no longer holds each item.
            marks.push_back(s.items.units(s.itemCodSubvenda));
        }
        // These rows are only looked for, not copied. In per-sale mode finding one throws before
        // central commits, so no part of the sale remains there.
        for (Statement* step : {&s.receivables, &s.settlements, &s.cheques}) {
            step->execute(pdvTx);
            if (!step->fetchAll().empty())
                throw std::runtime_error("rows this client does not copy: " + step->sql());
        }
        // Central commits before the PDV row is written, so a sale is not marked as synchronised
        // unless central already holds it.
        if (c.perSale())
            centralTx.commit();

        s.writeBack.bindInt(0, key);
        s.writeBack.execute(pdvTx);
        // Zero rows would mean that the sale vanished, more than one that its identity is
        // ambiguous. The count belongs to the last execution, so it is read before the statement
        // runs again.
        if (s.writeBack.rowsAffected() != 1)
            throw std::runtime_error("the write-back of a sale changed other than one row");
        c.changed(pdvTx);
        for (ISC_INT64 mark : marks) {
            s.markItem.bindInt(0, mark);
            s.markItem.execute(pdvTx);
            c.changed(pdvTx);
        }
        if (c.perSale())
            pdvTx.commit();
        // Counted only once the sale is finished on both sides; a sale that throws on the way is
        // not included.
        ++counts.sales;
        counts.items += qsizetype(items.size());
    }
    // With retaining commits both transactions are still open and need a final commit. In per-sale
    // mode they were already closed, and committing again would fail on a handle of 0.
    if (!c.perSale()) {
        // Nothing is left uncommitted; the engine's cycle ends its transactions the same way.
        centralTx.commit();
        pdvTx.commit();
    }
    return counts;
}

} // namespace rawbench
