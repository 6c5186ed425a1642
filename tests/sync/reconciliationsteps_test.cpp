// The sections of a reconciliation that need no database: the comparison of both sides row by row, and the
// continuity of the NFC-e numbers, on sides built by hand.

#include "sync/ledger/rowidentity.h"
#include "sync/reports/reconciliationsteps.h"

#include <gtest/gtest.h>

using namespace recebe;
using namespace recebe::reconciliation;
using What = Reconciliation::Difference::What;

namespace {

using Intervals = QList<std::pair<qint64, qint64>>;

// Hand-built rows give their day as an index into the result's days, so index 0 means this date
// and, in the continuity test, 1 means the day after.
const QDate kDay(2026, 12, 15);

// A result that covers one day and has no differences yet. The entry in days must exist before a
// section runs, since differences are filed under the day a row's index points to.
Reconciliation oneDay()
{
    Reconciliation r;
    r.from = r.to = kDay;
    Reconciliation::Day d;
    d.date = kDay;
    r.days.append(d);
    return r;
}

// Flattens the differences in day order and, within a day, in the order they were added. Comparing
// against this list therefore checks order and count as well as wording, but not which day holds a
// line.
QStringList texts(const Reconciliation& r)
{
    QStringList out;
    for (const Reconciliation::Day& d : r.days) {
        for (const Reconciliation::Difference& diff : d.differences)
            out.append(diff.text());
    }
    return out;
}

// The parse result is dereferenced unchecked, so pass only valid literals with a dot before the
// decimals.
fb::Decimal money(const char* text)
{
    return *fb::Decimal::parse(QString::fromLatin1(text));
}

// The numbers act as a set whose lowest and highest members bound the search: nothing outside them
// is missing, so one number alone gives no gap. Voided ranges may overlap, touch or reach past the
// gap. With 1 and 10 present, 2-4 and 3-6 together cover 2 to 6, which leaves 7 to 9.
TEST(ReconciliationSteps, MissingNumbersAreTheGapsLessTheVoidedRanges)
{
    struct Case {
        const char* name;
        QList<qint64> numbers;
        Intervals voided;
        Intervals missing;
    } cases[] = {
        {"no gap", {1, 2, 3}, {}, {}},
        {"one number alone", {7}, {}, {}},
        {"a gap", {1, 5}, {}, {{2, 4}}},
        {"numbers out of order and twice", {5, 1, 5}, {}, {{2, 4}}},
        {"a voided number inside the gap", {1, 5}, {{3, 3}}, {{2, 2}, {4, 4}}},
        {"overlapping ranges", {1, 10}, {{2, 4}, {3, 6}}, {{7, 9}}},
        {"adjacent ranges", {1, 7}, {{2, 3}, {4, 5}}, {{6, 6}}},
        {"a range wider than the gap", {1, 10}, {{0, 20}}, {}},
        {"a range outside the gap", {1, 5}, {{20, 30}}, {{2, 4}}},
        {"a range across two gaps", {1, 5, 10}, {{3, 7}}, {{2, 2}, {8, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(missingNumbers(c.numbers, c.voided), c.missing);
    }
}

// Numbers a billion apart with a hundred ranges between them: a hundred and one intervals, whatever the span.
TEST(ReconciliationSteps, MissingNumbersCostTheRowsNotTheSpan)
{
    Intervals voided;
    // Each range covers 1000 numbers, both ends included: the first is 9000000 to 9000999, the
    // last 900000000 to 900000999.
    for (qint64 i = 1; i <= 100; ++i)
        voided.append({i * 9000000, i * 9000000 + 999});
    const Intervals missing = missingNumbers({1, 999999999}, voided);
    // Stops the test here on a wrong count, because the lines below index into the list. A hundred
    // separate ranges strictly inside the gap cut it into 101 pieces.
    ASSERT_EQ(missing.size(), 101);
    EXPECT_EQ(missing.first(), (std::pair<qint64, qint64>(2, 8999999)));
    // Index 50 is the piece between the 50th range, which ends at 450000999, and the 51st, which
    // starts at 459000000.
    EXPECT_EQ(missing[50], (std::pair<qint64, qint64>(450001000, 458999999)));
    EXPECT_EQ(missing.last(), (std::pair<qint64, qint64>(900001000, 999999998)));
}

// Sides may hold the same model or series as a number, as padded text or as null. Spaces and
// leading zeros go, an absent model counts as 65, and a series that is not a number keeps its
// letters.
TEST(ReconciliationSteps, ModelsAndSeriesAreComparedInOneForm)
{
    EXPECT_EQ(modelOf(QVariant()), QStringLiteral("65"));
    EXPECT_EQ(modelOf(QStringLiteral(" 065 ")), QStringLiteral("65"));
    EXPECT_EQ(modelOf(55), QStringLiteral("55"));
    EXPECT_EQ(seriesOf(QStringLiteral("001")), QStringLiteral("1"));
    // Dropping leading zeros must still leave one digit, or series 0 would look like no series.
    EXPECT_EQ(seriesOf(QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_EQ(seriesOf(QStringLiteral(" A1 ")), QStringLiteral("A1"));
    EXPECT_EQ(seriesOf(QVariant()), QString());
}

// Each day, model and series is a sequence of its own, and only its own model and series' ranges fill it.
TEST(ReconciliationSteps, ContinuityIsPerDayModelAndSeries)
{
    Reconciliation r = oneDay();
    Reconciliation::Day second;
    second.date = kDay.addDays(1);
    r.to = second.date;
    r.days.append(second);
    PdvSide side;
    // Each row is day, model, series and number. Series 2 sits at 5000 so that mixing it with
    // series 1 would open a huge false gap. Day 0 of series 1 holds 1, 2, 10 and 12, so 3 to 9 and
    // 11 are open before the voided ranges are applied.
    side.nfce
        = {{0, QStringLiteral("65"), QStringLiteral("1"), 1},    {0, QStringLiteral("65"), QStringLiteral("1"), 2},
           {0, QStringLiteral("65"), QStringLiteral("2"), 5000}, {0, QStringLiteral("65"), QStringLiteral("2"), 5001},
           {0, QStringLiteral("65"), QStringLiteral("1"), 10},   {0, QStringLiteral("65"), QStringLiteral("1"), 12},
           {1, QStringLiteral("65"), QStringLiteral("1"), 13},   {1, QStringLiteral("65"), QStringLiteral("1"), 15},
           {1, QStringLiteral("55"), QStringLiteral("1"), 3},    {1, QStringLiteral("55"), QStringLiteral("1"), 5}};
    // Only the range 3 to 9 closes a gap. Number 11 is voided in series 2 and 14 in model 55, so
    // both stay missing in model 65, series 1. The range 3 to 9 belongs to model 65 and so does
    // not excuse number 4 of model 55.
    side.voided = {{QStringLiteral("65"), QStringLiteral("2"), 11, 11},
                   {QStringLiteral("65"), QStringLiteral("1"), 3, 9},
                   {QStringLiteral("55"), QStringLiteral("1"), 14, 14}};
    nfceContinuity(side, r);
    EXPECT_EQ(texts(r),
              (QStringList{
                  QStringLiteral("[VENDAS] NFC-E FALTANDO NA SEQUÊNCIA - NÚMERO(S) 11 - SÉRIE 1"),
                  QStringLiteral("[VENDAS] NFC-E FALTANDO NA SEQUÊNCIA - NÚMERO(S) 4 - SÉRIE 1 - MODELO 55"),
                  QStringLiteral("[VENDAS] NFC-E FALTANDO NA SEQUÊNCIA - NÚMERO(S) 14 - SÉRIE 1"),
              }));
    // The flattened texts do not show the day, so this pins the first line to day 0 and leaves the
    // other two to the second day.
    EXPECT_EQ(r.days[0].differences.size(), 1);
}

// Both sides as the reading sections leave them: one sale, with what the case changes; what the comparison says.
TEST(ReconciliationSteps, EachRowIsComparedWithTheCentralRowItNames)
{
    const QString identity = QStringLiteral("sale 1");
    // Builds a fresh, agreeing pair on each call, so a case changes only its own copy and every
    // reported line comes from that change.
    auto sides = [&] {
        PdvSide pdv;
        PdvSale s;
        s.codVenda = 1;
        s.serie = QStringLiteral("1");
        s.ordem = QStringLiteral("A");
        s.day = 0;
        s.total = money("10.50");
        s.taken = true;
        s.centralKey = 70;
        s.items = 2;
        s.identity = identity;
        // The sale's marked receivables are held as a count and sum, here one of 17.50, to be
        // matched with the central aggregate under the sale's central key.
        s.hangingTaken[0].add(money("17.50"));
        s.hangingTakenKeys[0] = {21};
        pdv.sales.append(s);
        CentralSide central;
        central.sales.insert(70, CentralSale{70, QStringLiteral("1"), 0, money("10.50"), 2, identity});
        central.hanging[0].insert(70, Aggregate{1, money("17.50")});
        return std::pair(pdv, central);
    };
    const QString sale = QStringLiteral(" - CHAVE NO PDV:1 (SERIE \"1\", ORDEM \"A\") - CÓDIGO NO SERVIDOR:70");
    struct Case {
        const char* name;
        std::function<void(PdvSide&, CentralSide&)> change;
        QStringList expected;
    } cases[] = {
        {"both agree", [](PdvSide&, CentralSide&) {}, {}},
        {"the central sale is gone",
         [](PdvSide&, CentralSide& c) { c.sales.clear(); },
         {QStringLiteral("[VENDAS] MARCADO NO PDV E AUSENTE NO SERVIDOR") + sale}},
        {"the central key is another sale's",
         [](PdvSide&, CentralSide& c) { c.sales[70].identifica = QStringLiteral("9"); },
         {QStringLiteral("[VENDAS] MARCADO NO PDV E AUSENTE NO SERVIDOR") + sale
              + QStringLiteral(" - a chave é da venda 9"),
          QStringLiteral("[VENDAS] NO SERVIDOR SEM REGISTRO CORRESPONDENTE NO PDV - CÓDIGO NO SERVIDOR:70 - "
                         "IDENTIFICA 9")}},
        {"another total and fewer items",
         [](PdvSide&, CentralSide& c) {
             // Both values change in one case to show that a differing total does not end the
             // checks on that sale: the item count is still compared.
             c.sales[70].total = money("99.99");
             c.sales[70].items = 1;
         },
         {QStringLiteral("[VENDAS] VALOR DIFERENTE NO SERVIDOR") + sale
              + QStringLiteral(" - PDV R$ 10,50, SERVIDOR R$ 99,99"),
          QStringLiteral("[ITENS] VENDA SEM SEUS ITENS NO SERVIDOR") + sale
              + QStringLiteral(" - 2 ITEM(NS) NO PDV, 1 NO SERVIDOR")}},
        {"a receivable stored before its sale counts where it is",
         [](PdvSide&, CentralSide& c) {
             // The same count and sum move from the sale's own aggregate to the rows stored alone.
             // The comparison has to take both places together, or it would report 0 against 1.
             c.hanging[0].clear();
             c.storedAlone[0][0] = Aggregate{1, money("17.50")};
         },
         {}},
        {"a receivable missing centrally",
         [](PdvSide&, CentralSide& c) { c.hanging[0].clear(); },
         {QStringLiteral("[RECEBER] LANÇAMENTOS DA VENDA DIFERENTES NO SERVIDOR") + sale
          + QStringLiteral(" - PDV 1 (R$ 17,50), SERVIDOR 0 (R$ 0,00)")}},
        {"an unmarked sale the ledger holds as this sale",
         [&](PdvSide& p, CentralSide& c) {
             p.sales[0].taken = false;
             // Without a mark the sale names no central row, so key 70 can only come from the
             // ledger entry added below. The identities agree, which makes it this sale, already
             // central.
             p.sales[0].centralKey.reset();
             c.pendingSales.insert(Ledger::saleKey(1, QStringLiteral("1"), QStringLiteral("A")), 70);
         },
         {QStringLiteral("[VENDAS] NO SERVIDOR E NÃO MARCADO NO PDV") + sale}},
        {"an unmarked sale whose key the ledger holds for another sale",
         [&](PdvSide& p, CentralSide& c) {
             p.sales[0].taken = false;
             p.sales[0].centralKey.reset();
             // The ledger key still matches but the identity does not, so 70 is not this sale's
             // copy. The unsent sale gets no line of its own, and central sale 70 is left without
             // a counterpart.
             p.sales[0].identity = QStringLiteral("a new sale 1");
             c.pendingSales.insert(Ledger::saleKey(1, QStringLiteral("1"), QStringLiteral("A")), 70);
         },
         {QStringLiteral("[VENDAS] NO SERVIDOR SEM REGISTRO CORRESPONDENTE NO PDV - CÓDIGO NO SERVIDOR:70 - "
                         "IDENTIFICA 1")}},
        {"a cash-book entry marked and gone centrally, and one that differs",
         [](PdvSide& p, CentralSide& c) {
             p.alone.append({Kind::CashBook, QStringLiteral("MOV_LIVROCAIXA"), 61, 0, money("17.50"), true, {}});
             p.alone.append({Kind::CashBook, QStringLiteral("MOV_LIVROCAIXA"), 62, 0, money("17.50"), true, {}});
             // The ledger leads from the PDV key to the central key. Entry 61 leads to 5, which
             // has no central row, so it is absent; 62 leads to 6, which exists with 1.00 against
             // 17.50.
             c.aloneEntries.insert(Ledger::rowKey(QStringLiteral("MOV_LIVROCAIXA"), 61), 5);
             c.aloneEntries.insert(Ledger::rowKey(QStringLiteral("MOV_LIVROCAIXA"), 62), 6);
             c.aloneRows[QStringLiteral("MOV_LIVROCAIXA")].insert(6, CentralRow{money("1.00"), {}});
         },
         {QStringLiteral("[CAIXA] MARCADO NO PDV E AUSENTE NO SERVIDOR - CHAVE NO PDV:61 - CÓDIGO NO SERVIDOR:5"),
          QStringLiteral("[CAIXA] VALOR DIFERENTE NO SERVIDOR - CHAVE NO PDV:62 - CÓDIGO NO SERVIDOR:6 - PDV R$ 17,50, "
                         "SERVIDOR R$ 1,00")}},
        {"an unmarked receivable the ledger holds for another row",
         [](PdvSide& p, CentralSide& c) {
             p.alone.append({Kind::Receivables, QStringLiteral("MOV_RECEBER"), 90, 0, money("17.50"), false,
                             QStringLiteral("new")});
             c.aloneEntries.insert(Ledger::rowKey(QStringLiteral("MOV_RECEBER"), 90), 8);
             // The amounts are equal on purpose, so only the identities "new" and "old" show that
             // central row 8 belongs to another receivable.
             c.aloneRows[QStringLiteral("MOV_RECEBER")].insert(8, CentralRow{money("17.50"), QStringLiteral("old")});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [pdv, central] = sides();
        c.change(pdv, central);
        Reconciliation r = oneDay();
        compareRows(pdv, central, r);
        EXPECT_EQ(texts(r), c.expected);
    }
}

// A difference a re-send can act on names the PDV row by its table and key.
TEST(ReconciliationSteps, ADifferenceOfAMissingRowNamesItsPdvRow)
{
    PdvSide pdv;
    PdvSale s;
    s.codVenda = 1;
    s.serie = QStringLiteral("1");
    // A null part of the key must stay in its place as null, so the sale's key keeps three parts.
    s.ordem = QVariant();
    s.day = 0;
    s.taken = true;
    s.centralKey = 70;
    pdv.sales.append(s);
    pdv.alone.append({Kind::Receivables, QStringLiteral("MOV_RECEBER"), 90, 0, money("1.00"), true, {}});
    CentralSide central;
    // Central row 8 is in the ledger but not among the central rows, which makes the marked
    // receivable a missing one.
    central.aloneEntries.insert(Ledger::rowKey(QStringLiteral("MOV_RECEBER"), 90), 8);
    Reconciliation r = oneDay();
    compareRows(pdv, central, r);
    // Sales are reported before the rows that move alone, and the indexes below rely on that order
    // and on there being two differences.
    ASSERT_EQ(r.days[0].differences.size(), 2);
    EXPECT_EQ(r.days[0].differences[0].table, QStringLiteral("MOV_VENDAS"));
    EXPECT_EQ(r.days[0].differences[0].rowKey, (QVariantList{1, QStringLiteral("1"), QVariant()}));
    EXPECT_EQ(r.days[0].differences[1].table, QStringLiteral("MOV_RECEBER"));
    EXPECT_EQ(r.days[0].differences[1].rowKey, QVariantList{90});
}

} // namespace
