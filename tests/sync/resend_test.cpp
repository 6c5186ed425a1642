// A row the Conferência finds marked on the PDV and absent from the central database, sent again: its marks and
// ledger entries undone in one unit with a record of who asked, and the next cycle stores it once. What is central,
// or was never marked, is refused and left as it is. Real cycles on real servers; each case ends by reading both
// databases.

#include "db/dberror.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/ledger/resend.h"
#include "sync/reports/reconciliation.h"
#include "sync/syncparts.h"

#include <QProcess>
#include <gtest/gtest.h>

using recebe::Pane;
using recebe::Reconciliation;
using recebe::Resend;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::count;
using testsupport::insertRow;
using testsupport::ShopFixture;
using testsupport::unmarkedRows;

namespace {

// Each test fills a shop with fillAndMove, which moves PDV rows to the central database in one
// cycle, then removes or alters something on one side and asks for a re-send through a
// Resend::Request. An accepted request turns the PDV rows pending, and the cycles that follow
// store them; a refused one throws fb::DbError. The helpers read both databases, so the checks
// rest on stored rows and on the text given to the user. kStock is the starting quantity of the
// single product, from which the expected stock figures are derived.
constexpr int kStock = 1000;

// Sale 1 with two items (one and two units), a receivable, a settlement and a cheque; sale 2 with one item; a
// receivable of no sale (900) and a cash-book entry (61). One cycle moves them all.
void fillAndMove(ShopFixture& shop)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    // The single stock row, with both quantities at 1000. stock() reads the table without a WHERE
    // clause, so a second row here would make its answer ambiguous.
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', ?, ?, 1)"),
                      {kStock, kStock});
    addSale(shop.pdv, 1, {{QStringLiteral("DATA"), testsupport::fixtureDay()}});
    addItem(shop.pdv, 11, 1, {{QStringLiteral("QTD"), QStringLiteral("1")}});
    addItem(shop.pdv, 12, 1, {{QStringLiteral("QTD"), QStringLiteral("2")}});
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), testsupport::receivableRow(101, 1, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), testsupport::settlementRow(201, 1));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), testsupport::chequeRow(301, 1, "10.00"));
    addSale(shop.pdv, 2, {{QStringLiteral("DATA"), testsupport::fixtureDay()}});
    addItem(shop.pdv, 21, 2);
    // The null QVariant is the receivable's sale: row 900 belongs to none, so it has to move by
    // itself and must stay marked when sale 1 is sent again.
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), testsupport::receivableRow(900, QVariant(), 1));
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), testsupport::cashEntryRow(61, QStringLiteral("TROCO")));
    shop.connect();
    shop.cycle();
    // A fatal assertion needs a void function, and it leaves only this helper: the calling test
    // goes on, so a failure here shows up together with the later ones it causes.
    ASSERT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 2);
}

// Looks a sale up by IDENTIFICA, where the central row keeps the PDV's sale number as text. The
// central COD_VENDA is a different number, and a new one is drawn when the sale is stored again,
// so callers read it afresh.
qint32 centralSaleOf(ShopFixture& shop, int sale)
{
    return shop.central
        .scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = ?"), {QString::number(sale)})
        .toInt();
}

QString stock(ShopFixture& shop)
{
    return shop.central.scalar(QStringLiteral("SELECT QTD FROM CAD_PRODUTOS_ESTOQUE")).toString();
}

// What the back office does to delete a sale: its rows go with it and its items' units go back to the shelf.
void deleteCentralSale(ShopFixture& shop, int sale, int units)
{
    // The key is read before anything is deleted, because the lookup goes through the MOV_VENDAS
    // row that disappears below.
    const qint32 key = centralSaleOf(shop, sale);
    // The items refer to their sale through COD_VENDA and the other three tables through VENDA,
    // hence the choice of column inside the loop. The sale row itself goes last.
    for (const char* table : {"MOV_SUBTVENDAS", "MOV_RECEBER", "MOV_LIQCRECEBER", "MOV_CHEQUES"})
        shop.central.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                              .arg(QLatin1String(table),
                                   QLatin1String(qstrcmp(table, "MOV_SUBTVENDAS") == 0 ? "COD_VENDA" : "VENDA")),
                          {key});
    shop.central.exec(QStringLiteral("DELETE FROM MOV_VENDAS WHERE COD_VENDA = ?"), {key});
    // Only QTD is raised, the one quantity stock() reads. For sale 1 the caller passes 3 units, so
    // 996 becomes 999.
    shop.central.exec(QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE SET QTD = QTD + ?"), {units});
}

// One PDV is registered, so its result is the first of the list. QList::value gives a
// default-constructed Reconciliation when the list is empty, instead of reading past its end.
Reconciliation reconcile(ShopFixture& shop)
{
    return shop.shell().reconcileNow(7).value(0);
}

// Joins the differences of all days into one list, in day order, so a test can count them without
// knowing which day a sale falls on.
QList<Reconciliation::Difference> differencesOf(const Reconciliation& r)
{
    QList<Reconciliation::Difference> all;
    for (const Reconciliation::Day& d : r.days)
        all += d.differences;
    return all;
}

// A sale deleted centrally with its rows (its stock returned, as the back office does) is found by the Conferência,
// sent again from what it names, and stored once at the next cycle, with its stock lowered once; a record says who
// asked and when.
TEST(Resend, ACentralSaleDeletedWithItsRowsIsStoredOnceAgainWithItsStockLoweredOnce)
{
    ShopFixture shop;
    fillAndMove(shop);
    // 1000 less 1 and 2 for the items of sale 1 and 1 for the item of sale 2 leaves 996.
    ASSERT_EQ(stock(shop), QStringLiteral("996.000"));
    // Kept now, since the central row is about to go; the texts and the record below must still
    // name this old key.
    const qint32 old = centralSaleOf(shop, 1);
    deleteCentralSale(shop, 1, 3);

    const QList<Reconciliation::Difference> found = differencesOf(reconcile(shop));
    // One difference, although the items, receivable, settlement and cheque are gone too: a
    // missing sale is named once, for all its rows.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].text(),
              QStringLiteral("[VENDAS] MARCADO NO PDV E AUSENTE NO SERVIDOR - CHAVE NO PDV:1 (SERIE "
                             "\"1\", ORDEM \"A\") - CÓDIGO NO SERVIDOR:%1")
                  .arg(old));
    // Table and key are taken from the difference as they are, so the test also proves that what
    // the Conferência names is accepted by the re-send without conversion.
    const Resend::Request request{QStringLiteral("1"), found[0].table, found[0].rowKey, QStringLiteral("CONFERENCIA")};

    // The question names the row and changes nothing.
    EXPECT_EQ(shop.shell().describeResend(request),
              QStringLiteral("REENVIAR AO SERVIDOR A VENDA 1 (SERIE \"1\", ORDEM \"A\") DO PDV CAIXA 01 (GRAVADO ANTES "
                             "COM O CÓDIGO NO SERVIDOR:%1, QUE NÃO ESTÁ MAIS LÁ)? 6 REGISTRO(S) DO PDV VOLTAM A "
                             "PENDENTE E O PRÓXIMO CICLO OS GRAVA; OS ITENS BAIXAM O ESTOQUE DE NOVO.")
                  .arg(old));
    // Still nothing unmarked: asking the question has not touched the marks. The 6 rows it
    // announces are the sale, its two items, the receivable, the settlement and the cheque.
    for (const QString& table : testsupport::pdvTables())
        EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();

    const QString done = shop.shell().resend(request);
    // User and host depend on the machine running the test, so the expected texts are built from
    // the same source instead of being written out.
    const Resend::Requester who = Resend::Requester::ofThisProcess();
    EXPECT_EQ(done,
              QStringLiteral("REENVIO PEDIDO POR ") + who.user + u'@' + who.host
                  + QStringLiteral(": A VENDA 1 (SERIE \"1\", ORDEM \"A\") DO PDV CAIXA 01 VOLTOU A PENDENTE (6 "
                                   "REGISTRO(S)); O PRÓXIMO CICLO O GRAVA NO SERVIDOR."));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, done));
    // rendered() lists the columns by name in alphabetical order, whatever their order in the
    // table. PEDIDO_EM must equal the fixture's own clock, and CHAVE_SERVIDOR the key the sale had
    // before it was deleted.
    EXPECT_EQ(
        testsupport::rendered(shop.central, QStringLiteral("SELECT * FROM SINC_REENVIOS")),
        QStringList{QStringLiteral("CHAVE_PDV=1;CHAVE_SERVIDOR=%1;COMPLEMENTO=1:1|1:A;ESTACAO=%2;ORIGEM="
                                   "CONFERENCIA;PDV=1;PEDIDO_EM=%3;REGISTROS=6;TABELA=MOV_VENDAS;USUARIO=%4")
                        .arg(QString::number(old), who.host, shop.clock.current.toString(Qt::ISODate), who.user)});
    // One sale pending, not two: sale 2 keeps its mark. The same holds below for receivable 900,
    // which is why MOV_RECEBER counts 1.
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 1);
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_SUBTVENDAS")), 2);
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_RECEBER")), 1);

    // The first pass stores the sale again; the second proves that a further cycle neither stores
    // it twice nor lowers the stock once more.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        shop.cycle();
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE IDENTIFICA = '1'")), 1);
        const qint32 again = centralSaleOf(shop, 1);
        // The re-sent sale is stored as a new one under a newly drawn key, and the rows checked
        // next must hang from that key.
        EXPECT_NE(again, old);
        EXPECT_EQ(
            count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {again}), 2);
        for (const char* table : {"MOV_RECEBER", "MOV_LIQCRECEBER", "MOV_CHEQUES"})
            EXPECT_EQ(count(shop.central,
                            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE VENDA = ?").arg(QLatin1String(table)),
                            {again}),
                      1)
                << table;
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 2);
        // The deletion had brought the stock to 999; the 3 units of the re-sent items bring it
        // back to 996, where it must stay in the second pass.
        EXPECT_EQ(stock(shop), QStringLiteral("996.000"));
        for (const QString& table : testsupport::pdvTables())
            EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();
    }
    // Closes the circle: the check that found the missing sale has no difference left to report.
    EXPECT_TRUE(differencesOf(reconcile(shop)).isEmpty());
}

// A cash-book entry gone centrally goes back alone and is stored once.
TEST(Resend, ARowMovedAloneIsSentAgainOnItsOwn)
{
    ShopFixture shop;
    fillAndMove(shop);
    // Entry 61 is the only one in the table, so no WHERE clause is needed.
    shop.central.exec(QStringLiteral("DELETE FROM MOV_LIVROCAIXA"));
    const Resend::Request request{
        QStringLiteral("1"), QStringLiteral("MOV_LIVROCAIXA"), {61}, QStringLiteral("LINHA DE COMANDO")};
    // Only the beginning is compared, because the text goes on with a central key this test does
    // not know.
    EXPECT_TRUE(shop.shell().describeResend(request).startsWith(
        QStringLiteral("REENVIAR AO SERVIDOR O REGISTRO [MOV_LIVROCAIXA] CHAVE NO PDV:61 DO PDV CAIXA 01 (GRAVADO "
                       "ANTES COM O CÓDIGO NO SERVIDOR:")));
    shop.shell().resend(request);
    shop.cycle();
    // The second cycle would show a duplicate if the entry had not been marked again after the
    // first.
    shop.cycle();
    EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")), 1);
    EXPECT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_LIVROCAIXA")), 0);
    // REGISTROS = 1 shows that the entry went back alone, and ORIGEM keeps the text the request
    // carried.
    EXPECT_EQ(count(shop.central,
                    QStringLiteral("SELECT COUNT(*) FROM SINC_REENVIOS WHERE ORIGEM = 'LINHA DE "
                                   "COMANDO' AND TABELA = 'MOV_LIVROCAIXA' AND REGISTROS = 1")),
              1);
}

// The record's table, made by the program at the first re-send, is the one the packaged script makes with the server's
// own isql.
TEST(Resend, TheShippedScriptMakesTheSameRecordTable)
{
    ShopFixture shop;
    fillAndMove(shop);
    // The entry has to be gone centrally first: a row that is still there is refused, and this
    // test needs a re-send that succeeds.
    shop.central.exec(QStringLiteral("DELETE FROM MOV_LIVROCAIXA"));
    shop.shell().resend({QStringLiteral("1"), QStringLiteral("MOV_LIVROCAIXA"), {61}, QStringLiteral("CONFERENCIA")});
    // A second central database, on which the program makes no re-send, so its SINC_REENVIOS comes
    // from the script alone.
    testsupport::TestDatabase byScript(testsupport::TestDatabase::Kind::Central);
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-user"), testsupport::Credentials::get().user,
                QStringLiteral("-password"), testsupport::Credentials::get().password, byScript.connectionString(),
                QStringLiteral("-i"), QStringLiteral(RECEBE_TESTS_DIR "/../packaging/sql/sinc_reenvios.sql")});
    // False after 30 seconds and also when isql-fb could not be started, so the client must be on
    // the path of the machine running the tests.
    ASSERT_TRUE(isql.waitForFinished(30000));
    ASSERT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().toStdString();
    // Compares the definition and not the rows. Columns declared without a domain get a generated
    // one whose name may differ between databases, so the join reads type and length from
    // RDB$FIELDS instead of comparing domain names.
    const QString shape = QStringLiteral(
        "SELECT F.RDB$FIELD_POSITION AS POS, TRIM(F.RDB$FIELD_NAME) AS NOME, D.RDB$FIELD_TYPE AS TIPO, "
        "D.RDB$CHARACTER_LENGTH AS TAMANHO, F.RDB$NULL_FLAG AS NAO_NULO FROM RDB$RELATION_FIELDS F JOIN RDB$FIELDS D "
        "ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE WHERE F.RDB$RELATION_NAME = 'SINC_REENVIOS' ORDER BY 1");
    // The record has ten columns. Checking the count first keeps two empty answers from passing as
    // equal.
    ASSERT_EQ(testsupport::rendered(byScript, shape).size(), 10);
    EXPECT_EQ(testsupport::rendered(byScript, shape), testsupport::rendered(shop.central, shape));
}

// What is central, or not marked, or no row of its own, is refused with the reason, and nothing is changed on either
// side.
TEST(Resend, WhatIsCentralOrNotMarkedIsNeverSentAgain)
{
    // One refusal per entry: fault changes the shop after its rows have moved, table and key name
    // the row asked for, and reason is the part of the message that tells this refusal from the
    // others.
    const struct {
        const char* name;
        std::function<void(ShopFixture&)> fault;
        QString table;
        QVariantList key;
        QString reason;
    } cases[] = {
        {"a sale that is central",
         [](ShopFixture&) {},
         QStringLiteral("MOV_VENDAS"),
         {1},
         QStringLiteral(") ESTÁ NO SERVIDOR (CÓDIGO NO SERVIDOR:")},
        {"a sale whose central copy sits under another key",
         [](ShopFixture& shop) {
             // The row keeps IDENTIFICA '2' while its key becomes 9999, so a lookup by the old key
             // alone would take the sale for missing and store it twice.
             shop.central.exec(QStringLiteral("UPDATE MOV_VENDAS SET COD_VENDA = 9999 WHERE IDENTIFICA = '2'"));
         },
         QStringLiteral("MOV_VENDAS"),
         {2},
         QStringLiteral(" ESTÁ NO SERVIDOR SOB OUTRO CÓDIGO (CÓDIGO NO SERVIDOR:9999)")},
        {"a sale deleted centrally but not its items",
         [](ShopFixture& shop) { shop.central.exec(QStringLiteral("DELETE FROM MOV_VENDAS WHERE IDENTIFICA = '1'")); },
         QStringLiteral("MOV_VENDAS"),
         {1},
         QStringLiteral(" NÃO ESTÁ NO SERVIDOR, MAS 2 REGISTRO(S) DE MOV_SUBTVENDAS")},
        {"a sale not marked on the PDV",
         [](ShopFixture& shop) {
             // The central copy is still there, yet the reason expected is the missing mark: an
             // unmarked sale is pending already and needs no re-send.
             shop.pdv.exec(QStringLiteral("UPDATE MOV_VENDAS SET SINCRONIZADO = 0 WHERE COD_VENDA = 2"));
         },
         QStringLiteral("MOV_VENDAS"),
         {2},
         QStringLiteral(" NÃO ESTÁ MARCADA NO PDV")},
        {"a sale the PDV does not have",
         [](ShopFixture&) {},
         QStringLiteral("MOV_VENDAS"),
         {77},
         QStringLiteral("A VENDA 77 NÃO ESTÁ NO PDV CAIXA 01.")},
        {"a receivable that is central",
         [](ShopFixture&) {},
         QStringLiteral("MOV_RECEBER"),
         {900},
         QStringLiteral("O REGISTRO [MOV_RECEBER] CHAVE NO PDV:900 ESTÁ NO SERVIDOR")},
        {"an item alone",
         [](ShopFixture&) {},
         QStringLiteral("MOV_SUBTVENDAS"),
         {11},
         QStringLiteral("A TABELA MOV_SUBTVENDAS NÃO SE REENVIA SOZINHA")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        fillAndMove(shop);
        c.fault(shop);
        // Both snapshots are taken after the change made by the case, so the comparison at the end
        // sees only what the two refused calls did.
        const QStringList ledger = testsupport::rendered(shop.central, QStringLiteral("SELECT * FROM SINC_RECEBIDOS"));
        const QStringList marks = testsupport::rendered(shop.pdv,
                                                        QStringLiteral("SELECT COD_VENDA, SINCRONIZADO FROM "
                                                                       "MOV_VENDAS ORDER BY 1"));
        const Resend::Request request{QStringLiteral("1"), c.table, c.key, QStringLiteral("CONFERENCIA")};
        // The first attempt asks the question and the second requests the re-send itself. Both
        // must refuse with the same reason, so a caller that skips the question is stopped as
        // well.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                attempt == 0 ? shop.shell().describeResend(request) : shop.shell().resend(request);
                // Reached only when nothing was thrown. The failure is not fatal, so the checks
                // below still tell whether anything was changed.
                ADD_FAILURE() << "not refused";
            } catch (const fb::DbError& e) {
                EXPECT_TRUE(e.message().contains(c.reason)) << e.message().toStdString();
            }
        }
        EXPECT_EQ(testsupport::rendered(shop.central, QStringLiteral("SELECT * FROM SINC_RECEBIDOS")), ledger);
        EXPECT_EQ(testsupport::rendered(shop.pdv,
                                        QStringLiteral("SELECT COD_VENDA, SINCRONIZADO FROM MOV_VENDAS "
                                                       "ORDER BY 1")),
                  marks);
        // A refused request leaves no record either; SINC_REENVIOS lists only the re-sends that
        // took place.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM SINC_REENVIOS")), 0);
    }
}

} // namespace
