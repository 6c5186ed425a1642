// The cheques of a sale against real central and PDV databases, driven directly on an open PDV connection as the
// sales transfer leaves it.

#include "support/casename.h"
#include "support/onepdvshop.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"
#include "sync/transfers/cheques.h"

#include <QFile>
#include <gtest/gtest.h>

using recebe::ChequesTransfer;
using recebe::Pane;
using testsupport::Columns;
using testsupport::dec;
using testsupport::generatorValue;
using testsupport::insertRow;
using testsupport::selectRows;
using testsupport::ShopFixture;

namespace {

// Checks how the cheques of one sale move from a PDV database to the central one. The TEST_F cases
// store PDV rows built by cheque(), open a PDV turn on the shared fixture and run chequesOfSale
// inside a sale unit, which pairs the sale's PDV key with its central key; then they read both
// databases back. SINCRONIZADO on the PDV row steers the transfer: 0 and 2 are taken and become 1,
// while 1 and null are left alone. The last test builds its own shops and runs whole cycles
// instead, to see what a failing cheque does to its sale.
const QString kStamp = QStringLiteral("16/12/2026 - 10:00:00");
// What a null EMISSAO, PREDATADO or DATA of the PDV becomes in the central database: day zero of
// the OLE Automation date count.
const QDate kZeroDate(1899, 12, 30);

// A PDV cheque with every column holding a value; `changes` replaces or adds columns.
Columns cheque(int codigo, const QVariant& venda, const QVariant& sincronizado, const Columns& changes = {})
{
    // Many values differ on purpose from what the central row must hold, such as EMPRESA 3 against
    // 1, DEPOSITADO 1 against 0 and DISPONIVEL 0 against 1, so a column copied by mistake shows
    // up. CHEQUE is the key padded to six digits: 101 gives "000101".
    Columns row{
        {QStringLiteral("CODIGO"), codigo},
        {QStringLiteral("EMPRESA"), 3},
        {QStringLiteral("BANCO"), QStringLiteral("001")},
        {QStringLiteral("CHEQUE"), QStringLiteral("%1").arg(codigo, 6, 10, QLatin1Char('0'))},
        {QStringLiteral("AGENCIA"), QStringLiteral("0123")},
        {QStringLiteral("CONTA"), QStringLiteral("12345-6")},
        {QStringLiteral("EMISSAO"), QDateTime(QDate(2026, 12, 15), QTime(14, 35, 10))},
        {QStringLiteral("SACADO"), QStringLiteral("D'ÁVILA")},
        {QStringLiteral("TELEFONE"), QStringLiteral("(11) 5555-0000")},
        {QStringLiteral("PREDATADO"), QDate(2027, 1, 20)},
        {QStringLiteral("SELECIONADO"), 1},
        {QStringLiteral("REPASSADO"), 1},
        {QStringLiteral("DEPOSITADO"), 1},
        {QStringLiteral("NUMCUSTODIA"), 9},
        {QStringLiteral("POSSE_BANCO"), 1},
        {QStringLiteral("QUAL_BANCO"), QStringLiteral("ITAÚ")},
        {QStringLiteral("DATA_REPASSE_BANCO"), QDate(2027, 1, 1)},
        {QStringLiteral("DATA_COMPENSACAO_BANCO"), QDate(2027, 1, 2)},
        {QStringLiteral("DATA_PRIMEIRA_DEVOLUCAO"), QDate(2027, 1, 3)},
        {QStringLiteral("DATA_SEGUNDA_DEVOLUCAO"), QDate(2027, 1, 4)},
        {QStringLiteral("COMPENSADO"), 1},
        {QStringLiteral("DEVOLVIDO"), 1},
        {QStringLiteral("DEVOLVIDO_QUITADO"), 1},
        {QStringLiteral("RESPONSAVEL"), QStringLiteral("JOSÉ")},
        {QStringLiteral("DATA"), QDate(2026, 12, 16)},
        {QStringLiteral("DATADEPOSITO"), QDate(2027, 1, 5)},
        {QStringLiteral("DATACUSTODIA"), QDate(2027, 1, 6)},
        {QStringLiteral("BKP_CONTADEPOSITO"), 1},
        {QStringLiteral("BKP_CONTACUSTODIA"), 2},
        {QStringLiteral("DATAREPASSE"), QDate(2027, 1, 7)},
        {QStringLiteral("REPASSADOPARA"), QStringLiteral("FORNECEDOR")},
        {QStringLiteral("DISPONIVEL"), 0},
        {QStringLiteral("BKP_VENDA"), 3},
        {QStringLiteral("VALOR"), dec("150.50")},
        {QStringLiteral("SITUACAO"), QStringLiteral("A")},
        {QStringLiteral("QUALCAIXA"), 4},
        {QStringLiteral("QUALOPERADOR"), 5},
        {QStringLiteral("SINCRONIZADO"), sincronizado},
        {QStringLiteral("CNPJ_CPF"), QStringLiteral("123.456.789-00")},
        {QStringLiteral("CONTADEPOSITO"), 6},
        {QStringLiteral("CONTACUSTODIA"), 7},
        {QStringLiteral("VENDA"), venda},
        {QStringLiteral("VALOR_CX"), dec("1.00")},
        {QStringLiteral("DESTINO_CX"), QStringLiteral("COFRE")},
    };
    for (const auto& [name, value] : changes) {
        auto it = std::find_if(row.begin(), row.end(), [&](const auto& c) { return c.first == name; });
        it->second = value;
    }
    return row;
}

// Compares just the columns named in `expected`; others in `actual` are ignored. A column missing
// from `actual` reads as an invalid QVariant, so it would still match an expected QVariant().
void expectColumns(const QVariantMap& actual, const QVariantMap& expected)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QVariant a = actual.value(it.key());
        // EXPECT rather than ASSERT, so one run reports every column that differs.
        EXPECT_EQ(a, it.value()) << it.key().toStdString() << ": got '" << a.toString().toStdString() << "', expected '"
                                 << it.value().toString().toStdString() << "'";
    }
}

class ChequesTest : public testsupport::OnePdvShop {
protected:
    QVariantMap pdvCheque(int codigo) { return pdvRow(QStringLiteral("MOV_CHEQUES"), codigo); }
    QList<QVariantMap> centralCheques() { return centralRows(QStringLiteral("MOV_CHEQUES")); }
    QVariantMap centralChequeOfSale(int centralKey)
    {
        const auto r
            = selectRows(shop.central, QStringLiteral("SELECT * FROM MOV_CHEQUES WHERE VENDA = ?"), {centralKey});
        return r.size() == 1 ? r.first() : QVariantMap();
    }
};

TEST_F(ChequesTest, PendingChequesArriveUnderFreshKeysWithTheSaleKeyAndTheFixedValues)
{
    // Cheque 101 is pending with 0. Its empty TELEFONE must arrive as the text NULL and its null
    // PREDATADO as the zero date.
    insertRow(
        shop.pdv, QStringLiteral("MOV_CHEQUES"),
        cheque(101, 1234, 0, {{QStringLiteral("TELEFONE"), QString()}, {QStringLiteral("PREDATADO"), QVariant()}}));
    // SINCRONIZADO 2 counts as pending too. DISPONIVEL 7, REPASSADO 0 and a null DEVOLVIDO differ
    // from cheque 101, yet both must arrive with 1, 0 and 0: those central values do not depend on
    // the PDV row.
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"),
              cheque(102, 1234, 2,
                     {{QStringLiteral("BANCO"), QString()},
                      {QStringLiteral("SACADO"), QStringLiteral("MARIA")},
                      {QStringLiteral("EMISSAO"), QDateTime(QDate(2026, 12, 14), QTime(0, 0))},
                      {QStringLiteral("VALOR"), QVariant()},
                      {QStringLiteral("DISPONIVEL"), 7},
                      {QStringLiteral("REPASSADO"), 0},
                      {QStringLiteral("DEVOLVIDO"), QVariant()}}));
    // Three rows that must stay behind: one already taken (1), one whose mark is null, and a
    // pending one that belongs to sale 999.
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), cheque(103, 1234, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), cheque(104, 1234, QVariant()));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), cheque(105, 999, 0));
    // Whole rows as they were before the transfer, so that a change to any PDV column other than
    // the mark is noticed later.
    QMap<int, QVariantMap> before;
    for (int codigo : {101, 102, 103, 104, 105})
        before.insert(codigo, pdvCheque(codigo));
    // Read before the transfer, because the new keys are checked relative to it: two cheques must
    // take base + 1 and base + 2.
    const qlonglong base = generatorValue(shop.central, QStringLiteral("GEN_MOV_CHEQUES_ID"));
    shop.openPdvTurn();
    // Counted after the turn is open, so lines written by opening it are not mistaken for lines of
    // the transfer.
    const QStringList eventsBefore = shop.pane(Pane::RichEventos);

    // Sale 1234 of the PDV is stored centrally as 500, which is the VENDA the cheques must carry.
    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) { ChequesTransfer().chequesOfSale(sale); });

    const auto central = centralCheques();
    // ASSERT, because the next lines index both elements.
    ASSERT_EQ(central.size(), 2);
    EXPECT_EQ(central[0].value(QStringLiteral("CODIGO")).toLongLong(), base + 1);
    EXPECT_EQ(central[1].value(QStringLiteral("CODIGO")).toLongLong(), base + 2);
    // Columns the INSERT does not name keep the central defaults (SELECIONADO 0) or stay null.
    const QVariantMap common{
        {QStringLiteral("EMPRESA"), 1},
        {QStringLiteral("CONTA"), QStringLiteral("12345-6")},
        {QStringLiteral("SELECIONADO"), 0},
        {QStringLiteral("REPASSADO"), 0},
        {QStringLiteral("DEPOSITADO"), 0},
        {QStringLiteral("NUMCUSTODIA"), 0},
        {QStringLiteral("POSSE_BANCO"), 0},
        {QStringLiteral("QUAL_BANCO"), QVariant()},
        {QStringLiteral("DATA_REPASSE_BANCO"), QVariant()},
        {QStringLiteral("DATA_COMPENSACAO_BANCO"), QVariant()},
        {QStringLiteral("DATA_PRIMEIRA_DEVOLUCAO"), QVariant()},
        {QStringLiteral("DATA_SEGUNDA_DEVOLUCAO"), QVariant()},
        {QStringLiteral("COMPENSADO"), 0},
        {QStringLiteral("DEVOLVIDO"), 0},
        {QStringLiteral("RESPONSAVEL"), QStringLiteral("JOSÉ")},
        {QStringLiteral("DATA"), QDate(2026, 12, 16)},
        {QStringLiteral("DATADEPOSITO"), QVariant()},
        {QStringLiteral("DATACUSTODIA"), QVariant()},
        {QStringLiteral("CONTADEPOSITO"), QVariant()},
        {QStringLiteral("CONTACUSTODIA"), QVariant()},
        {QStringLiteral("DATAREPASSE"), QVariant()},
        {QStringLiteral("REPASSADOPARA"), QVariant()},
        {QStringLiteral("DISPONIVEL"), 1},
        {QStringLiteral("VENDA"), 500},
        {QStringLiteral("SITUACAO"), QStringLiteral("A")},
        {QStringLiteral("QUALCAIXA"), QVariant()},
        {QStringLiteral("QUALOPERADOR"), QVariant()},
        {QStringLiteral("SINCRONIZADO"), QVariant()},
        {QStringLiteral("CNPJ_CPF"), QVariant()},
    };
    // Keyed by cheque number, since the test does not fix which of the two cheques receives the
    // lower key.
    QMap<QString, QVariantMap> byCheque;
    for (const QVariantMap& row : central) {
        // The full width of the central row, so a column added to or dropped from the table makes
        // this test fail and `common` gets looked at again.
        EXPECT_EQ(row.size(), 37);
        SCOPED_TRACE(row.value(QStringLiteral("CHEQUE")).toString().toStdString());
        expectColumns(row, common);
        byCheque.insert(row.value(QStringLiteral("CHEQUE")).toString(), row);
    }
    // QMap returns its keys sorted, so the list has one possible order. Stopping here also keeps
    // the lookups below from comparing an empty map.
    ASSERT_EQ(byCheque.keys(), (QStringList{QStringLiteral("000101"), QStringLiteral("000102")}));
    const QVariantMap first = byCheque.value(QStringLiteral("000101"));
    // The PDV holds 15/12/2026 14:35:10 in EMISSAO; just the date arrives.
    expectColumns(first,
                  {{QStringLiteral("BANCO"), QStringLiteral("001")},
                   {QStringLiteral("EMISSAO"), QDate(2026, 12, 15)},
                   {QStringLiteral("SACADO"), QStringLiteral("D'ÁVILA")},
                   {QStringLiteral("TELEFONE"), QStringLiteral("NULL")},
                   {QStringLiteral("PREDATADO"), kZeroDate}});
    // Compared as text so that the scale counts as well: 150.5 would not pass.
    EXPECT_EQ(first.value(QStringLiteral("VALOR")).toString(), QStringLiteral("150.50"));
    const QVariantMap second = byCheque.value(QStringLiteral("000102"));
    expectColumns(second,
                  {{QStringLiteral("BANCO"), QString()},
                   {QStringLiteral("EMISSAO"), QDate(2026, 12, 14)},
                   {QStringLiteral("SACADO"), QStringLiteral("MARIA")},
                   {QStringLiteral("TELEFONE"), QStringLiteral("(11) 5555-0000")},
                   {QStringLiteral("PREDATADO"), QDate(2027, 1, 20)}});
    // A null amount arrives as zero, not as null.
    EXPECT_EQ(second.value(QStringLiteral("VALOR")).toString(), QStringLiteral("0.00"));

    // With the mark replaced in the saved copy, equality of the whole row proves that nothing else
    // was touched. Cheque 102 goes from 2 to 1.
    for (int codigo : {101, 102}) {
        QVariantMap expected = before.value(codigo);
        expected.insert(QStringLiteral("SINCRONIZADO"), 1);
        EXPECT_EQ(pdvCheque(codigo), expected) << codigo;
    }
    for (int codigo : {103, 104, 105})
        EXPECT_EQ(pdvCheque(codigo), before.value(codigo)) << codigo;

    // A header and a closing line, nothing per cheque; no message point of its own.
    QStringList events = shop.pane(Pane::RichEventos);
    // The pane has its newest line first. With n lines before and n + 2 now, mid(0, 2) keeps the
    // two new ones, and the closing OK line comes ahead of the header written before it.
    events = events.mid(0, events.size() - eventsBefore.size());
    EXPECT_EQ(events,
              (QStringList{
                  kStamp + QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]CAIXA 01"),
                  kStamp + QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]CAIXA 01"),
              }));
    EXPECT_TRUE(shop.reporter.messages.isEmpty());

    // Run again: every cheque of the sale is taken or never to be taken.
    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) { ChequesTransfer().chequesOfSale(sale); });
    // Cheques 101 and 102 now hold 1, so the second run finds nothing pending: no duplicates
    // arrive and the pane gains no header.
    EXPECT_EQ(centralCheques().size(), 2);
    EXPECT_EQ(shop.pane(Pane::RichEventos).size(), eventsBefore.size() + 2);
}

// Covers two ways of having nothing to do: sale 1234 has cheques, none of them pending, and sale
// 4321 has no cheque at all.
TEST_F(ChequesTest, ASaleWithoutPendingChequesWritesNoLine)
{
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), cheque(111, 1234, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), cheque(112, 1234, QVariant()));
    shop.openPdvTurn();
    const QStringList events = shop.pane(Pane::RichEventos);

    ChequesTransfer transfer;
    shop.inSaleUnit(1234, 500, [&](recebe::SaleUnit& sale) { transfer.chequesOfSale(sale); });
    shop.inSaleUnit(4321, 501, [&](recebe::SaleUnit& sale) { transfer.chequesOfSale(sale); });

    EXPECT_EQ(shop.pane(Pane::RichEventos), events);
    EXPECT_TRUE(centralCheques().isEmpty());
}

// Empty texts become the four letters NULL, except BANCO, which arrives empty (also from the four letters).
TEST_F(ChequesTest, EmptyTextsArriveAsTheFourLettersNullButBancoArrivesEmpty)
{
    struct Case {
        const char* column;
        QVariant pdv;
        QVariant central;
    };
    // Only a truly empty or null text is replaced; a single blank is kept as it is. The last case
    // shows that quotes, backslash, semicolon and accented letters arrive unchanged.
    const Case cases[] = {
        {"BANCO", QString(), QString()},
        {"BANCO", QVariant(), QString()},
        {"BANCO", QStringLiteral("NULL"), QString()},
        {"BANCO", QStringLiteral(" "), QStringLiteral(" ")},
        {"BANCO", QStringLiteral("341"), QStringLiteral("341")},
        {"TELEFONE", QString(), QStringLiteral("NULL")},
        {"TELEFONE", QVariant(), QStringLiteral("NULL")},
        {"TELEFONE", QStringLiteral(" "), QStringLiteral(" ")},
        {"CHEQUE", QString(), QStringLiteral("NULL")},
        {"CONTA", QString(), QStringLiteral("NULL")},
        {"SACADO", QVariant(), QStringLiteral("NULL")},
        {"RESPONSAVEL", QString(), QStringLiteral("NULL")},
        {"SITUACAO", QString(), QStringLiteral("NULL")},
        {"SACADO", QStringLiteral("ÇÃO 'X' \"Y\" \\ ;"), QStringLiteral("ÇÃO 'X' \"Y\" \\ ;")},
    };
    // The counter gives each case a sale of its own: case 3 is cheque 203 of PDV sale 2003, stored
    // under central sale 5003. That way centralChequeOfSale finds exactly one row for it.
    int n = 0;
    for (const Case& c : cases) {
        insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"),
                  cheque(200 + n, 2000 + n, 0, {{QString::fromLatin1(c.column), c.pdv}}));
        ++n;
    }
    shop.openPdvTurn();

    ChequesTransfer transfer;
    // Restarts so that this walk meets the same keys as the inserts above.
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = '%2'").arg(QString::fromLatin1(c.column), c.pdv.toString()).toStdString());
        shop.inSaleUnit(2000 + n, 5000 + n, [&](recebe::SaleUnit& sale) { transfer.chequesOfSale(sale); });
        EXPECT_EQ(centralChequeOfSale(5000 + n).value(QString::fromLatin1(c.column)), c.central);
        ++n;
    }
}

// Amounts with more than two decimals arrive rounded half away from zero, also where the central column would
// keep more decimals.
TEST_F(ChequesTest, DatesArriveAsTheirDatePartAndAmountsRoundedToTwoDecimals)
{
    // With four decimals on both sides the columns themselves no longer round, so 10.005 arriving
    // as 10.01 must be the work of the transfer. Firebird applies the new type at the commit,
    // hence the commit before any row is inserted.
    for (testsupport::TestDatabase* db : {&shop.pdv, &shop.central}) {
        db->admin().executeImmediate(QStringLiteral("ALTER TABLE MOV_CHEQUES ALTER COLUMN VALOR TYPE NUMERIC(18,4)"));
        db->admin().commit();
    }
    struct Case {
        QVariant valor;
        const char* central;
    };
    // 10.005 and -0.125 are exact halves and move away from zero, to 10.01 and -0.13. 2.3449 must
    // be rounded in a single step: going through 2.345 would give 2.35 instead of 2.34.
    const Case amounts[] = {
        {dec("150.5"), "150.50"}, {dec("10.005"), "10.01"}, {dec("2.3449"), "2.34"},
        {dec("-0.125"), "-0.13"}, {dec("0"), "0.00"},       {QVariant(), "0.00"},
    };
    int n = 0;
    for (const Case& c : amounts) {
        insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"),
                  cheque(300 + n, 3000 + n, 0, {{QStringLiteral("VALOR"), c.valor}}));
        ++n;
    }
    // Dates with a time of day, at midnight, and null.
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"),
              cheque(399, 3999, 0,
                     {{QStringLiteral("EMISSAO"), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))},
                      {QStringLiteral("PREDATADO"), QVariant()},
                      {QStringLiteral("DATA"), QVariant()}}));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), cheque(398, 3998, 0, {{QStringLiteral("EMISSAO"), QVariant()}}));
    shop.openPdvTurn();

    ChequesTransfer transfer;
    n = 0;
    for (const Case& c : amounts) {
        SCOPED_TRACE(c.central);
        shop.inSaleUnit(3000 + n, 6000 + n, [&](recebe::SaleUnit& sale) { transfer.chequesOfSale(sale); });
        const QVariant valor = centralChequeOfSale(6000 + n).value(QStringLiteral("VALOR"));
        // The widened column returns four decimals, so "10.01" is expected as "10.0100"; the last
        // two digits being zero is the proof of the rounding.
        EXPECT_EQ(valor.value<fb::Decimal>().toString(), QString::fromLatin1(c.central) + QStringLiteral("00"));
        ++n;
    }
    // One second before midnight on 31 December must not roll over into the next day.
    shop.inSaleUnit(3999, 6999, [&](recebe::SaleUnit& sale) { transfer.chequesOfSale(sale); });
    expectColumns(centralChequeOfSale(6999),
                  {{QStringLiteral("EMISSAO"), QDate(2026, 12, 31)},
                   {QStringLiteral("PREDATADO"), kZeroDate},
                   {QStringLiteral("DATA"), kZeroDate}});
    shop.inSaleUnit(3998, 6998, [&](recebe::SaleUnit& sale) { transfer.chequesOfSale(sale); });
    expectColumns(centralChequeOfSale(6998),
                  {{QStringLiteral("EMISSAO"), kZeroDate},
                   {QStringLiteral("PREDATADO"), QDate(2027, 1, 20)},
                   {QStringLiteral("DATA"), QDate(2026, 12, 16)}});
}

// A cheque that cannot arrive as itself fails its sale: the sale goes back to its savepoint with everything it
// stored, stays unmarked with its line (one per cycle), no box waits, and the other sale of the unit moves.
struct UnarrivingCheque {
    const char* name;
    QVariant valor;
    bool doubleOnPdv; // VALOR a DOUBLE PRECISION column on the PDV, as some PDV databases have it
    const char* centralRule; // a constraint of the central table, or none
    QString reason; // what the sale's line says
};

void PrintTo(const UnarrivingCheque& c, std::ostream* os)
{
    *os << c.name;
}

class ChequesOfASale : public testing::TestWithParam<UnarrivingCheque> { };

TEST_P(ChequesOfASale, AChequeThatCannotArriveAsItselfHoldsItsSaleAndOnlyItsSale)
{
    const UnarrivingCheque& c = GetParam();
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    if (c.doubleOnPdv) {
        shop.pdv.admin().executeImmediate(QStringLiteral("ALTER TABLE MOV_CHEQUES DROP VALOR"));
        shop.pdv.admin().executeImmediate(QStringLiteral("ALTER TABLE MOV_CHEQUES ADD VALOR DOUBLE PRECISION"));
    }
    if (c.centralRule)
        shop.central.exec(QStringLiteral("ALTER TABLE MOV_CHEQUES ADD CONSTRAINT CK_VALOR_POSITIVO ")
                          + QLatin1String(c.centralRule));
    testsupport::addSale(shop.pdv, 1);
    testsupport::addItem(shop.pdv, 11, 1);
    testsupport::addSale(shop.pdv, 2);
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"),
              {{QStringLiteral("CODIGO"), 41},
               {QStringLiteral("EMPRESA"), 1},
               {QStringLiteral("VALOR"), c.valor},
               {QStringLiteral("VENDA"), 1},
               {QStringLiteral("SINCRONIZADO"), 0}});
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"),
              {{QStringLiteral("CODIGO"), 42},
               {QStringLiteral("EMPRESA"), 1},
               {QStringLiteral("VALOR"), 10},
               {QStringLiteral("VENDA"), 2},
               {QStringLiteral("SINCRONIZADO"), 0}});
    shop.connect();

    const QString line = QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_VENDAS]CAIXA 01 "
                                        "CHAVE NO PDV:1 (SERIE \"1\", ORDEM \"A\") - ");
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        shop.cycle();
        EXPECT_EQ(testsupport::rendered(shop.central, QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS")),
                  QStringList{QStringLiteral("IDENTIFICA=2")});
        EXPECT_EQ(testsupport::count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 0);
        EXPECT_EQ(testsupport::rendered(shop.central, QStringLiteral("SELECT VALOR FROM MOV_CHEQUES")),
                  QStringList{QStringLiteral("VALOR=10.00")});
        EXPECT_EQ(testsupport::rendered(shop.pdv,
                                        QStringLiteral("SELECT 'V' || COD_VENDA AS LINHA, SINCRONIZADO FROM "
                                                       "MOV_VENDAS UNION ALL SELECT 'C' || CODIGO, "
                                                       "SINCRONIZADO FROM MOV_CHEQUES ORDER BY 1")),
                  (QStringList{QStringLiteral("LINHA=C41;SINCRONIZADO=0"), QStringLiteral("LINHA=C42;SINCRONIZADO=1"),
                               QStringLiteral("LINHA=V1;SINCRONIZADO=0"), QStringLiteral("LINHA=V2;SINCRONIZADO=1")}));
        QStringList lines;
        for (const QString& l : shop.pane(Pane::RichEventos)) {
            if (l.contains(line))
                lines.append(l);
        }
        ASSERT_EQ(lines.size(), cycle);
        EXPECT_TRUE(lines.first().contains(c.reason)) << lines.first().toStdString();
        EXPECT_TRUE(shop.reporter.messages.isEmpty()) << shop.reporter.messages.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cheques, ChequesOfASale,
    testing::Values(UnarrivingCheque{"1e17 past the central column", 1e17, true, nullptr,
                                     QStringLiteral("numeric value is out of range")},
                    UnarrivingCheque{"1e300, no exact decimal", 1e300, true, nullptr,
                                     QStringLiteral("TBLOUT_CHEQUES: o campo VALOR (1e+300) não pode ser gravado "
                                                    "exatamente no servidor")},
                    UnarrivingCheque{"refused by a central rule", dec("-5.00"), false, "CHECK (VALOR > 0)",
                                     QStringLiteral("CK_VALOR_POSITIVO")}),
    testsupport::CaseNamedByName());

} // namespace
