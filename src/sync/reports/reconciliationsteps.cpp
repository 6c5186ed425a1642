/*
 * Reads both databases for one PDV and range, fills the figures of each day and names the
 * differences. pdvTotals() goes first, because its sales and rows tell centralTotals() which
 * ledger entries and central rows to look up. compareRows() needs the results of both, while
 * nfceContinuity() needs only the PDV side. All of them write to one Reconciliation, whose from,
 * to and days must be set beforehand, since a row's date becomes an index into days.
 */
#include "sync/reports/reconciliationsteps.h"

#include "db/connection.h"
#include "db/statement.h"
#include "sync/ledger/rowidentity.h"
#include "sync/panes/logformat.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace recebe::reconciliation {

namespace {

using What = Reconciliation::Difference::What;

const QString kSalesTable = QStringLiteral("MOV_VENDAS");

// The PDV's sales of the days with their items counted, the identifying columns and the NFC-e's model and series. A
// sale that can never move (no positive TOTAL, not marked ready) is no part of the comparison; its NFC-e number
// still counts for the continuity.
const QString kPdvSales = QStringLiteral(
    "SELECT V.COD_VENDA, V.SERIE, V.ORDEM, V.DATA, V.TOTAL, V.SINCRONIZADO, V.COD_VENDA_SERVIDOR, V.NFCE_NUMERO, "
    "V.PRONTO, (SELECT COUNT(*) FROM MOV_SUBTVENDAS I WHERE I.COD_VENDA = V.COD_VENDA), V.HORA, V.NFE_MODELO, "
    "V.NFE_SERIE FROM MOV_VENDAS V WHERE V.DATA BETWEEN ? AND ?");
// The rows that hang off those sales, per table: the sale they belong to, their key, amount and flag.
const QString kPdvHanging = QStringLiteral(
    "SELECT R.VENDA, R.CODIGO, R.%2, R.SINCRONIZADO FROM MOV_VENDAS V JOIN %1 R ON R.VENDA = V.COD_VENDA WHERE V.DATA "
    "BETWEEN ? AND ?");
// Rows moved alone: key, day, amount, flag, then the columns that identify them.
const QString kPdvOrphans = QStringLiteral(
    "SELECT R.CODIGO, R.DATAEMISSAO, R.TOTALRECEBER, R.SINCRONIZADO, R.PARCELA, R.CLIENTE, R.DATAEMISSAO, "
    "R.DATAVENCTO, R.TOTALRECEBER FROM MOV_RECEBER R WHERE R.DATAEMISSAO BETWEEN ? AND ? AND NOT EXISTS (SELECT 1 "
    "FROM MOV_VENDAS V WHERE V.COD_VENDA = R.VENDA)");
// DATA and VALOR appear twice on purpose: columns 1 and 2 give the day and the amount, and
// everything from column 4 on is handed to RowIdentity as the identity. An entry without CODIGO
// has no key to look up in the ledger.
const QString kPdvCashBook = QStringLiteral(
    "SELECT CODIGO, DATA, VALOR, SINCRONIZADO, DATA, HORARIO, VALOR, COD_PLANOCONTA, HISTORICO FROM MOV_LIVROCAIXA "
    "WHERE DATA BETWEEN ? AND ? AND CODIGO IS NOT NULL");
// Has no range of days: a gap in the days compared is explained by a voided range whenever that
// was recorded.
const QString kPdvVoided
    = QStringLiteral("SELECT MODELO, SERIE, INICIAL, FINAL FROM MOV_NFE_INUTILIZADAS WHERE INICIAL IS NOT NULL");

// The PDV's central sales of the days, whatever their key (a second copy may sit under any), with their items counted
// and the columns that identify them.
const QString kCentralSales = QStringLiteral(
    "SELECT V.COD_VENDA, V.IDENTIFICA, V.DATA, V.TOTAL, (SELECT COUNT(*) FROM MOV_SUBTVENDAS I WHERE I.COD_VENDA = "
    "V.COD_VENDA), V.CAIXA, V.HORA, V.NFCE_NUMERO, V.SERIE FROM MOV_VENDAS V WHERE V.CAIXA = ? AND V.DATA BETWEEN ? "
    "AND ?");
// Gives one row per central sale that has rows in the table. A sale without them gives none, and
// the lookups then fall back to an empty Aggregate.
const QString kCentralHanging = QStringLiteral(
    "SELECT R.VENDA, COUNT(*), SUM(R.%2) FROM MOV_VENDAS V JOIN %1 R ON R.VENDA = V.COD_VENDA WHERE V.CAIXA = ? AND "
    "V.DATA BETWEEN ? AND ? GROUP BY R.VENDA");

struct HangingTable {
    Kind kind;
    QString table;
    QString amount;
};
// The position here is also the index into hangingTaken, hangingTakenKeys, hanging and
// storedAlone, so the arrays of both sides line up only while they all use this one table.
const HangingTable kHanging[kHangingTables] = {
    {Kind::Receivables, QStringLiteral("MOV_RECEBER"), QStringLiteral("TOTALRECEBER")},
    {Kind::Settlements, QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("VALORRECEBIDO")},
    {Kind::Cheques, QStringLiteral("MOV_CHEQUES"), QStringLiteral("VALOR")},
};

// The sql must give key, day, amount and flag as columns 0 to 3 and the identity columns from 4
// on, as pdvTotals() reads them by position.
struct AloneTable {
    Kind kind;
    QString sql;
    QString table;
    QString amount;
};
// Any kind but Receivables gets the cash book, so callers should pass only the kinds of
// kAloneKinds.
const AloneTable& aloneTable(Kind kind)
{
    static const AloneTable tables[] = {
        {Kind::Receivables, kPdvOrphans, QStringLiteral("MOV_RECEBER"), QStringLiteral("TOTALRECEBER")},
        {Kind::CashBook, kPdvCashBook, QStringLiteral("MOV_LIVROCAIXA"), QStringLiteral("VALOR")},
    };
    return kind == Kind::Receivables ? tables[0] : tables[1];
}
constexpr Kind kAloneKinds[] = {Kind::Receivables, Kind::CashBook};

constexpr int kKeysPerQuery = 128;

// Null, and a number that gives no decimal, count as zero. A value that is already a Decimal keeps
// its own scale, which is why sums and some comparisons round it to two places later.
fb::Decimal amountOf(const QVariant& v)
{
    if (v.isNull())
        return fb::Decimal{0, 2};
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>();
    if (const auto d = fb::Decimal::fromFiniteDouble(v.toDouble(), 2))
        return *d;
    return fb::Decimal{0, 2};
}

// Only 1 means taken. Null, 0 and any other flag leave the row pending.
bool isTaken(const QVariant& flag)
{
    return !flag.isNull() && flag.toLongLong() == 1;
}

// Rounds to the nearest whole number instead of cutting, so a key read as 41.9999999 is 42. Null
// gives no key at all, which callers tell apart from a key of 0.
std::optional<qint32> keyOf(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    return qint32(std::llround(v.toDouble()));
}

QString money2(const fb::Decimal& d)
{
    return money(QVariant::fromValue(d));
}

// Callers pass table and rowKey only for CentralMissing and CentralUnmarked, the differences that
// carry a PDV row to send again.
Reconciliation::Difference difference(What what, Kind kind, const QString& pdvKey, const QString& centralKey,
                                      const QString& detail, const QString& table = QString(),
                                      const QVariantList& rowKey = {})
{
    Reconciliation::Difference d;
    d.what = what;
    d.kind = kind;
    d.pdvKey = pdvKey;
    d.centralKey = centralKey;
    d.detail = detail;
    d.table = table;
    d.rowKey = rowKey;
    return d;
}

// Gives the position in r.days, or -1 outside the range: with from on 1 March, 3 March is 2. The
// validity test matters because daysTo() returns 0 for an invalid date, which would put such a row
// on the first day.
qsizetype dayIndex(const Reconciliation& r, const QDate& date)
{
    const qint64 i = r.from.daysTo(date);
    return date.isValid() && i >= 0 && i < r.days.size() ? qsizetype(i) : -1;
}

QString saleKeyText(const QVariant& codVenda, const QVariant& serie, const QVariant& ordem)
{
    // The quotes make an empty or blank SERIE visible and keep it apart from a null one, as either
    // is part of the sale's key.
    auto shown = [](const QVariant& v) { return v.isNull() ? QStringLiteral("nula") : u'"' + v.toString() + u'"'; };
    return QStringLiteral("%1 (SERIE %2, ORDEM %3)").arg(displayText(codVenda), shown(serie), shown(ordem));
}

// A number's text without its leading zeros ("001" and "1" are one series); any other text trimmed.
QString numberText(const QVariant& value)
{
    QString text = displayText(value).trimmed();
    if (!text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); })) {
        // Stops at one character, so "000" becomes "0" and not an empty text, which would read as
        // no number given.
        while (text.size() > 1 && text.front() == u'0')
            text.remove(0, 1);
    }
    return text;
}

// The central rows of a table under these keys: key -> the columns asked for. A few statements of fixed shape.
QHash<qint32, QVariantList> centralRowsByKey(fb::Connection& central, const QString& table, const QStringList& columns,
                                             const QList<qint32>& keys)
{
    QHash<qint32, QVariantList> found;
    if (keys.isEmpty())
        return found;
    static QHash<QString, QString> texts;
    const QString id = table + u'/' + columns.join(u',');
    auto sql = texts.find(id);
    if (sql == texts.end()) {
        QStringList markers;
        for (int i = 0; i < kKeysPerQuery; ++i)
            markers.append(QStringLiteral("?"));
        sql = texts.insert(id,
                           QStringLiteral("SELECT CODIGO, %1 FROM %2 WHERE CODIGO IN (%3)")
                               .arg(columns.join(QStringLiteral(", ")), table, markers.join(QStringLiteral(", "))));
    }
    // The last batch is filled up with nulls, which match no row in an IN list, so the statement
    // text stays the same. For 300 keys there are three runs, the last with 44 keys and 84 nulls.
    for (qsizetype at = 0; at < keys.size(); at += kKeysPerQuery) {
        QVariantList params;
        for (qsizetype i = at; i < at + kKeysPerQuery; ++i)
            params.append(i < keys.size() ? QVariant(keys[i]) : QVariant());
        for (const QVariantList& row : central.execute(sql.value(), params).rows())
            found.insert(row.value(0).toInt(), row.mid(1));
    }
    return found;
}

Reconciliation::Figures& figuresOf(Reconciliation& r, qsizetype day, Kind kind, bool taken)
{
    Reconciliation::KindDay& k = r.days[day].of(kind);
    return taken ? k.pdvTaken : k.pdvPending;
}

void addCentral(Reconciliation& r, qsizetype day, Kind kind, const Aggregate& a)
{
    Reconciliation::Figures& f = r.days[day].of(kind).central;
    f.count += a.count;
    f.total = fb::Decimal{f.total.units + a.total.units, 2};
}

} // namespace

// The index is not checked: it must be from 0 to kHangingTables - 1.
Kind hangingKind(int table)
{
    return kHanging[table].kind;
}

QString hangingTable(int table)
{
    return kHanging[table].table;
}

// Rounding brings the amount to the scale of the total, so the units can be added as whole
// numbers: 12.50 and 0.75 are 1250 + 75 = 1325, which is 13.25.
void Aggregate::add(const fb::Decimal& amount)
{
    ++count;
    total = fb::Decimal{total.units + amount.rounded(2).units, 2};
}

// A row without a model is put under 65. Sales and voided ranges both pass through here and
// seriesOf(), so their texts match when nfceContinuity() pairs them.
QString modelOf(const QVariant& model)
{
    const QString text = numberText(model);
    return text.isEmpty() ? QStringLiteral("65") : text;
}

QString seriesOf(const QVariant& series)
{
    return numberText(series);
}

// Adds the PDV's rows to the taken and pending figures of their days and returns them for the
// later steps. Sales are read first, because the rows that hang off them take their day from the
// sale.
PdvSide pdvTotals(fb::Connection& pdv, const QString& pdvCode, Reconciliation& r)
{
    PdvSide side;
    QHash<qlonglong, qsizetype> saleByNumber; // the first sale of a COD_VENDA
    for (const QVariantList& row : pdv.execute(kPdvSales, {r.from, r.to}).rows()) {
        const qsizetype day = dayIndex(r, row.value(3).toDate());
        if (day < 0)
            continue;
        // Gathered before the test for movable sales: if the sale numbered 12 never moves,
        // dropping its number would show a gap between 11 and 13.
        if (const qint64 nfce = row.value(7).toLongLong(); nfce > 0) {
            const QVariant nfeSerie = row.value(12);
            // A blank NFE_SERIE falls back to the sale's own SERIE.
            side.nfce.append({day, modelOf(row.value(11)),
                              seriesOf(displayText(nfeSerie).trimmed().isEmpty() ? row.value(1) : nfeSerie), nfce});
        }
        const bool taken = isTaken(row.value(5));
        // A sale moves once taken, or when its TOTAL is positive (a null flag is made 0 then), or when it is marked
        // ready with a flag already set.
        const bool movable
            = taken || amountOf(row.value(4)).sign() > 0 || (row.value(8).toInt() == 1 && !row.value(5).isNull());
        // With a TOTAL of 0 and PRONTO at 1, a sale passes when its flag is 0 but not when its
        // flag is null.
        if (!movable)
            continue; // never moved, never will: no part of the comparison
        PdvSale s;
        s.codVenda = row.value(0);
        s.serie = row.value(1);
        s.ordem = row.value(2);
        s.day = day;
        s.total = amountOf(row.value(4));
        s.taken = taken;
        // Even a taken sale may have no key here. compareRows() then reports it as CentralMissing
        // with an empty central key.
        s.centralKey = taken ? keyOf(row.value(6)) : std::nullopt;
        s.items = row.value(9).toInt();
        // Only a sale not marked yet is ever compared by its identity (with a central sale the ledger names).
        if (!taken)
            s.identity = RowIdentity::ofPdvValues(
                kSalesTable, {row.value(0), row.value(3), row.value(10), row.value(4), row.value(7), row.value(1)},
                pdvCode);
        figuresOf(r, day, Kind::Sales, taken).add(s.total);
        figuresOf(r, day, Kind::Items, taken).count += s.items;
        // The index is read before the append below, so it is the place this sale is about to
        // take. Swapping the two steps would make it point one past the sale.
        if (!saleByNumber.contains(s.codVenda.toLongLong()))
            saleByNumber.insert(s.codVenda.toLongLong(), side.sales.size());
        side.sales.append(s);
    }

    for (int h = 0; h < kHangingTables; ++h) {
        for (const QVariantList& row :
             pdv.execute(kPdvHanging.arg(kHanging[h].table, kHanging[h].amount), {r.from, r.to}).rows()) {
            const auto owner = saleByNumber.constFind(row.value(0).toLongLong());
            // The sale was left out above as one that never moves, so its rows are left out with
            // it.
            if (owner == saleByNumber.cend())
                continue;
            PdvSale& sale = side.sales[owner.value()];
            const fb::Decimal amount = amountOf(row.value(2));
            const bool taken = isTaken(row.value(3));
            figuresOf(r, sale.day, kHanging[h].kind, taken).add(amount);
            // Pending rows stop at the day's figures. Only taken ones are kept with the sale,
            // since these are what the central side is expected to hold, and their keys let
            // centralTotals() find them in the ledger.
            if (taken) {
                sale.hangingTaken[h].add(amount);
                sale.hangingTakenKeys[h].append(row.value(1));
            }
        }
    }

    for (Kind kind : kAloneKinds) {
        const AloneTable& a = aloneTable(kind);
        for (const QVariantList& row : pdv.execute(a.sql, {r.from, r.to}).rows()) {
            const qsizetype day = dayIndex(r, row.value(1).toDate());
            // A row moved alone with a null flag is left out entirely and does not count as
            // pending.
            if (day < 0 || row.value(3).isNull())
                continue;
            PdvAlone alone{kind,
                           a.table,
                           row.value(0),
                           day,
                           amountOf(row.value(2)),
                           isTaken(row.value(3)),
                           RowIdentity::ofPdvValues(a.table, row.mid(4), pdvCode)};
            figuresOf(r, day, kind, alone.taken).add(alone.amount);
            side.alone.append(alone);
        }
    }

    for (const QVariantList& row : pdv.execute(kPdvVoided).rows()) {
        const qint64 first = row.value(2).toLongLong();
        // Without FINAL the range is the single number INICIAL. The ends are then put in order, so
        // 20 to 15 is stored as 15 to 20, as missingNumbers() expects.
        const qint64 last = row.value(3).isNull() ? first : row.value(3).toLongLong();
        side.voided.append(
            {modelOf(row.value(0)), seriesOf(row.value(1)), std::min(first, last), std::max(first, last)});
    }
    return side;
}

// Works in three passes: the central sales with the rows under them, then the rows of a sale that
// are stored under another, then the rows moved alone. It must get the PdvSide that pdvTotals()
// made for the same range, because the days and ledger keys come from there.
CentralSide centralTotals(fb::Connection& central, const QString& pdvCode, const PdvSide& pdv, Reconciliation& r)
{
    CentralSide c;
    const int code = pdvCode.toInt();
    QList<Ledger::Key> pendingKeys;
    for (const PdvSale& s : pdv.sales) {
        if (!s.taken)
            pendingKeys.append(Ledger::saleKey(s.codVenda, s.serie, s.ordem));
    }
    // A sale can be absent from the result, present with a central key, or present without one.
    // compareRows() treats the three cases differently.
    c.pendingSales = Ledger::find(central, code, pendingKeys);
    // Only a central sale the ledger names for an unmarked PDV sale is compared by its identity.
    QSet<qint32> named;
    for (auto it = c.pendingSales.cbegin(); it != c.pendingSales.cend(); ++it) {
        if (it.value())
            named.insert(*it.value());
    }

    // Central sales carry the PDV as a text in CAIXA: PDV 3 is looked up as "CAIXA_3". The ledger
    // takes the bare number instead.
    const QVariantList params{QStringLiteral("CAIXA_") + pdvCode, r.from, r.to};
    for (const QVariantList& row : central.execute(kCentralSales, params).rows()) {
        CentralSale s;
        s.key = row.value(0).toInt();
        s.identifica = row.value(1).toString();
        s.day = dayIndex(r, row.value(2).toDate());
        s.total = amountOf(row.value(3));
        s.items = row.value(4).toInt();
        // In the order RowIdentity names a central sale's columns.
        if (named.contains(s.key))
            s.identity = RowIdentity::ofCentralValues(
                {row.value(1), row.value(5), row.value(2), row.value(6), row.value(3), row.value(7), row.value(8)});
        c.sales.insert(s.key, s);
        // The sale is kept even without a day, so that a lookup by key still finds it. Only the
        // figures need the day.
        if (s.day >= 0) {
            r.days[s.day].of(Kind::Sales).central.add(s.total);
            r.days[s.day].of(Kind::Items).central.count += s.items;
        }
    }
    for (int h = 0; h < kHangingTables; ++h) {
        for (const QVariantList& row :
             central.execute(kCentralHanging.arg(kHanging[h].table, kHanging[h].amount), params).rows())
            c.hanging[h].insert(row.value(0).toInt(),
                                Aggregate{row.value(1).toInt(), amountOf(row.value(2)).rounded(2)});
    }
    // The grouped query gives no date, so the rows count on the day of their central sale. This
    // has to wait until the sales and all the aggregates are read.
    for (const CentralSale& s : std::as_const(c.sales)) {
        if (s.day < 0)
            continue;
        for (int h = 0; h < kHangingTables; ++h) {
            if (const auto a = c.hanging[h].constFind(s.key); a != c.hanging[h].cend())
                addCentral(r, s.day, kHanging[h].kind, a.value());
        }
    }

    // A sale's rows that the central sale lacks may have moved on their own before it (a receivable of the PDV's
    // newest sale goes as an orphan, under no sale): the ledger tells where they are.
    QList<std::pair<qsizetype, int>> shortSales; // sale, table
    QList<Ledger::Key> rowKeys;
    for (qsizetype i = 0; i < pdv.sales.size(); ++i) {
        const PdvSale& s = pdv.sales[i];
        if (!s.taken || !s.centralKey)
            continue;
        for (int h = 0; h < kHangingTables; ++h) {
            // Any mismatch in count or amount puts the sale on the list, and all its taken rows of
            // that table are looked up. A sale with no rows on either side compares equal, as the
            // missing aggregate is an empty one.
            if (s.hangingTaken[h] == c.hanging[h].value(*s.centralKey))
                continue;
            shortSales.append({i, h});
            for (const QVariant& key : s.hangingTakenKeys[h])
                rowKeys.append(Ledger::rowKey(kHanging[h].table, key));
        }
    }
    // One ledger lookup serves all the listed sales and tables, and when nothing is short the
    // extra queries are saved.
    if (!shortSales.isEmpty()) {
        const Ledger::Found entries = Ledger::find(central, code, rowKeys);
        std::array<QList<qint32>, kHangingTables> keys;
        for (int h = 0; h < kHangingTables; ++h) {
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                // The entries of all the tables come back together, and a CODIGO has a meaning
                // only within its own table, so the keys are split before the rows are read.
                if (it.key().table == kHanging[h].table && it.value())
                    keys[h].append(*it.value());
            }
        }
        std::array<QHash<qint32, QVariantList>, kHangingTables> rows;
        for (int h = 0; h < kHangingTables; ++h)
            rows[h]
                = centralRowsByKey(central, kHanging[h].table, {QStringLiteral("VENDA"), kHanging[h].amount}, keys[h]);
        for (const auto& [i, h] : std::as_const(shortSales)) {
            const PdvSale& s = pdv.sales[i];
            Aggregate alone;
            for (const QVariant& key : s.hangingTakenKeys[h]) {
                const auto entry = entries.constFind(Ledger::rowKey(kHanging[h].table, key));
                if (entry == entries.cend() || !entry.value())
                    continue;
                const auto row = rows[h].constFind(*entry.value());
                // Under the sale's own key it is counted with the sale already.
                if (row != rows[h].cend() && keyOf(row->value(0)) != s.centralKey)
                    alone.add(amountOf(row->value(1)));
            }
            if (alone.count == 0)
                continue;
            // Kept by the sale's position in pdv.sales, so that list must not be reordered before
            // compareRows(). Example: the PDV has 2 receivables of 100.00 in all and the central
            // sale has 1 of 60.00; the other, 40.00, is found under another VENDA, so 1 and 40.00
            // are stored here and the two sides agree again.
            c.storedAlone[i][h] = alone;
            addCentral(r, s.day, kHanging[h].kind, alone);
        }
    }

    for (Kind kind : kAloneKinds) {
        const AloneTable& a = aloneTable(kind);
        QList<Ledger::Key> keys;
        for (const PdvAlone& row : pdv.alone) {
            if (row.kind == kind)
                keys.append(Ledger::rowKey(a.table, row.key));
        }
        const Ledger::Found found = Ledger::find(central, code, keys);
        QList<qint32> centralKeys;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            c.aloneEntries.insert(it.key(), it.value());
            if (it.value())
                centralKeys.append(*it.value());
        }
        // The amount goes first so that position 0 is always the amount and the rest, in the order
        // RowIdentity asks for, forms the identity.
        const QStringList columns = QStringList{a.amount} + RowIdentity::centralColumns(a.table);
        QHash<qint32, CentralRow>& rows = c.aloneRows[a.table];
        const QHash<qint32, QVariantList> read = centralRowsByKey(central, a.table, columns, centralKeys);
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            rows.insert(it.key(), {amountOf(it->value(0)), RowIdentity::ofCentralValues(it->mid(1))});
        for (const PdvAlone& row : pdv.alone) {
            // Only taken rows add to the central figure here. Whether an unmarked one is central
            // too is for compareRows() to tell, by its identity.
            if (row.kind != kind || !row.taken)
                continue;
            const auto entry = found.constFind(Ledger::rowKey(a.table, row.key));
            if (entry == found.cend() || !entry.value())
                continue;
            if (const auto stored = rows.constFind(*entry.value()); stored != rows.cend())
                r.days[row.day].of(kind).central.add(stored->amount);
        }
    }
    return c;
}

// Goes through the PDV's sales first and gathers the central keys they account for, because only
// then can the central sales left over be called extra. The rows moved alone follow, each checked
// through its ledger entry.
void compareRows(const PdvSide& pdv, const CentralSide& c, Reconciliation& r)
{
    QSet<qint32> accounted;
    for (qsizetype i = 0; i < pdv.sales.size(); ++i) {
        const PdvSale& s = pdv.sales[i];
        QList<Reconciliation::Difference>& differences = r.days[s.day].differences;
        const QString pdvKey = saleKeyText(s.codVenda, s.serie, s.ordem);
        const QVariantList rowKey{s.codVenda, s.serie, s.ordem};
        if (!s.taken) {
            const auto entry = c.pendingSales.constFind(Ledger::saleKey(s.codVenda, s.serie, s.ordem));
            // No ledger entry: the sale is simply still to move, which the pending figure already
            // shows.
            if (entry == c.pendingSales.cend())
                continue;
            // The entry is this sale's only when the central sale it points to is this sale: otherwise the PDV
            // numbered a new sale with an old sale's key, and the new one is still to move.
            if (entry.value()) {
                const auto central = c.sales.constFind(*entry.value());
                // The central key is not marked as accounted for here, so unless another PDV sale
                // claims it, that central sale is listed as CentralExtra.
                if (central == c.sales.cend() || central->identity != s.identity)
                    continue;
                accounted.insert(*entry.value());
            }
            // An entry that holds no central key is reported as well, with an empty central key,
            // as there is no central sale to compare identities with.
            differences.append(difference(What::CentralUnmarked, Kind::Sales, pdvKey,
                                          entry.value() ? QString::number(*entry.value()) : QString(), QString(),
                                          kSalesTable, rowKey));
            continue;
        }
        const auto central = s.centralKey ? c.sales.constFind(*s.centralKey) : c.sales.cend();
        const QString centralKey = s.centralKey ? QString::number(*s.centralKey) : QString();
        // IDENTIFICA must hold the COD_VENDA of this sale. If sale 50 points to a central sale
        // whose IDENTIFICA is 48, sale 50 counts as missing, the detail names 48, and the key is
        // not accounted for by sale 50.
        if (central == c.sales.cend() || central->identifica != displayText(s.codVenda)) {
            differences.append(difference(
                What::CentralMissing, Kind::Sales, pdvKey, centralKey,
                central == c.sales.cend() ? QString() : QStringLiteral("a chave é da venda ") + central->identifica,
                kSalesTable, rowKey));
            continue;
        }
        accounted.insert(central->key);
        // The checks from here on do not exclude one another: one sale can give a difference in
        // value, one in items and one for each hanging table.
        if (!(central->total == s.total))
            differences.append(
                difference(What::ValueDiffers, Kind::Sales, pdvKey, centralKey,
                           QStringLiteral("PDV %1, SERVIDOR %2").arg(money2(s.total), money2(central->total))));
        if (central->items != s.items)
            differences.append(difference(What::ItemsMissing, Kind::Items, pdvKey, centralKey,
                                          QStringLiteral("%1 ITEM(NS) NO PDV, %2 NO SERVIDOR")
                                              .arg(QString::number(s.items), QString::number(central->items))));
        const auto alone = c.storedAlone.constFind(i);
        for (int h = 0; h < kHangingTables; ++h) {
            const Aggregate& p = s.hangingTaken[h];
            Aggregate k = c.hanging[h].value(central->key);
            // The rows found under another key are added before comparing. Otherwise a receivable
            // that moved ahead of its sale would be reported although the central database holds
            // it.
            if (alone != c.storedAlone.cend()) {
                k.count += (*alone)[h].count;
                k.total = fb::Decimal{k.total.units + (*alone)[h].total.units, 2};
            }
            if (!(p == k))
                differences.append(difference(
                    What::RowsDiffer, kHanging[h].kind, pdvKey, centralKey,
                    QStringLiteral("PDV %1 (%2), SERVIDOR %3 (%4)")
                        .arg(QString::number(p.count), money2(p.total), QString::number(k.count), money2(k.total))));
        }
    }
    for (const CentralSale& s : c.sales) {
        if (!accounted.contains(s.key) && s.day >= 0)
            r.days[s.day].differences.append(difference(What::CentralExtra, Kind::Sales, QString(),
                                                        QString::number(s.key),
                                                        QStringLiteral("IDENTIFICA ") + s.identifica));
    }

    for (const PdvAlone& row : pdv.alone) {
        QList<Reconciliation::Difference>& differences = r.days[row.day].differences;
        const auto entry = c.aloneEntries.constFind(Ledger::rowKey(row.table, row.key));
        const QString pdvKey = displayText(row.key);
        // Held in a local so that the iterators below belong to one container and stay valid for
        // the whole pass.
        const QHash<qint32, CentralRow> rows = c.aloneRows.value(row.table);
        const auto central
            = entry != c.aloneEntries.cend() && entry.value() ? rows.constFind(*entry.value()) : rows.cend();
        if (!row.taken) {
            // No entry means that the row is just pending.
            if (entry == c.aloneEntries.cend())
                continue;
            // As with a sale: the entry is this row's only when its central row is this row.
            if (entry.value() && (central == rows.cend() || central->identity != row.identity))
                continue;
            differences.append(difference(What::CentralUnmarked, row.kind, pdvKey,
                                          entry.value() ? QString::number(*entry.value()) : QString(), QString(),
                                          row.table, {row.key}));
            continue;
        }
        // Taken before the ledger kept it (or since pruned): nothing to check it against.
        if (entry == c.aloneEntries.cend() || !entry.value())
            continue;
        const QString centralKey = QString::number(*entry.value());
        // The ledger names a central row that is no longer found under that key, so the difference
        // carries the PDV row's key for a re-send.
        if (central == rows.cend()) {
            differences.append(
                difference(What::CentralMissing, row.kind, pdvKey, centralKey, QString(), row.table, {row.key}));
            continue;
        }
        // These amounts still have the scale they were read with. Rounding both means that 10.004
        // against 10.00 is no difference.
        if (!(central->amount.rounded(2) == row.amount.rounded(2)))
            differences.append(
                difference(What::ValueDiffers, row.kind, pdvKey, centralKey,
                           QStringLiteral("PDV %1, SERVIDOR %2").arg(money2(row.amount), money2(central->amount))));
    }
}

// Returns the gaps between the given numbers, less the voided ranges, as first and last pairs in
// rising order. Numbers 10, 11, 15 and 20 with 12 to 13 and 17 voided leave 14, 16, and 18 to 19.
// The lists are taken by value because they are sorted here.
QList<std::pair<qint64, qint64>> missingNumbers(QList<qint64> numbers, QList<std::pair<qint64, qint64>> voided)
{
    QList<std::pair<qint64, qint64>> missing;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.size() < 2)
        return missing;
    // The voided ranges as disjoint intervals in order.
    std::sort(voided.begin(), voided.end());
    QList<std::pair<qint64, qint64>> merged;
    for (const auto& v : std::as_const(voided)) {
        // The + 1 also joins ranges that only touch: 12 to 13 and 14 to 16 become 12 to 16. The
        // larger end is kept because a range may lie inside the one before it. The ends then rise
        // with the starts, which the binary search below needs.
        if (!merged.isEmpty() && v.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, v.second);
        else
            merged.append(v);
    }
    for (qsizetype i = 1; i < numbers.size(); ++i) {
        qint64 from = numbers[i - 1] + 1;
        const qint64 to = numbers[i] - 1;
        // Consecutive numbers leave nothing between them: 11 and 12 give from 12 and to 11.
        if (from > to)
            continue;
        // The voided intervals that reach into the gap, found by their ends.
        auto v = std::lower_bound(merged.cbegin(), merged.cend(), from,
                                  [](const std::pair<qint64, qint64>& range, qint64 n) { return range.second < n; });
        for (; v != merged.cend() && v->first <= to && from <= to; ++v) {
            if (v->first > from)
                missing.append({from, v->first - 1});
            // Moves past the voided interval, and the larger value is kept so that from never
            // steps back. If the interval covers the rest of the gap, from passes to and nothing
            // more is added.
            from = std::max(from, v->second + 1);
        }
        if (from <= to)
            missing.append({from, to});
    }
    return missing;
}

// Looks for gaps within each group of day, model and series. The numbers between one day's highest
// and the next day's lowest are not examined, and a group with a single number has no gap.
void nfceContinuity(const PdvSide& pdv, Reconciliation& r)
{
    // Ordered, so that the differences come in the order of the days, models and series.
    std::map<std::tuple<qsizetype, QString, QString>, QList<qint64>> numbers;
    for (const NfceNumber& n : pdv.nfce)
        numbers[{n.day, n.model, n.series}].append(n.number);
    QHash<QString, QList<std::pair<qint64, qint64>>> voided; // by model and series
    // Voided ranges carry no day, so each day's group gets all the ranges of its model and series.
    for (const VoidedRange& v : pdv.voided)
        voided[v.model + u'/' + v.series].append({v.first, v.last});
    for (const auto& [group, list] : numbers) {
        const auto& [day, model, series] = group;
        QString which;
        if (!series.isEmpty())
            which += QStringLiteral(" - SÉRIE ") + series;
        // The model is named only when it is not 65, the one assumed for rows without a model.
        if (model != QLatin1String("65"))
            which += QStringLiteral(" - MODELO ") + model;
        for (const auto& [first, last] : missingNumbers(list, voided.value(model + u'/' + series))) {
            // A gap of one number shows as "14", a longer one as "18 A 19".
            const QString span = first == last ? QString::number(first)
                                               : QString::number(first) + QStringLiteral(" A ") + QString::number(last);
            r.days[day].differences.append(difference(What::NfceGap, Kind::Sales, QString(), QString(),
                                                      QStringLiteral("NÚMERO(S) ") + span + which));
        }
    }
}

} // namespace recebe::reconciliation
