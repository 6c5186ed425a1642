// The items of each sale taken, with the product's last-sale date and its stock, against real databases.

#include "db/decimal.h"
#include "support/faults.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"
#include "sync/transfers/items.h"

#include <QFile>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using recebe::Pane;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::count;
using testsupport::dec;
using testsupport::insertRow;
using testsupport::selectRow;
using testsupport::selectRows;
using testsupport::ShopFixture;
using testsupport::show;

namespace {

// The 50 columns a central item takes from the PDV's.
const QStringList kCopiedItemColumns{QStringLiteral("SERIE"),
                                     QStringLiteral("PRODUTO"),
                                     QStringLiteral("PERCDESCONTO"),
                                     QStringLiteral("DESCMERC"),
                                     QStringLiteral("POSITIONECF"),
                                     QStringLiteral("UM"),
                                     QStringLiteral("TRIBUTACAO"),
                                     QStringLiteral("SERVICO"),
                                     QStringLiteral("CONDPGTO"),
                                     QStringLiteral("DESCONTO"),
                                     QStringLiteral("SUBTOTAL"),
                                     QStringLiteral("PRECOCOMPRA"),
                                     QStringLiteral("NFE_CFOP"),
                                     QStringLiteral("CST_CSOSN_ICMS"),
                                     QStringLiteral("BASE_CALC_ICMS"),
                                     QStringLiteral("VALOR_ICMS"),
                                     QStringLiteral("CST_PIS"),
                                     QStringLiteral("BASE_CALC_PIS"),
                                     QStringLiteral("VALOR_PIS"),
                                     QStringLiteral("CST_COFINS"),
                                     QStringLiteral("BASE_CALC_COFINS"),
                                     QStringLiteral("VALOR_COFINS"),
                                     QStringLiteral("CST_IPI"),
                                     QStringLiteral("BASE_CALC_IPI"),
                                     QStringLiteral("VALOR_IPI"),
                                     QStringLiteral("RED_BC_ICMS"),
                                     QStringLiteral("RED_BC_IPI"),
                                     QStringLiteral("RED_BC_PIS"),
                                     QStringLiteral("RED_BC_COFINS"),
                                     QStringLiteral("ALIQ_ICMS"),
                                     QStringLiteral("ALIQ_IPI"),
                                     QStringLiteral("ALIQ_PIS"),
                                     QStringLiteral("ALIQ_COFINS"),
                                     QStringLiteral("ALIQ_IBPT"),
                                     QStringLiteral("IMPOSTO_IBPT"),
                                     QStringLiteral("ALIQ_IBPT_FEDERAL"),
                                     QStringLiteral("IMPOSTO_IBPT_FEDERAL"),
                                     QStringLiteral("ALIQ_IBPT_MUNICIPAL"),
                                     QStringLiteral("IMPOSTO_IBPT_MUNICIPAL"),
                                     QStringLiteral("UM_FISCAL"),
                                     QStringLiteral("QTD"),
                                     QStringLiteral("BASE_CALC_ICMS_ST"),
                                     QStringLiteral("RED_BC_ICMS_ST"),
                                     QStringLiteral("VALOR_ICMS_ST"),
                                     QStringLiteral("ALIQ_ICMS_ST"),
                                     QStringLiteral("VALOR_FRETE"),
                                     QStringLiteral("PERC_SOBRE_VENDA2"),
                                     QStringLiteral("VALOR1_COMPOSTO1"),
                                     QStringLiteral("LOCALIZACAO_ESPECIFICA"),
                                     QStringLiteral("VALOR1")};

// Values for the 50 columns an item copies, each one different and none null.
QVariantMap copiedItemValues()
{
    // These columns hold codes, texts or whole numbers, or a quantity with three decimals, so the
    // generated two-decimal amount below would not do for them. The accented texts also show
    // whether characters outside ASCII survive the trip.
    const QVariantMap special{
        {QStringLiteral("SERIE"), QStringLiteral("2")},
        {QStringLiteral("PRODUTO"), QStringLiteral("7891000100103")},
        {QStringLiteral("DESCMERC"), QStringLiteral("Café torrado e moído 500g")},
        {QStringLiteral("POSITIONECF"), 3},
        {QStringLiteral("UM"), QStringLiteral("PCT")},
        {QStringLiteral("TRIBUTACAO"), QStringLiteral("T18")},
        {QStringLiteral("SERVICO"), 0},
        {QStringLiteral("CONDPGTO"), QStringLiteral("À VISTA")},
        {QStringLiteral("NFE_CFOP"), QStringLiteral("5102")},
        {QStringLiteral("CST_CSOSN_ICMS"), QStringLiteral("102")},
        {QStringLiteral("CST_PIS"), QStringLiteral("49")},
        {QStringLiteral("CST_COFINS"), QStringLiteral("49")},
        {QStringLiteral("CST_IPI"), QStringLiteral("53")},
        {QStringLiteral("UM_FISCAL"), QStringLiteral("UN")},
        {QStringLiteral("QTD"), QStringLiteral("2.125")},
        {QStringLiteral("LOCALIZACAO_ESPECIFICA"), QStringLiteral("Gôndola 4")},
    };
    QVariantMap values;
    // n counts the position in kCopiedItemColumns and advances for the special columns too, so a
    // generated amount names its column. DESCONTO is tenth and gets 70.10, the last one, VALOR1,
    // gets 350.50. Two generated columns swapped by the copy would therefore show up as a
    // mismatch.
    int n = 1;
    for (const QString& column : kCopiedItemColumns) {
        // Every other copied column is NUMERIC(15,2) money or a rate.
        const QString amount = QStringLiteral("%1.%2").arg(n * 7).arg(n % 100, 2, 10, QLatin1Char('0'));
        values.insert(column, special.contains(column) ? special.value(column) : QVariant(amount));
        ++n;
    }
    return values;
}

// Three items of one sale differ in their flag (1, null, 0) and in how ORDEM and PRODUTO2 are
// filled. The test checks every column of each central row, then that the PDV rows changed in
// nothing but the flag.
TEST(ItemsTransfer, ItemsAreCopiedUnderTheCentralSaleWhateverTheirFlagAndMarked)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // A generator hands out the value after the one it is set to, so the sale becomes 41 and its
    // items 501, 502 and 503. Starting the two at different values, far from the PDV's own keys 1
    // and 11 to 13, exposes a key copied instead of generated.
    shop.central.admin().executeImmediate(QStringLiteral("SET GENERATOR GEN_MOV_VENDAS_ID TO 40"));
    shop.central.admin().executeImmediate(QStringLiteral("SET GENERATOR GEN_MOV_SUBTVENDAS_ID TO 500"));
    // The seller is what the central items must show in COD_COMISSIONADO. The 99 that the rich
    // item carries in that column must not get through.
    addSale(shop.pdv, 1, {{QStringLiteral("VENDEDOR"), 12}});
    // These columns are filled with values unlike those the central row should have, so an
    // unwanted copy is visible. EMPRESA is 5 here and 1 in the central row, for instance.
    QVariantMap rich = copiedItemValues();
    rich.insert({
        {QStringLiteral("ORDEM"), QStringLiteral("B")},
        {QStringLiteral("PRODUTO2"), QStringLiteral("0789")},
        {QStringLiteral("SINCRONIZADO"), 0},
        // Not taken by the central item.
        {QStringLiteral("EMPRESA"), 5},
        {QStringLiteral("DESCMERC_2"), QStringLiteral("segunda descrição")},
        {QStringLiteral("UM2"), QStringLiteral("CX")},
        {QStringLiteral("COD_COMISSIONADO"), 99},
        {QStringLiteral("PESO"), QStringLiteral("0.500")},
        {QStringLiteral("PRONTO"), 0},
        {QStringLiteral("DEPARTAMENTO"), 2},
        {QStringLiteral("COD_SUBVENDA_ORIGEM"), 3},
        {QStringLiteral("DATA"), QDate(2026, 12, 15)},
        {QStringLiteral("HORA"), QTime(18, 45)},
        {QStringLiteral("MENSAGEM"), QStringLiteral("sem cebola")},
    });
    // Already flagged 1, yet still taken, because its sale is. ORDEM and PRODUTO2 are passed as
    // empty strings: the central item gets "0" for the first and the item's own PRODUTO, here 100,
    // for the second.
    addItem(shop.pdv, 11, 1,
            {{QStringLiteral("SINCRONIZADO"), 1},
             {QStringLiteral("ORDEM"), QString()},
             {QStringLiteral("PRODUTO2"), QString()}});
    // The same two replacements starting from null: ORDEM becomes "0" and PRODUTO2 becomes 300,
    // the PRODUTO given here. The flag is null as well.
    addItem(shop.pdv, 12, 1,
            {{QStringLiteral("SINCRONIZADO"), QVariant()},
             {QStringLiteral("ORDEM"), QVariant()},
             {QStringLiteral("PRODUTO"), QStringLiteral("300")},
             {QStringLiteral("PRODUTO2"), QVariant()}});
    // With ORDEM and PRODUTO2 both filled, neither is replaced: B and 0789 arrive as they are, the
    // leading zero included.
    addItem(shop.pdv, 13, 1, rich);
    // A sale that is not taken keeps its item on the PDV.
    addSale(shop.pdv, 2, {{QStringLiteral("PRONTO"), 0}});
    addItem(shop.pdv, 21, 2);
    const QString pdvItems = QStringLiteral("SELECT * FROM MOV_SUBTVENDAS ORDER BY COD_SUBVENDA");
    // Read before the cycle, as the reference for both halves of the test. Ordering by key puts
    // items 11, 12 and 13 at indexes 0 to 2 and item 21, of the sale not taken, at index 3.
    const QList<QVariantMap> before = selectRows(shop.pdv, pdvItems);
    shop.connect();
    shop.cycle();

    // The comparison pairs rows by index, so it also requires the central keys to be handed out in
    // the order of the PDV keys: 501 belongs to item 11, 503 to item 13.
    const QList<QVariantMap> central
        = selectRows(shop.central, QStringLiteral("SELECT * FROM MOV_SUBTVENDAS ORDER BY COD_SUBVENDA"));
    // An assertion rather than an expectation, since the loop below indexes these rows.
    ASSERT_EQ(central.size(), 3);
    const QVariant saleKey = 41;
    struct Own {
        const char* ordem;
        const char* produto2;
    };
    // ORDEM and PRODUTO2 expected for items 11, 12 and 13, in that order: two rows of
    // replacements, then the rich item's own values.
    const Own own[] = {{"0", "100"}, {"0", "300"}, {"B", "0789"}};
    // Guards the list itself: a column dropped from it by mistake would otherwise be expected null
    // in the central row.
    ASSERT_EQ(kCopiedItemColumns.size(), 50);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QVariantMap& pdvItem = before[i];
        // Values that the central row does not take unchanged from the PDV item. They are looked
        // up before the copied columns, and they hold for all three items, though the rich one has
        // EMPRESA 5 and PRONTO 0 on the PDV.
        const QVariantMap ownValues{
            {QStringLiteral("EMPRESA"), 1},
            {QStringLiteral("COD_SUBVENDA"), 501 + i},
            {QStringLiteral("COD_VENDA"), saleKey},
            {QStringLiteral("ORDEM"), QString::fromLatin1(own[i].ordem)},
            {QStringLiteral("PRODUTO2"), QString::fromLatin1(own[i].produto2)},
            {QStringLiteral("COD_COMISSIONADO"), 12},
            {QStringLiteral("PRONTO"), 1},
        };
        // Every column of the central table: a column copied that should not be fails as much as one left out.
        for (const QString& column : central[i].keys()) {
            SCOPED_TRACE(column.toStdString());
            const QVariant got = central[i].value(column);
            // Stays invalid for a column that is in neither list, which means the central row must
            // hold null there. MENSAGEM and PESO of the rich item end up in this case.
            QVariant want;
            if (ownValues.contains(column))
                want = ownValues.value(column);
            else if (kCopiedItemColumns.contains(column))
                want = pdvItem.value(column);
            EXPECT_EQ(got, want) << "central " << show(got).toStdString() << ", expected " << show(want).toStdString();
        }
    }
    // The rich item: every copied column had a value to carry.
    for (const QString& column : kCopiedItemColumns)
        EXPECT_TRUE(before[2].value(column).isValid()) << column.toStdString();
    // The loop compares one database read with another, so a text damaged before both reads would
    // pass it. These two checks compare with literals instead: the accents, and a quantity with
    // three decimals that must not be cut to two.
    EXPECT_EQ(central[2][QStringLiteral("DESCMERC")].toString(), QStringLiteral("Café torrado e moído 500g"));
    EXPECT_EQ(central[2][QStringLiteral("QTD")], dec("2.125"));

    // On the PDV only the flag changed, and only for the sale's items.
    const QList<QVariantMap> after = selectRows(shop.pdv, pdvItems);
    ASSERT_EQ(after.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The first three must be 1 whatever they were before. Item 21 must keep the flag it had,
        // because its sale was not ready.
        const QVariant flag = i < 3 ? QVariant(1) : before[i][QStringLiteral("SINCRONIZADO")];
        EXPECT_EQ(after[i][QStringLiteral("SINCRONIZADO")], flag);
        QVariantMap a = after[i];
        QVariantMap b = before[i];
        // The flag has been checked on its own, so it is taken out of both maps and the rest must
        // be equal, column by column.
        a.remove(QStringLiteral("SINCRONIZADO"));
        b.remove(QStringLiteral("SINCRONIZADO"));
        EXPECT_EQ(a, b);
    }
}

// Each case gives one item and the stock table before and after it. QTD follows PRODUTO2 as text,
// QTDX follows the numeric form of PRODUTO2 and moves only when the sale has a fiscal number, and
// a missing row is made for PRODUTO.
TEST(ItemsTransfer, StockRowsAndQuantitiesFollowTheProductCodesAndTheFiscalNumbers)
{
    struct Stock {
        const char* code;
        const char* qtd;
        const char* qtdx;
        int departamento = 1;
    };
    // The fiscal numbers are QVariants because null and 0 are both tried, and PRODUTO2 because
    // null and empty are. "reported" tells whether the reporter must have received a message.
    struct Case {
        const char* name;
        const char* produto;
        QVariant produto2;
        const char* qtd;
        QVariant nfe;
        QVariant nfce;
        QList<Stock> before;
        QList<Stock> after; // the whole table, ordered by code and department
        bool reported = false;
    };
    const QVariant null;
    const auto s = [](const char* v) { return QVariant(QString::fromUtf8(v)); };
    // Quantities are rounded to two decimals before the subtraction, halves away from zero: 10
    // less 1.235 gives 8.76, and less -1.235 gives 11.24. A row made on the way starts at 0, so a
    // first sale of 2 leaves -2. A fiscal number of 0 counts as none, and one of the two numbers
    // being above 0 is enough. An empty PRODUTO2 does not fall back to PRODUTO for the stock,
    // though it does in the stored item; it is reported only when a fiscal number calls for QTDX.
    const Case cases[] = {
        {"first sale of a product, NFC-e", "100", s("100"), "2", null, 15, {}, {{"100", "-2", "-2"}}},
        {"first sale of a product, no fiscal number", "100", s("100"), "2", null, 0, {}, {{"100", "-2", "0"}}},
        {"missing row made for PRODUTO, quantities off PRODUTO2",
         "200",
         s("201"),
         "1",
         7,
         null,
         {{"201", "10", "10"}},
         {{"200", "0", "0"}, {"201", "9", "9"}}},
        {"NF-e 0 and NFC-e 15 lowers QTDX", "100", s("100"), "1", 0, 15, {{"100", "10", "10"}}, {{"100", "9", "9"}}},
        {"NF-e null and NFC-e 0 leaves QTDX",
         "100",
         s("100"),
         "1",
         null,
         0,
         {{"100", "10", "10"}},
         {{"100", "9", "10"}}},
        {"1.234 lowers by 1.23", "100", s("100"), "1.234", 1, null, {{"100", "10", "10"}}, {{"100", "8.77", "8.77"}}},
        {"1.235 lowers by 1.24", "100", s("100"), "1.235", 1, null, {{"100", "10", "10"}}, {{"100", "8.76", "8.76"}}},
        {"a negative quantity raises the stock",
         "100",
         s("100"),
         "-1.235",
         1,
         null,
         {{"100", "10", "10"}},
         {{"100", "11.24", "11.24"}}},
        {"0789: QTD of 0789, QTDX of 789",
         "0789",
         s("0789"),
         "1",
         null,
         15,
         {{"0789", "10", "10"}, {"789", "10", "10"}},
         {{"0789", "9", "10"}, {"789", "10", "9"}}},
        {"only department 1 is read and written",
         "100",
         s("100"),
         "1",
         null,
         15,
         {{"100", "10", "10", 2}},
         {{"100", "-1", "-1"}, {"100", "10", "10", 2}}},
        {"empty PRODUTO2 without fiscal number changes no stock",
         "100",
         s(""),
         "1",
         null,
         null,
         {{"100", "10", "10"}},
         {{"100", "10", "10"}}},
        {"empty PRODUTO2 with NFC-e is reported",
         "100",
         s(""),
         "1",
         null,
         15,
         {{"100", "10", "10"}},
         {{"100", "10", "10"}},
         true},
        {"null PRODUTO2 with NF-e is reported",
         "100",
         null,
         "1",
         3,
         null,
         {{"100", "10", "10"}},
         {{"100", "10", "10"}},
         true},
        {"a code with an apostrophe travels bound", "12'3", s("12'3"), "1", null, null, {}, {{"12'3", "-1", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New databases for each case, since the whole stock table is compared and rows left by an
        // earlier case would count.
        ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        // Only EMPRESA is fixed. The department comes from the case, so that a row of department 2
        // can stand there to be left alone while a new one is made in department 1.
        for (const Stock& st : c.before) {
            shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, "
                                             "DEPARTAMENTO) VALUES (1, ?, ?, ?, ?)"),
                              {QString::fromUtf8(st.code), QString::fromLatin1(st.qtd), QString::fromLatin1(st.qtdx),
                               st.departamento});
        }
        // The fiscal numbers belong to the sale and the codes and quantity to the item, so the
        // QTDX rule needs both rows.
        addSale(shop.pdv, 1, {{QStringLiteral("NFE_NUMERO"), c.nfe}, {QStringLiteral("NFCE_NUMERO"), c.nfce}});
        addItem(shop.pdv, 11, 1,
                {{QStringLiteral("PRODUTO"), QString::fromUtf8(c.produto)},
                 {QStringLiteral("PRODUTO2"), c.produto2},
                 {QStringLiteral("QTD"), QString::fromLatin1(c.qtd)}});
        shop.connect();
        shop.cycle();

        // Built with the column names of the query below, which lets the inner loop compare by key
        // and name the column that differs.
        QList<QVariantMap> want;
        for (const Stock& st : c.after) {
            want.append({{QStringLiteral("EMPRESA"), 1},
                         {QStringLiteral("COD_BARRAS"), QString::fromUtf8(st.code)},
                         {QStringLiteral("QTD"), dec(st.qtd)},
                         {QStringLiteral("QTDX"), dec(st.qtdx)},
                         {QStringLiteral("DEPARTAMENTO"), st.departamento}});
        }
        // The order must match that of the "after" lists. It is by text, so 0789 comes before 789,
        // and department 1 before 2 for the same code.
        const auto got = selectRows(shop.central,
                                    QStringLiteral("SELECT EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO "
                                                   "FROM CAD_PRODUTOS_ESTOQUE "
                                                   "ORDER BY COD_BARRAS, DEPARTAMENTO"));
        // The equal size rules out rows that nobody expected, such as one made for the numeric
        // form of a code.
        ASSERT_EQ(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            for (auto it = want[i].begin(); it != want[i].end(); ++it)
                EXPECT_EQ(got[i].value(it.key()), it.value())
                    << it.key().toStdString() << " = " << show(got[i].value(it.key())).toStdString();
        }
        // Exactly one message in the reported cases, none in the others: the QTD part must not add
        // a second one.
        EXPECT_EQ(shop.reporter.messages.size(), c.reported ? 1 : 0) << shop.reporter.messages.join(u'|').toStdString();
        // The item goes through either way.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 1);
        EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM MOV_SUBTVENDAS")), 1);
    }
}

// PRODUTO2 "ABC" has no numeric form, so the QTDX statement of item 11 fails. The test follows the
// failure to the reporter, the error file and the journal, then checks that item 12 and the sale
// went through.
TEST(ItemsTransfer, AProduto2ThatIsNotANumberIsReportedAsAFailedStatementAndTheSaleGoesOn)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '300', 10, 10, 1)"));
    // The NFC-e number is what makes QTDX come into play; without it the code ABC would never have
    // to be numeric.
    addSale(shop.pdv, 1, {{QStringLiteral("NFCE_NUMERO"), 15}});
    addItem(shop.pdv, 11, 1, {{QStringLiteral("PRODUTO2"), QStringLiteral("ABC")}});
    addItem(shop.pdv, 12, 1,
            {{QStringLiteral("PRODUTO"), QStringLiteral("300")}, {QStringLiteral("PRODUTO2"), QStringLiteral("300")}});
    shop.connect();
    shop.cycle();

    ASSERT_EQ(shop.reporter.messages.size(), 1);
    // The statement is reported with its placeholders, not with the values bound to them, and the
    // comparison is exact down to the last line break.
    const QString statement = QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE\nSET QTDX = QTDX - ?\nWHERE COD_BARRAS = ?\n"
                                             "AND DEPARTAMENTO = 1\n");
    EXPECT_EQ(shop.reporter.messages[0], QStringLiteral("Erro no seguinte comando SQL2:\n") + statement);
    QFile errorFile(shop.parts().settings().lastErrorSql2());
    ASSERT_TRUE(errorFile.open(QIODevice::ReadOnly));
    // The file holds the same statement with CR LF line ends. It is opened without the text flag
    // so that these are not turned into plain line feeds. The copy is needed because replace()
    // changes the string it is called on.
    EXPECT_EQ(QString::fromUtf8(errorFile.readAll()), QString(statement).replace(u'\n', QLatin1String("\r\n")));
    QFile journal(shop.parts().settings().failureJournal());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    // The bound value is found in the journal, which makes it the place to see which code was
    // refused; the message above shows only a question mark.
    EXPECT_TRUE(QString::fromUtf8(journal.readAll()).contains(QStringLiteral("ABC")));

    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 2);
    // Both items are flagged, the one with the failed stock statement too, so a failure of this
    // kind does not make the item come again.
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE SINCRONIZADO = 1")), 2);
    // Item 12 lowered both quantities from 10 to 9 after the failure of item 11. The parentheses
    // around the map keep the macro from splitting it at its commas.
    EXPECT_EQ(
        selectRow(shop.central, QStringLiteral("SELECT QTD, QTDX FROM CAD_PRODUTOS_ESTOQUE WHERE COD_BARRAS = '300'")),
        (QVariantMap{{QStringLiteral("QTD"), dec("9.000")}, {QStringLiteral("QTDX"), dec("9.000")}}));
    // The pane has its newest line first, so index 1 is the one just below the top. Only the
    // ending is compared, which leaves out the time stamp.
    EXPECT_TRUE(shop.pane(Pane::RichEventos)[1].endsWith(
        QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [ITENS DAS VENDAS]CAIXA 01")));
}

// The sale is dated the 15th and the transfer runs on the 16th, so the two dates cannot be
// mistaken for each other.
TEST(ItemsTransfer, TheProductsLastSaleIsTheDayOfTheTransfer)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // 0789 and 789 are separate products here. Only the first is sold, which shows that the date
    // is matched on the code as text, unlike QTDX, which goes by the number.
    for (const char* code : {"100", "200", "0789", "789"}) {
        shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS, DATA_ULT_VENDA) VALUES (?, ?)"),
                          {QString::fromLatin1(code), QDate(2026, 1, 2)});
    }
    addSale(shop.pdv, 1, {{QStringLiteral("DATA"), QDate(2026, 12, 15)}});
    addItem(shop.pdv, 11, 1, {{QStringLiteral("PRODUTO"), QStringLiteral("100")}});
    const QString code = QStringLiteral("0789");
    addItem(shop.pdv, 12, 1, {{QStringLiteral("PRODUTO"), code}, {QStringLiteral("PRODUTO2"), code}});
    shop.connect();
    shop.cycle();
    const QList<QVariantMap> products = selectRows(shop.central,
                                                   QStringLiteral("SELECT COD_BARRAS, DATA_ULT_VENDA FROM CAD_PRODUTOS "
                                                                  "ORDER BY COD_BARRAS"));
    ASSERT_EQ(products.size(), 4);
    // The two products sold move to the 16th; 200 and 789, not sold, keep the 2nd of January they
    // were inserted with.
    const QMap<QString, QDate> want{{QStringLiteral("0789"), QDate(2026, 12, 16)},
                                    {QStringLiteral("100"), QDate(2026, 12, 16)},
                                    {QStringLiteral("200"), QDate(2026, 1, 2)},
                                    {QStringLiteral("789"), QDate(2026, 1, 2)}};
    for (const QVariantMap& p : products) {
        const QString barcode = p[QStringLiteral("COD_BARRAS")].toString();
        EXPECT_EQ(p[QStringLiteral("DATA_ULT_VENDA")].toDate(), want.value(barcode)) << barcode.toStdString();
    }
}

// The item lines are made of padded fields whose widths count bytes, and the event lines must come
// in an exact order, for a sale with items and for one without.
TEST(ItemsTransfer, PaneLinesOfItemsAndOfASaleWithout)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // The first sale gets the key 1234, the number shown in the item lines below.
    shop.central.admin().executeImmediate(QStringLiteral("SET GENERATOR GEN_MOV_VENDAS_ID TO 1233"));
    // 69 bytes before an accented letter: the cut at 70 bytes does not split it.
    const QString desc100 = QString(69, u'a') + QStringLiteral("é") + QString(29, u'b');
    addSale(shop.pdv, 1);
    addItem(shop.pdv, 11, 1,
            {{QStringLiteral("PRODUTO"), QStringLiteral("7891000100103")},
             {QStringLiteral("DESCMERC"), desc100},
             {QStringLiteral("SUBTOTAL"), QStringLiteral("1234.50")}});
    addItem(shop.pdv, 12, 1,
            {{QStringLiteral("PRODUTO"), QStringLiteral("12345678901234567890")},
             {QStringLiteral("DESCMERC"), QStringLiteral("Pão")},
             {QStringLiteral("SUBTOTAL"), QStringLiteral("0.5")}});
    // No items are added, to see that such a sale still gets the header and the closing line.
    addSale(shop.pdv, 2);
    shop.connect();
    shop.cycle();

    const QString stamp = QStringLiteral("16/12/2026 - 10:00:00");
    const QStringList& itens = shop.pane(Pane::RichItens);
    ASSERT_EQ(itens.size(), 2);
    // Item 11, the older line, is at index 1. The key is filled with dashes to 10 places, the code
    // to 15 and the amount to 10. The description keeps its 69 letters and gets one dash: the
    // accented letter would need bytes 70 and 71, so it is left out whole.
    EXPECT_EQ(itens[1],
              stamp + QStringLiteral(" - VENDA: 1234------7891000100103--") + QString(69, u'a') + u'-'
                  + QStringLiteral("R$ 1.234,50--"));
    // A code of 20 digits is longer than its 15 places and is neither cut nor followed by a dash.
    // "Pão" takes 4 bytes, so 66 dashes bring it to 70; filling by characters would give 67.
    EXPECT_EQ(itens[0],
              stamp + QStringLiteral(" - VENDA: 1234------12345678901234567890Pão") + QString(66, u'-')
                  + QStringLiteral("R$ 0,50------"));

    // Newest first: the second sale (no items) above the first one's lines.
    const QStringList& ev = shop.pane(Pane::RichEventos);
    const QString received = QStringLiteral(" SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - ");
    const QString header = stamp + QStringLiteral(" -") + received + QStringLiteral("[ITENS DAS VENDAS]CAIXA 01");
    const QString closing = stamp + QStringLiteral(" - OK -") + received + QStringLiteral("[ITENS DAS VENDAS]CAIXA 01");
    const QString itemOk = stamp + QStringLiteral(" - OK -") + received + QStringLiteral("[ITENS VENDAS]")
        + shop.pdv.host() + u' ' + QStringLiteral("SUB. VENDA ");
    const QString saleOk = stamp + QStringLiteral(" - OK -") + received + QStringLiteral("[VENDAS]") + shop.pdv.host()
        + QStringLiteral(" VENDA NO PDV:");
    // The first match is the newest closing line, that of sale 2. Searching for it avoids relying
    // on how many lines later steps put above it.
    const qsizetype top = ev.indexOf(closing);
    ASSERT_GE(top, 0);
    // Read from the bottom up this is the order of events: sale 1 stored, header, items 11 and 12,
    // closing; then sale 2 stored, header and closing with nothing between them.
    const QStringList expected{
        closing,
        header,
        saleOk + QStringLiteral("2 R$ 10"),
        closing,
        itemOk + QStringLiteral("12"),
        itemOk + QStringLiteral("11"),
        header,
        saleOk + QStringLiteral("1 R$ 10"),
    };
    EXPECT_EQ(ev.mid(top, expected.size()), expected);
}

// The numeric form is what QTDX is matched on, so 0789 there means the row of 789. No value means
// that the code is not a number, which is kept apart from the number 0.
TEST(ItemsTransfer, NumericCodeIsTheShortestPlainDecimalForm)
{
    struct Case {
        QVariant code;
        std::optional<QString> want;
    };
    // Spaces around the digits, leading zeros and trailing decimal zeros are dropped, and "000"
    // still leaves one zero. Only 15 significant digits are kept: 12345678901234567890 is rounded
    // to 123456789012346 followed by five zeros, without an exponent. A 13-digit barcode is
    // therefore exact.
    const Case cases[] = {
        {QStringLiteral("0789"), QStringLiteral("789")},
        {QStringLiteral("7891000100103"), QStringLiteral("7891000100103")},
        {QStringLiteral(" 42 "), QStringLiteral("42")},
        {QStringLiteral("000"), QStringLiteral("0")},
        {QStringLiteral("1.50"), QStringLiteral("1.5")},
        {QStringLiteral("12345678901234567890"), QStringLiteral("12345678901234600000")},
        {QStringLiteral(""), std::nullopt},
        {QVariant(), std::nullopt},
        {QStringLiteral("78A1"), std::nullopt},
        {QStringLiteral("-"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toString().toStdString());
        EXPECT_EQ(recebe::ItemsTransfer::numericCode(c.code), c.want);
    }
}

// A product sold by several sales of one unit is dated and gets its stock row once; when the sale that made the stock
// row goes back to its savepoint, the row goes with it, and the next sale of the unit makes it again.
TEST(ItemsTransfer, AProductOfSeveralSalesOfAUnitIsDatedAndGivenItsStockRowOnce)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // The product has no date yet and no stock row at all, so both have to come from the cycle.
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('100')"));
    for (int sale = 1; sale <= 3; ++sale) {
        testsupport::addSale(shop.pdv, sale);
        testsupport::addItem(shop.pdv, 10 * sale + 1, sale, {{QStringLiteral("QTD"), QStringLiteral("2")}});
    }
    // Sale 1 fails after its item: its cheque is refused, so it goes back to its savepoint with the stock row it made.
    shop.central.exec(QStringLiteral("ALTER TABLE MOV_CHEQUES ADD CONSTRAINT CK_VALOR CHECK (VALOR > 0)"));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), testsupport::chequeRow(41, 1, "-1.00"));
    shop.connect();

    int productStatements = 0;
    {
        const testsupport::StatementHook hook([&](const fb::Connection&, const QString& sql) {
            // The line break in the first prefix matters: without it the updates of
            // CAD_PRODUTOS_ESTOQUE would be counted too. Those are left out on purpose, as
            // lowering the quantities is not what must happen once.
            if (sql.startsWith(QLatin1String("UPDATE CAD_PRODUTOS\n"))
                || sql.startsWith(QLatin1String("SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE"))
                || sql.startsWith(QLatin1String("INSERT INTO CAD_PRODUTOS_ESTOQUE")))
                ++productStatements;
        });
        shop.cycle();
    }

    // Sales 2 and 3 take 2 units each from a row that started at 0, hence -4. A result of -6 would
    // mean that the refused sale 1 had still lowered the stock.
    EXPECT_EQ(testsupport::rendered(shop.central, QStringLiteral("SELECT COD_BARRAS, QTD FROM CAD_PRODUTOS_ESTOQUE")),
              QStringList{QStringLiteral("COD_BARRAS=100;QTD=-4.000")});
    EXPECT_EQ(testsupport::rendered(shop.central, QStringLiteral("SELECT DATA_ULT_VENDA FROM CAD_PRODUTOS")),
              QStringList{QStringLiteral("DATA_ULT_VENDA=2026-12-16")});
    EXPECT_EQ(testsupport::rendered(shop.central, QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS ORDER BY 1")),
              (QStringList{QStringLiteral("IDENTIFICA=2"), QStringLiteral("IDENTIFICA=3")}));
    // The group's product statements go after its sales' rows, once the server took those (sale 1 refused): the date
    // and the stock row (looked for and made in one statement), once for the three sales.
    EXPECT_EQ(productStatements, 2);
}

} // namespace

namespace {

// Five sales of one item each, QTD 1: sale 3's item of product 200, the others' of product 100; both stock rows at 50.
void fillFiveSales(ShopFixture& shop)
{
    // The shop is left unconnected, so a test can still add triggers before it calls connect().
    // With all five sales taken, product 100 ends at 50 - 4 = 46 and product 200 at 50 - 1 = 49.
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    for (const char* product : {"100", "200"}) {
        shop.central.exec(
            QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES ('%1')").arg(QLatin1String(product)));
        shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, "
                                         "DEPARTAMENTO) VALUES (1, '%1', 50, 50, 1)")
                              .arg(QLatin1String(product)));
    }
    for (int sale = 1; sale <= 5; ++sale) {
        // Giving the middle sale a product of its own lets a test make the server refuse that
        // sale, or its stock, with other statements before and after it, and see the effect apart.
        const QString product = sale == 3 ? QStringLiteral("200") : QStringLiteral("100");
        addSale(shop.pdv, sale);
        addItem(shop.pdv, 10 * sale + 1, sale,
                {{QStringLiteral("QTD"), QStringLiteral("1")},
                 {QStringLiteral("PRODUTO"), product},
                 {QStringLiteral("PRODUTO2"), product}});
    }
}

QString stock(ShopFixture& shop, const char* product)
{
    // The result has the form "QTD=46.000". No row gives an empty string and several rows are
    // joined by semicolons, so either case fails a comparison with one quantity.
    return testsupport::rendered(shop.central,
                                 QStringLiteral("SELECT QTD FROM CAD_PRODUTOS_ESTOQUE WHERE COD_BARRAS = '%1'")
                                     .arg(QLatin1String(product)))
        .join(u';');
}

} // namespace

// A group's central statements go to the server together; a statement refused in the middle of them fails what it
// would fail alone and nothing more. A sale's row refused by a trigger: that sale is left with the server's message,
// its item and stock with it, and its neighbours are stored. A stock statement refused: its runner reports it, and
// every sale is stored.
TEST(ItemsTransfer, AStatementRefusedAmongAGroupsOthersFailsOnlyWhatItWouldFailAlone)
{
    // "boxes" is the number of messages the reporter must have received; the central sales are
    // listed in the rendered form, ordered.
    struct Case {
        const char* name;
        QString trigger;
        QStringList centralSales;
        const char* stock100;
        const char* stock200;
        int boxes;
    };
    // Product 100 ends at 46 both times, since its four sales are never touched by the refusal.
    // Product 200 stays at 50 both times for different reasons: in the first case sale 3 is not
    // stored at all, in the second it is stored but its stock update is refused and reported once.
    const Case cases[] = {
        {"sale 3 refused",
         QStringLiteral("CREATE TRIGGER T_RECUSA FOR MOV_VENDAS BEFORE INSERT AS BEGIN IF (NEW.IDENTIFICA = '3') THEN "
                        "EXCEPTION E_RECUSA; END"),
         {QStringLiteral("IDENTIFICA=1"), QStringLiteral("IDENTIFICA=2"), QStringLiteral("IDENTIFICA=4"),
          QStringLiteral("IDENTIFICA=5")},
         "QTD=46.000",
         "QTD=50.000",
         0},
        {"the stock of sale 3's product refused",
         QStringLiteral("CREATE TRIGGER T_RECUSA FOR CAD_PRODUTOS_ESTOQUE BEFORE UPDATE AS BEGIN IF (NEW.COD_BARRAS = "
                        "'200') THEN EXCEPTION E_RECUSA; END"),
         {QStringLiteral("IDENTIFICA=1"), QStringLiteral("IDENTIFICA=2"), QStringLiteral("IDENTIFICA=3"),
          QStringLiteral("IDENTIFICA=4"), QStringLiteral("IDENTIFICA=5")},
         "QTD=46.000",
         "QTD=50.000",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        fillFiveSales(shop);
        // The exception comes first because the trigger names it, and the server resolves that
        // name when the trigger is created.
        shop.central.admin().executeImmediate(QStringLiteral("CREATE EXCEPTION E_RECUSA 'recusado pelo servidor'"));
        shop.central.admin().executeImmediate(c.trigger);
        shop.connect();
        shop.cycle();

        EXPECT_EQ(testsupport::rendered(shop.central, QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS ORDER BY 1")),
                  c.centralSales);
        // Each sale has one item, so the number of items equals that of the sales stored: 4 in the
        // first case, 5 in the second.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), c.centralSales.size());
        // A refused sale must stay unflagged on the PDV, or the next cycle would not take it
        // again.
        EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")),
                  c.centralSales.size());
        EXPECT_EQ(stock(shop, "100"), QString::fromLatin1(c.stock100));
        EXPECT_EQ(stock(shop, "200"), QString::fromLatin1(c.stock200));
        EXPECT_EQ(shop.reporter.messages.size(), c.boxes) << shop.reporter.messages.join(u'\n').toStdString();
        // The checks below compare with this value rather than expecting true, so they also
        // require that the lines are absent when only the stock was refused.
        const bool saleRefused = c.centralSales.size() < 5;
        EXPECT_EQ(shop.paneHas(Pane::RichEventos,
                               QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_VENDAS]CAIXA 01 "
                                              "CHAVE NO PDV:3 ")),
                  saleRefused);
        // The server's text goes to this pane for a refused sale. A refused stock statement is
        // told through the reporter instead, which the count above covers.
        EXPECT_EQ(shop.paneHas(Pane::RichEventos, QStringLiteral("recusado pelo servidor")), saleRefused);
        // One line per sale stored, none for the refused one.
        EXPECT_EQ(shop.pane(Pane::RichVendas).size(), c.centralSales.size());
        // Two entries for each sale stored, 8 and then 10: the refused sale must leave none
        // behind.
        EXPECT_EQ(testsupport::ledgerEntries(shop.central), 2 * c.centralSales.size());
    }
}

// Another copy of the program lowers the same stock row and holds it while this copy's group is sent: the group's
// stock statement waits for the row, and when the other copy commits it is sent again (the server refused it as an
// update of a row changed meanwhile), not reported and skipped: the stock ends lowered by both, exactly.
TEST(ItemsTransfer, AStockRowAnotherCopyHoldsIsLoweredOnceItCommitsAndNoUpdateIsLost)
{
    ShopFixture shop;
    fillFiveSales(shop);
    shop.connect();
    // A second connection to the same central database, with its own transaction, plays the other
    // copy.
    fb::Connection otherCopy;
    otherCopy.open(shop.central.params());
    // Declared outside the hook's block, because the thread is started inside the hook and joined
    // only after the cycle.
    std::thread committer;
    bool held = false;
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            // Acts only on the first stock update of the program's own connections. Without
            // "held", the same statement sent again would start a second transaction and overwrite
            // a thread still running.
            if (held || !shop.programs(connection) || !sql.startsWith(QLatin1String("UPDATE CAD_PRODUTOS_ESTOQUE")))
                return;
            // Set before the other copy's update, which begins with the same words and would pass
            // the text check if the hook were called for it.
            held = true;
            otherCopy.begin();
            otherCopy.execute(
                QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE SET QTD = QTD - 10 WHERE COD_BARRAS = '100'"));
            // The commit needs a thread of its own: the cycle's thread will be waiting for the
            // row, so it cannot also release it. The pause gives the group's statement time to
            // reach the row and wait. The connection is never used by two threads at once, since
            // its update is finished before this thread starts.
            committer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                otherCopy.commit();
            });
        });
        shop.cycle();
    }
    // The thread uses otherCopy by reference, so it must have ended before that goes out of scope
    // and before the stock is read.
    committer.join();

    // Makes sure the clash really took place; the stock of product 200 and the count of sales
    // would be right without it.
    EXPECT_TRUE(held);
    EXPECT_TRUE(shop.reporter.messages.isEmpty()) << shop.reporter.messages.join(u'\n').toStdString();
    // 50 less 10 by the other copy and less 4 by the sales. A lost update would show as 40 if the
    // group's were dropped, or as 46 if the other copy's were overwritten.
    EXPECT_EQ(stock(shop, "100"), QStringLiteral("QTD=36.000"));
    EXPECT_EQ(stock(shop, "200"), QStringLiteral("QTD=49.000"));
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 5);
}
