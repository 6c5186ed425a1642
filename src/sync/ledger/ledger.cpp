/*
 * Keeps and queries the central record of PDV rows already taken. The key builders turn a row's
 * values into fixed texts, which find(), record() and forget() match exactly, so one value has to
 * give the same text each time. record() and forget() send what recordStatements() and
 * forgetStatements() build, and like find() they leave the commit to the caller. ensure() and
 * ensureAgeIndex() work from the embedded script and do commit, so they belong before any
 * transaction that must stay whole.
 */
#include "sync/ledger/ledger.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "ledgerscript.h"

#include <QHashFunctions>
#include <algorithm>

namespace recebe {

const QString Ledger::kTable = QStringLiteral("SINC_RECEBIDOS");
const QString Ledger::kAgeIndex = QStringLiteral("IX_SINC_RECEBIDOS_PDV_EM");
const QString Ledger::kScriptPath = QStringLiteral("/usr/share/sincronizador-recebe/sinc_recebidos.sql");

namespace {

// Statements are prepared once per text and connection, so the lists of keys come in a few fixed lengths, padded
// with nulls (which match nothing).
constexpr int kFindShapes[] = {8, 32, 128};
constexpr int kRecordChunk = 16;

// Keeps one text per number of keys. The markers are PDV, then TABELA, then the keys, so the 128
// shape takes 130 values.
const QString& findSql(int keys)
{
    static QHash<int, QString> texts;
    auto it = texts.find(keys);
    if (it == texts.end()) {
        QStringList markers;
        for (int i = 0; i < keys; ++i)
            markers.append(QStringLiteral("?"));
        it = texts.insert(keys,
                          QStringLiteral("SELECT CHAVE_PDV, COMPLEMENTO, CHAVE_SERVIDOR FROM SINC_RECEBIDOS "
                                         "WHERE PDV = ? AND TABELA = ? AND CHAVE_PDV IN (")
                              + markers.join(QStringLiteral(", ")) + u')');
    }
    return it.value();
}

// One INSERT for several entries. RECEBIDO_EM is the program's time, not the server's: the pruning measures an
// entry's age on the same clock that decides what today is.
const QString& recordSql(int entries)
{
    static QHash<int, QString> texts;
    auto it = texts.find(entries);
    if (it == texts.end()) {
        // RDB$DATABASE holds one row, so each SELECT yields one entry. The casts give the markers
        // a type, which Firebird cannot work out for a bare marker in a select list.
        QStringList selects;
        for (int i = 0; i < entries; ++i)
            selects.append(QStringLiteral("SELECT CAST(? AS INTEGER), CAST(? AS VARCHAR(31)), CAST(? AS VARCHAR(40)), "
                                          "CAST(? AS VARCHAR(40)), CAST(? AS INTEGER), CAST(? AS TIMESTAMP) FROM "
                                          "RDB$DATABASE"));
        it = texts.insert(entries,
                          QStringLiteral("INSERT INTO SINC_RECEBIDOS (PDV, TABELA, CHAVE_PDV, COMPLEMENTO, "
                                         "CHAVE_SERVIDOR, RECEBIDO_EM) ")
                              + selects.join(QStringLiteral(" UNION ALL ")));
    }
    return it.value();
}

// Each value with its length in front, a null as N: "1:A|N" can only be SERIE "A" with a null ORDEM.
QString complementOf(const QVariantList& values)
{
    QStringList parts;
    for (const QVariant& v : values) {
        if (v.isNull()) {
            parts.append(QStringLiteral("N"));
        } else {
            const QString text = Ledger::keyText(v);
            // The length keeps a text holding the separator apart from two values: the text "A|N"
            // becomes "3:A|N", while "A" followed by a null becomes "1:A|N". An empty text is
            // "0:", not N.
            parts.append(QString::number(text.size()) + u':' + text);
        }
    }
    return parts.join(u'|');
}

} // namespace

// Hashes the same three fields the defaulted comparison uses; a field added to Key belongs here
// too if lookups are to tell such keys apart well.
size_t qHash(const Ledger::Key& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.table, key.pdvKey, key.complement);
}

// A null gives an empty text, which recordStatements() refuses as a key. Floating values pass
// through Decimal so that they are written in the same form as decimal ones.
QString Ledger::keyText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.metaType() == QMetaType::fromType<fb::Decimal>())
        return value.value<fb::Decimal>().toShortString();
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return fb::Decimal::fromDouble(value.toDouble(), 15).toShortString();
    default:
        return value.toString();
    }
}

Ledger::Key Ledger::rowKey(const QString& table, const QVariant& markKey)
{
    return Key{table, keyText(markKey), QString()};
}

// Serie "1" and ordem 25 give the complement "1:1|2:25". Stored entries carry this text, so
// changing the order or the format would stop them from being found.
Ledger::Key Ledger::saleKey(const QVariant& codVenda, const QVariant& serie, const QVariant& ordem)
{
    return Key{QStringLiteral("MOV_VENDAS"), keyText(codVenda), complementOf({serie, ordem})};
}

Ledger::Key Ledger::rangeKey(const QVariant& codigo, const QVariant& empresa)
{
    return Key{QStringLiteral("MOV_NFE_INUTILIZADAS"), keyText(codigo), complementOf({empresa})};
}

QStringList Ledger::createStatements()
{
    return statementsOf(kLedgerScript);
}

QStringList Ledger::statementsOf(const char* script)
{
    QString text;
    for (const QString& line : QString::fromUtf8(script).split(u'\n')) {
        const QString trimmed = line.trimmed();
        // Comment lines go before the split, since a semicolon inside one would cut a statement in
        // two. Only whole-line comments are dropped, and a semicolon inside a quoted text would
        // still split.
        if (!trimmed.startsWith(QLatin1String("--")))
            text += line + u'\n';
    }
    QStringList statements;
    for (const QString& part : text.split(u';')) {
        const QString statement = part.trimmed();
        if (!statement.isEmpty() && statement.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) != 0)
            statements.append(statement);
    }
    return statements;
}

Ledger::Ready Ledger::ensure(fb::Connection& central)
{
    const auto exists = [&central] {
        const auto count
            = central
                  .execute(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), {kTable})
                  .scalarAs<qint64>();
        // Ends the read, so no transaction stays open for the create statements and the check
        // after a refusal starts a new one.
        central.commit();
        return count > 0;
    };
    if (exists())
        return Ready::Existing;
    try {
        // Each statement is committed on its own: nothing else is open on the connection at start-up.
        for (const QString& statement : createStatements())
            central.executeImmediate(statement);
    } catch (const fb::Refusal&) {
        // Another copy starting on the same central database at the same moment may have made it first.
        if (exists())
            return Ready::Existing;
        // Still missing after the second check, so the refusal was a real one and goes on to the
        // caller unchanged.
        throw;
    }
    return Ready::Created;
}

std::optional<QString> Ledger::ensureAgeIndex(fb::Connection& central, bool* added)
{
    *added = false;
    const auto exists
        = central.execute(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?"), {kAgeIndex})
              .scalarAs<qint64>();
    central.commit();
    if (exists > 0)
        return std::nullopt;
    for (const QString& statement : createStatements()) {
        // The statement is picked by the index name in its text, so the script and kAgeIndex must
        // spell it alike.
        if (!statement.contains(kAgeIndex))
            continue;
        try {
            central.executeImmediate(statement);
        } catch (const fb::Refusal& e) {
            // A refusal becomes the returned message and added stays false; other exceptions still
            // reach the caller.
            return e.message();
        }
        *added = true;
    }
    return std::nullopt;
}

// Matches by table and PDV key alone, so the result may also hold complements that were not asked
// for; callers look up the full Key. An empty list sends no query.
Ledger::Found Ledger::find(fb::Connection& central, int pdv, const QList<Key>& keys)
{
    QHash<QString, QStringList> byTable; // table -> distinct PDV keys
    for (const Key& key : keys) {
        QStringList& pdvKeys = byTable[key.table];
        // Sales that differ only in SERIE or ORDEM share a PDV key, which is asked for once.
        if (!pdvKeys.contains(key.pdvKey))
            pdvKeys.append(key.pdvKey);
    }
    Found found;
    for (auto table = byTable.cbegin(); table != byTable.cend(); ++table) {
        const QStringList& pdvKeys = table.value();
        for (qsizetype at = 0; at < pdvKeys.size();) {
            const qsizetype left = pdvKeys.size() - at;
            // Takes the smallest shape that fits; the search stops before the last one, so 128 is
            // also the answer when nothing fits. With 200 keys the first query takes 128, and the
            // other 72 go in a second of 128 padded with 56 nulls.
            const int shape
                = *std::find_if(std::begin(kFindShapes), std::end(kFindShapes) - 1, [&](int n) { return n >= left; });
            QVariantList params{pdv, table.key()};
            for (int i = 0; i < shape; ++i)
                params.append(at + i < pdvKeys.size() ? QVariant(pdvKeys[at + i]) : QVariant());
            at += std::min<qsizetype>(shape, left);
            const fb::Statement& s = central.execute(findSql(shape), params);
            // An entry without a central key is still found, with an empty value, so test for the
            // key's presence and not for its value.
            for (const auto& [pdvKey, complement, centralKey] : s.rowsAs<QString, QString, std::optional<qint32>>())
                found.insert(Key{table.key(), pdvKey, complement}, centralKey);
        }
    }
    return found;
}

void Ledger::record(fb::Connection& central, int pdv, const QList<Entry>& entries, const QDateTime& receivedAt)
{
    for (const auto& [sql, params] : recordStatements(pdv, entries, receivedAt))
        central.execute(sql, params);
}

QList<std::pair<QString, QVariantList>> Ledger::recordStatements(int pdv, const QList<Entry>& entries,
                                                                 const QDateTime& receivedAt)
{
    QList<std::pair<QString, QVariantList>> statements;
    // 40 entries make statements of 16, 16 and 8.
    for (qsizetype at = 0; at < entries.size(); at += kRecordChunk) {
        const qsizetype n = std::min<qsizetype>(kRecordChunk, entries.size() - at);
        QVariantList params;
        for (qsizetype i = at; i < at + n; ++i) {
            const Entry& e = entries[i];
            // Thrown while the list is still being built, so record() has sent nothing by then,
            // not even the earlier chunks.
            if (e.key.pdvKey.isEmpty())
                throw fb::Refusal(
                    QStringLiteral("Registro sem chave na tabela %1 do PDV não pode ser recebido.").arg(e.key.table));
            // The order must follow the column list and the casts in recordSql().
            params << pdv << e.key.table << e.key.pdvKey << e.key.complement
                   << (e.centralKey ? QVariant(*e.centralKey) : QVariant()) << receivedAt;
        }
        statements.append({recordSql(int(n)), params});
    }
    return statements;
}

bool Ledger::isConflict(const fb::DbError& error)
{
    // Only the kind of failure is read, not the table, so the answer speaks for the ledger only
    // when a ledger statement failed.
    return error.cause() == fb::DbError::Cause::UniqueKey;
}

void Ledger::forget(fb::Connection& central, int pdv, const QList<Key>& keys)
{
    for (const auto& [sql, params] : forgetStatements(pdv, keys))
        central.execute(sql, params);
}

// Matches all four columns, so another sale under the same PDV key but with a different complement
// keeps its entry. A key that is not recorded deletes nothing.
QList<std::pair<QString, QVariantList>> Ledger::forgetStatements(int pdv, const QList<Key>& keys)
{
    static const QString sql = QStringLiteral(
        "DELETE FROM SINC_RECEBIDOS WHERE PDV = ? AND TABELA = ? AND CHAVE_PDV = ? AND COMPLEMENTO = ?");
    QList<std::pair<QString, QVariantList>> statements;
    for (const Key& key : keys)
        statements.append({sql, {pdv, key.table, key.pdvKey, key.complement}});
    return statements;
}

} // namespace recebe
