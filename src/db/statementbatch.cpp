#include "statementbatch.h"

#include "connection.h"
#include "dberror.h"
#include "observer.h"
#include "statement.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace fb {

namespace {

// Large enough for any block the program sends, far below what a 3.0 or newer server takes (10 MB).
constexpr int kNewerServerText = 4 * 1024 * 1024;
// The most copies of one statement a block holds: 64 rows of a table in one round trip, and few shapes to prepare.
constexpr int kMostCopies = 64;
// A copy's tag parameter in the block's input message (an INTEGER, its null flag and alignment).
constexpr int kTagBytes = 12;
// Where a tagged statement that failed leaves its tag: a context variable of the transaction, which the undoing of the
// failed block leaves alone.
const QString kTagVariable = QStringLiteral("RECEBE_LOTE");
// Read, then cleared by another statement: in one, the server may clear it before it reads it.
const QString kReadTag = QStringLiteral("SELECT RDB$GET_CONTEXT('USER_TRANSACTION', 'RECEBE_LOTE') FROM RDB$DATABASE");
const QString kClearTag
    = QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'RECEBE_LOTE', NULL) FROM RDB$DATABASE");

// The statement's text with each parameter marker named :P<n>, n counted from `next`. Markers inside quoted text are
// no markers.
QString named(const QString& sql, int next)
{
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?') {
            out += QStringLiteral(":P") + QString::number(next++);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

StatementBatch::Limits StatementBatch::Limits::of(const Connection& connection)
{
    Limits limits;
    const int major = connection.serverInfo().majorVersion();
    if (major >= 3)
        limits.textBytes = kNewerServerText;
    return limits;
}

// One statement of the batch (or a statement and the selection that guards it): its PSQL text with unnamed markers,
// for each marker the prepared statement and position whose parameter it is, and the marker's value.
struct StatementBatch::Part {
    QString told; // the statement as the observer is told of it
    int tag = 0;
    QString psql;
    std::vector<Statement::BlockParam> markers;
    QVariantList values;
    int contexts = 0;
    int messageBytes = 0;
    bool deletes = false;
};

struct StatementBatch::Impl {
    Connection& connection;
    Limits limits;
    std::vector<Part> parts;
    int failedTag = 0;
    // Block texts made already, by statement and copies.
    QHash<std::pair<QString, int>, QString> texts;

    Part describe(const QString& sql, const QVariantList& params);
    // The block of `copies` copies of the part's statement, each with a handler that leaves its copy's tag where the
    // caller finds it and raises the failure again, unchanged: the whole block is undone with the statement's own
    // message. Its parameters: each copy's, then its tag.
    const QString& blockText(const Part& part, int copies);
    // The block sizes that carry the parts of one statement: as many copies as a request takes, in powers of two
    // (a handful of shapes, each prepared once on the connection).
    std::vector<int> cut(const Part& part, size_t count);
    // The parts by statement, in the order each statement first comes; each statement's parts in their order.
    std::vector<std::vector<size_t>> runs() const;
};

const QString& StatementBatch::Impl::blockText(const Part& part, int copies)
{
    const auto key = std::make_pair(part.psql, copies);
    if (auto it = texts.constFind(key); it != texts.cend())
        return *it;
    const int perCopy = int(part.markers.size());
    QStringList declared;
    QString body;
    for (int c = 0; c < copies; ++c) {
        for (int i = 0; i < perCopy; ++i) {
            const Statement::BlockParam& p = part.markers[size_t(i)];
            declared.append(p.statement->declaredParam(p.index, c * perCopy + i));
        }
        declared.append(QStringLiteral("T%1 INTEGER = ?").arg(c));
        body += QStringLiteral("  BEGIN\n    ") + named(part.psql, c * perCopy)
            + QStringLiteral("\n  WHEN ANY DO\n  BEGIN\n    T = RDB$SET_CONTEXT('USER_TRANSACTION', '%1', :T%2);\n"
                             "    EXCEPTION;\n  END\n  END\n")
                  .arg(kTagVariable)
                  .arg(c);
    }
    return *texts.insert(key,
                         QStringLiteral("EXECUTE BLOCK (") + declared.join(QStringLiteral(", "))
                             + QStringLiteral(")\nAS\nDECLARE VARIABLE T INTEGER;\nBEGIN\n") + body
                             + QStringLiteral("END"));
}

std::vector<int> StatementBatch::Impl::cut(const Part& part, size_t count)
{
    int most = std::min({kMostCopies, limits.contexts / std::max(1, part.contexts),
                         limits.messageBytes / (part.messageBytes + kTagBytes)});
    // A 2.5 server's 64 KB of text.
    while (most > 1 && connection.encode(blockText(part, most)).size() > limits.textBytes)
        most /= 2;
    most = std::max(1, most);
    std::vector<int> sizes;
    for (size_t left = count; left > 0;) {
        int copies = 1;
        while (copies * 2 <= most && size_t(copies) * 2 <= left)
            copies *= 2;
        sizes.push_back(copies);
        left -= size_t(copies);
    }
    return sizes;
}

std::vector<std::vector<size_t>> StatementBatch::Impl::runs() const
{
    std::vector<std::vector<size_t>> out;
    QHash<QString, size_t> runOf;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto it = runOf.constFind(parts[i].psql);
        if (it == runOf.cend()) {
            it = runOf.insert(parts[i].psql, out.size());
            out.emplace_back();
        }
        out[*it].push_back(i);
    }
    // What a DELETE takes away (a key another row held) goes first, for what comes to take its place.
    std::stable_partition(out.begin(), out.end(),
                          [&](const std::vector<size_t>& run) { return parts[run.front()].deletes; });
    return out;
}

StatementBatch::Part StatementBatch::Impl::describe(const QString& sql, const QVariantList& params)
{
    Statement& statement = connection.prepared(sql);
    Part part;
    part.told = sql;
    part.psql = sql;
    part.values = params;
    switch (statement.kind()) {
    case Statement::Kind::Insert:
        part.contexts = 1;
        break;
    case Statement::Kind::Select:
        break;
    case Statement::Kind::Update:
        part.contexts = 2;
        break;
    case Statement::Kind::Delete:
        part.contexts = 2;
        part.deletes = true;
        break;
    default:
        throw Refusal(QStringLiteral("Comando que não cabe num bloco de comandos: %1").arg(sql));
    }
    // Each table a selection reads takes one more, and each UNION one for itself (an INSERT of several rows selected
    // from RDB$DATABASE takes one per row and union). Counted on the text, a word in a quoted text counts too: a
    // block then carries a little less, never more than the server takes.
    static const QRegularExpression kReads(QStringLiteral("\\b(FROM|JOIN|UNION)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (QRegularExpressionMatchIterator it = kReads.globalMatch(sql); it.hasNext(); it.next())
        ++part.contexts;
    if (statement.paramCount() != params.size())
        throw Refusal(QStringLiteral("O comando espera %1 valor(es) e recebeu %2: %3")
                          .arg(statement.paramCount())
                          .arg(params.size())
                          .arg(sql));
    for (int i = 0; i < params.size(); ++i) {
        part.markers.push_back({&statement, i});
        part.messageBytes += statement.messageBytes(i);
    }
    return part;
}

StatementBatch::StatementBatch(Connection& connection)
    : StatementBatch(connection, Limits::of(connection))
{
}

StatementBatch::StatementBatch(Connection& connection, Limits limits)
    : d(std::make_unique<Impl>(Impl{connection, limits, {}, 0, {}}))
{
}

StatementBatch::~StatementBatch() = default;

void StatementBatch::add(const QString& sql, const QVariantList& params, int tag)
{
    Part part = d->describe(sql, params);
    part.tag = tag;
    if (part.markers.empty() ? d->connection.prepared(sql).kind() == Statement::Kind::Select
                             : part.markers.front().statement->kind() == Statement::Kind::Select)
        throw UsageError(QStringLiteral("Seleção num bloco de comandos: %1").arg(sql));
    part.psql += u';';
    d->parts.push_back(std::move(part));
}

void StatementBatch::addUnlessFound(const QString& selectSql, const QVariantList& selectParams, const QString& sql,
                                    const QVariantList& params, int tag)
{
    const Part guard = d->describe(selectSql, selectParams);
    const Part then = d->describe(sql, params);
    Part part;
    part.told = sql;
    part.tag = tag;
    part.psql = QStringLiteral("IF (NOT EXISTS (") + selectSql + QStringLiteral(")) THEN ") + sql + u';';
    part.markers = guard.markers;
    part.markers.insert(part.markers.end(), then.markers.begin(), then.markers.end());
    part.values = guard.values + then.values;
    part.contexts = guard.contexts + then.contexts;
    part.messageBytes = guard.messageBytes + then.messageBytes;
    d->parts.push_back(std::move(part));
}

bool StatementBatch::isEmpty() const
{
    return d->parts.empty();
}

int StatementBatch::size() const
{
    return int(d->parts.size());
}

void StatementBatch::clear()
{
    d->parts.clear();
}

int StatementBatch::blocks() const
{
    int n = 0;
    for (const std::vector<size_t>& run : d->runs())
        n += int(d->cut(d->parts[run.front()], run.size()).size());
    return n;
}

int StatementBatch::failedTag() const
{
    return d->failedTag;
}

int StatementBatch::send()
{
    Impl& sending = *d;
    struct Forget {
        Impl& d;
        ~Forget() { d.parts.clear(); }
    } forget{sending};
    d->failedTag = 0;
    int sent = 0;
    for (const std::vector<size_t>& run : sending.runs()) {
        const Part& first = sending.parts[run.front()];
        size_t at = 0;
        for (const int copies : sending.cut(first, run.size())) {
            QVariantList values;
            for (int c = 0; c < copies; ++c) {
                const Part& part = sending.parts[run[at + size_t(c)]];
                values += part.values;
                values.append(part.tag);
            }
            // The block's statements are told one by one, as they would be sent alone.
            for (int c = 0; c < copies; ++c)
                observed::beforeStatement(d->connection, sending.parts[run[at + size_t(c)]].told);
            try {
                d->connection.execute(sending.blockText(first, copies), values);
            } catch (const Refusal&) {
                // The context variable holds the tag as its text.
                if (const auto tag = d->connection.execute(kReadTag).scalarAs<std::optional<QString>>()) {
                    d->failedTag = tag->toInt();
                    d->connection.execute(kClearTag);
                }
                throw;
            }
            at += size_t(copies);
            ++sent;
        }
    }
    return sent;
}

} // namespace fb
