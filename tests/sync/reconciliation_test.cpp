// The daily reconciliation of a PDV against real central and PDV databases: a clean shop after a normal cycle agrees
// (rows still pending are pending, never a difference), and each fault of the central database or of the PDV is
// detected and named by the rows behind it.

#include "db/connection.h"
#include "db/dberror.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/reports/reconciliation.h"
#include "sync/reports/reconciliationschedule.h"
#include "sync/reports/reconciliationsteps.h"
#include "sync/syncparts.h"

#include <QDate>
#include <functional>
#include <gtest/gtest.h>

using recebe::Reconciliation;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::cashEntryRow;
using testsupport::chequeRow;
using testsupport::dec;
using testsupport::insertRow;
using testsupport::receivableRow;
using testsupport::settlementRow;
using testsupport::ShopFixture;
using testsupport::voidedRangeRow;
using Kind = Reconciliation::Kind;
using State = Reconciliation::Day::State;

namespace {

// The fixture rows' day and the day before it; the clock stands on the day after.
const QDate kTuesday = testsupport::fixtureDay();
const QDate kMonday = kTuesday.addDays(-1);

// Two days of a PDV: on Monday sales 1 and 2 (NFC-e 101 and 103; 102 voided), on Tuesday sale 3 (NFC-e 104), each with
// two items, sale 1 with a receivable, a settlement and a cheque; an orphan receivable and a cash-book entry on
// Tuesday; and sale 4, the newest, not ready yet. One normal cycle moves everything but sale 4.
void fillTwoDays(ShopFixture& shop)
{
    // The PDV is registered before connect() below. A PDV added after that call needs the register
    // to be read again, as the on-demand test does.
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // The total is derived from the sale number, so each sale can be told apart by its amount:
    // 10.50, 20.50 and 30.50. The expected texts and sums further down rest on these values.
    const struct {
        int sale;
        QDate day;
        int nfce;
    } sales[] = {{1, kMonday, 101}, {2, kMonday, 103}, {3, kTuesday, 104}};
    for (const auto& s : sales) {
        addSale(shop.pdv, s.sale,
                {{QStringLiteral("DATA"), s.day},
                 {QStringLiteral("NFCE_NUMERO"), s.nfce},
                 {QStringLiteral("TOTAL"), QStringLiteral("%1.50").arg(s.sale * 10)}});
        // Item keys are ten times the sale plus 1 or 2, so sale 1 has items 11 and 12 and sale 3
        // has 31 and 32. Rows added by a test must keep clear of these keys.
        addItem(shop.pdv, 10 * s.sale + 1, s.sale);
        addItem(shop.pdv, 10 * s.sale + 2, s.sale);
    }
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(21, 1, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(31, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), chequeRow(41, 1, "150.50"));
    // The null sale makes this receivable an orphan. It has no sale to give it a day, so
    // DATAEMISSAO is set to place it on Tuesday, where the first test expects to count it.
    testsupport::Columns orphan = receivableRow(90, QVariant(), 1);
    orphan.append({QStringLiteral("DATAEMISSAO"), kTuesday});
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), orphan);
    testsupport::Columns cash = cashEntryRow(61, QStringLiteral("TROCO"));
    // The row helper already fills DATA, so that column is taken out before Tuesday's date is
    // appended; otherwise the row would name the same column twice.
    cash.removeIf([](const auto& c) { return c.first == QLatin1String("DATA"); });
    cash.append({QStringLiteral("DATA"), kTuesday});
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cash);
    // The range runs from 102 to 102, a single number with both ends included. It accounts for the
    // hole between sales 1 and 2 (101 and 103); without it a clean shop would show a gap in its
    // NFC-e sequence.
    testsupport::Columns range = voidedRangeRow(51);
    range.removeIf(
        [](const auto& c) { return c.first == QLatin1String("INICIAL") || c.first == QLatin1String("FINAL"); });
    range.append({QStringLiteral("INICIAL"), 102});
    range.append({QStringLiteral("FINAL"), 102});
    insertRow(shop.pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), range);
    // Sale 4 has no NFC-e number and no items. It stays behind on the PDV, which makes Tuesday
    // pending in the tests that follow, so they also show that pending rows never turn into
    // differences.
    addSale(shop.pdv, 4,
            {{QStringLiteral("DATA"), kTuesday},
             {QStringLiteral("PRONTO"), 0},
             {QStringLiteral("SINCRONIZADO"), QVariant()}});
    shop.connect();
    // The cycle does more than move the rows: it also makes the schedule's first report of this
    // PDV, which the hourly test takes as its starting point.
    shop.cycle();
}

Reconciliation reconcile(ShopFixture& shop)
{
    recebe::Connections& c = shop.parts().connections();
    c.openPdv(shop.pdv.host());
    Reconciliation r = Reconciliation::make(c.pdv(), c.central(), QStringLiteral("1"), QStringLiteral("CAIXA 01"),
                                            kMonday.addDays(-5), kTuesday, shop.clock.current);
    c.pdv().close();
    return r;
}

// Flattens a report into one line per difference, in day order and then in the order the day holds
// them, each led by its ISO date, as in "2026-12-14 [VENDAS] ...". Comparing the whole list
// catches a missing difference, an extra one and one filed under the wrong day.
QStringList differences(const Reconciliation& r)
{
    QStringList texts;
    for (const Reconciliation::Day& d : r.days) {
        for (const Reconciliation::Difference& diff : d.differences)
            texts.append(d.date.toString(Qt::ISODate) + u' ' + diff.text());
    }
    return texts;
}

// Finds the central key through IDENTIFICA, which holds the PDV's own sale number as text. Call it
// while the central row still exists and is the only one with that number: it does not filter by
// PDV, and after a deletion or a second copy the answer is no longer the key wanted.
qint32 centralSaleOf(ShopFixture& shop, int sale)
{
    return shop.central
        .scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = ?"), {QString::number(sale)})
        .toInt();
}

TEST(Reconciliation, AShopAfterANormalCycleAgreesWithItsPendingSalesPending)
{
    ShopFixture shop;
    fillTwoDays(shop);
    // Sale 5 on Tuesday, ready and still on the PDV (sale 6 is newer): pending, not a difference.
    addSale(shop.pdv, 5, {{QStringLiteral("DATA"), kTuesday}, {QStringLiteral("TOTAL"), QStringLiteral("7.00")}});
    // Sales 5 and 6 are added after the only cycle of this test, so neither has moved when the
    // report is made. Sale 6 leaves TOTAL to the helper's default, which counts in the pending sum
    // below.
    addSale(shop.pdv, 6, {{QStringLiteral("DATA"), kTuesday}, {QStringLiteral("PRONTO"), 0}});
    // Sale 7 on Monday has nothing to charge and never moves: no part of the figures.
    addSale(shop.pdv, 7,
            {{QStringLiteral("DATA"), kMonday},
             {QStringLiteral("TOTAL"), QStringLiteral("0")},
             {QStringLiteral("PRONTO"), 0},
             {QStringLiteral("SINCRONIZADO"), QVariant()}});

    const Reconciliation r = reconcile(shop);
    // On failure the differences themselves are printed, since an unexpected one says more than a
    // bare false.
    EXPECT_TRUE(differences(r).isEmpty()) << differences(r).join(u'\n').toStdString();
    ASSERT_EQ(r.days.size(), 7);
    // A day without any rows counts as agreeing, not as pending or unchecked.
    for (qsizetype i = 0; i < 5; ++i)
        EXPECT_EQ(r.days[i].state(), State::Agrees) << i;
    const Reconciliation::Day& monday = r.days[5];
    const Reconciliation::Day& tuesday = r.days[6];
    // This also covers sale 7: it is dated Monday and not synchronized, so counting it would turn
    // the day pending.
    EXPECT_EQ(monday.state(), State::Agrees);
    EXPECT_EQ(tuesday.state(), State::Pending);
    // One pending day is enough to make the whole report pending, although the other six agree.
    EXPECT_EQ(r.state(), State::Pending);

    struct Expected {
        Kind kind;
        int taken;
        const char* takenTotal;
        int central;
        const char* centralTotal;
    };
    // Monday's sales add up to 10.50 + 20.50 = 31.00, and two sales with two items each give 4
    // items. The cash book is empty because its only entry is on Tuesday.
    const Expected mondayFigures[] = {
        {Kind::Sales, 2, "31.00", 2, "31.00"},       {Kind::Items, 4, "0.00", 4, "0.00"},
        {Kind::Receivables, 1, "17.50", 1, "17.50"}, {Kind::Settlements, 1, "17.50", 1, "17.50"},
        {Kind::Cheques, 1, "150.50", 1, "150.50"},   {Kind::CashBook, 0, "0.00", 0, "0.00"},
    };
    for (const Expected& e : mondayFigures) {
        SCOPED_TRACE(Reconciliation::kindName(e.kind).toStdString());
        const Reconciliation::KindDay& k = monday.of(e.kind);
        EXPECT_EQ(k.pdvTaken.count, e.taken);
        EXPECT_EQ(k.central.count, e.central);
        // Items are compared by count alone here; the "0.00" in their row of the table only fills
        // the field and is not checked.
        if (e.kind != Kind::Items) {
            EXPECT_EQ(k.pdvTaken.total.toString(), QString::fromLatin1(e.takenTotal));
            EXPECT_EQ(k.central.total.toString(), QString::fromLatin1(e.centralTotal));
        }
        EXPECT_EQ(k.pdvPending.count, 0);
    }
    // Sales 4 and 6, the newest when their cycles ran, and 5: all still to move, none a difference.
    EXPECT_EQ(tuesday.of(Kind::Sales).pdvPending.count, 3);
    // The sum is 10.00 for sale 4, 7.00 for sale 5 and 10.00 for sale 6. Only sale 5 sets its
    // total; the other two carry the default, so changing that default in the helper breaks this
    // line.
    EXPECT_EQ(tuesday.of(Kind::Sales).pdvPending.total.toString(), QStringLiteral("27.00"));
    EXPECT_EQ(tuesday.of(Kind::Sales).pdvTaken.count, 1);
    EXPECT_EQ(tuesday.of(Kind::Receivables).central.count, 1); // the orphan
    EXPECT_EQ(tuesday.of(Kind::CashBook).central.count, 1);
    EXPECT_EQ(tuesday.of(Kind::CashBook).central.total.toString(), QStringLiteral("17.50"));
}

// Each fault, made after a normal cycle, is found and named by its keys; nothing else is reported.
TEST(Reconciliation, EachFaultIsFoundAndNamedByItsRows)
{
    struct Case {
        const char* name;
        std::function<void(ShopFixture&)> fault;
        std::function<QStringList(ShopFixture&)> expected;
    };
    const QString mon = kMonday.toString(Qt::ISODate) + u' ';
    const QString tue = kTuesday.toString(Qt::ISODate) + u' ';
    const QString sale1 = QStringLiteral("1 (SERIE \"1\", ORDEM \"A\")");
    const QString sale2 = QStringLiteral("2 (SERIE \"1\", ORDEM \"A\")");
    const Case cases[] = {
        {"a central sale deleted",
         [](ShopFixture& shop) {
             const qint32 key = centralSaleOf(shop, 2);
             shop.central.exec(QStringLiteral("DELETE FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {key});
             shop.central.exec(QStringLiteral("DELETE FROM MOV_VENDAS WHERE COD_VENDA = ?"), {key});
         },
         [&](ShopFixture& shop) {
             return QStringList{mon + QStringLiteral("[VENDAS] MARCADO NO PDV E AUSENTE NO SERVIDOR - CHAVE NO PDV:")
                                + sale2 + QStringLiteral(" - CÓDIGO NO SERVIDOR:%1").arg(centralSaleOf(shop, 2))};
         }},
        {"a central TOTAL altered",
         [](ShopFixture& shop) {
             shop.central.exec(QStringLiteral("UPDATE MOV_VENDAS SET TOTAL = 99.99 WHERE IDENTIFICA = '1'"));
         },
         [&](ShopFixture& shop) {
             return QStringList{mon + QStringLiteral("[VENDAS] VALOR DIFERENTE NO SERVIDOR - CHAVE NO PDV:") + sale1
                                + QStringLiteral(" - CÓDIGO NO SERVIDOR:%1 - PDV R$ 10,50, SERVIDOR R$ 99,99")
                                      .arg(centralSaleOf(shop, 1))};
         }},
        {"a sale's items deleted centrally",
         [](ShopFixture& shop) {
             shop.central.exec(QStringLiteral("DELETE FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"),
                               {centralSaleOf(shop, 1)});
         },
         [&](ShopFixture& shop) {
             return QStringList{mon + QStringLiteral("[ITENS] VENDA SEM SEUS ITENS NO SERVIDOR - CHAVE NO PDV:") + sale1
                                + QStringLiteral(" - CÓDIGO NO SERVIDOR:%1 - 2 ITEM(NS) NO PDV, 0 NO SERVIDOR")
                                      .arg(centralSaleOf(shop, 1))};
         }},
        {"a receivable's amount altered centrally",
         [](ShopFixture& shop) {
             shop.central.exec(QStringLiteral("UPDATE MOV_RECEBER SET TOTALRECEBER = 1 WHERE VENDA = ?"),
                               {centralSaleOf(shop, 1)});
         },
         [&](ShopFixture& shop) {
             return QStringList{
                 mon + QStringLiteral("[RECEBER] LANÇAMENTOS DA VENDA DIFERENTES NO SERVIDOR - CHAVE NO PDV:") + sale1
                 + QStringLiteral(" - CÓDIGO NO SERVIDOR:%1 - PDV 1 (R$ 17,50), SERVIDOR 1 (R$ 1,00)")
                       .arg(centralSaleOf(shop, 1))};
         }},
        {"a gap in the NFC-e numbers",
         [](ShopFixture& shop) {
             shop.pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET NFCE_NUMERO = 107 WHERE COD_VENDA = 3"));
             shop.pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET NFCE_NUMERO = 104, DATA = ? WHERE COD_VENDA = 4"),
                           {kTuesday});
         },
         [&](ShopFixture&) {
             return QStringList{
                 tue + QStringLiteral("[VENDAS] NFC-E FALTANDO NA SEQUÊNCIA - NÚMERO(S) 105 A 106 - SÉRIE 1")};
         }},
        {"a cash-book entry marked on the PDV and absent centrally",
         [](ShopFixture& shop) { shop.central.exec(QStringLiteral("DELETE FROM MOV_LIVROCAIXA")); },
         [&](ShopFixture& shop) {
             return QStringList{tue
                                + QStringLiteral("[CAIXA] MARCADO NO PDV E AUSENTE NO SERVIDOR - CHAVE NO PDV:61 - "
                                                 "CÓDIGO NO SERVIDOR:")
                                + shop.central
                                      .scalar(QStringLiteral("SELECT CHAVE_SERVIDOR FROM SINC_RECEBIDOS WHERE TABELA = "
                                                             "'MOV_LIVROCAIXA'"))
                                      .toString()};
         }},
        {"a central sale whose PDV row is unmarked",
         [](ShopFixture& shop) {
             shop.pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET SINCRONIZADO = 0, COD_VENDA_SERVIDOR = NULL WHERE "
                                          "COD_VENDA = 1"));
         },
         [&](ShopFixture& shop) {
             return QStringList{mon + QStringLiteral("[VENDAS] NO SERVIDOR E NÃO MARCADO NO PDV - CHAVE NO PDV:")
                                + sale1 + QStringLiteral(" - CÓDIGO NO SERVIDOR:%1").arg(centralSaleOf(shop, 1))};
         }},
        {"a second central copy under a key below those the PDV's sales point to",
         [](ShopFixture& shop) {
             shop.central.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, IDENTIFICA, CAIXA, DATA, TOTAL) "
                                              "VALUES (-7, '2', 'CAIXA_1', ?, 20.50)"),
                               {kMonday});
         },
         [&](ShopFixture&) {
             return QStringList{mon
                                + QStringLiteral("[VENDAS] NO SERVIDOR SEM REGISTRO CORRESPONDENTE NO PDV - "
                                                 "CÓDIGO NO SERVIDOR:-7 - IDENTIFICA 2")};
         }},
        {"a second central copy of a sale",
         [](ShopFixture& shop) {
             shop.central.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, IDENTIFICA, CAIXA, DATA, TOTAL) "
                                              "VALUES (9000, '2', 'CAIXA_1', ?, 20.50)"),
                               {kMonday});
         },
         [&](ShopFixture&) {
             return QStringList{mon
                                + QStringLiteral("[VENDAS] NO SERVIDOR SEM REGISTRO CORRESPONDENTE NO PDV - "
                                                 "CÓDIGO NO SERVIDOR:9000 - IDENTIFICA 2")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        fillTwoDays(shop);
        const QStringList expected = c.expected(shop); // keys read before the fault takes them away
        c.fault(shop);
        const Reconciliation r = reconcile(shop);
        EXPECT_EQ(differences(r), expected);
        EXPECT_EQ(r.state(), State::Differs);
    }
}

// A credit sale still open on the PDV at a tick lets its receivable go first, as an orphan under no central sale;
// once the sale follows, the receivable is counted with it where it is, and the day agrees.
TEST(Reconciliation, AReceivableThatMovedBeforeItsSaleIsCountedWhereItIs)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(
        shop.pdv, 1,
        {{QStringLiteral("DATA"), kMonday}, {QStringLiteral("PRONTO"), 0}, {QStringLiteral("TOTAL"), dec("17.50")}});
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(21, 1, 1));
    shop.connect();
    shop.cycle();
    ASSERT_EQ(shop.central.scalar(QStringLiteral("SELECT VENDA FROM MOV_RECEBER")).toInt(), -1);
    addSale(shop.pdv, 2, {{QStringLiteral("DATA"), kTuesday}, {QStringLiteral("PRONTO"), 0}});
    shop.cycle();
    ASSERT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), 1);

    const Reconciliation r = reconcile(shop);
    EXPECT_TRUE(differences(r).isEmpty()) << differences(r).join(u'\n').toStdString();
    const Reconciliation::KindDay& receivables = r.days[5].of(Kind::Receivables);
    EXPECT_EQ(receivables.pdvTaken.count, 1);
    EXPECT_EQ(receivables.central.count, 1);
    EXPECT_EQ(receivables.central.total.toString(), QStringLiteral("17.50"));
    EXPECT_EQ(r.days[5].state(), State::Agrees);
}

// NFC-e numbers run per model and series: two series on one day are two sequences, a range voided in one series
// covers nothing in another, and a day whose numbers lie a billion apart is checked by its rows, never by the span.
TEST(Reconciliation, NfceNumbersRunPerModelAndSeries)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    struct Sale {
        int codVenda;
        QDate day;
        const char* serie;
        int nfce;
    };
    const Sale sales[] = {
        {1, kMonday, "1", 1},   {2, kMonday, "1", 2},   {3, kMonday, "2", 5000}, {4, kMonday, "2", 5001},
        {5, kTuesday, "1", 10}, {6, kTuesday, "1", 12}, {7, kTuesday, "3", 1},   {8, kTuesday, "3", 999999999},
    };
    for (const Sale& s : sales)
        addSale(shop.pdv, s.codVenda,
                {{QStringLiteral("DATA"), s.day},
                 {QStringLiteral("SERIE"), QString::fromLatin1(s.serie)},
                 {QStringLiteral("NFCE_NUMERO"), s.nfce},
                 {QStringLiteral("PRONTO"), 0},
                 {QStringLiteral("SINCRONIZADO"), QVariant()},
                 {QStringLiteral("TOTAL"), QStringLiteral("0")}});
    auto voided = [&](int codigo, const char* serie, int first, int last) {
        testsupport::Columns range = voidedRangeRow(codigo);
        range.removeIf([](const auto& c) {
            return c.first == QLatin1String("INICIAL") || c.first == QLatin1String("FINAL")
                || c.first == QLatin1String("SERIE");
        });
        range.append({QStringLiteral("SERIE"), QString::fromLatin1(serie)});
        range.append({QStringLiteral("INICIAL"), first});
        range.append({QStringLiteral("FINAL"), last});
        insertRow(shop.pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), range);
    };
    voided(1, "2", 11, 11); // of series 2: the hole at 11 in series 1 stays one
    // A hundred ranges of series 3, every nine millionth number from 9,000,000 on, each a thousand long.
    for (int i = 1; i <= 100; ++i)
        voided(100 + i, "3", i * 9000000, i * 9000000 + 999);
    shop.connect();

    const Reconciliation r = reconcile(shop);
    QStringList expected{QStringLiteral("2026-12-15 [VENDAS] NFC-E FALTANDO NA SEQUÊNCIA - NÚMERO(S) 11 - SÉRIE 1")};
    qint64 from = 2;
    for (int i = 1; i <= 100; ++i) {
        expected.append(QStringLiteral("2026-12-15 [VENDAS] NFC-E FALTANDO NA SEQUÊNCIA - NÚMERO(S) %1 A %2 - SÉRIE 3")
                            .arg(QString::number(from), QString::number(qint64(i) * 9000000 - 1)));
        from = qint64(i) * 9000000 + 1000;
    }
    expected.append(
        QStringLiteral("2026-12-15 [VENDAS] NFC-E FALTANDO NA SEQUÊNCIA - NÚMERO(S) %1 A 999999998 - SÉRIE 3")
            .arg(from));
    EXPECT_EQ(differences(r), expected);
}

Reconciliation twoDays()
{
    Reconciliation r;
    r.from = kMonday;
    r.to = kTuesday;
    for (QDate d = kMonday; d <= kTuesday; d = d.addDays(1)) {
        Reconciliation::Day day;
        day.date = d;
        r.days.append(day);
    }
    return r;
}

// The PDV section reads every kind of row of the days with its flag, key and identity, and adds the PDV's figures.
TEST(ReconciliationSteps, PdvTotalsReadWhatThePdvHolds)
{
    ShopFixture shop;
    fillTwoDays(shop);
    recebe::Connections& c = shop.parts().connections();
    c.openPdv(QStringLiteral("127.0.0.1"));
    Reconciliation r = twoDays();
    const recebe::reconciliation::PdvSide side = recebe::reconciliation::pdvTotals(c.pdv(), QStringLiteral("1"), r);
    c.pdv().close();

    ASSERT_EQ(side.sales.size(), 4);
    const recebe::reconciliation::PdvSale& first = side.sales[0];
    EXPECT_EQ(first.codVenda.toInt(), 1);
    EXPECT_EQ(first.day, 0);
    EXPECT_TRUE(first.taken);
    EXPECT_EQ(first.centralKey, std::optional<qint32>(centralSaleOf(shop, 1)));
    EXPECT_EQ(first.items, 2);
    EXPECT_EQ(first.hangingTaken[0].count, 1);
    EXPECT_EQ(first.hangingTaken[0].total.toString(), QStringLiteral("17.50"));
    EXPECT_EQ(first.hangingTakenKeys[2], QVariantList{41});
    EXPECT_FALSE(side.sales[3].taken); // sale 4, not ready yet but with a TOTAL: still to move
    ASSERT_EQ(side.alone.size(), 2);
    EXPECT_EQ(side.alone[0].table, QStringLiteral("MOV_RECEBER"));
    EXPECT_EQ(side.alone[1].table, QStringLiteral("MOV_LIVROCAIXA"));
    EXPECT_EQ(side.alone[1].day, 1);
    QStringList numbers;
    for (const auto& n : side.nfce)
        numbers.append(QStringLiteral("%1 %2/%3 %4").arg(n.day).arg(n.model, n.series).arg(n.number));
    EXPECT_EQ(numbers,
              (QStringList{QStringLiteral("0 65/1 101"), QStringLiteral("0 65/1 103"), QStringLiteral("1 65/1 104")}));
    ASSERT_EQ(side.voided.size(), 1);
    EXPECT_EQ(side.voided[0].first, 102);

    EXPECT_EQ(r.days[0].of(Kind::Sales).pdvTaken.count, 2);
    EXPECT_EQ(r.days[0].of(Kind::Sales).pdvTaken.total.toString(), QStringLiteral("31.00"));
    EXPECT_EQ(r.days[0].of(Kind::Items).pdvTaken.count, 4);
    EXPECT_EQ(r.days[1].of(Kind::Sales).pdvPending.count, 1);
    EXPECT_EQ(r.days[1].of(Kind::CashBook).pdvTaken.count, 1);
    for (const Reconciliation::Day& d : r.days) {
        for (const Reconciliation::KindDay& k : d.kinds)
            EXPECT_EQ(k.central.count, 0);
    }
}

// The central section finds the PDV's central rows; the one the ledger names for a sale the PDV has not marked comes
// with the identity of the PDV row it was stored from.
TEST(ReconciliationSteps, CentralTotalsReadWhatTheCentralDatabaseHoldsOfIt)
{
    ShopFixture shop;
    fillTwoDays(shop);
    shop.pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET SINCRONIZADO = 0 WHERE COD_VENDA = 2"));
    recebe::Connections& c = shop.parts().connections();
    c.openPdv(QStringLiteral("127.0.0.1"));
    Reconciliation r = twoDays();
    const recebe::reconciliation::PdvSide pdv = recebe::reconciliation::pdvTotals(c.pdv(), QStringLiteral("1"), r);
    c.pdv().close();
    for (Reconciliation::Day& d : r.days)
        d = Reconciliation::Day{d.date, {}, {}};
    const recebe::reconciliation::CentralSide central
        = recebe::reconciliation::centralTotals(c.central(), QStringLiteral("1"), pdv, r);

    ASSERT_EQ(central.sales.size(), 3);
    for (const recebe::reconciliation::PdvSale& s : pdv.sales) {
        if (s.taken) {
            EXPECT_TRUE(central.sales.contains(*s.centralKey)) << s.codVenda.toInt();
        }
    }
    const recebe::reconciliation::PdvSale& unmarked = pdv.sales[1];
    ASSERT_FALSE(unmarked.taken);
    ASSERT_EQ(central.pendingSales.size(), 1);
    const std::optional<qint32> named
        = central.pendingSales.value(recebe::Ledger::saleKey(unmarked.codVenda, unmarked.serie, unmarked.ordem));
    ASSERT_EQ(named, std::optional<qint32>(centralSaleOf(shop, 2)));
    EXPECT_FALSE(unmarked.identity.isEmpty());
    EXPECT_EQ(central.sales.value(*named).identity, unmarked.identity);
    EXPECT_EQ(central.hanging[0].value(centralSaleOf(shop, 1)).count, 1);
    EXPECT_TRUE(central.storedAlone.isEmpty());
    EXPECT_EQ(central.aloneEntries.size(), 2);
    for (const recebe::reconciliation::PdvAlone& a : pdv.alone) {
        SCOPED_TRACE(a.table.toStdString());
        const std::optional<qint32> key = central.aloneEntries.value(recebe::Ledger::rowKey(a.table, a.key));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(central.aloneRows.value(a.table).value(*key).identity, a.identity);
    }
    EXPECT_EQ(r.days[0].of(Kind::Sales).central.count, 2);
    EXPECT_EQ(r.days[0].of(Kind::Cheques).central.total.toString(), QStringLiteral("150.50"));
    EXPECT_EQ(r.days[1].of(Kind::Receivables).central.count, 1);
    EXPECT_EQ(r.days[1].of(Kind::CashBook).central.count, 1);
}

// After a PDV's turn the cycle reconciles it, at most once an hour: a fault made in between shows up at the first
// turn an hour after the last reconciliation, with one line in RichEventos, and not before.
TEST(Reconciliation, TheCycleReconcilesAPdvAfterItsTurnAtMostOnceAnHour)
{
    ShopFixture shop;
    fillTwoDays(shop); // its cycle made the first report, at 10:00
    recebe::ReconciliationSchedule& schedule = shop.shell().reconciliations();
    // One PDV is registered, so there is one latest report. A newer report replaces it instead of
    // being added, which is why first() is read again after each cycle below.
    ASSERT_EQ(schedule.latest().size(), 1);
    EXPECT_EQ(schedule.latest().first().at, shop.clock.current);
    EXPECT_EQ(schedule.latest().first().state(), State::Pending);
    EXPECT_EQ(schedule.latest().first().days.size(), 7);
    EXPECT_EQ(schedule.latest().first().to, shop.clock.current.date());

    const qint32 key = centralSaleOf(shop, 2);
    shop.central.exec(QStringLiteral("DELETE FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {key});
    shop.central.exec(QStringLiteral("DELETE FROM MOV_VENDAS WHERE COD_VENDA = ?"), {key});
    const QDateTime first = shop.clock.current;
    // Both times count from the first report, not from each other: 59 seconds after it, and 59 *
    // 60 - 1 = 3539 seconds, or 58 minutes and 59 seconds. The cycle itself runs both times, but
    // the report must stay the first one and the pane silent.
    for (int minutes : {1, 59}) {
        shop.clock.current = first.addSecs(minutes * 60 - 1);
        shop.cycle();
        EXPECT_EQ(schedule.latest().first().at, first) << minutes;
        EXPECT_FALSE(shop.paneHas(recebe::Pane::RichEventos, QStringLiteral("CONFERÊNCIA"))) << minutes;
    }
    // Exactly 3600 seconds is already enough: the limit includes the full hour.
    shop.clock.current = first.addSecs(3600);
    shop.cycle();
    const Reconciliation latest = schedule.latest().first();
    EXPECT_EQ(latest.at, shop.clock.current);
    EXPECT_EQ(latest.state(), State::Differs);
    // The deleted sale is still missing after three more cycles: its PDV row is marked as sent, so
    // the cycles do not bring it back, and the fault is there to be found.
    EXPECT_EQ(differences(latest).size(), 1) << differences(latest).join(u'\n').toStdString();
    // The range is seven days ending on the clock's date, 16 December, and so starts on the 10th.
    // It is a different span from the one reconcile() uses, but Monday's sale 2 lies in both.
    EXPECT_TRUE(shop.paneHas(recebe::Pane::RichEventos,
                             QStringLiteral(" - CONFERÊNCIA DO PDV CAIXA 01: 1 DIFERENÇA(S) ENTRE 10/12/2026 E "
                                            "16/12/2026 (VER CONFERÊNCIA).")));
}

// The reconciliation reads with the same few statements whatever the number of sales: never one per sale.
TEST(Reconciliation, TenTimesTheSalesCostTheSameStatements)
{
    ShopFixture shop;
    fillTwoDays(shop);
    // Counts the statements run during one reconcile(). The hook lives only inside this call, so
    // the rows inserted between the two measurements are not counted, and shop.programs() limits
    // the count to the connections it accepts. The report itself is dropped.
    auto statementsOfAReconciliation = [&] {
        int statements = 0;
        const testsupport::StatementHook count([&](const fb::Connection& c, const QString&) {
            if (shop.programs(c))
                ++statements;
        });
        reconcile(shop);
        return statements;
    };
    const int few = statementsOfAReconciliation();
    for (int sale = 100; sale < 130; ++sale) {
        // Thirty sales join the three already moved, each with an item and a receivable, so a
        // lookup per sale, per item or per receivable would show in the second count. Their keys
        // start at 1000 and 1100, away from those of fillTwoDays().
        addSale(shop.pdv, sale, {{QStringLiteral("DATA"), kMonday}});
        addItem(shop.pdv, 10 * sale, sale);
        insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(1000 + sale, sale, 1));
    }
    // Still one sale pending, as before: its ledger lookup is part of both.
    addSale(shop.pdv, 200,
            {{QStringLiteral("DATA"), kTuesday},
             {QStringLiteral("PRONTO"), 0},
             {QStringLiteral("SINCRONIZADO"), QVariant()}});
    shop.cycle();
    // The 34 are sales 1 to 3, the 30 new ones and sale 4, which is no longer the newest; only
    // sale 200 stays behind. If the cycle had moved less, the two counts would not compare a small
    // shop with a large one.
    ASSERT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), 34);
    const int many = statementsOfAReconciliation();
    // Guards the comparison that follows: a hook that counted nothing would give 0 both times and
    // pass as equal.
    EXPECT_GT(few, 0);
    EXPECT_EQ(many, few);
}

// On demand every registered PDV is reconciled on its own connection; one that does not answer, or has no address,
// gets a report that says why instead of holding the others back.
TEST(Reconciliation, OnDemandEveryPdvGetsAReportOrTheReasonItHasNone)
{
    ShopFixture shop;
    fillTwoDays(shop);
    // The two extra PDVs fail in different ways: this one has a valid address but does not answer,
    // the next has text that is no address. The name of the third starts with an equals sign for
    // the CSV check at the end.
    shop.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("127.0.0.2"), /*answers=*/false);
    shop.registerPdv(3, QStringLiteral("=CAIXA(03)"), QStringLiteral("caixa tres"));
    shop.parts().pdvRegister().open(shop.parts().connections().central()); // read again
    shop.clock.current = shop.clock.current.addDays(1); // Thursday: Wednesday and Thursday hold nothing
    // Three days ending on the clock's new date, 17 December, start on the 15th, so Monday falls
    // outside and only sales 3 and 4 are left in the figures.
    const QList<Reconciliation> reports = shop.shell().reconcileNow(3);
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0].pdv, QStringLiteral("1"));
    EXPECT_TRUE(reports[0].checked());
    EXPECT_EQ(reports[0].from, kTuesday);
    EXPECT_EQ(reports[0].state(), State::Pending);
    EXPECT_EQ(reports[1].failure, QStringLiteral("PDV OFF LINE (SEM RESPOSTA AO PING)"));
    EXPECT_EQ(reports[2].failure, QStringLiteral("IP INVÁLIDO: caixa tres"));
    // A PDV that could not be checked has no differences to show, but its state is Differs all the
    // same, so it cannot be mistaken for one that agrees.
    for (const Reconciliation& r : reports.mid(1))
        EXPECT_EQ(r.state(), State::Differs) << r.pdv.toStdString();
    // The PDV connection the cycles use must still be closed afterwards: reconciling on demand
    // does not borrow it.
    EXPECT_FALSE(shop.parts().connections().pdv().isOpen());
    EXPECT_TRUE(
        shop.paneHas(recebe::Pane::RichEventos,
                     QStringLiteral(" - CONFERÊNCIA DO PDV CAIXA 02 NÃO FEITA: PDV OFF LINE (SEM RESPOSTA AO PING)")));

    // The table and the CSV carry the same: a line per PDV and day, the unchecked PDVs with their reason; a name that
    // a spreadsheet would take for a formula stays text.
    const QString table = recebe::reconciliationTable(reports);
    // Sale 3 gives the 30,50 on both sides, and sale 4, with the default total, the 10,00 pending.
    EXPECT_TRUE(
        table.contains(QStringLiteral("PDV 1 CAIXA 01 - 15/12/2026 A 17/12/2026\n  15/12/2026 PENDENTE  | "
                                      "VENDAS PDV 1 R$ 30,50 + 1 R$ 10,00 PENDENTE(S), SERVIDOR 1 R$ 30,50 | ")))
        << table.toStdString();
    EXPECT_TRUE(
        table.contains(QStringLiteral("PDV 2 CAIXA 02 - 15/12/2026 A 17/12/2026 - NÃO CONFERIDO: PDV OFF LINE")));
    const QStringList csv = recebe::reconciliationCsv(reports).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(
        csv.first().startsWith(QStringLiteral("PDV;NOME;DIA;ESTADO;VENDAS PDV;VENDAS PDV VALOR;VENDAS PENDENTES;"
                                              "VENDAS PENDENTES VALOR;VENDAS SERVIDOR;VENDAS SERVIDOR VALOR;"
                                              "ITENS PDV;ITENS PENDENTES;ITENS SERVIDOR;RECEBER PDV;")));
    // The first line after the header is PDV 1 on Tuesday. Sales take six columns, a count and an
    // amount for each of taken, pending and central; items take three, as they have no amounts,
    // here 2;0;2.
    EXPECT_TRUE(
        csv[1].startsWith(QStringLiteral("1;CAIXA 01;15/12/2026;PENDENTE;1;30,50;1;10,00;1;30,50;2;0;2;1;17,50;")))
        << csv[1].toStdString();
    // The apostrophe before the name is what keeps it text. The day is empty, and the 34
    // separators leave 33 empty columns between the state and the reason. The list is searched for
    // a whole line, so nothing may follow the reason.
    EXPECT_TRUE(csv.contains(QStringLiteral("3;'=CAIXA(03);;NÃO CONFERIDO") + QString(34, u';')
                             + QStringLiteral("IP INVÁLIDO: caixa tres")))
        << recebe::reconciliationCsv(reports).toStdString();

    // Without the central database there is nothing to reconcile against: said, not guessed.
    shop.parts().connections().central().close();
    // A PDV that fails gets its reason in a report and the others go on, but a closed central
    // database ends the whole call with an exception and no list.
    EXPECT_THROW(shop.shell().reconcileNow(3), fb::DbError);
}

} // namespace
