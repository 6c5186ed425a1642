#include "statementbatch.h"

#include "connection.h"
#include "dberror.h"
#include "observer.h"
#include "statement.h"

#include <QRegularExpression>
#include <vector>

namespace fb {

namespace {

// Large enough for any block the program sends, far below what a 3.0 or newer server takes (10 MB).
constexpr int kNewerServerText = 4 * 1024 * 1024;
// The statement's text with each parameter marker named :P<n> after the block's parameters so far, or NULL where
// the marker's value is null (a null literal and a null parameter mean the same; the literal costs the message
// nothing). Markers inside quoted text are no markers. `params` gets the statement's own positions that became
// parameters of the block.
QString named(const QString& sql, const QVariantList& values, int next, std::vector<int>* params)
{
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    int marker = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?') {
            const QVariant& v = values.at(marker);
            if (!v.isValid() || v.isNull()) {
                out += QStringLiteral("NULL");
            } else {
                out += QStringLiteral(":P") + QString::number(next + int(params->size()));
                params->push_back(marker);
            }
            ++marker;
        } else {
            out += c;
        }
    }
    return out;
}

// Where a tagged statement that failed leaves its tag: a context variable of the transaction, which the undoing of the
// failed block leaves alone.
const QString kTagVariable = QStringLiteral("RECEBE_LOTE");
// Read, then cleared by another statement: in one, the server may clear it before it reads it.
const QString kReadTag = QStringLiteral("SELECT RDB$GET_CONTEXT('USER_TRANSACTION', 'RECEBE_LOTE') FROM RDB$DATABASE");
const QString kClearTag
    = QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'RECEBE_LOTE', NULL) FROM RDB$DATABASE");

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
};

// A block being made: its text, its parameters and their values.
struct StatementBatch::Block {
    QStringList declared;
    QString body;
    std::vector<Statement::BlockParam> params;
    QVariantList values;
    bool tagged = false;

    void append(const Part& part)
    {
        std::vector<int> positions;
        const QString psql = named(part.psql, part.values, int(params.size()), &positions);
        if (part.tag == 0) {
            body += QStringLiteral("  ") + psql + u'\n';
        } else {
            // Its own block with a handler that leaves the tag where the caller finds it and raises the failure
            // again, unchanged: the whole block is undone with the statement's own message.
            tagged = true;
            body += QStringLiteral("  BEGIN\n    ") + psql
                + QStringLiteral("\n  WHEN ANY DO\n  BEGIN\n    T = RDB$SET_CONTEXT('USER_TRANSACTION', '%1', %2);\n"
                                 "    EXCEPTION;\n  END\n  END\n")
                      .arg(kTagVariable)
                      .arg(part.tag);
        }
        for (int at : positions) {
            const Statement::BlockParam& p = part.markers[size_t(at)];
            declared.append(p.statement->declaredParam(p.index, int(params.size())));
            params.push_back(p);
            values.append(part.values.at(at));
        }
    }
    QString text() const
    {
        QString t = QStringLiteral("EXECUTE BLOCK");
        if (!declared.isEmpty())
            t += QStringLiteral(" (") + declared.join(QStringLiteral(", ")) + u')';
        t += QStringLiteral("\nAS\n");
        if (tagged)
            t += QStringLiteral("DECLARE VARIABLE T INTEGER;\n");
        return t + QStringLiteral("BEGIN\n") + body + QStringLiteral("END");
    }
};

struct StatementBatch::Impl {
    Connection& connection;
    Limits limits;
    std::vector<Part> parts;
    int failedTag = 0;

    Part describe(const QString& sql, const QVariantList& params);
    // Where the block that starts at `from` ends, and the block.
    size_t blockEnd(size_t from, Block* block) const;
};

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
    case Statement::Kind::Delete:
        part.contexts = 2;
        break;
    default:
        throw DbError(QStringLiteral("Comando que não cabe num bloco de comandos: %1").arg(sql));
    }
    // Each table a selection reads takes one more, and each UNION one for itself (an INSERT of several rows selected
    // from RDB$DATABASE takes one per row and union). Counted on the text, a word in a quoted text counts too: a
    // block then carries a little less, never more than the server takes.
    static const QRegularExpression kReads(QStringLiteral("\\b(FROM|JOIN|UNION)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (QRegularExpressionMatchIterator it = kReads.globalMatch(sql); it.hasNext(); it.next())
        ++part.contexts;
    if (statement.paramCount() != params.size())
        throw DbError(QStringLiteral("O comando espera %1 valor(es) e recebeu %2: %3")
                          .arg(statement.paramCount())
                          .arg(params.size())
                          .arg(sql));
    for (int i = 0; i < params.size(); ++i) {
        part.markers.push_back({&statement, i});
        if (!params[i].isNull())
            part.messageBytes += statement.messageBytes(i);
    }
    return part;
}

StatementBatch::StatementBatch(Connection& connection)
    : StatementBatch(connection, Limits::of(connection))
{
}

StatementBatch::StatementBatch(Connection& connection, Limits limits)
    : d(std::make_unique<Impl>(Impl{connection, limits, {}}))
{
}

StatementBatch::~StatementBatch() = default;

void StatementBatch::add(const QString& sql, const QVariantList& params, int tag)
{
    Part part = d->describe(sql, params);
    part.tag = tag;
    if (part.markers.empty() ? d->connection.prepared(sql).kind() == Statement::Kind::Select
                             : part.markers.front().statement->kind() == Statement::Kind::Select)
        throw DbError(QStringLiteral("Seleção num bloco de comandos: %1").arg(sql));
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

size_t StatementBatch::Impl::blockEnd(size_t from, Block* block) const
{
    int contexts = 0;
    int message = 0;
    size_t to = from;
    while (to < parts.size()) {
        const Part& part = parts[to];
        if (to > from
            && (contexts + part.contexts > limits.contexts || message + part.messageBytes > limits.messageBytes))
            break;
        Block grown = *block;
        grown.append(part);
        // The text is measured only where it can matter (a 2.5 server's 64 KB).
        if (to > from && limits.textBytes < kNewerServerText
            && connection.encode(grown.text()).size() > limits.textBytes)
            break;
        *block = std::move(grown);
        contexts += part.contexts;
        message += part.messageBytes;
        ++to;
    }
    return to;
}

int StatementBatch::blocks() const
{
    int n = 0;
    for (size_t at = 0; at < d->parts.size(); ++n) {
        Block block;
        at = d->blockEnd(at, &block);
    }
    return n;
}

int StatementBatch::failedTag() const
{
    return d->failedTag;
}

int StatementBatch::send()
{
    Impl sending{d->connection, d->limits, std::exchange(d->parts, {}), 0};
    d->failedTag = 0;
    int sent = 0;
    for (size_t at = 0; at < sending.parts.size(); ++sent) {
        Block block;
        const size_t end = sending.blockEnd(at, &block);
        // The block's statements are told one by one, as they would be sent alone.
        for (size_t i = at; i < end; ++i)
            observed::beforeStatement(d->connection, sending.parts[i].told);
        Statement statement(d->connection, block.text(), block.params);
        try {
            statement.executeOnce(block.values);
        } catch (const ConnectionLost&) {
            throw;
        } catch (const DbError&) {
            if (block.tagged) {
                const QList<QVariantList> rows = d->connection.execute(kReadTag).takeRows();
                if (!rows.isEmpty() && !rows.first().value(0).isNull()) {
                    d->failedTag = rows.first().value(0).toInt();
                    d->connection.execute(kClearTag);
                }
            }
            throw;
        }
        at = end;
    }
    return sent;
}

} // namespace fb
