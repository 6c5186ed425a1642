// Receivables, settlements and orphan receivables against real central and PDV databases. The per-sale steps are
// driven directly on an open PDV connection; the orphan step runs through real sync cycles.

#include "support/onepdvshop.h"
#include "support/rows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"
#include "sync/transfers/receivables.h"

#include <QFile>
#include <gtest/gtest.h>

using recebe::Pane;
using recebe::ReceivablesTransfer;
using testsupport::Columns;
using testsupport::dec;
using testsupport::generatorValue;
using testsupport::insertRow;
using testsupport::rendered;
using testsupport::selectRows;
using testsupport::ShopFixture;

namespace {

// The expected pane lines below start with this text and are compared whole, so they match only
// while the shop's clock reads exactly this moment.
const QString kStamp = QStringLiteral("16/12/2026 - 10:00:00");

// Every column of a PDV receivable holds a value, so that a column wrongly copied or wrongly left out shows.
Columns fullReceivable(int codigo, const QVariant& venda, const QVariant& sincronizado)
{
    // CLIENTE is 40 + codigo, which carries the PDV key over to the central row, where CODIGO is a
    // new number: row 11 has client 51, and the tests get 11 back by subtracting 40. EMPRESA 3 and
    // TITULO 4321 differ on purpose from what the central row must hold, so a plain copy of either
    // is noticed.
    return {
        {QStringLiteral("EMPRESA"), 3},
        {QStringLiteral("CODIGO"), codigo},
        {QStringLiteral("TITULO"), 4321},
        {QStringLiteral("PARCELA"), 2},
        {QStringLiteral("PARCELA_TOTAL"), 3},
        {QStringLiteral("TIPOTITULO"), QStringLiteral("CR")},
        {QStringLiteral("CLIENTE"), 40 + codigo},
        {QStringLiteral("CLIENTE_NOME"), QStringLiteral("JOÃO D'ÁVILA")},
        {QStringLiteral("DATAEMISSAO"), QDate(2026, 12, 15)},
        {QStringLiteral("DATAVENCTO"), QDate(2027, 1, 15)},
        {QStringLiteral("AGENDADO_PARA"), QDate(2027, 1, 10)},
        {QStringLiteral("REFERENTE"), QStringLiteral("VENDA 1234")},
        {QStringLiteral("INSTRUCAO"), QStringLiteral("NÃO PROTESTAR")},
        {QStringLiteral("PORTADOR"), QStringLiteral("CARTEIRA")},
        {QStringLiteral("BANCO"), QStringLiteral("001")},
        {QStringLiteral("DIASATRAZO"), 4},
        {QStringLiteral("OBSERVACAO"), QStringLiteral("AÇÚCAR E CAFÉ")},
        {QStringLiteral("ANOMES"), QStringLiteral("2026-12")},
        {QStringLiteral("BKP_ULTIMOPAGAMENTO"), QDate(2026, 11, 30)},
        {QStringLiteral("PERCJUROS"), dec("2.50")},
        {QStringLiteral("VENDA"), venda},
        {QStringLiteral("VENDA_SERIE"), QStringLiteral("A")},
        {QStringLiteral("VENDA_ORDEM"), QStringLiteral("7")},
        {QStringLiteral("COD_COMISSIONADO"), 8},
        {QStringLiteral("SELECIONADO"), 1},
        {QStringLiteral("PERCCOMISSAO"), dec("3.00")},
        {QStringLiteral("VALORTITULO"), dec("1234.50")},
        {QStringLiteral("VALORJAPAGO"), dec("0.01")},
        {QStringLiteral("RESTANTE"), dec("1234.49")},
        {QStringLiteral("TOTALRECEBER"), dec("1234.49")},
        {QStringLiteral("VALORJUROS"), dec("1.10")},
        {QStringLiteral("DESCONTO"), dec("2.20")},
        {QStringLiteral("ACRESCIMO"), dec("3.30")},
        {QStringLiteral("COMISSAOSOBRE"), dec("4.40")},
        {QStringLiteral("VALORCOMISSAO"), dec("5.50")},
        {QStringLiteral("BCCOMISSAOJARECEBIDO"), dec("6.60")},
        {QStringLiteral("COMISSAOJARECEBIDO"), dec("7.70")},
        {QStringLiteral("COMISSAORECEBER"), dec("8.80")},
        {QStringLiteral("ID_BOLETO"), 9},
        {QStringLiteral("ID_ACERTO"), 10},
        {QStringLiteral("JUROS_RECEBIDO"), dec("9.90")},
        {QStringLiteral("IDENTIFICACAO"), QStringLiteral("ID-1")},
        {QStringLiteral("SINCRONIZADO"), sincronizado},
        {QStringLiteral("ULTIMOPAGAMENTO"), QDate(2026, 12, 1)},
        {QStringLiteral("ID_CONTRATO"), 11},
        {QStringLiteral("ID_CLI_CONVENIO"), 12},
    };
}

// A short row for tests where nothing may be taken: the sale and the flag decide that, so the
// columns that would be copied need no values here.
Columns receivable(int codigo, const QVariant& venda, const QVariant& sincronizado)
{
    return {{QStringLiteral("CODIGO"), codigo},
            {QStringLiteral("VENDA"), venda},
            {QStringLiteral("SINCRONIZADO"), sincronizado},
            {QStringLiteral("CLIENTE"), 40 + codigo},
            {QStringLiteral("PARCELA"), 1},
            {QStringLiteral("PARCELA_TOTAL"), 1},
            {QStringLiteral("TOTALRECEBER"), dec("10.00")}};
}

// As with fullReceivable, CLIENTE is 40 + codigo and leads back to the PDV row. VALORRECEBIDO
// (1234.50) and VALORTITULO (1235.50) differ, so a line or a column that takes the wrong amount
// shows.
Columns fullSettlement(int codigo, const QVariant& venda, const QVariant& sincronizado)
{
    return {
        {QStringLiteral("EMPRESA"), 3},
        {QStringLiteral("CODIGO"), codigo},
        {QStringLiteral("TITULO"), 4321},
        {QStringLiteral("PARCELA"), 2},
        {QStringLiteral("TIPOTITULO"), QStringLiteral("CR")},
        {QStringLiteral("DATA"), QDate(2026, 12, 16)},
        {QStringLiteral("VENDA"), venda},
        {QStringLiteral("COD_COMISSIONADO"), 8},
        {QStringLiteral("DATAEMISSAO"), QDate(2026, 12, 15)},
        {QStringLiteral("PREDATADO"), QDate(2027, 2, 1)},
        {QStringLiteral("CLIENTE"), 40 + codigo},
        {QStringLiteral("NOMECLIENTE"), QStringLiteral("JOSÉ")},
        {QStringLiteral("DATAVENCTO"), QDate(2027, 1, 15)},
        {QStringLiteral("VALORRECEBIDO"), dec("1234.50")},
        {QStringLiteral("DESCONTO"), dec("1.00")},
        {QStringLiteral("ACRESCIMO"), dec("2.00")},
        {QStringLiteral("VALORTITULO"), dec("1235.50")},
        {QStringLiteral("PERCCOMISSAO"), dec("3.00")},
        {QStringLiteral("VALORCOMISSAO"), dec("4.00")},
        {QStringLiteral("ANOMES"), QStringLiteral("2026-12")},
        {QStringLiteral("ID_ACERTO"), 5},
        {QStringLiteral("SINCRONIZADO"), sincronizado},
        {QStringLiteral("PARCELA_TOTAL"), 3},
        {QStringLiteral("VENDA_SERIE"), QStringLiteral("A")},
        {QStringLiteral("VENDA_ORDEM"), QStringLiteral("7")},
        {QStringLiteral("SINCRONIZADO_CONTA_CORRENTE"), 0},
    };
}

// The columns a central receivable takes from the PDV row, for a sale and an orphan alike.
const QStringList kReceivableCopied{
    QStringLiteral("PARCELA"),       QStringLiteral("TIPOTITULO"),      QStringLiteral("CLIENTE"),
    QStringLiteral("CLIENTE_NOME"),  QStringLiteral("DATAEMISSAO"),     QStringLiteral("DATAVENCTO"),
    QStringLiteral("AGENDADO_PARA"), QStringLiteral("REFERENTE"),       QStringLiteral("PORTADOR"),
    QStringLiteral("OBSERVACAO"),    QStringLiteral("ULTIMOPAGAMENTO"), QStringLiteral("VALORTITULO"),
    QStringLiteral("VALORJAPAGO"),   QStringLiteral("RESTANTE"),        QStringLiteral("TOTALRECEBER")};
// Columns that stay null in the central row although fullReceivable gives each of them a value on
// the PDV. SINCRONIZADO is among them: the flag belongs to the PDV row and does not travel with
// it.
const QStringList kReceivableNull{QStringLiteral("INSTRUCAO"),
                                  QStringLiteral("BANCO"),
                                  QStringLiteral("DIASATRAZO"),
                                  QStringLiteral("ANOMES"),
                                  QStringLiteral("BKP_ULTIMOPAGAMENTO"),
                                  QStringLiteral("PERCJUROS"),
                                  QStringLiteral("VENDA_SERIE"),
                                  QStringLiteral("VENDA_ORDEM"),
                                  QStringLiteral("COD_COMISSIONADO"),
                                  QStringLiteral("SELECIONADO"),
                                  QStringLiteral("PERCCOMISSAO"),
                                  QStringLiteral("VALORJUROS"),
                                  QStringLiteral("DESCONTO"),
                                  QStringLiteral("ACRESCIMO"),
                                  QStringLiteral("COMISSAOSOBRE"),
                                  QStringLiteral("VALORCOMISSAO"),
                                  QStringLiteral("BCCOMISSAOJARECEBIDO"),
                                  QStringLiteral("COMISSAOJARECEBIDO"),
                                  QStringLiteral("COMISSAORECEBER"),
                                  QStringLiteral("ID_BOLETO"),
                                  QStringLiteral("ID_ACERTO"),
                                  QStringLiteral("JUROS_RECEBIDO"),
                                  QStringLiteral("IDENTIFICACAO"),
                                  QStringLiteral("SINCRONIZADO"),
                                  QStringLiteral("ID_CONTRATO"),
                                  QStringLiteral("ID_CLI_CONVENIO")};

// Checks a central receivable against the PDV row it came from; titulo/venda are the expected TITULO and VENDA.
void expectCentralReceivable(const QVariantMap& central, const QVariantMap& pdv, int titulo, int venda,
                             const QVariant& parcelaTotal)
{
    // The central row belongs to company 1 whatever the PDV row says; fullReceivable puts 3 there.
    EXPECT_EQ(central.value(QStringLiteral("EMPRESA")).toInt(), 1);
    EXPECT_EQ(central.value(QStringLiteral("TITULO")), QVariant(titulo));
    EXPECT_EQ(central.value(QStringLiteral("VENDA")), QVariant(venda));
    // The one column whose rule depends on the route: a receivable taken with its sale keeps the
    // PDV's 3, an orphan is stored with null, which the caller passes as an empty QVariant.
    EXPECT_EQ(central.value(QStringLiteral("PARCELA_TOTAL")), parcelaTotal);
    for (const QString& c : kReceivableCopied)
        EXPECT_EQ(central.value(c), pdv.value(c)) << c.toStdString();
    // QMap::value also gives an invalid QVariant for a key that is not in the map, so a misspelt
    // name in this list would pass unnoticed. Names added here have to be real columns of
    // MOV_RECEBER.
    for (const QString& c : kReceivableNull)
        EXPECT_FALSE(central.value(c).isValid()) << c.toStdString();
    // 15 copied columns, 26 null ones, the four checked by name above and CODIGO, which the
    // callers check, make 46. A column added to the central table fails here until it is put under
    // one of these rules.
    EXPECT_EQ(central.size(), 46);
}

// The tests read the PDV rows before the step and hold those snapshots against both sides
// afterwards: the central row is compared with the snapshot it came from, and the PDV row with the
// same snapshot passed through marked(). Rows therefore have to be inserted and read before the
// turn or the cycle starts.
class ReceivablesTest : public testsupport::OnePdvShop {
protected:
    QVariantMap pdvReceivable(int codigo) { return pdvRow(QStringLiteral("MOV_RECEBER"), codigo); }
    QVariantMap pdvSettlement(int codigo) { return pdvRow(QStringLiteral("MOV_LIQCRECEBER"), codigo); }
    // The row as it was, with only SINCRONIZADO changed to 1.
    static QVariantMap marked(QVariantMap row)
    {
        // The row comes in by value, so the caller's snapshot stays as it was. Comparing the whole
        // map means that a mark which touches another column as well, a date for example, fails
        // the test.
        row.insert(QStringLiteral("SINCRONIZADO"), 1);
        return row;
    }
    // Tests index this list and expect the lower generated key at position 0, so they depend on
    // the rows coming in ascending CODIGO order.
    QList<QVariantMap> centralReceivables() { return centralRows(QStringLiteral("MOV_RECEBER")); }
    QList<QVariantMap> centralSettlements() { return centralRows(QStringLiteral("MOV_LIQCRECEBER")); }
    // The ledger's receivables: PDV key and central key.
    QStringList ledger()
    {
        // CHAVE_PDV is text in the ledger, so the order is that of strings: "9" would come after
        // "10". The keys used within one test have the same number of digits, which keeps the
        // order numeric too. Entries of other tables, such as settlements, are filtered out.
        return rendered(shop.central,
                        QStringLiteral("SELECT CHAVE_PDV, CHAVE_SERVIDOR FROM SINC_RECEBIDOS WHERE TABELA "
                                       "= 'MOV_RECEBER' ORDER BY CHAVE_PDV"));
    }
};

// The five rows cover the choice: flags 0 and 2 are pending, a null flag and 1 are not, and row 15
// is pending but belongs to sale 999. Rows 11 and 12 alone may reach the central database.
TEST_F(ReceivablesTest, ReceivablesOfASaleTakePendingRowsUnderTheSaleKeyAndMarkOnlyTheFlag)
{
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(11, 1234, 0));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(12, 1234, 2));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(13, 1234, QVariant()));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(14, 1234, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(15, 999, 0));
    QMap<int, QVariantMap> before;
    for (int codigo : {11, 12, 13, 14, 15})
        before.insert(codigo, pdvReceivable(codigo));
    // Read before the step, because the central keys are drawn from this generator: the two rows
    // taken must get base + 1 and base + 2, with no number used up in between.
    const qlonglong base = generatorValue(shop.central, QStringLiteral("GEN_MOV_RECEBER_ID"));
    shop.openPdvTurn();

    // 1234 is the sale's key on the PDV, by which the receivables are found; 500 is its key in the
    // central database, which the copies must carry.
    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) { ReceivablesTransfer().receivablesOfSale(sale); });

    const auto central = centralReceivables();
    ASSERT_EQ(central.size(), 2);
    EXPECT_EQ(central[0].value(QStringLiteral("CODIGO")).toLongLong(), base + 1);
    EXPECT_EQ(central[1].value(QStringLiteral("CODIGO")).toLongLong(), base + 2);
    QSet<int> clientes;
    for (const QVariantMap& row : central) {
        // Client 51 came from PDV row 11, client 52 from row 12.
        const int codigo = row.value(QStringLiteral("CLIENTE")).toInt() - 40;
        clientes.insert(codigo);
        SCOPED_TRACE(codigo);
        // The central sale key goes into both TITULO and VENDA, in place of the PDV's 4321 and
        // 1234.
        expectCentralReceivable(row, before.value(codigo), 500, 500, 3);
    }
    // Two central rows could also be one PDV row copied twice; the set would then hold a single
    // number and fail here.
    EXPECT_EQ(clientes, (QSet<int>{11, 12}));

    EXPECT_EQ(pdvReceivable(11), marked(before.value(11)));
    EXPECT_EQ(pdvReceivable(12), marked(before.value(12)));
    // Left exactly as they were: the null flag is not turned into 0 or 1, and the pending row of
    // sale 999 waits for its own sale.
    EXPECT_EQ(pdvReceivable(13), before.value(13));
    EXPECT_EQ(pdvReceivable(14), before.value(14));
    EXPECT_EQ(pdvReceivable(15), before.value(15));
    // Each copy has its ledger entry. This also fixes the order of taking: PDV row 11 gets the
    // lower central key, which the loop above does not check.
    EXPECT_EQ(ledger(),
              (QStringList{QStringLiteral("CHAVE_PDV=11;CHAVE_SERVIDOR=%1").arg(base + 1),
                           QStringLiteral("CHAVE_PDV=12;CHAVE_SERVIDOR=%1").arg(base + 2)}));
}

// Two rows are enough for the column rules: one with a short accented name, a date and an amount,
// the other with an overlong name and neither date nor amount.
TEST_F(ReceivablesTest, ReceivableLinesFillTheirColumnsByBytesAndShowMoneyTheShopsWay)
{
    const QString longName
        = QStringLiteral("MARIA APARECIDA DA CONCEIÇÃO DOS SANTOS PEREIRA DE OLIVEIRA E ALBUQUERQUE FILHA");
    // The name column is 80 bytes wide. This name has 79 characters but 81 bytes, so counting
    // characters would add one dash of filling and counting bytes adds none. The assertion keeps
    // the case meaningful if someone edits the name.
    ASSERT_GT(longName.toUtf8().size(), 80);
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"),
              {{QStringLiteral("CODIGO"), 21},
               {QStringLiteral("VENDA"), 1234},
               {QStringLiteral("SINCRONIZADO"), 0},
               {QStringLiteral("CLIENTE"), 1},
               {QStringLiteral("CLIENTE_NOME"), QStringLiteral("JOÃO")},
               {QStringLiteral("DATAVENCTO"), QDate(2027, 1, 15)},
               {QStringLiteral("TOTALRECEBER"), dec("1234.5")}});
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"),
              {{QStringLiteral("CODIGO"), 22},
               {QStringLiteral("VENDA"), 1234},
               {QStringLiteral("SINCRONIZADO"), 0},
               {QStringLiteral("CLIENTE"), 2},
               {QStringLiteral("CLIENTE_NOME"), longName}});
    shop.openPdvTurn();
    // Taken after the turn is opened, so that lines written up to then are not counted among those
    // of the step.
    const int eventsBefore = int(shop.pane(Pane::RichEventos).size());

    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) { ReceivablesTransfer().receivablesOfSale(sale); });

    // The clients are plain 1 and 2 in this test, without the offset of 40, and serve to find the
    // generated key of each row.
    const QString key1
        = shop.central.scalar(QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE CLIENTE = 1")).toString();
    const QString key2
        = shop.central.scalar(QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE CLIENTE = 2")).toString();
    ASSERT_FALSE(key1.isEmpty());
    ASSERT_FALSE(key2.isEmpty());
    // "JOÃO" is 4 letters but 5 bytes; a null date is an empty column; a null amount shows as zero.
    const QString line1 = kStamp + QStringLiteral(" - ") + key1 + QString(10 - key1.size(), u'-')
        + QStringLiteral("15/01/2027-----") + QStringLiteral("JOÃO") + QString(75, u'-')
        + QStringLiteral("R$ 1.234,50--");
    // The widths are the same for both rows: the key is filled to 10, the date takes 15
    // ("15/01/2027" and five dashes, or fifteen dashes when null), and the amount takes 13, as in
    // "R$ 0,00" with six dashes. The overlong name is neither cut nor filled.
    const QString line2 = kStamp + QStringLiteral(" - ") + key2 + QString(10 - key2.size(), u'-') + QString(15, u'-')
        + longName + QStringLiteral("R$ 0,00------");
    // Newest on top: the row taken first (the lower key) is further down.
    EXPECT_EQ(shop.pane(Pane::RichContasReceber),
              (key1.toInt() < key2.toInt() ? QStringList{line2, line1} : QStringList{line1, line2}));

    // New lines go on top, so the lines of this step are the first ones: with 3 lines before and 7
    // now, the first 4 are new.
    const QStringList events = shop.pane(Pane::RichEventos).mid(0, shop.pane(Pane::RichEventos).size() - eventsBefore);
    // The keys are sorted here instead of assuming which PDV row is taken first; this test is
    // about the text of the lines, not the order of taking.
    const QString first = key1.toInt() < key2.toInt() ? key1 : key2;
    const QString second = key1.toInt() < key2.toInt() ? key2 : key1;
    // Read from the bottom up, this is the order of writing: the opening line, one line for each
    // receivable in the order taken, then the closing line with OK.
    EXPECT_EQ(events,
              (QStringList{
                  kStamp + QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]CAIXA 01"),
                  kStamp + QStringLiteral(" SINC. AUTO CONTAS A RECEBER ") + second,
                  kStamp + QStringLiteral(" SINC. AUTO CONTAS A RECEBER ") + first,
                  kStamp + QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]CAIXA 01"),
              }));
}

TEST_F(ReceivablesTest, ASaleWithoutPendingReceivablesOrSettlementsWritesNoLine)
{
    // Both ways of not being pending are present for receivables and for settlements: already
    // marked (1) and no flag at all (null).
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivable(31, 1234, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivable(32, 1234, QVariant()));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(33, 1234, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(34, 1234, QVariant()));
    shop.openPdvTurn();
    // The pane as it stands once the turn is open; the step may add nothing to it.
    const QStringList events = shop.pane(Pane::RichEventos);

    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) {
        ReceivablesTransfer transfer;
        transfer.receivablesOfSale(sale);
        transfer.settlementsOfSale(sale);
    });

    // The whole pane is compared, so an opening or closing line without any row between them would
    // fail too: those lines are written only when there is something to take.
    EXPECT_EQ(shop.pane(Pane::RichEventos), events);
    EXPECT_TRUE(shop.pane(Pane::RichContasReceber).isEmpty());
    EXPECT_TRUE(shop.pane(Pane::RichContasRecebidas).isEmpty());
    EXPECT_TRUE(centralReceivables().isEmpty());
    EXPECT_TRUE(centralSettlements().isEmpty());
}

// Settlements follow the same choice as receivables: 41 and 42 (flags 0 and 2) are taken, 43
// (null), 44 (already marked) and 45 (sale 999) are not.
TEST_F(ReceivablesTest, SettlementsOfASaleTakePendingRowsUnderTheSaleKey)
{
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(41, 1234, 0));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(42, 1234, 2));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(43, 1234, QVariant()));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(44, 1234, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(45, 999, 0));
    QMap<int, QVariantMap> before;
    for (int codigo : {41, 42, 43, 44, 45})
        before.insert(codigo, pdvSettlement(codigo));
    // Settlements draw their central keys from a generator of their own, separate from that of the
    // receivables.
    const qlonglong base = generatorValue(shop.central, QStringLiteral("GEN_MOV_LIQCRECEBER_ID"));
    shop.openPdvTurn();

    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) { ReceivablesTransfer().settlementsOfSale(sale); });

    const auto central = centralSettlements();
    ASSERT_EQ(central.size(), 2);
    EXPECT_EQ(central[0].value(QStringLiteral("CODIGO")).toLongLong(), base + 1);
    EXPECT_EQ(central[1].value(QStringLiteral("CODIGO")).toLongLong(), base + 2);
    const QStringList copied{
        QStringLiteral("PARCELA"),     QStringLiteral("TIPOTITULO"),    QStringLiteral("DATA"),
        QStringLiteral("DATAEMISSAO"), QStringLiteral("CLIENTE"),       QStringLiteral("NOMECLIENTE"),
        QStringLiteral("DATAVENCTO"),  QStringLiteral("VALORRECEBIDO"), QStringLiteral("VALORTITULO")};
    // Each of these has a value in fullSettlement, so a null in the central row shows that the
    // column was left out and not that there was nothing to copy.
    const QStringList nulls{
        QStringLiteral("COD_COMISSIONADO"), QStringLiteral("PREDATADO"),    QStringLiteral("DESCONTO"),
        QStringLiteral("ACRESCIMO"),        QStringLiteral("PERCCOMISSAO"), QStringLiteral("VALORCOMISSAO"),
        QStringLiteral("ANOMES"),           QStringLiteral("ID_ACERTO"),    QStringLiteral("SINCRONIZADO")};
    QSet<int> taken;
    for (const QVariantMap& row : central) {
        const int codigo = row.value(QStringLiteral("CLIENTE")).toInt() - 40;
        taken.insert(codigo);
        SCOPED_TRACE(codigo);
        EXPECT_EQ(row.value(QStringLiteral("EMPRESA")).toInt(), 1);
        // As for receivables, title and sale both become the central sale key, replacing 4321 and
        // 1234.
        EXPECT_EQ(row.value(QStringLiteral("TITULO")), QVariant(500));
        EXPECT_EQ(row.value(QStringLiteral("VENDA")), QVariant(500));
        for (const QString& c : copied)
            EXPECT_EQ(row.value(c), before.value(codigo).value(c)) << c.toStdString();
        for (const QString& c : nulls)
            EXPECT_FALSE(row.value(c).isValid()) << c.toStdString();
    }
    EXPECT_EQ(taken, (QSet<int>{41, 42}));

    EXPECT_EQ(pdvSettlement(41), marked(before.value(41)));
    EXPECT_EQ(pdvSettlement(42), marked(before.value(42)));
    // None of these may change, not even the null flag of 43.
    for (int codigo : {43, 44, 45})
        EXPECT_EQ(pdvSettlement(codigo), before.value(codigo)) << codigo;
}

TEST_F(ReceivablesTest, SettlementLinesLeadWithTheSaleKeyAndLeaveTheNameUnfilled)
{
    const QString name = QStringLiteral("JOSÉ");
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(51, 1234, 0));
    shop.openPdvTurn();
    const int eventsBefore = int(shop.pane(Pane::RichEventos).size());

    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) { ReceivablesTransfer().settlementsOfSale(sale); });

    // The sale's central key 500 is filled to 10, each date to 15 and the amount to 13; the name
    // follows " * " with no dashes after it. The amount is VALORRECEBIDO: VALORTITULO would show
    // as R$ 1.235,50.
    EXPECT_EQ(
        shop.pane(Pane::RichContasRecebidas),
        QStringList{kStamp + QStringLiteral(" - 500-------15/12/2026-----15/01/2027-----R$ 1.234,50-- * ") + name});
    const QStringList events = shop.pane(Pane::RichEventos).mid(0, shop.pane(Pane::RichEventos).size() - eventsBefore);
    // Unlike the line of a receivable, the one of a settlement ends in a blank with no key after
    // it, and the comparison includes that blank.
    EXPECT_EQ(events,
              (QStringList{
                  kStamp + QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]CAIXA 01"),
                  kStamp + QStringLiteral(" SINC. AUTO CONTAS RECEBIDAS "),
                  kStamp + QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]CAIXA 01"),
              }));
}

TEST_F(ReceivablesTest, OrphanReceivablesAreTakenOnceWithNoSaleAndTheirSaleFindsNothingLater)
{
    // Sale 77 is on the PDV but not ready; its receivable and a receivable naming no sale are orphans.
    insertRow(
        shop.pdv, QStringLiteral("MOV_VENDAS"),
        {{QStringLiteral("COD_VENDA"), 77}, {QStringLiteral("TOTAL"), dec("10.00")}, {QStringLiteral("PRONTO"), 0}});
    // Row 61 names a sale that is not ready and 62 names none; both are pending. Row 63 has a null
    // flag and 64 is already marked, so neither is taken, whatever sale they name.
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(61, 77, 0));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(62, QVariant(), 2));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(63, QVariant(), QVariant()));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(64, 78, 1));
    // A settlement whose sale never leaves the PDV stays there.
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), fullSettlement(65, 77, 0));
    QMap<int, QVariantMap> before;
    for (int codigo : {61, 62, 63, 64})
        before.insert(codigo, pdvReceivable(codigo));
    const QVariantMap settlementBefore = pdvSettlement(65);

    // A whole cycle, with no turn opened by hand: the orphan step is reached the way the running
    // program reaches it.
    shop.cycle();

    auto central = centralReceivables();
    ASSERT_EQ(central.size(), 2);
    QSet<int> taken;
    for (const QVariantMap& row : central) {
        const int codigo = row.value(QStringLiteral("CLIENTE")).toInt() - 40;
        taken.insert(codigo);
        SCOPED_TRACE(codigo);
        // An orphan gets -1 in TITULO and VENDA, even row 61, which names sale 77 on the PDV, and
        // its PARCELA_TOTAL of 3 is not carried over.
        expectCentralReceivable(row, before.value(codigo), -1, -1, QVariant());
    }
    EXPECT_EQ(taken, (QSet<int>{61, 62}));
    EXPECT_EQ(pdvReceivable(61), marked(before.value(61)));
    EXPECT_EQ(pdvReceivable(62), marked(before.value(62)));
    EXPECT_EQ(pdvReceivable(63), before.value(63));
    EXPECT_EQ(pdvReceivable(64), before.value(64));

    const QString header
        = kStamp + QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS CAIXA 01");
    const QString closing
        = kStamp + QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS CAIXA 01");
    const QStringList& events = shop.pane(Pane::RichEventos);
    // A cycle may write other lines around these, so the block is found by its closing line and
    // the rest is checked relative to it.
    const qsizetype closingAt = events.indexOf(closing);
    // If the line were missing, indexOf would give -1 and the checks below would look at the top
    // of the pane; the test stops here instead.
    ASSERT_GE(closingAt, 0);
    // Newest on top: under the closing line comes the row taken last, which has the higher key,
    // then the other one, then the opening line.
    EXPECT_EQ(events.value(closingAt + 1),
              kStamp + QStringLiteral(" SINC. AUTO CONTAS A RECEBER ")
                  + central[1].value(QStringLiteral("CODIGO")).toString());
    EXPECT_EQ(events.value(closingAt + 2),
              kStamp + QStringLiteral(" SINC. AUTO CONTAS A RECEBER ")
                  + central[0].value(QStringLiteral("CODIGO")).toString());
    EXPECT_EQ(events.value(closingAt + 3), header);
    EXPECT_EQ(shop.pane(Pane::RichContasReceber).size(), 2);

    // A second cycle finds nothing pending and writes no orphan line.
    shop.parts().panes().clear(Pane::RichEventos);
    // The pane was emptied just before, otherwise the opening line of the first cycle would still
    // be found below.
    shop.cycle();
    EXPECT_EQ(centralReceivables().size(), 2);
    EXPECT_FALSE(shop.pane(Pane::RichEventos).contains(header));

    // When sale 77 is taken later, its receivable is gone already.
    shop.openPdvTurn();
    // Row 61 still names sale 77, but its flag has been 1 since the first cycle, so the sale's own
    // step passes over it and no copy under key 900 appears.
    shop.inSaleUnit(77, 900, [](recebe::SaleUnit& sale) { ReceivablesTransfer().receivablesOfSale(sale); });
    EXPECT_EQ(centralReceivables().size(), 2);
    // This text is that of the per-sale lines; the orphan lines have "ÓRFÃOS" between the bracket
    // and CAIXA and do not match it.
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, QStringLiteral("[RECEBER]CAIXA 01")));

    // Neither the cycles nor the step above takes the settlement: it keeps its flag of 0 and
    // nothing is stored centrally.
    EXPECT_EQ(pdvSettlement(65), settlementBefore);
    EXPECT_TRUE(centralSettlements().isEmpty());
}

// The reverse of the test above: the sale's step comes first and the orphan step must then find
// nothing. The flag set by the first is what keeps the row from the second.
TEST_F(ReceivablesTest, AReceivableTakenWithItsSaleIsNoOrphanLater)
{
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(71, 1234, 0));
    shop.openPdvTurn();
    shop.inSaleUnit(1234, 500, [](recebe::SaleUnit& sale) { ReceivablesTransfer().receivablesOfSale(sale); });
    ASSERT_EQ(centralReceivables().size(), 1);

    shop.cycle();

    const auto central = centralReceivables();
    ASSERT_EQ(central.size(), 1);
    // A second copy or a rewrite by the orphan step would show as another row, as -1 here, or as a
    // null PARCELA_TOTAL.
    EXPECT_EQ(central[0].value(QStringLiteral("VENDA")), QVariant(500));
    EXPECT_EQ(central[0].value(QStringLiteral("PARCELA_TOTAL")), QVariant(3));
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, QStringLiteral("ÓRFÃOS")));
}

// The PDV stops answering between the central store and the mark: the next turn marks the row instead of copying
// it again, also after a restart of the program.
TEST_F(ReceivablesTest, AStoredReceivableWhoseMarkFailedIsMarkedNotCopiedAgain)
{
    // Both rows are orphans, so plain cycles are enough to take them. Row 82 can be marked
    // normally and shows that the failure of 81 does not hold up the other row.
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(81, QVariant(), 0));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(82, QVariant(), 0));
    fb::Connection& pdvAdmin = shop.pdv.admin();
    // Firebird completes DDL at commit, so the exception is committed before the trigger that
    // names it is created.
    pdvAdmin.executeImmediate(QStringLiteral("CREATE EXCEPTION E_PDV_PERDIDO 'PDV fora do ar'"));
    pdvAdmin.commit();
    // The trigger refuses updates of row 81 alone. Reading it still works, so the row is copied to
    // the central database and the failure comes at the mark.
    pdvAdmin.executeImmediate(QStringLiteral("CREATE TRIGGER T_PERDIDO FOR MOV_RECEBER BEFORE UPDATE AS BEGIN "
                                             "IF (NEW.CODIGO = 81) THEN EXCEPTION E_PDV_PERDIDO; END"));
    pdvAdmin.commit();

    shop.cycle();

    // Client 121 is PDV row 81. The key is kept to recognise this same central row after the
    // restart.
    const QVariant storedKey
        = shop.central.scalar(QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE CLIENTE = ?"), {40 + 81});
    ASSERT_TRUE(storedKey.isValid());
    // The state in between: stored centrally, still pending on the PDV. By the flag alone the next
    // turn would copy it again.
    EXPECT_EQ(pdvReceivable(81).value(QStringLiteral("SINCRONIZADO")), QVariant(0));
    EXPECT_TRUE(
        shop.paneHas(Pane::RichEventos,
                     QStringLiteral(" - GRAVADO NO SERVIDOR, BAIXA NO PDV PENDENTE - [MOV_RECEBER]CAIXA 01 CHAVE "
                                    "NO PDV:81 CÓDIGO NO SERVIDOR:")
                         + storedKey.toString() + QStringLiteral(" - ")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("PDV fora do ar")));
    // The ledger entry was kept together with the central row although the mark failed; it ties
    // PDV key 81 to the central key, which is what tells a later turn that the row has already
    // been stored.
    EXPECT_TRUE(ledger().contains(QStringLiteral("CHAVE_PDV=81;CHAVE_SERVIDOR=") + storedKey.toString()));

    pdvAdmin.executeImmediate(QStringLiteral("DROP TRIGGER T_PERDIDO"));
    pdvAdmin.commit();
    // With the trigger gone the mark can succeed. The program is started anew, so what it knows
    // about row 81 has to come from the databases and not from its memory.
    shop.start();
    shop.connect();
    shop.cycle();

    const auto central
        = selectRows(shop.central, QStringLiteral("SELECT CLIENTE, CODIGO FROM MOV_RECEBER ORDER BY CLIENTE"));
    ASSERT_EQ(central.size(), 2);
    EXPECT_EQ(central[0].value(QStringLiteral("CLIENTE")), QVariant(40 + 81));
    // The same key as before the restart: the row was not deleted and stored again under a new
    // number.
    EXPECT_EQ(central[0].value(QStringLiteral("CODIGO")), storedKey);
    EXPECT_EQ(central[1].value(QStringLiteral("CLIENTE")), QVariant(40 + 82));
    EXPECT_EQ(pdvReceivable(81).value(QStringLiteral("SINCRONIZADO")), QVariant(1));
    EXPECT_EQ(pdvReceivable(82).value(QStringLiteral("SINCRONIZADO")), QVariant(1));
    // The line names the existing central key and says that the row was marked, not received.
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" SINC. AUTO CONTAS A RECEBER ") + storedKey.toString()
                                 + QStringLiteral(" JÁ GRAVADA NO SERVIDOR; MARCADA NO PDV CAIXA 01")));
    // One entry for each row; marking 81 later added no second one.
    EXPECT_EQ(ledger().size(), 2);
}

// The central database refuses the row: nothing is stored, the row stays pending and a later turn copies it once.
TEST_F(ReceivablesTest, AReceivableWhoseStoreFailedIsCopiedOnceLater)
{
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), fullReceivable(91, QVariant(), 0));
    fb::Connection& centralAdmin = shop.central.admin();
    centralAdmin.executeImmediate(QStringLiteral("CREATE EXCEPTION E_RECUSADO 'recebimento recusado'"));
    centralAdmin.commit();
    // Refuses any insert into the central MOV_RECEBER, so the failure comes before anything is
    // stored, the opposite of the test above.
    centralAdmin.executeImmediate(
        QStringLiteral("CREATE TRIGGER T_RECUSA FOR MOV_RECEBER BEFORE INSERT AS BEGIN EXCEPTION E_RECUSADO; END"));
    centralAdmin.commit();

    shop.cycle();

    EXPECT_TRUE(centralReceivables().isEmpty());
    EXPECT_EQ(pdvReceivable(91).value(QStringLiteral("SINCRONIZADO")), QVariant(0));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_RECEBER]CAIXA 01 "
                                            "CHAVE NO PDV:91 - ")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("recebimento recusado")));
    // No entry may remain without its central row: a later turn would take the receivable for
    // stored and mark it without copying it, and it would be lost.
    EXPECT_TRUE(ledger().isEmpty());

    centralAdmin.executeImmediate(QStringLiteral("DROP TRIGGER T_RECUSA"));
    centralAdmin.commit();
    // A running program keeps a table's triggers as they were when it last prepared a statement on the table; the
    // next start sees the change.
    shop.start();
    shop.connect();
    shop.cycle();
    // The first cycle copies the row and marks it; the second is there to show that it is not
    // taken again.
    shop.cycle();

    const auto central = centralReceivables();
    ASSERT_EQ(central.size(), 1);
    EXPECT_EQ(central[0].value(QStringLiteral("CLIENTE")), QVariant(40 + 91));
    EXPECT_EQ(pdvReceivable(91).value(QStringLiteral("SINCRONIZADO")), QVariant(1));
    EXPECT_EQ(ledger().size(), 1);
}

} // namespace
