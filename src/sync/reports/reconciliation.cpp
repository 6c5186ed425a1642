/*
 * Compares what a PDV holds for a range of days with what the central database holds, and renders
 * the result as text or CSV. Reconciliation::make creates one entry per day, reads the PDV's
 * sales, uses their central keys and the ledger to find the central rows, and then adds figures
 * and differences to the day concerned. Rows that hang off a sale are compared as count and total
 * per sale, rows that move alone one by one through the ledger. A day's state follows from its
 * differences and pending figures, and both renderers read the finished reports without querying
 * again.
 */
#include "sync/reports/reconciliation.h"

#include "db/connection.h"
#include "db/statement.h"
#include "sync/ledger/ledger.h"
#include "sync/panes/logformat.h"

#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>

namespace recebe {

namespace {

using Kind = Reconciliation::Kind;
using What = Reconciliation::Difference::What;

// The PDV's sales of the range with their items counted. A sale that can never move (no positive TOTAL, not marked
// ready) is no part of the comparison; its NFC-e number still counts for the continuity.
const QString kPdvSales = QStringLiteral(
    "SELECT V.COD_VENDA, V.SERIE, V.ORDEM, V.DATA, V.TOTAL, V.SINCRONIZADO, V.COD_VENDA_SERVIDOR, V.NFCE_NUMERO, "
    "V.PRONTO, (SELECT COUNT(*) FROM MOV_SUBTVENDAS I WHERE I.COD_VENDA = V.COD_VENDA) FROM MOV_VENDAS V WHERE "
    "V.DATA BETWEEN ? AND ?");
// The rows that hang off those sales, per table: the sale they belong to, their key, amount and flag.
const QString kPdvHanging = QStringLiteral(
    "SELECT R.VENDA, R.CODIGO, R.%2, R.SINCRONIZADO FROM MOV_VENDAS V JOIN %1 R ON R.VENDA = V.COD_VENDA WHERE V.DATA "
    "BETWEEN ? AND ?");
// There is no sale to take the day from, so the receivable's own DATAEMISSAO places it. A null
// VENDA matches no sale and counts as an orphan too.
const QString kPdvOrphans = QStringLiteral(
    "SELECT R.CODIGO, R.DATAEMISSAO, R.TOTALRECEBER, R.SINCRONIZADO FROM MOV_RECEBER R WHERE R.DATAEMISSAO BETWEEN ? "
    "AND ? AND NOT EXISTS (SELECT 1 FROM MOV_VENDAS V WHERE V.COD_VENDA = R.VENDA)");
// An entry without CODIGO is left out, since the ledger is searched by that key.
const QString kPdvCashBook = QStringLiteral(
    "SELECT CODIGO, DATA, VALOR, SINCRONIZADO FROM MOV_LIVROCAIXA WHERE DATA BETWEEN ? AND ? AND CODIGO IS NOT NULL");
// Model 65 is the NFC-e. A null FINAL is allowed and is read in make as a range of one number.
const QString kPdvVoided
    = QStringLiteral("SELECT INICIAL, FINAL FROM MOV_NFE_INUTILIZADAS WHERE MODELO = 65 AND INICIAL IS NOT NULL");

// The central sales of the PDV from the lowest central key its sales of the range got (the primary key's order), with
// their items counted.
const QString kCentralSales = QStringLiteral(
    "SELECT V.COD_VENDA, V.IDENTIFICA, V.DATA, V.TOTAL, (SELECT COUNT(*) FROM MOV_SUBTVENDAS I WHERE I.COD_VENDA = "
    "V.COD_VENDA) FROM MOV_VENDAS V WHERE V.COD_VENDA >= ? AND V.CAIXA = ? AND V.DATA BETWEEN ? AND ?");
// Takes the same four parameters in the same order as kCentralSales, so make uses one list for
// both. %1 is the table and %2 its amount column.
const QString kCentralHanging = QStringLiteral(
    "SELECT R.VENDA, COUNT(*), SUM(R.%2) FROM MOV_VENDAS V JOIN %1 R ON R.VENDA = V.COD_VENDA WHERE V.COD_VENDA >= ? "
    "AND V.CAIXA = ? AND V.DATA BETWEEN ? AND ? GROUP BY R.VENDA");

// Describes a table whose rows point to a sale through VENDA, so that one pair of queries serves
// them all; amount is the name of the column that is summed.
struct HangingTable {
    Kind kind;
    QString table;
    QString amount;
};
// The position in this list is also the index into centralHanging and pdvHanging in make. A
// further table needs those arrays and the loops up to 3 enlarged with it.
const HangingTable kHanging[] = {
    {Kind::Receivables, QStringLiteral("MOV_RECEBER"), QStringLiteral("TOTALRECEBER")},
    {Kind::Settlements, QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("VALORRECEBIDO")},
    {Kind::Cheques, QStringLiteral("MOV_CHEQUES"), QStringLiteral("VALOR")},
};

// Fixed number of markers in the IN list of centralAmounts; a shorter batch is filled up with
// nulls.
constexpr int kKeysPerQuery = 128;

// Gives an amount for whatever the column delivers. A Decimal keeps its own scale, a floating
// value is brought to 2 places, and null or a value that is not finite counts as 0.00, so sums
// need no special cases.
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

// Only a flag of 1 means that the row has moved; null and other values count as not taken.
bool taken(const QVariant& flag)
{
    return !flag.isNull() && flag.toLongLong() == 1;
}

QString money2(const fb::Decimal& d)
{
    return money(QVariant::fromValue(d));
}

// Rounds instead of truncating, so a key that arrives as a floating value just below the whole
// number is not read as the one before it. Null gives no key, which is different from key 0.
std::optional<qint32> keyOf(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    return qint32(std::llround(v.toDouble()));
}

struct CentralSale {
    qint32 key = 0;
    // The sale's number on the PDV as text. It proves that a central row really belongs to the
    // sale that names its key.
    QString identifica;
    QDate data;
    fb::Decimal total;
    int items = 0;
};

// The default of no rows and 0.00 stands for a sale without entries in a table, so a lookup that
// finds nothing can be compared directly.
struct Aggregate {
    int count = 0;
    fb::Decimal total{0, 2};
};

// Shows null as nula and other values in quotes, so a null SERIE and an empty one can be told
// apart. Sale 15 with SERIE 1 and no ORDEM reads 15 (SERIE "1", ORDEM nula).
QString saleKeyText(const QVariant& codVenda, const QVariant& serie, const QVariant& ordem)
{
    auto shown = [](const QVariant& v) { return v.isNull() ? QStringLiteral("nula") : u'"' + v.toString() + u'"'; };
    return QStringLiteral("%1 (SERIE %2, ORDEM %3)").arg(displayText(codVenda), shown(serie), shown(ordem));
}

// The central rows of a table under these keys: key -> amount. A few statements of fixed shape.
QHash<qint32, fb::Decimal> centralAmounts(fb::Connection& central, const QString& table, const QString& amount,
                                          const QList<qint32>& keys)
{
    QStringList markers;
    for (int i = 0; i < kKeysPerQuery; ++i)
        markers.append(QStringLiteral("?"));
    const QString sql = QStringLiteral("SELECT CODIGO, %1 FROM %2 WHERE CODIGO IN (%3)")
                            .arg(amount, table, markers.join(QStringLiteral(", ")));
    QHash<qint32, fb::Decimal> found;
    // 130 keys take two statements: the first binds 128 keys, the second 2 keys and 126 nulls.
    // Without keys no statement runs at all.
    for (qsizetype at = 0; at < keys.size(); at += kKeysPerQuery) {
        QVariantList params;
        // The SQL text always has the same number of markers, so the places after the last key are
        // bound to null, which equals no CODIGO.
        for (qsizetype i = at; i < at + kKeysPerQuery; ++i)
            params.append(i < keys.size() ? QVariant(keys[i]) : QVariant());
        for (const QVariantList& row : central.execute(sql, params).rows())
            found.insert(row.value(0).toInt(), amountOf(row.value(1)));
    }
    return found;
}

} // namespace

// The kind's number is the index, so the order of these names must follow the order in which Kind
// is declared.
QString Reconciliation::kindName(Kind kind)
{
    static const QString names[kKinds]
        = {QStringLiteral("VENDAS"),    QStringLiteral("ITENS"),   QStringLiteral("RECEBER"),
           QStringLiteral("RECEBIDAS"), QStringLiteral("CHEQUES"), QStringLiteral("CAIXA")};
    return names[int(kind)];
}

// Adding units is right only at equal scale, so the amount is brought to 2 places first. A total
// of 10.00 is 1000 units; adding 2.5 adds 250 and gives 12.50.
void Reconciliation::Figures::add(const fb::Decimal& amount)
{
    ++count;
    total = fb::Decimal{total.units + amount.rounded(2).units, 2};
}

// One line for both reports. Empty keys and an empty detail are left out together with their
// labels, so each difference fills in just what it knows.
QString Reconciliation::Difference::text() const
{
    QString described;
    switch (what) {
    case What::CentralMissing:
        described = QStringLiteral("MARCADO NO PDV E AUSENTE NO SERVIDOR");
        break;
    case What::ValueDiffers:
        described = QStringLiteral("VALOR DIFERENTE NO SERVIDOR");
        break;
    case What::ItemsMissing:
        described = QStringLiteral("VENDA SEM SEUS ITENS NO SERVIDOR");
        break;
    case What::RowsDiffer:
        described = QStringLiteral("LANÇAMENTOS DA VENDA DIFERENTES NO SERVIDOR");
        break;
    case What::CentralUnmarked:
        described = QStringLiteral("NO SERVIDOR E NÃO MARCADO NO PDV");
        break;
    case What::CentralExtra:
        described = QStringLiteral("NO SERVIDOR SEM REGISTRO CORRESPONDENTE NO PDV");
        break;
    case What::NfceGap:
        described = QStringLiteral("NFC-E FALTANDO NA SEQUÊNCIA");
        break;
    }
    QString text = u'[' + kindName(kind) + QStringLiteral("] ") + described;
    if (!pdvKey.isEmpty())
        text += QStringLiteral(" - CHAVE NO PDV:") + pdvKey;
    if (!centralKey.isEmpty())
        text += QStringLiteral(" - CÓDIGO NO SERVIDOR:") + centralKey;
    if (!detail.isEmpty())
        text += QStringLiteral(" - ") + detail;
    return text;
}

// A difference outweighs pending rows: a day with both is reported as different, and pending shows
// only when nothing disagrees.
Reconciliation::Day::State Reconciliation::Day::state() const
{
    if (!differences.isEmpty())
        return State::Differs;
    for (const KindDay& k : kinds) {
        if (k.pdvPending.count > 0)
            return State::Pending;
    }
    return State::Agrees;
}

// A PDV that could not be checked counts as different, so it does not pass for one that agrees.
Reconciliation::Day::State Reconciliation::state() const
{
    if (!checked())
        return Day::State::Differs;
    Day::State worst = Day::State::Agrees;
    // std::max relies on State being declared from best to worst. One differing day is enough to
    // make the whole report differ.
    for (const Day& d : days)
        worst = std::max(worst, d.state());
    return worst;
}

// Builds the report in steps that depend on their order: the PDV's sales give the keys, the keys
// limit the central query, and the comparison needs both sides complete. The range includes both
// ends; a from later than to leaves no days, and rows that fit no day are skipped.
Reconciliation Reconciliation::make(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdvCode,
                                    const QString& nome, const QDate& from, const QDate& to, const QDateTime& now)
{
    Reconciliation r;
    r.pdv = pdvCode;
    r.nome = nome;
    r.from = from;
    r.to = to;
    r.at = now;
    // Each calendar day gets an entry, also one without movement, so the position in the list
    // equals the number of days since from.
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        Day day;
        day.date = d;
        r.days.append(day);
    }
    // Gives null for an invalid date or one outside the range. The pointers lead into r.days and
    // are kept in the sales and maps below, so no day may be appended after this point.
    auto dayOf = [&](const QDate& date) -> Day* {
        const qint64 i = from.daysTo(date);
        return date.isValid() && i >= 0 && i < r.days.size() ? &r.days[i] : nullptr;
    };
    const int pdv = pdvCode.toInt();
    // The central rows name the PDV in CAIXA this way: code 7 is CAIXA_7.
    const QString caixa = QStringLiteral("CAIXA_") + pdvCode;

    // --- the PDV's sales
    struct PdvSale {
        QVariant codVenda, serie, ordem;
        Day* day = nullptr;
        fb::Decimal total;
        bool taken = false;
        std::optional<qint32> centralKey;
        int items = 0;
    };
    QList<PdvSale> sales;
    // Sales may share a number and differ in SERIE or ORDEM, hence a list. It holds positions in
    // sales, which stay right while that list grows, unlike pointers.
    QHash<qlonglong, QList<qsizetype>> salesByNumber;
    QHash<Day*, QList<qint64>> nfceOfDay;
    for (const QVariantList& row : pdvDatabase.execute(kPdvSales, {from, to}).rows()) {
        Day* day = dayOf(row.value(3).toDate());
        if (!day)
            continue;
        // Collected before the movable test, so that a sale left out of the comparison does not
        // look like a gap in the numbering. Null reads as 0 and is skipped.
        const qint64 nfce = row.value(7).toLongLong();
        if (nfce > 0)
            nfceOfDay[day].append(nfce);
        const bool isTaken = taken(row.value(5));
        // A sale moves once taken, or when its TOTAL is positive (a null flag is made 0 then), or when it is marked
        // ready with a flag already set.
        const bool movable
            = isTaken || amountOf(row.value(4)).sign() > 0 || (row.value(8).toInt() == 1 && !row.value(5).isNull());
        if (!movable)
            continue; // never moved, never will: no part of the comparison
        // COD_VENDA_SERVIDOR is used only for a taken sale. For the others the central key stays
        // empty here and is looked for in the ledger.
        PdvSale s{row.value(0),
                  row.value(1),
                  row.value(2),
                  day,
                  amountOf(row.value(4)),
                  isTaken,
                  isTaken ? keyOf(row.value(6)) : std::nullopt,
                  row.value(9).toInt()};
        // The size before the append is the position this sale is about to get.
        salesByNumber[s.codVenda.toLongLong()].append(sales.size());
        Figures& figures = s.taken ? day->of(Kind::Sales).pdvTaken : day->of(Kind::Sales).pdvPending;
        figures.add(s.total);
        // Items are compared by number alone, so just the count grows and the total stays at its
        // start value.
        Figures& items = s.taken ? day->of(Kind::Items).pdvTaken : day->of(Kind::Items).pdvPending;
        items.count += s.items;
        sales.append(s);
    }

    // The ledger tells which of the sales the PDV has not marked are central already.
    QList<Ledger::Key> pendingKeys;
    for (const PdvSale& s : std::as_const(sales)) {
        if (!s.taken)
            pendingKeys.append(Ledger::saleKey(s.codVenda, s.serie, s.ordem));
    }
    // An entry found here means that the sale is known centrally; its value is the central key,
    // which can be absent.
    const Ledger::Found pendingInLedger = Ledger::find(central, pdv, pendingKeys);

    // --- the central sales of the PDV
    std::optional<qint32> lowestKey;
    // The smallest key of all sales that have one becomes the lower bound of the central queries.
    // With the keys 5012 and 4987 and a third sale without a key, the bound is 4987.
    for (const PdvSale& s : std::as_const(sales)) {
        std::optional<qint32> key = s.centralKey;
        if (!s.taken) {
            const auto it = pendingInLedger.constFind(Ledger::saleKey(s.codVenda, s.serie, s.ordem));
            if (it != pendingInLedger.cend())
                key = it.value();
        }
        if (key && (!lowestKey || *key < *lowestKey))
            lowestKey = key;
    }
    QHash<qint32, CentralSale> centralSales;
    std::array<QHash<qint32, Aggregate>, 3> centralHanging;
    // Without any key there is no lower bound and the central sales are not read. Their figures
    // stay at zero, and a sale marked as taken is then reported as missing.
    if (lowestKey) {
        const QVariantList params{*lowestKey, caixa, from, to};
        for (const QVariantList& row : central.execute(kCentralSales, params).rows()) {
            CentralSale c{row.value(0).toInt(), row.value(1).toString(), row.value(2).toDate(), amountOf(row.value(3)),
                          row.value(4).toInt()};
            centralSales.insert(c.key, c);
            // The central row is counted on its own date, which need not be the day of the PDV's
            // sale.
            if (Day* day = dayOf(c.data)) {
                day->of(Kind::Sales).central.add(c.total);
                day->of(Kind::Items).central.count += c.items;
            }
        }
        for (int h = 0; h < 3; ++h) {
            for (const QVariantList& row :
                 central.execute(kCentralHanging.arg(kHanging[h].table, kHanging[h].amount), params).rows())
                centralHanging[h].insert(row.value(0).toInt(),
                                         Aggregate{row.value(1).toInt(), amountOf(row.value(2)).rounded(2)});
        }
        // The grouped rows carry no date, so their count and sum go to the day of the central sale
        // they belong to.
        for (auto it = centralSales.cbegin(); it != centralSales.cend(); ++it) {
            if (Day* day = dayOf(it->data)) {
                for (int h = 0; h < 3; ++h) {
                    const auto agg = centralHanging[h].constFind(it.key());
                    if (agg == centralHanging[h].cend())
                        continue;
                    Figures& f = day->of(kHanging[h].kind).central;
                    f.count += agg->count;
                    // Both totals have 2 places already, so their units can be added.
                    f.total = fb::Decimal{f.total.units + agg->total.units, 2};
                }
            }
        }
    }

    // --- the PDV's rows that hang off its sales, per sale
    std::array<QHash<qlonglong, Aggregate>, 3> pdvHanging; // taken rows by PDV sale number
    for (int h = 0; h < 3; ++h) {
        for (const QVariantList& row :
             pdvDatabase.execute(kPdvHanging.arg(kHanging[h].table, kHanging[h].amount), {from, to}).rows()) {
            const qlonglong sale = row.value(0).toLongLong();
            const auto owners = salesByNumber.value(sale);
            // The row hangs off a sale that was left out above, so it takes no part either.
            if (owners.isEmpty())
                continue;
            const PdvSale& owner = sales[owners.first()];
            const fb::Decimal amount = amountOf(row.value(2));
            KindDay& k = owner.day->of(kHanging[h].kind);
            if (taken(row.value(3))) {
                k.pdvTaken.add(amount);
                // Just the taken rows are gathered per sale. Pending ones have no central
                // counterpart yet and would show up as a false difference.
                Aggregate& a = pdvHanging[h][sale];
                ++a.count;
                a.total = fb::Decimal{a.total.units + amount.rounded(2).units, 2};
            } else {
                k.pdvPending.add(amount);
            }
        }
    }

    // --- each sale against its central row
    QSet<qint32> accounted;
    // Central keys explained by a PDV sale are collected in accounted along the way; what remains
    // afterwards is reported as extra.
    for (const PdvSale& s : std::as_const(sales)) {
        const QString pdvKey = saleKeyText(s.codVenda, s.serie, s.ordem);
        if (!s.taken) {
            const auto it = pendingInLedger.constFind(Ledger::saleKey(s.codVenda, s.serie, s.ordem));
            if (it != pendingInLedger.cend()) {
                const QString centralKey = it.value() ? QString::number(*it.value()) : QString();
                // The central row is known to belong to this sale, so it must not be reported a
                // second time as an extra one.
                if (it.value())
                    accounted.insert(*it.value());
                s.day->differences.append({What::CentralUnmarked, Kind::Sales, pdvKey, centralKey, QString()});
            }
            // An unmarked sale ends here: amounts, items and hanging rows are compared only for
            // taken sales.
            continue;
        }
        const auto c = s.centralKey ? centralSales.constFind(*s.centralKey) : centralSales.cend();
        const QString centralKey = s.centralKey ? QString::number(*s.centralKey) : QString();
        // Finding the key is not enough: the row must also carry this sale's number. If it names
        // another sale, the difference says which, and the key is not put into accounted, so the
        // row can still be claimed by its own sale or be listed as extra.
        if (c == centralSales.cend() || c->identifica != displayText(s.codVenda)) {
            s.day->differences.append(
                {What::CentralMissing, Kind::Sales, pdvKey, centralKey,
                 c == centralSales.cend() ? QString() : QStringLiteral("a chave é da venda %1").arg(c->identifica)});
            continue;
        }
        accounted.insert(c->key);
        if (!(c->total == s.total))
            s.day->differences.append({What::ValueDiffers, Kind::Sales, pdvKey, centralKey,
                                       QStringLiteral("PDV %1, SERVIDOR %2").arg(money2(s.total), money2(c->total))});
        // Any difference in the number of items is reported, also when the central side has more.
        if (c->items != s.items)
            s.day->differences.append(
                {What::ItemsMissing, Kind::Items, pdvKey, centralKey,
                 QStringLiteral("%1 ITEM(NS) NO PDV, %2 NO SERVIDOR").arg(s.items).arg(c->items)});
        for (int h = 0; h < 3; ++h) {
            // A sale with no rows in a table gives 0 and 0.00 on that side, so two empty sides
            // agree. Two rows of 50.00 in total on the PDV against one of 25.00 centrally are
            // reported as different.
            const Aggregate p = pdvHanging[h].value(s.codVenda.toLongLong());
            const Aggregate k = centralHanging[h].value(c->key);
            if (p.count != k.count || !(p.total == k.total))
                s.day->differences.append({What::RowsDiffer, kHanging[h].kind, pdvKey, centralKey,
                                           QStringLiteral("PDV %1 (%2), SERVIDOR %3 (%4)")
                                               .arg(p.count)
                                               .arg(money2(p.total))
                                               .arg(k.count)
                                               .arg(money2(k.total))});
        }
    }
    // What is left was stored under this PDV's name without a sale of the range that accounts for
    // it.
    for (auto it = centralSales.cbegin(); it != centralSales.cend(); ++it) {
        if (accounted.contains(it.key()))
            continue;
        if (Day* day = dayOf(it->data))
            day->differences.append({What::CentralExtra, Kind::Sales, QString(), QString::number(it.key()),
                                     QStringLiteral("IDENTIFICA %1").arg(it->identifica)});
    }

    // --- rows moved alone: receivables of no sale and cash-book entries, through the ledger
    struct Alone {
        Kind kind;
        // Both queries must return key, date, amount and flag in this order, because one loop
        // reads them by position.
        QString sql;
        QString table;
        QString amount;
    };
    const Alone alone[] = {
        {Kind::Receivables, kPdvOrphans, QStringLiteral("MOV_RECEBER"), QStringLiteral("TOTALRECEBER")},
        {Kind::CashBook, kPdvCashBook, QStringLiteral("MOV_LIVROCAIXA"), QStringLiteral("VALOR")},
    };
    for (const Alone& a : alone) {
        struct Row {
            QVariant key;
            Day* day;
            fb::Decimal amount;
            bool taken;
        };
        QList<Row> rows;
        QList<Ledger::Key> keys;
        for (const QVariantList& row : pdvDatabase.execute(a.sql, {from, to}).rows()) {
            Day* day = dayOf(row.value(1).toDate());
            // A row with a null flag is neither taken nor pending and is left out of the figures.
            if (!day || row.value(3).isNull())
                continue;
            rows.append({row.value(0), day, amountOf(row.value(2)), taken(row.value(3))});
            keys.append(Ledger::rowKey(a.table, row.value(0)));
        }
        const Ledger::Found inLedger = Ledger::find(central, pdv, keys);
        QList<qint32> centralKeys;
        for (auto it = inLedger.cbegin(); it != inLedger.cend(); ++it) {
            // An entry without a central key still proves that the row is in the ledger, but there
            // is nothing to look up for it.
            if (it.value())
                centralKeys.append(*it.value());
        }
        const QHash<qint32, fb::Decimal> centralRows = centralAmounts(central, a.table, a.amount, centralKeys);
        for (const Row& row : std::as_const(rows)) {
            KindDay& k = row.day->of(a.kind);
            const auto entry = inLedger.constFind(Ledger::rowKey(a.table, row.key));
            const QString pdvKey = displayText(row.key);
            if (!row.taken) {
                k.pdvPending.add(row.amount);
                // The ledger has the row although the PDV has not marked it. It stays in the
                // pending figures as well, since that is its state on the PDV.
                if (entry != inLedger.cend())
                    row.day->differences.append({What::CentralUnmarked, a.kind, pdvKey,
                                                 entry.value() ? QString::number(*entry.value()) : QString(),
                                                 QString()});
                continue;
            }
            k.pdvTaken.add(row.amount);
            // Taken before the ledger kept it (or since pruned): nothing to check it against.
            if (entry == inLedger.cend() || !entry.value())
                continue;
            const QString centralKey = QString::number(*entry.value());
            const auto c = centralRows.constFind(*entry.value());
            if (c == centralRows.cend()) {
                row.day->differences.append({What::CentralMissing, a.kind, pdvKey, centralKey, QString()});
                continue;
            }
            // Central figures count just the rows traced through the ledger. With 10 taken rows of
            // which 8 have an entry with a key and are found, the day shows 10 against 8 without a
            // difference for the other two.
            k.central.add(*c);
            if (!(c->rounded(2) == row.amount.rounded(2)))
                row.day->differences.append(
                    {What::ValueDiffers, a.kind, pdvKey, centralKey,
                     QStringLiteral("PDV %1, SERVIDOR %2").arg(money2(row.amount), money2(*c))});
        }
    }

    // --- NFC-e continuity: every number between the day's lowest and highest is a sale or inside a voided range
    QList<std::pair<qint64, qint64>> voided;
    // All voided ranges are read, whatever their date, as a number of this day may have been
    // voided on another. A null FINAL makes the range end at INICIAL.
    for (const QVariantList& row : pdvDatabase.execute(kPdvVoided).rows())
        voided.append(
            {row.value(0).toLongLong(), row.value(1).isNull() ? row.value(0).toLongLong() : row.value(1).toLongLong()});
    for (auto it = nfceOfDay.begin(); it != nfceOfDay.end(); ++it) {
        // Never empty: a day enters the map only when a number is appended to it, so first() and
        // last() have something to return.
        QList<qint64> numbers = it.value();
        std::sort(numbers.begin(), numbers.end());
        const QSet<qint64> present(numbers.begin(), numbers.end());
        auto isVoided = [&](qint64 n) {
            return std::any_of(voided.begin(), voided.end(),
                               [n](const auto& v) { return n >= v.first && n <= v.second; });
        };
        // 0 means that no gap is open; it cannot be a real start because only numbers above 0 were
        // collected.
        qint64 gapStart = 0;
        // With 10, 11 and 15 present and 12 voided, the gap opens at 13 and closes at 15, and is
        // reported as 13 A 14. A single missing number is shown alone.
        for (qint64 n = numbers.first(); n <= numbers.last() + 1; ++n) {
            const bool missing = n <= numbers.last() && !present.contains(n) && !isVoided(n);
            if (missing && gapStart == 0)
                gapStart = n;
            if (!missing && gapStart != 0) {
                const QString span = gapStart == n - 1 ? QString::number(gapStart)
                                                       : QStringLiteral("%1 A %2").arg(gapStart).arg(n - 1);
                // The map's key is the day itself, so the gap is added directly to that day's
                // differences.
                it.key()->differences.append(
                    {What::NfceGap, Kind::Sales, QString(), QString(), QStringLiteral("NÚMERO(S) %1").arg(span)});
                gapStart = 0;
            }
        }
    }
    return r;
}

// Differs is returned after the switch, so a value without a case of its own also reads as a
// difference and not as agreement.
QString Reconciliation::stateName(Day::State state)
{
    switch (state) {
    case Day::State::Agrees:
        return QStringLiteral("CONFERE");
    case Day::State::Pending:
        return QStringLiteral("PENDENTE");
    case Day::State::Differs:
        break;
    }
    return QStringLiteral("DIFERENÇA");
}

// Writes a heading per PDV, a line per day and the day's differences indented below it. A PDV that
// was not checked gets one line with its failure and no days.
QString reconciliationTable(const QList<Reconciliation>& reports)
{
    auto cell = [](const Reconciliation::Figures& f, bool withTotal) {
        return withTotal ? QStringLiteral("%1 %2").arg(f.count).arg(money(QVariant::fromValue(f.total)))
                         : QString::number(f.count);
    };
    QString out;
    for (const Reconciliation& r : reports) {
        out += QStringLiteral("PDV %1 %2 - %3 A %4")
                   .arg(r.pdv, r.nome, r.from.toString(QStringLiteral("dd/MM/yyyy")),
                        r.to.toString(QStringLiteral("dd/MM/yyyy")));
        if (!r.checked()) {
            out += QStringLiteral(" - NÃO CONFERIDO: ") + r.failure + u'\n';
            continue;
        }
        out += u'\n';
        for (const Reconciliation::Day& d : r.days) {
            // Nine characters is the length of DIFERENÇA, so the columns after the state line up;
            // CONFERE gets two spaces.
            out += QStringLiteral("  ") + d.date.toString(QStringLiteral("dd/MM/yyyy")) + u' '
                + Reconciliation::stateName(d.state()).leftJustified(9);
            for (int k = 0; k < Reconciliation::kKinds; ++k) {
                const auto kind = Reconciliation::Kind(k);
                const Reconciliation::KindDay& f = d.of(kind);
                // Items have no amounts, and a total of zero beside their count would mislead.
                const bool withTotal = kind != Reconciliation::Kind::Items;
                out += QStringLiteral(" | %1 PDV %2 + %3 PENDENTE(S), SERVIDOR %4")
                           .arg(Reconciliation::kindName(kind), cell(f.pdvTaken, withTotal),
                                cell(f.pdvPending, withTotal), cell(f.central, withTotal));
            }
            out += u'\n';
            for (const Reconciliation::Difference& diff : d.differences)
                out += QStringLiteral("    ") + diff.text() + u'\n';
        }
    }
    return out;
}

// Builds two tables in one text, separated by an empty line: first one row per day with its
// figures, then one row per difference. Fields are separated by semicolons because the amounts use
// a decimal comma.
QString reconciliationCsv(const QList<Reconciliation>& reports)
{
    // Text from the register (a PDV's name) is data, never a spreadsheet formula.
    auto field = [](QString text) {
        // Done before the quoting below, so that the apostrophe ends up inside the quotes: =A;B
        // becomes "'=A;B".
        if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front()))
            text.prepend(u'\'');
        // A separator, quote or line break inside the text would break the row, so the field is
        // quoted and its own quotes are doubled: A"B becomes "A""B".
        if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n'))
            text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
        return text;
    };
    auto amount = [](const fb::Decimal& d) { return d.toString().replace(u'.', u','); };
    QString out = QStringLiteral("PDV;NOME;DIA;ESTADO");
    for (int k = 0; k < Reconciliation::kKinds; ++k) {
        const auto kind = Reconciliation::Kind(k);
        const QString n = Reconciliation::kindName(kind);
        out += kind == Reconciliation::Kind::Items
            ? QStringLiteral(";%1 PDV;%1 PENDENTES;%1 SERVIDOR").arg(n)
            : QStringLiteral(";%1 PDV;%1 PDV VALOR;%1 PENDENTES;%1 PENDENTES VALOR;%1 SERVIDOR;%1 SERVIDOR VALOR")
                  .arg(n);
    }
    // Six columns for each kind with amounts and three for the items; with six kinds that is 5 * 6
    // + 3 = 33. It must follow the header built above.
    const int figureColumns = (Reconciliation::kKinds - 1) * 6 + 3;
    out += QStringLiteral(";DIFERENÇAS\r\n");
    QString details = QStringLiteral("PDV;NOME;DIA;DIFERENÇA\r\n");
    for (const Reconciliation& r : reports) {
        if (!r.checked()) {
            out += field(r.pdv) + u';' + field(r.nome) + QStringLiteral(";;NÃO CONFERIDO");
            // From ESTADO it takes one separator more than there are figure columns to reach
            // DIFERENÇAS, 34 for 33 columns, so the failure text stands in the last column.
            out += QString(figureColumns + 1, u';') + field(r.failure) + QStringLiteral("\r\n");
            continue;
        }
        for (const Reconciliation::Day& d : r.days) {
            out += field(r.pdv) + u';' + field(r.nome) + u';' + d.date.toString(QStringLiteral("dd/MM/yyyy")) + u';'
                + Reconciliation::stateName(d.state());
            for (int k = 0; k < Reconciliation::kKinds; ++k) {
                const auto kind = Reconciliation::Kind(k);
                const Reconciliation::KindDay& f = d.of(kind);
                // The order taken, pending, central must match the header, which names the columns
                // in the same order.
                for (const Reconciliation::Figures* x : {&f.pdvTaken, &f.pdvPending, &f.central}) {
                    out += u';' + QString::number(x->count);
                    if (kind != Reconciliation::Kind::Items)
                        out += u';' + amount(x->total);
                }
            }
            out += u';' + QString::number(d.differences.size()) + QStringLiteral("\r\n");
            // Gathered in the same pass but in a separate string, since these rows have other
            // columns and follow after the whole first table.
            for (const Reconciliation::Difference& diff : d.differences)
                details += field(r.pdv) + u';' + field(r.nome) + u';' + d.date.toString(QStringLiteral("dd/MM/yyyy"))
                    + u';' + field(diff.text()) + QStringLiteral("\r\n");
        }
    }
    return out + QStringLiteral("\r\n") + details;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure at any step
// leaves an existing report as it was. The error text is optional: a null pointer is accepted.
bool writeReconciliationCsv(const QString& path, const QList<Reconciliation>& reports, QString* error)
{
    QSaveFile file(path);
    // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding and show the accents correctly.
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + reconciliationCsv(reports).toUtf8();
    // Comparing the written size catches a short write, and the file is committed only when
    // everything before it succeeded.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace recebe
