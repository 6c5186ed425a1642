#include "sync/transfers/salegroup.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "sync/ledger/ledger.h"

#include <QHash>
#include <algorithm>

namespace recebe::salegroup {

namespace {

// Every block stays inside what the oldest server it goes to takes (2.5): 64 KB of statement text and 64 KB of input
// message, the message counted in bytes of the connection's character set (a VARCHAR(n) parameter of a UTF8
// connection takes 4n bytes), a VARCHAR of at most 32765 bytes, and 255 contexts in one request, where a SELECT takes
// one and an UPDATE two (the table and its new record).
constexpr int kMaxStatementBytes = 65535;
constexpr int kMaxMessageBytes = 65535;
constexpr int kMaxVarcharBytes = 32765;
constexpr int kMaxContexts = 255;
constexpr int kLockBlock = 20;
// Per sale two locking selects and the two look-ups of its settlements and cheques.
static_assert(kLockBlock * 4 <= kMaxContexts, "four selects per sale");
constexpr int kUpdatesPerSale = 5; // the write-back and the marks of four tables
constexpr int kMarkBlock = kMaxContexts / (2 * kUpdatesPerSale);
// Room in the message for a sale's SERIE and ORDEM, whatever lengths the shop's columns have (TYPE OF COLUMN).
constexpr int kIdentityChars = 30;
// A parameter's null flag and its alignment, at most.
constexpr int kPerParameterOverhead = 10;

// The tables a sale's marks go to, with the letter that tags their keys in the sale's key list and the column that
// ties them to the sale.
struct MarkedTable {
    QString table;
    QChar tag;
    QString keyColumn;
    QString saleColumn;
};

const QList<MarkedTable>& markedTables()
{
    static const QList<MarkedTable> tables{
        {QStringLiteral("MOV_SUBTVENDAS"), u'I', QStringLiteral("COD_SUBVENDA"), QStringLiteral("COD_VENDA")},
        {QStringLiteral("MOV_RECEBER"), u'R', QStringLiteral("CODIGO"), QStringLiteral("VENDA")},
        {QStringLiteral("MOV_LIQCRECEBER"), u'L', QStringLiteral("CODIGO"), QStringLiteral("VENDA")},
        {QStringLiteral("MOV_CHEQUES"), u'C', QStringLiteral("CODIGO"), QStringLiteral("VENDA")},
    };
    return tables;
}

QString identityParams(int i)
{
    return QStringLiteral("C%1 TYPE OF COLUMN MOV_VENDAS.COD_VENDA = ?, S%1 TYPE OF COLUMN MOV_VENDAS.SERIE = ?, "
                          "O%1 TYPE OF COLUMN MOV_VENDAS.ORDEM = ?")
        .arg(i);
}

QString identityCondition(int i)
{
    return QStringLiteral("COD_VENDA = :C%1 AND SERIE IS NOT DISTINCT FROM :S%1 AND ORDEM IS NOT DISTINCT FROM :O%1")
        .arg(i);
}

const QString& lockSql(int n)
{
    static QHash<int, QString> texts;
    auto it = texts.find(n);
    if (it != texts.end())
        return it.value();
    QStringList params;
    QString body;
    for (int i = 1; i <= n; ++i) {
        params.append(identityParams(i));
        // A handler per sale: a row another transaction holds fails this sale alone, after the lock wait. The
        // handler sits one block out: PSQL undoes everything of a block that has no handler of its own when an error
        // leaves it, but only the failing statement of a block whose own handler catches it.
        body += QStringLiteral(
                    "  I = %1; N = 0; F = NULL; E = NULL; R = 0; L = 0; Q = 0;\n"
                    "  BEGIN\n"
                    "    BEGIN\n"
                    "      FOR SELECT SINCRONIZADO FROM MOV_VENDAS WHERE %2 WITH LOCK INTO :F DO N = N + 1;\n"
                    "      FOR SELECT 1 FROM MOV_RECEBER WHERE VENDA = :C%1 AND SINCRONIZADO <> 1 WITH LOCK "
                    "INTO :X DO R = R + 1;\n"
                    "      IF (EXISTS (SELECT 1 FROM MOV_LIQCRECEBER WHERE VENDA = :C%1 AND SINCRONIZADO <> 1)) "
                    "THEN L = 1;\n"
                    "      IF (EXISTS (SELECT 1 FROM MOV_CHEQUES WHERE VENDA = :C%1 AND SINCRONIZADO <> 1)) "
                    "THEN Q = 1;\n"
                    "    END\n"
                    "    WHEN ANY DO E = GDSCODE;\n"
                    "  END\n"
                    "  SUSPEND;\n")
                    .arg(i)
                    .arg(identityCondition(i));
    }
    return texts
        .insert(n,
                QStringLiteral("EXECUTE BLOCK (") + params.join(QStringLiteral(", "))
                    + QStringLiteral(")\nRETURNS (I INTEGER, N INTEGER, F INTEGER, E INTEGER, R INTEGER, L INTEGER, "
                                     "Q INTEGER)\nAS\nDECLARE X INTEGER;\nBEGIN\n")
                    + body + QStringLiteral("END"))
        .value();
}

// Sale i's keys travel as one text, ",I11,I12,R101,", so the block's text depends only on how many sales it holds
// and how wide their key texts are.
const QString& markSql(int n, int width)
{
    static QHash<std::pair<int, int>, QString> texts;
    auto it = texts.find({n, width});
    if (it != texts.end())
        return it.value();
    QStringList params;
    QString body;
    for (int i = 1; i <= n; ++i) {
        params.append(QStringLiteral("K%1 TYPE OF COLUMN MOV_VENDAS.COD_VENDA_SERVIDOR = ?").arg(i));
        params.append(identityParams(i));
        params.append(QStringLiteral("L%1 VARCHAR(%2) = ?").arg(i).arg(width));
        for (int t = 0; t < markedTables().size(); ++t)
            params.append(QStringLiteral("N%1_%2 INTEGER = ?").arg(i).arg(t));
        // The sale's statements sit in a block without a handler, inside the one whose handler catches: PSQL undoes
        // all of a block without a handler when an error leaves it. The deliberate division by zero is how a sale
        // whose statement changed another number of rows than named is undone.
        body += QStringLiteral("  I = %1; P = 0; N = 0; E = NULL;\n"
                               "  BEGIN\n"
                               "   BEGIN\n"
                               "    UPDATE MOV_VENDAS SET EMPRESA = 1, COD_VENDA_SERVIDOR = :K%1, SINCRONIZADO = 1 "
                               "WHERE %2;\n"
                               "    N = ROW_COUNT;\n"
                               "    IF (N <> 1) THEN Z = 1 / 0;\n")
                    .arg(i)
                    .arg(identityCondition(i));
        for (int t = 0; t < markedTables().size(); ++t) {
            const MarkedTable& m = markedTables()[t];
            body += QStringLiteral("    P = %1; N = 0;\n"
                                   "    IF (N%2_%3 > 0) THEN BEGIN\n"
                                   "      UPDATE %4 SET SINCRONIZADO = 1 WHERE %5 = :C%2 AND POSITION(',%6' || "
                                   "CAST(%7 AS BIGINT) || ',' IN :L%2) > 0;\n"
                                   "      N = ROW_COUNT;\n"
                                   "    END\n"
                                   "    IF (N <> N%2_%3) THEN Z = 1 / 0;\n")
                        .arg(t + 1)
                        .arg(i)
                        .arg(t)
                        .arg(m.table, m.saleColumn, m.tag, m.keyColumn);
        }
        body += QStringLiteral("    P = -1;\n"
                               "   END\n"
                               "   WHEN ANY DO E = GDSCODE;\n"
                               "  END\n"
                               "  SUSPEND;\n");
    }
    return texts
        .insert({n, width},
                QStringLiteral("EXECUTE BLOCK (") + params.join(QStringLiteral(", "))
                    + QStringLiteral(")\nRETURNS (I INTEGER, P INTEGER, N INTEGER, E INTEGER)\nAS\n"
                                     "DECLARE Z INTEGER;\nBEGIN\n")
                    + body + QStringLiteral("END"))
        .value();
}

// A sale's key text and how many keys of each table it names.
struct KeyList {
    QString text;
    QList<int> counts;
};

KeyList keyList(const QList<Mark>& marks)
{
    KeyList list;
    list.text = QStringLiteral(",");
    list.counts = QList<int>(markedTables().size(), 0);
    for (const Mark& m : marks) {
        if (m.key.isNull())
            continue; // no row answers to it; it was never marked
        const auto t = std::find_if(markedTables().begin(), markedTables().end(),
                                    [&](const MarkedTable& x) { return x.table == m.table; });
        if (t == markedTables().end())
            continue;
        list.text += t->tag + Ledger::keyText(m.key) + u',';
        ++list.counts[t - markedTables().begin()];
    }
    return list;
}

int widthFor(qsizetype length)
{
    return int((length + 63) / 64 * 64);
}

// The input message of one sale of a mark block: K (a DOUBLE), C (an INTEGER), S and O, L VARCHAR(width) and the
// four counts, in bytes of a connection whose characters take up to bytesPerChar bytes.
int markMessageBytes(int width, int bytesPerChar)
{
    const int identity = 2 * (kIdentityChars * bytesPerChar + 2);
    const int keys = width * bytesPerChar + 2;
    return 8 + 4 + identity + keys + 4 * 4 + 9 * kPerParameterOverhead;
}

} // namespace

QList<LockOutcome> lockSales(fb::Connection& pdv, const QList<SaleIdentity>& sales)
{
    QList<LockOutcome> outcomes;
    for (qsizetype at = 0; at < sales.size(); at += kLockBlock) {
        const qsizetype n = std::min<qsizetype>(kLockBlock, sales.size() - at);
        QVariantList params;
        for (qsizetype i = at; i < at + n; ++i)
            params << sales[i].codVenda << sales[i].serie << sales[i].ordem;
        // I, N, F, E: the sale's place, its rows, its flag (of the PDV's own type), the lock's error code; R, L, C:
        // how many receivables, settlements and cheques it has.
        const fb::Statement& locked = pdv.execute(lockSql(int(n)), params);
        for (const auto& [place, rows, flag, error, receivables, settlements, cheques] :
             locked.rowsAs<qint32, qint32, QVariant, std::optional<qint64>, std::optional<qint32>,
                           std::optional<qint32>, std::optional<qint32>>()) {
            LockOutcome o{rows, flag, long(error.value_or(0))};
            // A sale that failed to lock tells nothing of its rows; it is not taken anyway.
            if (o.error == 0) {
                o.receivables = receivables.value_or(0) > 0;
                o.settlements = settlements.value_or(0) > 0;
                o.cheques = cheques.value_or(0) > 0;
            }
            outcomes.append(o);
        }
    }
    return outcomes;
}

QList<MarkOutcome> markSales(fb::Connection& pdv, const QList<SaleMarking>& sales)
{
    QList<KeyList> keys;
    for (const SaleMarking& s : sales)
        keys.append(keyList(s.marks));
    QList<MarkOutcome> outcomes(sales.size());
    const int bytesPerChar = pdv.bytesPerCharacter();
    qsizetype at = 0;
    while (at < sales.size()) {
        // As many sales as the block's limits take, at the width of the widest key text among them.
        qsizetype n = 0;
        int width = 64;
        while (at + n < sales.size() && n < kMarkBlock) {
            const int w = std::max(width, widthFor(keys[at + n].text.size()));
            if (qsizetype(w) * bytesPerChar > kMaxVarcharBytes
                || (n + 1) * markMessageBytes(w, bytesPerChar) > kMaxMessageBytes
                || pdv.encode(markSql(int(n + 1), w)).size() > kMaxStatementBytes)
                break;
            width = w;
            ++n;
        }
        if (n == 0) {
            // Too many keys for any block: the caller marks this sale statement by statement.
            outcomes[at] = MarkOutcome{false, QString(), -1, 0, 0};
            ++at;
            continue;
        }
        QVariantList params;
        for (qsizetype i = at; i < at + n; ++i) {
            const SaleMarking& s = sales[i];
            params << s.centralKey << s.sale.codVenda << s.sale.serie << s.sale.ordem << keys[i].text;
            for (int count : std::as_const(keys[i].counts))
                params << count;
        }
        // I, P, N, E: the sale's place, the stage it reached (-1: all of it), the rows of that stage, the error code.
        const auto rows
            = pdv.execute(markSql(int(n), width), params).rowsAs<qint32, qint32, qint32, std::optional<qint64>>();
        for (qsizetype r = 0; r < rows.size() && r < n; ++r) {
            const auto& [place, stage, stageRows, error] = rows[r];
            MarkOutcome& o = outcomes[at + r];
            o.marked = stage == -1 && !error;
            if (o.marked)
                continue;
            o.table = stage == 0 ? QStringLiteral("MOV_VENDAS") : markedTables().value(stage - 1).table;
            o.rows = stageRows;
            o.expected = stage == 0 ? 1 : keys[at + r].counts.value(stage - 1);
            o.error = long(error.value_or(0));
            if (o.error != 0 && fb::DbError::causeOfCode(o.error) == fb::DbError::Cause::Arithmetic
                && o.rows != o.expected)
                o.error = 0; // the block's own way of undoing a sale whose rows did not add up
        }
        at += n;
    }
    return outcomes;
}

} // namespace recebe::salegroup
