// The sales transfer against a real PDV database and a real central database: what both hold after real cycles.

#include "db/decimal.h"
#include "net/ping.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/ledger/ledger.h"
#include "sync/syncparts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>

// Each test writes sales into a PDV database, lets real cycles carry them to the central one, and
// then compares the central rows, the PDV's flags and write-back, the ledger and the pane lines. A
// sale is stored centrally in one commit with its items, stock and ledger entries, and marked on
// the PDV in a later one; the second half of the tests stops the work around that gap. Triggers,
// record locks and a killed process cause the stops, and a further cycle must complete each sale
// without doubling it. The variable declared here is the environment handed to the spawned
// program.
extern char** environ;

using recebe::Pane;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::count;
using testsupport::dec;
using testsupport::ledgerEntries;
using testsupport::rendered;
using testsupport::selectRow;
using testsupport::selectRows;
using testsupport::ShopFixture;
using testsupport::show;

namespace {

// All columns, in key order. Since keys are drawn as sales are taken, this is also the order of
// taking, which several tests compare directly.
const QString kSalesInCentral = QStringLiteral("SELECT * FROM MOV_VENDAS ORDER BY COD_VENDA");

// EMPRESA_2 with one row, and a trigger of the test's own that counts the updates it gets.
void countBlockings(ShopFixture& shop)
{
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    // A sequence instead of a counter column: GEN_ID works outside transactions, so an update that
    // is later rolled back is counted too.
    shop.central.admin().executeImmediate(QStringLiteral("CREATE SEQUENCE G_BLOQUEIOS"));
    shop.central.admin().executeImmediate(
        QStringLiteral("CREATE TRIGGER EMPRESA_2_CONTA FOR EMPRESA_2 AFTER UPDATE AS DECLARE N BIGINT; "
                       "BEGIN N = GEN_ID(G_BLOQUEIOS, 1); END"));
}

// GEN_ID with a step of 0 reads the sequence without advancing it, and RDB$DATABASE serves as the
// table of exactly one row, so asking does not disturb the count.
qlonglong blockings(ShopFixture& shop)
{
    return count(shop.central, QStringLiteral("SELECT GEN_ID(G_BLOQUEIOS, 0) FROM RDB$DATABASE"));
}

// Keeps the pane's own order, in which the newest line comes first: after sales 3, 4 and 5 the
// line of sale 5 is at index 0.
QStringList linesContaining(ShopFixture& shop, Pane pane, const QString& text)
{
    QStringList found;
    for (const QString& line : shop.pane(pane)) {
        if (line.contains(text))
            found.append(line);
    }
    return found;
}

// Sales 3, 4 and 5 get keys 101, 102 and 103 in one turn, with one blocking of EMPRESA_2 for the
// three of them. A second cycle must then find nothing to do, which the copies, the blocking count
// and the ledger all confirm.
TEST(SalesTransfer, ReadySalesAreTakenInCodVendaOrderUnderKeysDrawnInThatOrderAndOnlyOnce)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    countBlockings(shop);
    // The next key drawn is 101, which cannot be confused with any PDV sale number used here.
    shop.central.admin().executeImmediate(QStringLiteral("SET GENERATOR GEN_MOV_VENDAS_ID TO 100"));
    // Inserted out of order on purpose: a selection without an order by COD_VENDA could hand out
    // the keys as 5, 3, 4.
    for (int cod : {5, 3, 4})
        addSale(shop.pdv, cod);
    // The newest sale, not ready: never marked by the transfer.
    addSale(shop.pdv, 6, {{QStringLiteral("PRONTO"), 0}, {QStringLiteral("SINCRONIZADO"), QVariant()}});
    shop.connect();
    shop.cycle();

    const auto central = selectRows(shop.central, kSalesInCentral);
    ASSERT_EQ(central.size(), 3) << shop.pane(Pane::RichEventos).join(u'\n').toStdString();
    // For i = 0, 1, 2 the pairs are key 101 with sale 3, 102 with 4 and 103 with 5.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(central[i][QStringLiteral("COD_VENDA")].toInt(), 101 + i);
        EXPECT_EQ(central[i][QStringLiteral("IDENTIFICA")].toString(), QString::number(3 + i));
    }
    EXPECT_EQ(shop.shell().cycle().lastCentralSaleKey(), 103);
    // One update for three sales, so the blocking belongs to the turn and not to the sale. The
    // flag itself is left at 1.
    EXPECT_EQ(blockings(shop), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT VENDAS_BLOQUEADO FROM EMPRESA_2")), 1);

    const QString start
        = QStringLiteral("16/12/2026 - 10:00:00 - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]CAIXA 01");
    // Counts entries equal to the whole text, so the line that closes the turn, with OK in it,
    // does not match. The date and time come from the fixture's clock.
    EXPECT_EQ(shop.pane(Pane::RichEventos).count(start), 1);
    const QStringList ok = linesContaining(shop, Pane::RichEventos, QStringLiteral(" VENDA NO PDV:"));
    ASSERT_EQ(ok.size(), 3);
    EXPECT_TRUE(ok[2].endsWith(QStringLiteral("VENDA NO PDV:3 R$ 10")));
    EXPECT_TRUE(ok[0].endsWith(QStringLiteral("VENDA NO PDV:5 R$ 10")));
    ASSERT_EQ(shop.pane(Pane::RichVendas).size(), 3);
    EXPECT_TRUE(shop.pane(Pane::RichVendas)[0].startsWith(QStringLiteral("16/12/2026 - 10:00:00 - 5---------")));
    EXPECT_TRUE(shop.pane(Pane::RichVendas)[2].startsWith(QStringLiteral("16/12/2026 - 10:00:00 - 3---------")));
    // Sale 6 is the newest and not ready, so its null flag has not even been turned into 0.
    EXPECT_EQ(selectRow(shop.pdv, QStringLiteral("SELECT PRONTO, SINCRONIZADO FROM MOV_VENDAS WHERE COD_VENDA = 6")),
              (QVariantMap{{QStringLiteral("PRONTO"), 0}, {QStringLiteral("SINCRONIZADO"), QVariant()}}));

    // A second cycle finds nothing: no copy, no blocking.
    shop.cycle();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 3);
    // Still 1 after the second cycle: a turn without sales does not touch EMPRESA_2.
    EXPECT_EQ(blockings(shop), 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]CAIXA 01")));
    // Each sale recorded once in the ledger, under its central key.
    EXPECT_EQ(
        rendered(shop.central,
                 QStringLiteral("SELECT PDV, TABELA, CHAVE_PDV, COMPLEMENTO, CHAVE_SERVIDOR FROM "
                                "SINC_RECEBIDOS ORDER BY CHAVE_SERVIDOR")),
        (QStringList{QStringLiteral("CHAVE_PDV=3;CHAVE_SERVIDOR=101;COMPLEMENTO=1:1|1:A;PDV=1;TABELA=MOV_VENDAS"),
                     QStringLiteral("CHAVE_PDV=4;CHAVE_SERVIDOR=102;COMPLEMENTO=1:1|1:A;PDV=1;TABELA=MOV_VENDAS"),
                     QStringLiteral("CHAVE_PDV=5;CHAVE_SERVIDOR=103;COMPLEMENTO=1:1|1:A;PDV=1;TABELA=MOV_VENDAS")}));
}

// With no sale at all the turn still writes its closing line. Newest comes first, so index 0 is
// the end of the turn and index 1 the line about missing data.
TEST(SalesTransfer, AnEmptyMovVendasIsNotMarkedAndTheTurnGoesOn)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    countBlockings(shop);
    shop.connect();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_GE(ev.size(), 2);
    EXPECT_TRUE(ev[0].endsWith(QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]CAIXA 01")));
    EXPECT_TRUE(
        ev[1].endsWith(QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]CAIXA 01")));
    // Nothing to store, hence no blocking, and finding the table empty is not reported as an
    // error.
    EXPECT_EQ(blockings(shop), 0);
    EXPECT_TRUE(shop.reporter.messages.isEmpty());
}

// Which sales the marking statements and the selection let through, and what the PDV flags read afterwards.
TEST(SalesTransfer, MarkingAndSelectionFollowTotalFlagAndNewestSale)
{
    // A row as it stands before the cycle and what to expect afterwards. The two After fields are
    // compared only when taken is false; a taken sale must always end with flag 1, EMPRESA 1 and
    // its central key.
    struct Row {
        int cod;
        const char* total;
        QVariant sincronizado;
        int pronto;
        bool taken;
        QVariant sincronizadoAfter; // when not taken
        int prontoAfter; // when not taken
    };
    struct Case {
        const char* name;
        QList<Row> rows;
    };
    const QVariant null;
    // The sales expected centrally are 1, 4 and 6 in the first case, 1 and 2 in the second, 1 in
    // the third and none in the last. Sale 4 shows that TOTAL matters for marking only: it is 0,
    // but the sale was ready with flag 0 and is taken.
    const Case cases[] = {
        {"older sales",
         {
             {1, "10.00", null, 0, true, 1, 1}, // normalised, marked, taken
             {2, "0.00", null, 1, false, null, 1}, // TOTAL 0 and null flag: never taken
             {3, "0.00", 0, 0, false, 0, 0}, // TOTAL 0: not marked
             {4, "0.00", 0, 1, true, 1, 1}, // TOTAL 0 but already ready: taken
             {5, "-5.00", null, 0, false, null, 0},
             {6, "10.00", 2, 0, true, 1, 1}, // a flag neither null nor 1 is pending
             {9, "10.00", 0, 0, false, 0, 0}, // the newest: not marked
         }},
        {"newest already ready", {{1, "10.00", 0, 0, true, 1, 1}, {2, "10.00", 0, 1, true, 1, 1}}},
        {"newest ready with a null flag", {{1, "10.00", 0, 0, true, 1, 1}, {2, "10.00", null, 1, false, null, 1}}},
        {"already taken", {{1, "10.00", 1, 1, false, 1, 1}, {2, "10.00", 0, 0, false, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shop for each case, because which sale is the newest depends on every row in the
        // table.
        ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        for (const Row& r : c.rows) {
            addSale(shop.pdv, r.cod,
                    {{QStringLiteral("TOTAL"), QLatin1String(r.total)},
                     {QStringLiteral("SINCRONIZADO"), r.sincronizado},
                     {QStringLiteral("PRONTO"), r.pronto}});
        }
        shop.connect();
        shop.cycle();
        QStringList expected;
        for (const Row& r : c.rows) {
            SCOPED_TRACE(r.cod);
            const QVariantMap pdv
                = selectRow(shop.pdv, QStringLiteral("SELECT * FROM MOV_VENDAS WHERE COD_VENDA = ?"), {r.cod});
            if (r.taken) {
                expected.append(QString::number(r.cod));
                EXPECT_EQ(pdv[QStringLiteral("SINCRONIZADO")], QVariant(1));
                // EMPRESA is part of the write-back, along with the flag and the central key.
                EXPECT_EQ(pdv[QStringLiteral("EMPRESA")], QVariant(1));
            } else {
                EXPECT_EQ(pdv[QStringLiteral("SINCRONIZADO")], r.sincronizadoAfter);
                EXPECT_EQ(pdv[QStringLiteral("PRONTO")], QVariant(r.prontoAfter));
                // A null column comes back as an invalid QVariant, so this says that no central
                // key was written.
                EXPECT_FALSE(pdv[QStringLiteral("COD_VENDA_SERVIDOR")].isValid());
            }
        }
        QStringList identifica;
        for (const QVariantMap& row : selectRows(shop.central, kSalesInCentral))
            identifica.append(row[QStringLiteral("IDENTIFICA")].toString());
        // The rows of each case are listed by rising number, so this comparison checks the order
        // in which the sales were taken as well as which ones were.
        EXPECT_EQ(identifica, expected);
    }
}

// While sale 1 is the newest, its null flag and PRONTO 0 are left alone and nothing is stored.
// Sale 2 then takes over as the newest, so the second cycle marks and takes sale 1 and leaves sale
// 2 with its null flag.
TEST(SalesTransfer, TheNewestSaleWithANullFlagIsTakenOnceALaterSaleExists)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(shop.pdv, 1, {{QStringLiteral("SINCRONIZADO"), QVariant()}, {QStringLiteral("PRONTO"), 0}});
    shop.connect();
    shop.cycle();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 0);
    addSale(shop.pdv, 2, {{QStringLiteral("SINCRONIZADO"), QVariant()}, {QStringLiteral("PRONTO"), 0}});
    shop.cycle();
    const auto central = selectRows(shop.central, kSalesInCentral);
    ASSERT_EQ(central.size(), 1);
    EXPECT_EQ(central[0][QStringLiteral("IDENTIFICA")].toString(), QStringLiteral("1"));
    EXPECT_EQ(selectRow(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS WHERE COD_VENDA = 2")),
              (QVariantMap{{QStringLiteral("SINCRONIZADO"), QVariant()}}));
}

// Goes through every central column and not just a chosen list, so adding a column to the copy or
// dropping one fails here. A new copied column belongs in the map below and in the count of 49.
TEST(SalesTransfer, TheCentralSaleHoldsThe50ColumnsAndItsOwnValuesAndNothingElse)
{
    ShopFixture shop;
    shop.registerPdv(3, QStringLiteral("CAIXA 03"));
    // The values include cases a copy could spoil: accents, a zero invoice number, one cent of
    // change, a negative discount, a quantity with three decimals and an XML text of several
    // lines.
    const QVariantMap copied{
        {QStringLiteral("SERIE"), QStringLiteral("2")},
        {QStringLiteral("CLIENTE"), 77},
        {QStringLiteral("NOMECLIENTE"), QStringLiteral("Conceição & Irmãos Ltda")},
        {QStringLiteral("DATA"), QDate(2026, 12, 15)},
        {QStringLiteral("SITUACAO"), QStringLiteral("FECHADA")},
        {QStringLiteral("CONDPGTO"), QStringLiteral("À VISTA")},
        {QStringLiteral("DESC_1"), QStringLiteral("balcão")},
        {QStringLiteral("HORA"), QTime(18, 45, 30)},
        {QStringLiteral("VENDEDOR"), 12},
        {QStringLiteral("TOTALPRODUTOS"), QStringLiteral("1234.50")},
        {QStringLiteral("TOTALITENS"), QStringLiteral("3.125")},
        {QStringLiteral("TOTAL"), QStringLiteral("1234.50")},
        {QStringLiteral("TROCO"), QStringLiteral("0.01")},
        {QStringLiteral("VALORRECEBIDO"), QStringLiteral("1234.51")},
        {QStringLiteral("VLRDESC"), QStringLiteral("-0.99")},
        {QStringLiteral("USUARIO"), QStringLiteral("josé")},
        {QStringLiteral("NFE_NATUREZA"), QStringLiteral("VENDA")},
        {QStringLiteral("NFE_NUMERO"), 0},
        {QStringLiteral("NFE_CFOP"), QStringLiteral("5102")},
        {QStringLiteral("NFE_END_XML"), QStringLiteral("C:\\NFCE\\XML\\4321.xml")},
        {QStringLiteral("NFE_XML"), QStringLiteral("<nfe>\n  <xProd>Pão de açúcar</xProd>\n</nfe>")},
        {QStringLiteral("NFE_DATA"), QDate(2026, 12, 14)},
        {QStringLiteral("NFE_HORA"), QTime(9, 1, 2)},
        {QStringLiteral("NFE_CHAVE"), QStringLiteral("35261212345678000199650010000043211000043210")},
        {QStringLiteral("NFE_MOTIVO"), QStringLiteral("Autorizado o uso da NF-e")},
        {QStringLiteral("NFE_PROTOCOLO"), QStringLiteral("135260000000001")},
        {QStringLiteral("NFE_OUTRAS_INFO"), QStringLiteral("Obrigado, volte sempre!")},
        {QStringLiteral("NFE_TIPO"), QStringLiteral("NFCE")},
        {QStringLiteral("NFE_EMAIL"), QStringLiteral("cliente@exemplo.com.br")},
        {QStringLiteral("NFE_SITUACAO"), QStringLiteral("AUTORIZADA")},
        {QStringLiteral("NFE_MODELO"), QStringLiteral("65")},
        {QStringLiteral("NFE_SERIE"), QStringLiteral("1")},
        {QStringLiteral("NFE_TOTAL"), QStringLiteral("1.234,50")},
        {QStringLiteral("NFE_CRT"), 1},
        {QStringLiteral("NFCE_NUMERO"), 4321},
        {QStringLiteral("TOTAL_IMPOSTO_IBPT"), QStringLiteral("100.10")},
        {QStringLiteral("TOTAL_IMPOSTO_FEDERAL_IBPT"), QStringLiteral("60.06")},
        {QStringLiteral("TOTAL_IMPOSTO_MUNICIPAL_IBPT"), QStringLiteral("0.04")},
        {QStringLiteral("ICMS_BASE"), QStringLiteral("1000.00")},
        {QStringLiteral("ICMS_VALOR"), QStringLiteral("180.00")},
        {QStringLiteral("ICMS_BASE_SUB"), QStringLiteral("12.34")},
        {QStringLiteral("ICMS_VALOR_SUB"), QStringLiteral("2.22")},
        {QStringLiteral("FRETE"), QStringLiteral("15.00")},
        {QStringLiteral("SEGURO"), QStringLiteral("1.50")},
        {QStringLiteral("DESPESAS"), QStringLiteral("0.75")},
        {QStringLiteral("IPI_TOTAL"), QStringLiteral("3.33")},
        {QStringLiteral("PIS_TOTAL"), QStringLiteral("8.08")},
        {QStringLiteral("COFINS_TOTAL"), QStringLiteral("37.04")},
        {QStringLiteral("TOTAL_DESC_PRODUTOS"), QStringLiteral("9.99")},
    };
    // Columns the PDV holds that the central sale does not take.
    const QVariantMap notCopied{
        {QStringLiteral("ORDEM"), QString()},
        {QStringLiteral("EMPRESA"), 7},
        {QStringLiteral("CODIGO"), 999},
        {QStringLiteral("NOMEVENDEDOR"), QStringLiteral("Zé")},
        {QStringLiteral("CAIXA"), QStringLiteral("PDV-9")},
        {QStringLiteral("IDENTIFICA"), QStringLiteral("X")},
        {QStringLiteral("OBSERVACAO"), QStringLiteral("entregar à tarde")},
        {QStringLiteral("SINC_VELTRIX"), 1},
        {QStringLiteral("TOTAL_ACRESCIMOS"), QStringLiteral("5.00")},
        {QStringLiteral("DATA_HORA_CREATE"), QDateTime(QDate(2026, 12, 15), QTime(18, 40))},
    };
    // The two maps share no column, so the insert overwrites nothing and each column has one
    // expected fate.
    QVariantMap all = copied;
    all.insert(notCopied);
    addSale(shop.pdv, 1234, all);
    // Read back before the cycle, so the expected values have the types and scales the database
    // returns and not those of the literals above.
    const QVariantMap before = selectRow(shop.pdv, QStringLiteral("SELECT * FROM MOV_VENDAS"));
    shop.connect();
    shop.cycle();

    ASSERT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 1);
    const QVariantMap central = selectRow(shop.central, kSalesInCentral);
    const qint32 key = central[QStringLiteral("COD_VENDA")].toInt();
    // Each of these differs from what the PDV holds or is made by the transfer: EMPRESA 7 becomes
    // 1, the empty ORDEM becomes "0", CAIXA is built from PDV number 3, and IDENTIFICA takes the
    // sale number 1234 in place of "X".
    const QVariantMap own{
        {QStringLiteral("EMPRESA"), 1},
        {QStringLiteral("COD_VENDA"), key},
        {QStringLiteral("ORDEM"), QStringLiteral("0")},
        {QStringLiteral("CAIXA"), QStringLiteral("CAIXA_3")},
        {QStringLiteral("PRONTO"), 1},
        {QStringLiteral("IDENTIFICA"), QStringLiteral("1234")},
    };
    // Every column of the central table: the sale's own values, the 50 copied ones, and null in all others (a column
    // copied that should not be fails here as much as one left out).
    ASSERT_EQ(copied.size(), 49); // and ORDEM, copied with an empty one made "0" (among the sale's own values)
    // More than 49 + 6 = 55 columns, so the loop is sure to meet some that must be null.
    ASSERT_GT(central.size(), copied.size() + own.size());
    for (const QString& column : central.keys()) {
        SCOPED_TRACE(column.toStdString());
        const QVariant got = central.value(column);
        // Stays invalid, which stands for null, when the column is in neither map.
        QVariant want;
        if (own.contains(column)) {
            want = own.value(column);
        } else if (copied.contains(column)) {
            want = before.value(column);
            EXPECT_TRUE(want.isValid()); // every copied column carries a value here
        }
        EXPECT_EQ(got, want) << "central " << show(got).toStdString() << ", expected " << show(want).toStdString();
    }
    // Spot checks that the values went in as meant: accents, money to the cent, date and time.
    EXPECT_EQ(central[QStringLiteral("NOMECLIENTE")].toString(), QStringLiteral("Conceição & Irmãos Ltda"));
    // Compared as a decimal and not as a double, so a difference in the cents cannot be lost in
    // rounding.
    EXPECT_EQ(central[QStringLiteral("TOTAL")], dec("1234.50"));
    EXPECT_EQ(central[QStringLiteral("TROCO")], dec("0.01"));
    EXPECT_EQ(central[QStringLiteral("DATA")], QVariant(QDate(2026, 12, 15)));
    EXPECT_EQ(central[QStringLiteral("HORA")], QVariant(QTime(18, 45, 30)));

    // The PDV row: taken, and otherwise as it was (ORDEM stays empty, not "0").
    const QVariantMap after = selectRow(shop.pdv, QStringLiteral("SELECT * FROM MOV_VENDAS"));
    EXPECT_EQ(after[QStringLiteral("EMPRESA")], QVariant(1));
    EXPECT_EQ(after[QStringLiteral("SINCRONIZADO")], QVariant(1));
    // This PDV column comes back as a double, so the integer key is converted before comparing.
    EXPECT_EQ(after[QStringLiteral("COD_VENDA_SERVIDOR")], QVariant(double(key)));
    // Apart from the three columns of the write-back, the PDV row must equal the one read before
    // the cycle, which shows that the transfer does not rewrite the sale it copies.
    for (const QString& column : before.keys()) {
        if (column == QLatin1String("EMPRESA") || column == QLatin1String("SINCRONIZADO")
            || column == QLatin1String("COD_VENDA_SERVIDOR"))
            continue;
        SCOPED_TRACE(column.toStdString());
        EXPECT_EQ(after.value(column), before.value(column));
    }
    EXPECT_EQ(after[QStringLiteral("ORDEM")], QVariant(QString()));
}

// A PDV sale is identified by COD_VENDA, SERIE and ORDEM together, and the last two may be null or
// empty. The write-back must use the values as the PDV has them, not the "0" that the central row
// gets for a missing ORDEM.
TEST(SalesTransfer, TheWriteBackFindsItsRowWhateverSerieAndOrdemHold)
{
    struct Case {
        int cod;
        QVariant serie;
        QVariant ordem;
        const char* centralOrdem;
    };
    const QVariant null;
    // Null and empty text appear in separate cases because the database tells them apart: a
    // condition that treats them alike could miss the row or mark another.
    const Case cases[] = {
        {1, QStringLiteral("1"), QStringLiteral("A"), "A"},
        {2, null, null, "0"},
        {3, QStringLiteral("1"), QStringLiteral(""), "0"},
        {4, null, QStringLiteral("B"), "B"},
        {5, QStringLiteral(""), null, "0"},
    };
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    for (const Case& c : cases)
        addSale(shop.pdv, c.cod, {{QStringLiteral("SERIE"), c.serie}, {QStringLiteral("ORDEM"), c.ordem}});
    // A row of another series under the same number must stay as it is.
    addSale(shop.pdv, 1,
            {{QStringLiteral("SERIE"), QStringLiteral("9")},
             {QStringLiteral("PRONTO"), 0},
             {QStringLiteral("SINCRONIZADO"), 1}});
    shop.connect();
    shop.cycle();
    ASSERT_TRUE(shop.reporter.messages.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cod);
        const QString byIdentifica = QStringLiteral("SELECT * FROM MOV_VENDAS WHERE IDENTIFICA = ?");
        const QVariantMap central = selectRow(shop.central, byIdentifica, {QString::number(c.cod)});
        ASSERT_FALSE(central.isEmpty());
        // SERIE goes over unchanged, null as null and empty as empty; only ORDEM is replaced.
        EXPECT_EQ(central[QStringLiteral("SERIE")], c.serie);
        EXPECT_EQ(central[QStringLiteral("ORDEM")].toString(), QLatin1String(c.centralOrdem));
        // IS NOT DISTINCT FROM matches null with null. With a plain equals sign, sales 2, 4 and 5
        // would find no row here.
        const QVariantMap pdv
            = selectRow(shop.pdv,
                        QStringLiteral("SELECT * FROM MOV_VENDAS WHERE COD_VENDA = ? AND SERIE IS NOT DISTINCT FROM ? "
                                       "AND ORDEM IS NOT DISTINCT FROM ?"),
                        {c.cod, c.serie, c.ordem});
        EXPECT_EQ(pdv[QStringLiteral("SINCRONIZADO")], QVariant(1));
        EXPECT_EQ(pdv[QStringLiteral("COD_VENDA_SERVIDOR")].toInt(), central[QStringLiteral("COD_VENDA")].toInt());
    }
    // This row shares number 1 with a sale that was taken but has SERIE 9. A write-back by
    // COD_VENDA alone would have filled its EMPRESA and central key.
    EXPECT_EQ(count(shop.pdv,
                    QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SERIE = '9' AND EMPRESA IS NULL "
                                   "AND COD_VENDA_SERVIDOR IS NULL")),
              1);
}

// Both rows have number 7, SERIE "1" and a null ORDEM, and differ only in TOTAL. A write-back by
// identity would change two rows for one central sale, so neither is taken, and the problem must
// not hold up what follows them.
TEST(SalesTransfer, TwoPdvRowsWithOneIdentityAreSkippedWithALineAndTheRestOfTheTurnMoves)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(shop.pdv, 7, {{QStringLiteral("ORDEM"), QVariant()}});
    addSale(shop.pdv, 7, {{QStringLiteral("ORDEM"), QVariant()}, {QStringLiteral("TOTAL"), QStringLiteral("20.00")}});
    addSale(shop.pdv, 8);
    addItem(shop.pdv, 81, 8);
    shop.pdv.exec(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, VALOR, HISTORICO, SINCRONIZADO) "
                                 "VALUES (1, 5, 'TROCO INICIAL', 0)"));
    shop.connect();
    shop.cycle();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE IDENTIFICA = '7'")), 0);
    // Both rows keep flag 0, so they are tried again each cycle until the PDV's data tells them
    // apart.
    EXPECT_EQ(
        count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE COD_VENDA = 7 AND SINCRONIZADO = 0")), 2);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_VENDAS]CAIXA 01 "
                                            "CHAVE NO PDV:7 (SERIE \"1\", ORDEM nula) - A venda 7 (SERIE \"1\", "
                                            "ORDEM nula) aparece 2 vezes")));
    // The next sale and the cash book move in the same turn, and the turn ends as usual.
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE IDENTIFICA = '8'")), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 1);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")), 1);
    // The query selects the flag itself, and count() just returns that number; the 1 is the mark
    // of sale 8 and not a number of rows. Other tests here use it the same way.
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS WHERE COD_VENDA = 8")), 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]CAIXA 01")));
    // The entry of sale 8 alone: the skipped pair leaves no trace in the ledger.
    EXPECT_EQ(ledgerEntries(shop.central, QStringLiteral("MOV_VENDAS")), 1);
}

// A PDV database that lets COD_VENDA be null: such a sale is there, but nothing can find it by its key. Its line says
// so, instead of calling it gone, and the next sale moves.
TEST(SalesTransfer, ASaleWithoutCodVendaIsSaidForWhatItIs)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // The usual table refuses a null number, so the constraint is lifted first to let the insert
    // below through.
    shop.pdv.admin().executeImmediate(QStringLiteral("ALTER TABLE MOV_VENDAS ALTER COD_VENDA DROP NOT NULL"));
    shop.pdv.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, SERIE, ORDEM, PRONTO, TOTAL, SINCRONIZADO) "
                                 "VALUES (NULL, '1', '1', 1, 10, 0)"));
    addSale(shop.pdv, 8);
    shop.connect();
    shop.cycle();
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_VENDAS]CAIXA 01 "
                                            "CHAVE NO PDV:SEM COD_VENDA (SERIE \"1\", ORDEM \"1\") - A venda SEM "
                                            "COD_VENDA (SERIE \"1\", ORDEM \"1\") do PDV não tem COD_VENDA: sem o "
                                            "número da venda ela não pode ser copiada nem marcada. Corrija a venda no "
                                            "PDV.")));
    // A lookup by a null key finds no row, which could be mistaken for a sale deleted in the
    // meantime. That wording must not appear on any line.
    for (const QString& line : shop.pane(Pane::RichEventos))
        EXPECT_FALSE(line.contains(QStringLiteral("não está mais na tabela"))) << line.toStdString();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 1);
    // Sale 8 comes after the one without a number and is still taken and marked in the same turn.
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS WHERE COD_VENDA = 8")), 1);
}

// The generator stands at 2147483647, so the key drawn is 2147483648, one more than a signed
// 32-bit integer holds. The sale has to be refused before anything is stored, not kept under a
// wrapped key.
TEST(SalesTransfer, AKeyPastThe32BitRangeStoresNothing)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.admin().executeImmediate(QStringLiteral("SET GENERATOR GEN_MOV_VENDAS_ID TO 2147483647"));
    addSale(shop.pdv, 1);
    shop.connect();
    shop.cycle();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 0);
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS")), 0);
    // The line must show the full number that was drawn, which tells the reader what is wrong with
    // the generator.
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("2147483648")));
    // No key, as opposed to 0: the value is set only once a sale has been stored.
    EXPECT_FALSE(shop.shell().cycle().lastCentralSaleKey().has_value());
    EXPECT_EQ(ledgerEntries(shop.central), 0);
}

// The name column is 80 bytes wide and filled with dashes. "Maria" has 5 bytes and gets 75 dashes,
// while "Mário" has 6, since the accented letter takes two, and gets 74.
TEST(SalesTransfer, PaneLinesFillColumnsByUtf8BytesAndShowMoneyTheShopsWay)
{
    struct Case {
        QString name;
        QString nameColumn; // the name as the line shows it, with its fill
    };
    // 93 letters plus a two-byte one. Longer than the column, the name is neither cut nor filled,
    // so the date follows it directly.
    const QString long95 = QString(93, u'N') + QStringLiteral("é"); // 95 bytes
    const Case cases[] = {
        {QStringLiteral("Maria"), QStringLiteral("Maria") + QString(75, u'-')},
        {QStringLiteral("Mário"), QStringLiteral("Mário") + QString(74, u'-')},
        {long95, long95},
        {QString(), QString(80, u'-')},
    };
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    int cod = 1234;
    for (const Case& c : cases) {
        // A null QString is stored as a null column, and its line shows 80 dashes in place of the
        // name.
        addSale(shop.pdv, cod++,
                {{QStringLiteral("NOMECLIENTE"), c.name.isNull() ? QVariant() : QVariant(c.name)},
                 {QStringLiteral("DATA"), QDate(2026, 12, 15)},
                 {QStringLiteral("TOTAL"), QStringLiteral("1234.50")}});
    }
    shop.connect();
    shop.cycle();
    const QStringList& vendas = shop.pane(Pane::RichVendas);
    ASSERT_EQ(vendas.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The cases were taken in rising order and the newest line is first, so case i is found at
        // 3 - i. The number column is 10 wide: the four digits of 1234 are followed by six dashes.
        EXPECT_EQ(vendas[3 - i],
                  QStringLiteral("16/12/2026 - 10:00:00 - %1------").arg(1234 + i) + cases[i].nameColumn
                      + QStringLiteral("15/12/2026--R$ 1.234,50--"));
    }
    // The events pane shows the same sale differently: the PDV's address and not its name, and
    // 1234,5 without the thousands point or the final zero.
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral("16/12/2026 - 10:00:00 - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - "
                                            "[VENDAS]127.0.0.1 VENDA NO PDV:1234 R$ 1234,5")));
}

// Both panes are filled with 101 old lines in the middle of a cycle. The sales pane must come out
// with the two new lines only, while the voided ranges pane keeps all of its own.
TEST(SalesTransfer, TrimmedPanesAreClearedBeforeEachSaleButNotTheVoidedRangesPane)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(shop.pdv, 1);
    addSale(shop.pdv, 2);
    shop.connect();
    // At the cycle's first statement, after its own trimming: a full pane that only the sale's trimming clears.
    bool filled = false;
    {
        // The hook object lives in this inner block, so it is gone before the results are read.
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString&) {
            // The order of the two conditions matters: a statement on a connection that is not the
            // program's returns before the exchange, so it does not use up the single filling.
            if (!shop.programs(connection) || std::exchange(filled, true))
                return;
            for (int i = 0; i < 101; ++i) {
                shop.parts().panes().log(Pane::RichVendas, QStringLiteral(" - antiga"));
                shop.parts().panes().log(Pane::RichInutilizadas, QStringLiteral(" - antiga"));
            }
        });
        shop.cycle();
    }
    // Without this check, a hook that did not fire would show up only as wrong pane sizes below.
    ASSERT_TRUE(filled);
    const QStringList& vendas = shop.pane(Pane::RichVendas);
    // Two lines and not one: the pane was cleared before sale 1, and as it was no longer full, the
    // line of sale 1 survived the trimming before sale 2.
    ASSERT_EQ(vendas.size(), 2);
    EXPECT_TRUE(vendas[0].contains(QStringLiteral(" - 2---------")));
    EXPECT_TRUE(vendas[1].contains(QStringLiteral(" - 1---------")));
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 101);
}

// --- The duplicate guard: a sale stored centrally and not yet written back on the PDV.

// A sale with two items of product 100, whose stock row starts at 50.
void saleWithItems(ShopFixture& shop, int cod)
{
    // The sale is the only one and therefore the newest, so the tests built on it rely on addSale
    // leaving it ready. Its items take 2 + 3 = 5 units, which brings the stock from 50 to 45.
    addSale(shop.pdv, cod, {{QStringLiteral("NFCE_NUMERO"), 15}});
    addItem(shop.pdv, 10 * cod + 1, cod, {{QStringLiteral("QTD"), QStringLiteral("2")}});
    addItem(shop.pdv, 10 * cod + 2, cod, {{QStringLiteral("QTD"), QStringLiteral("3")}});
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', 50, 50, 1)"));
}

// One central sale with its two items once, the PDV row written back with its key, the stock lowered once.
void expectTakenOnce(ShopFixture& shop, int cod)
{
    // A function of its own because the tests call it after every later cycle: the state has to be
    // reached and then stay the same. It expects the shop to hold this one sale and no other.
    const auto sales = selectRows(shop.central, kSalesInCentral);
    ASSERT_EQ(sales.size(), 1);
    const int key = sales[0][QStringLiteral("COD_VENDA")].toInt();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {key}), 2);
    // Counted a second time without the key, so items left under another key by a failed attempt
    // would be noticed.
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 2);
    const QVariantMap pdv = selectRow(shop.pdv, QStringLiteral("SELECT * FROM MOV_VENDAS WHERE COD_VENDA = ?"), {cod});
    EXPECT_EQ(pdv[QStringLiteral("SINCRONIZADO")], QVariant(1));
    EXPECT_EQ(pdv[QStringLiteral("COD_VENDA_SERVIDOR")], QVariant(double(key)));
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE SINCRONIZADO = 1")), 2);
    // 50 less 5 units, in both quantities. Items stored or applied twice would give 40.
    EXPECT_EQ(selectRow(shop.central, QStringLiteral("SELECT QTD, QTDX FROM CAD_PRODUTOS_ESTOQUE")),
              (QVariantMap{{QStringLiteral("QTD"), dec("45.000")}, {QStringLiteral("QTDX"), dec("45.000")}}));
    // The ledger holds the sale and its items once, whatever happened on the way.
    EXPECT_EQ(ledgerEntries(shop.central, QStringLiteral("MOV_VENDAS")), 1);
    EXPECT_EQ(ledgerEntries(shop.central, QStringLiteral("MOV_SUBTVENDAS")), 2);
}

// A step that fails once, by a trigger of the test's own: the write-back on the PDV after the central commit, or the
// store of the second item before it. Either way the sale's central rows stand or fall as one, none of its PDV rows is
// marked, and the next cycles leave it central once.
TEST(SalesTransfer, AStepThatFailsOnceLeavesTheSaleWholeAndTheNextCyclesTakeItOnce)
{
    // What to break, and the state expected after the first cycle. The end state is the same for
    // both cases, apart from finalKey.
    struct Case {
        const char* what;
        bool onPdv; // where the trigger goes
        QStringList ddl;
        int centralRowsAfterFirst; // the sale and its items
        const char* stockAfterFirst;
        int ledgerAfterFirst;
        // Empty when the first cycle stored nothing; the key is known as soon as the central
        // commit succeeds, even if the PDV was not marked.
        std::optional<qint32> lastKeyAfterFirst;
        QString firstLine;
        QString serverMessage;
        QString secondLine; // empty: no line to look for
        int finalKey;
    };
    // Both triggers count with a sequence, because its value survives the rollback they cause. The
    // PDV one refuses the first two marks, both spent in the first cycle, and lets the third
    // through. The central one refuses only the second insert, so the next cycle's inserts,
    // counted 3 and 4, succeed.
    const Case cases[] = {
        {"the write-back fails (in the group's block and alone, for the server's message)",
         true,
         {QStringLiteral("CREATE EXCEPTION E_BAIXA 'baixa recusada pelo PDV'"),
          QStringLiteral("CREATE SEQUENCE G_BAIXAS"),
          QStringLiteral(
              "CREATE TRIGGER MOV_VENDAS_BAIXA FOR MOV_VENDAS BEFORE UPDATE AS BEGIN "
              "IF (NEW.SINCRONIZADO = 1 AND OLD.SINCRONIZADO IS DISTINCT FROM 1 AND GEN_ID(G_BAIXAS, 1) <= 2) "
              "THEN EXCEPTION E_BAIXA; END")},
         3,
         "45.000",
         3,
         1,
         QStringLiteral(" - GRAVADO NO SERVIDOR, BAIXA NO PDV PENDENTE - [MOV_VENDAS]CAIXA 01 CHAVE "
                        "NO PDV:1 (SERIE \"1\", ORDEM \"A\") CÓDIGO NO SERVIDOR:1 - "),
         QStringLiteral("baixa recusada pelo PDV"),
         QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO - [VENDAS]127.0.0.1 "
                        "VENDA NO PDV:1 CÓDIGO NO SERVIDOR:1"),
         1},
        {"the second item's central store fails, after the sale row and the first item were written",
         false,
         {QStringLiteral("CREATE EXCEPTION E_GRAVA 'gravação recusada'"), QStringLiteral("CREATE SEQUENCE G_GRAVACOES"),
          QStringLiteral("CREATE TRIGGER MOV_SUBTVENDAS_GRAVA FOR MOV_SUBTVENDAS BEFORE INSERT AS BEGIN "
                         "IF (GEN_ID(G_GRAVACOES, 1) = 2) THEN EXCEPTION E_GRAVA; END")},
         0,
         "50.000",
         0,
         std::nullopt,
         QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_VENDAS]CAIXA 01 "
                        "CHAVE NO PDV:1 (SERIE \"1\", ORDEM \"A\") - "),
         QStringLiteral("gravação recusada"),
         QString(),
         2}, // the first key was drawn and spent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        saleWithItems(shop, 1);
        for (const QString& statement : c.ddl)
            (c.onPdv ? shop.pdv : shop.central).admin().executeImmediate(statement);
        shop.connect();
        shop.cycle();
        // One sale and two items make 3 when the central commit went through. A result of 1 or 2
        // would mean that part of a sale had been stored.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS"))
                      + count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")),
                  c.centralRowsAfterFirst);
        EXPECT_EQ(selectRow(shop.central, QStringLiteral("SELECT QTD, QTDX FROM CAD_PRODUTOS_ESTOQUE")),
                  (QVariantMap{{QStringLiteral("QTD"), dec(c.stockAfterFirst)},
                               {QStringLiteral("QTDX"), dec(c.stockAfterFirst)}}));
        EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS")), 0);
        // The items stay pending with their sale in both cases: marks are not left on some rows
        // when the sale row could not be marked.
        EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE SINCRONIZADO = 1")), 0);
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos, c.firstLine));
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos, c.serverMessage));
        // Recorded in the ledger by the same commit as the rows, or not at all.
        EXPECT_EQ(ledgerEntries(shop.central), c.ledgerAfterFirst);
        EXPECT_EQ(shop.shell().cycle().lastCentralSaleKey(), c.lastKeyAfterFirst);

        shop.cycle();
        expectTakenOnce(shop, 1);
        // The key itself, read through count(). After a failed write-back it is still 1, because
        // the stored sale is recognised and only marked; after a failed store it is 2, because a
        // drawn key does not return to the generator.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS")), c.finalKey);
        EXPECT_EQ(shop.shell().cycle().lastCentralSaleKey(), c.finalKey);
        if (!c.secondLine.isEmpty()) {
            EXPECT_TRUE(shop.paneHas(Pane::RichEventos, c.secondLine));
        }
        // A third cycle finds the sale marked and must leave everything as it is.
        shop.cycle();
        expectTakenOnce(shop, 1);
    }
}

// The real program killed between the central commit and the PDV marks (held back by a lock of the test's own on
// one of the sale's items), then every file of its root folder deleted.
TEST(SalesTransfer, AProgramKilledBetweenTheTwoCommitsLeavesTheSaleToBeMarkedOnly)
{
    // The program probes the PDV for real; without ICMP rights its cycle would visit no PDV.
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    saleWithItems(shop, 1); // the newest sale and already ready: the marking statements do not touch it
    shop.start();

    fb::Connection lock;
    lock.open(shop.pdv.params());
    lock.begin();
    // Setting QTD to itself changes no data but holds the record until the transaction ends. It
    // has to be an item: as the test with the held receivable shows, a lock there stops the sale
    // before its central store, and this test needs that store to happen.
    lock.execute(QStringLiteral("UPDATE MOV_SUBTVENDAS SET QTD = QTD WHERE COD_SUBVENDA = 12"));

    // The three byte arrays are named variables because argv and the file action point into them;
    // temporaries would be gone before the program is spawned.
    const QByteArray binary = RECEBE_BINARY;
    const QByteArray root = QFile::encodeName(shop.root());
    const QByteArray log = QFile::encodeName(shop.root() + QStringLiteral("/saida.txt"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the file first and standard error then duplicated from it; the
    // other way round, errors would go to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* const argv[] = {const_cast<char*>(binary.constData()), const_cast<char*>("--once"),
                          const_cast<char*>("--root"), const_cast<char*>(root.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself and 0 on success.
    ASSERT_EQ(posix_spawn(&pid, binary.constData(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool stored = false;
    for (int i = 0; i < 600 && !stored; ++i) {
        // This connection sees committed rows only, so a count above 0 means the central commit is
        // complete. Polling every 20 ms lets the kill follow while the program still waits for the
        // item.
        stored = count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")) > 0;
        if (!stored)
            QThread::msleep(20);
    }
    ::kill(pid, SIGKILL);
    // Waits for the process to be gone before the lock is released below. In the other order, it
    // might still find the item free and mark the sale.
    int status = 0;
    ::waitpid(pid, &status, 0);
    lock.rollback();
    lock.close();
    QFile output(QString::fromLocal8Bit(log));
    output.open(QIODevice::ReadOnly);
    // Checked only after the process has ended and the lock is released, so a failure leaves
    // neither behind; the program's own output goes into the message.
    ASSERT_TRUE(stored) << output.readAll().toStdString();
    // Confirms that the signal ended the process. A program that had exited by itself would not
    // show what an interruption leaves behind.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS")), 0);
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE SINCRONIZADO = 1")), 0);
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 2);
    // Three entries, for the sale and its two items, committed with the rows. They are what lets
    // the next cycle recognise the sale.
    EXPECT_EQ(ledgerEntries(shop.central), 3);
    // Nothing in the root folder holds the guarantee: a restored backup, a reinstall or a cleaned folder loses
    // nothing and doubles nothing.
    for (const QFileInfo& file : QDir(shop.root()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        ASSERT_TRUE(QFile::remove(file.filePath())) << file.filePath().toStdString();

    // From here on the fixture's own cycle takes over from the killed process, with the root
    // folder emptied and only the two databases to go by.
    shop.connect();
    shop.cycle();
    expectTakenOnce(shop, 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO")));
}

// A sale of a group whose receivable the PDV's own program holds in an open transaction: the group waits for it once,
// the lock wait, and goes on without it; the sale's line says why, and the next cycle takes it once it is let go.
TEST(SalesTransfer, ASaleHeldByThePdvsProgramCostsItsGroupOneLockWaitAndGoesAlone)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // Three sales in one group, each with an item and a receivable, so that the middle one can be
    // held while its neighbours on both sides move.
    for (int sale = 1; sale <= 3; ++sale) {
        // Sold at 09:0s, an hour before the fake clock's 10:00.
        addSale(shop.pdv, sale,
                {{QStringLiteral("DATA"), QDate(2026, 12, 16)}, {QStringLiteral("HORA"), QTime(9, sale, 0)}});
        addItem(shop.pdv, 10 * sale + 1, sale);
        testsupport::insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"),
                               testsupport::receivableRow(100 + sale, sale, 1));
    }
    shop.connect();
    fb::Connection pdvProgram;
    pdvProgram.open(shop.pdv.params());
    pdvProgram.begin();
    // Receivable 102 belongs to sale 2. The update changes nothing, but keeps the row locked until
    // the rollback further down.
    pdvProgram.execute(QStringLiteral("UPDATE MOV_RECEBER SET TOTALRECEBER = TOTALRECEBER WHERE CODIGO = 102"));

    QElapsedTimer elapsed;
    elapsed.start();
    shop.cycle();
    const qint64 ms = elapsed.elapsed();
    // One wait of the connection's lock bound (10 s), not one per statement that meets the row.
    EXPECT_GE(ms, 9000);
    // With a bound of 10 seconds, a second wait would bring the cycle to 20. The limits of 9 and
    // 19 seconds therefore accept exactly one wait, with some room for the work itself.
    EXPECT_LT(ms, 19000);
    // Sale 2 is absent centrally as well: a sale that cannot be locked is not stored first and
    // marked later.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS ORDER BY 1")),
              (QStringList{QStringLiteral("IDENTIFICA=1"), QStringLiteral("IDENTIFICA=3")}));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - "
                                            "[MOV_VENDAS]CAIXA 01 CHAVE NO PDV:2 (SERIE \"1\", ORDEM "
                                            "\"A\") - ")));
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")), 2);
    // What the turn tells the alerts and the history: two sales moved 59 and 57 minutes after they were sold, one left
    // waiting since 09:02 with its reason.
    const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("1"));
    // Fatal, because the pointer is used in the lines that follow.
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->salesMoved, 2);
    // In seconds and in the order taken: 10:00 less 09:01 and 10:00 less 09:03. The 58 minutes of
    // sale 2 do not appear, since it has not moved.
    EXPECT_EQ(outcome->lagSeconds, (QList<qint64>{59 * 60, 57 * 60}));
    EXPECT_EQ(outcome->pendingSales, 1);
    // Put together from the DATA and HORA of the sale left behind, not from the time at which it
    // failed.
    EXPECT_EQ(outcome->oldestPending, QDateTime(QDate(2026, 12, 16), QTime(9, 2)));
    ASSERT_EQ(outcome->failedRows.size(), 1);
    EXPECT_EQ(outcome->failedRows[0].table, QStringLiteral("MOV_VENDAS"));
    EXPECT_EQ(outcome->failedRows[0].key, QStringLiteral("2 (SERIE \"1\", ORDEM \"A\")"));
    // The duration of the turn includes the lock wait; the bound is kept well below 10 seconds
    // because only its presence matters here.
    EXPECT_GT(outcome->turnMs, 5000);

    // Releases the receivable. Sale 2 kept flag 0, so the next cycle picks it up without any
    // further step.
    pdvProgram.rollback();
    shop.cycle();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 3);
    EXPECT_EQ(count(shop.pdv, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1")), 3);
    // Looked up again and not read through the earlier pointer, since the second cycle has
    // produced its own outcomes.
    EXPECT_EQ(shop.shell().cycle().outcomes().find(QStringLiteral("1"))->pendingSales, 0);
}

} // namespace
