// Whole PDV turns through real sync cycles: several transfers in one turn, read back from the central database, the
// PDV database and the panes.

#include "support/faults.h"
#include "support/qtprint.h"
#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/cycle/serverfleet.h"
#include "sync/syncparts.h"

#include <QDate>
#include <QFile>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

using recebe::Pane;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::cashEntryRow;
using testsupport::chequeRow;
using testsupport::Columns;
using testsupport::count;
using testsupport::dec;
using testsupport::insertRow;
using testsupport::receivableRow;
using testsupport::rendered;
using testsupport::selectRows;
using testsupport::settlementRow;
using testsupport::ShopFixture;
using testsupport::show;
using testsupport::TestDatabase;
using testsupport::voidedRangeRow;

namespace {

// Runs complete sync cycles against a ShopFixture's central and PDV databases and compares stored
// rows, SINCRONIZADO flags and pane lines with literal expectations. A test registers its PDVs and
// seeds rows, connects, runs a cycle and then reads everything back; some run further cycles to
// show what carries over. Where the moment within a cycle matters, a StatementHook looks at the
// statements as they run and samples state, adds a row or cuts a connection. Pane lines are built
// from the constants here, and the stamp holds because the fixture's clock stands still unless a
// test moves it.
const QString kStamp = QStringLiteral("16/12/2026 - 10:00:00");
// Ends in a space because the PDV's NOME follows directly. kOpen is this same text plus "- ", so a
// step's opening line also matches this prefix; turnInProgress relies on that difference.
const QString kTurnStart = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ");
const QString kTurnEnd = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]");
const QString kOpen = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - ");
const QString kOk = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - ");

// Lines of a pane, oldest first, without the date and time.
QStringList chronological(const QStringList& pane, const QString& stamp = kStamp)
{
    // Panes hold the newest line first, so the lines are read backwards.
    QStringList lines;
    // A line with another stamp is kept whole instead of being dropped, so a wrong date or time
    // shows up as a difference in the comparison.
    for (auto it = pane.crbegin(); it != pane.crend(); ++it)
        lines.append(it->startsWith(stamp) ? it->mid(stamp.size()) : *it);
    return lines;
}

// NOME of the PDV whose turn the newest lines of RichEventos belong to; empty between two turns.
QString turnInProgress(const QStringList& events)
{
    // Goes from the newest line to older ones, so the first opening line that carries a name is
    // the latest turn's and decides the answer.
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (!events[i].startsWith(kStamp + kTurnStart))
            continue;
        // What follows the prefix is the name for a turn, but "- [RECEBER]CAIXA 01" for a step.
        // The closing line is then looked for only among the i newer lines, so the end of an
        // earlier turn of the same PDV is not taken for the end of this one.
        const QString nome = events[i].mid(kStamp.size() + kTurnStart.size());
        if (nome.startsWith(QLatin1String("- ")))
            continue; // a step's opening line
        // A sale's OK line starts like the turn's closing line; only the closing line ends in the name.
        return events.mid(0, i).contains(kStamp + kTurnEnd + nome) ? QString() : nome;
    }
    // Reached when no turn has opened in the pane, for example during the statements that run
    // before the first PDV's turn.
    return QString();
}

// Products 100 and 200 in the back office; only 100 has a stock row yet.
void addProducts(ShopFixture& shop)
{
    // Both codes get a product row, so the items of sale 10 find their products; only the stock
    // rows differ between the two.
    for (const char* code : {"100", "200"})
        insertRow(shop.central, QStringLiteral("CAD_PRODUTOS"),
                  {{QStringLiteral("COD_BARRAS"), QString::fromLatin1(code)},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(QLatin1String(code))}});
    // QTD and QTDX start equal at 50. Sale 10 takes 2 of product 100 and must leave 48 in both,
    // while product 200, which has no row here, must end at -1.5 in a row made by the sync.
    insertRow(shop.central, QStringLiteral("CAD_PRODUTOS_ESTOQUE"),
              {{QStringLiteral("EMPRESA"), 1},
               {QStringLiteral("COD_BARRAS"), QStringLiteral("100")},
               {QStringLiteral("QTD"), dec("50")},
               {QStringLiteral("QTDX"), dec("50")},
               {QStringLiteral("DEPARTAMENTO"), 1}});
}

// Something pending for every step of a turn: ready sale 10 (NFC-e 15) with items 101 and 102, receivable 11,
// settlement 21 and cheque 31; voided range 41, orphan receivable 12 and cash-book entry 51.
void addWholeTurn(ShopFixture& shop)
{
    // The NFC-e number matters to the stock: a sale that carries one lowers QTDX along with QTD.
    // The total of 35.00 is what the events pane later shows as "R$ 35".
    addSale(shop.pdv, 10,
            {{QStringLiteral("NOMECLIENTE"), QStringLiteral("JOÃO")},
             {QStringLiteral("TOTAL"), QStringLiteral("35.00")},
             {QStringLiteral("NFCE_NUMERO"), 15}});
    // The product is left to addItem's default, which the expected central rows show to be 100.
    addItem(shop.pdv, 101, 10, {{QStringLiteral("QTD"), QStringLiteral("2")}});
    // Names product 200 explicitly, the one without a stock row, so that the turn has to create
    // it.
    addItem(shop.pdv, 102, 10,
            {{QStringLiteral("PRODUTO"), QStringLiteral("200")},
             {QStringLiteral("PRODUTO2"), QStringLiteral("200")},
             {QStringLiteral("QTD"), QStringLiteral("1.5")},
             {QStringLiteral("SUBTOTAL"), QStringLiteral("15.00")}});
    // Linked to PDV sale 10, so it must reach the central database under that sale's new key. The
    // tests tell this row from the orphan by its client: 51 here, 52 for receivable 12.
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(11, 10, 2));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(21, 10));
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), chequeRow(31, 10, "150.50"));
    insertRow(shop.pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), voidedRangeRow(41));
    // The null sale makes this an orphan. It arrives with VENDA and TITULO at -1 and PARCELA_TOTAL
    // null, whereas receivable 11 keeps its total of 2.
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(12, QVariant(), 3));
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cashEntryRow(51, QStringLiteral("VENDA")));
}

// The line that names the PDV's server when a turn first reaches it (Debian's 3.0 here: nothing to warn about).
QString fleetLine(ShopFixture& shop, const QString& codigo, const QString& nome)
{
    // The outcome exists only once a cycle has visited the PDV, so call this after shop.cycle().
    // With no outcome the summary is left empty, and the caller's comparison fails with readable
    // text instead of a null pointer being followed.
    const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(codigo);
    return QStringLiteral(" - PDV %1: ").arg(nome)
        + (outcome ? recebe::ServerFleet::summary(outcome->server) : QString()) + u'.';
}

// GoogleTest builds a new object for each TEST_F, so every test here starts with its own
// ShopFixture and nothing seeded by another.
class PdvTurn : public ::testing::Test {
protected:
    // The leading :: is needed: inside the class the plain name finds this member, which hides the
    // free function that takes the fixture.
    void addProducts() { ::addProducts(shop); }
    void addWholeTurn() { ::addWholeTurn(shop); }

    // Fixes the central keys so that tests can spell them out. Call it before the cycle that
    // copies the sales.
    void restartSaleKeys(int value)
    {
        // A Firebird generator holds the last value handed out, so the next key is one higher:
        // 5119 here makes the first copied sale 5120.
        shop.central.admin().executeImmediate(QStringLiteral("SET GENERATOR GEN_MOV_VENDAS_ID TO %1").arg(value));
    }

    // Takes a bare table name and hides testsupport::count, which takes a whole SELECT. Tests
    // written with TEST instead of TEST_F, such as the connection loss one, get the other function
    // and must pass a full statement.
    qlonglong count(TestDatabase& db, const QString& table)
    {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
    }

    // Reads the mark of one PDV row by its key. Callers convert it with toInt(), which turns a
    // NULL into 0, so an expected 0 means "not marked" and does not tell NULL from a stored 0.
    QVariant pdvFlag(const QString& table, const QString& key, int value)
    {
        // Table and column names go into the text because a statement parameter can stand only for
        // a value; the key itself is bound.
        return shop.pdv.scalar(QStringLiteral("SELECT SINCRONIZADO FROM %1 WHERE %2 = ?").arg(table, key), {value});
    }

    // Both databases, the program under test, its clock and its reporter are reached through this
    // one object.
    ShopFixture shop;
};

// A turn must not stop at an empty sales step: the voided ranges, orphans and cash book do not
// depend on a sale being there.
TEST_F(PdvTurn, APdvWithEverySaleTakenStillGetsItsRangesOrphansAndCashBook)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    // Already marked and already given central key 7, so the sales step must pass over it.
    addSale(shop.pdv, 10,
            {{QStringLiteral("SINCRONIZADO"), 1},
             {QStringLiteral("EMPRESA"), 1},
             {QStringLiteral("COD_VENDA_SERVIDOR"), 7}});
    insertRow(shop.pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), voidedRangeRow(41));
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(12, QVariant(), 3));
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cashEntryRow(51, QStringLiteral("SANGRIA")));
    shop.connect();
    // Drops whatever was logged up to the connection, so the full comparison below starts at the
    // cycle's first line.
    shop.parts().panes().clear(Pane::RichEventos);

    shop.cycle();

    // The central table stays empty: the PDV's mark alone keeps the sale from being copied,
    // although no central row answers to it.
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_VENDAS")), 0);
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT VENDAS_BLOQUEADO FROM EMPRESA_2")).toInt(), 0);
    // rendered() lists columns by name and not in SELECT order, which is why FINAL comes before
    // INICIAL in the expected text.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT INICIAL, FINAL FROM MOV_NFE_INUTILIZADAS")),
              QStringList{QStringLiteral("FINAL=120;INICIAL=100")});
    // The central database assigns this key and the events pane prints it, so it is read back for
    // the pane comparison instead of being assumed.
    const QString orphanKey = shop.central.scalar(QStringLiteral("SELECT CODIGO FROM MOV_RECEBER")).toString();
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CLIENTE, VENDA, TITULO FROM MOV_RECEBER")),
              QStringList{QStringLiteral("CLIENTE=52;TITULO=-1;VENDA=-1")});
    // The part before "/PDV" is the central key of the sale copied last in the cycle; with no sale
    // copied it is 0.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT HISTORICO, NDOCUMENTO FROM MOV_LIVROCAIXA")),
              QStringList{QStringLiteral("HISTORICO=SANGRIA;NDOCUMENTO=0/PDV")});
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_NFE_INUTILIZADAS"), QStringLiteral("CODIGO"), 41).toInt(), 1);
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_RECEBER"), QStringLiteral("CODIGO"), 12).toInt(), 1);
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_LIVROCAIXA"), QStringLiteral("CODIGO"), 51).toInt(), 1);

    // The whole turn, oldest line first: the sales step finds nothing, the other three run in their order.
    EXPECT_EQ(chronological(shop.pane(Pane::RichEventos)),
              (QStringList{
                  QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."),
                  QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"),
                  kTurnStart + QStringLiteral("CAIXA 01"),
                  fleetLine(shop, QStringLiteral("1"), QStringLiteral("CAIXA 01")),
                  QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]CAIXA 01"),
                  kOpen + QStringLiteral("[TBLOUT_INUTILIZADAS]CAIXA 01"),
                  kOk + QStringLiteral("[MOV_NFE_INUTILIZADAS]CAIXA 01"),
                  kOpen + QStringLiteral("[RECEBER] ÓRFÃOS CAIXA 01"),
                  QStringLiteral(" SINC. AUTO CONTAS A RECEBER ") + orphanKey,
                  kOk + QStringLiteral("[RECEBER] ÓRFÃOS CAIXA 01"),
                  kOpen + QStringLiteral("[CAIXA]CAIXA 01"),
                  QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA"),
                  kOk + QStringLiteral("[CAIXA]CAIXA 01"),
                  kTurnEnd + QStringLiteral("CAIXA 01"),
              }));
    // No sale moved, so the sale and item panes stay empty, while each of the other three steps
    // leaves exactly one detail line.
    EXPECT_TRUE(shop.pane(Pane::RichVendas).isEmpty());
    EXPECT_TRUE(shop.pane(Pane::RichItens).isEmpty());
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 1);
    EXPECT_EQ(shop.pane(Pane::RichContasReceber).size(), 1);
    EXPECT_EQ(shop.pane(Pane::RichCaixa).size(), 1);
}

// Follows one sale with all its dependent rows. PDV key 10 must be replaced by the central key
// wherever a row refers to the sale, and the central key must be written back to the PDV.
TEST_F(PdvTurn, AReadySaleBringsItsItemsReceivablesSettlementsAndChequesUnderItsCentralKey)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addProducts();
    addWholeTurn();
    // Makes the sale's central key 5120, the number expected in the checks below.
    restartSaleKeys(5119);
    shop.connect();
    shop.parts().panes().clear(Pane::RichEventos);

    shop.cycle();

    // IDENTIFICA keeps the PDV's own key, so a central sale can still be traced to the sale it
    // came from.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT COD_VENDA, IDENTIFICA FROM MOV_VENDAS")),
              QStringList{QStringLiteral("COD_VENDA=5120;IDENTIFICA=10")});
    // The return path: the PDV's sale holds the central key and its mark after the same cycle.
    EXPECT_EQ(rendered(shop.pdv, QStringLiteral("SELECT COD_VENDA_SERVIDOR, SINCRONIZADO FROM MOV_VENDAS")),
              QStringList{QStringLiteral("COD_VENDA_SERVIDOR=5120;SINCRONIZADO=1")});
    EXPECT_EQ(
        rendered(shop.central, QStringLiteral("SELECT COD_VENDA, PRODUTO, QTD FROM MOV_SUBTVENDAS ORDER BY PRODUTO")),
        (QStringList{QStringLiteral("COD_VENDA=5120;PRODUTO=100;QTD=2.000"),
                     QStringLiteral("COD_VENDA=5120;PRODUTO=200;QTD=1.500")}));
    // The sale's receivable under the sale's key; the orphan under none.
    EXPECT_EQ(rendered(shop.central,
                       QStringLiteral("SELECT CLIENTE, TITULO, VENDA, PARCELA_TOTAL FROM MOV_RECEBER "
                                      "ORDER BY CLIENTE")),
              (QStringList{QStringLiteral("CLIENTE=51;PARCELA_TOTAL=2;TITULO=5120;VENDA=5120"),
                           QStringLiteral("CLIENTE=52;PARCELA_TOTAL=null;TITULO=-1;VENDA=-1")}));
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CLIENTE, TITULO, VENDA FROM MOV_LIQCRECEBER")),
              QStringList{QStringLiteral("CLIENTE=61;TITULO=5120;VENDA=5120")});
    // The apostrophe and the accent in the name check that text crosses between the databases
    // unchanged.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CHEQUE, SACADO, VALOR, VENDA FROM MOV_CHEQUES")),
              QStringList{QStringLiteral("CHEQUE=000031;SACADO=D'ÁVILA;VALOR=150.50;VENDA=5120")});
    // Stock: QTDX too, the sale carrying an NFC-e number; product 200's row is made on the way.
    EXPECT_EQ(rendered(shop.central,
                       QStringLiteral("SELECT COD_BARRAS, QTD, QTDX FROM CAD_PRODUTOS_ESTOQUE "
                                      "WHERE DEPARTAMENTO = 1 ORDER BY COD_BARRAS")),
              (QStringList{QStringLiteral("COD_BARRAS=100;QTD=48.000;QTDX=48.000"),
                           QStringLiteral("COD_BARRAS=200;QTD=-1.500;QTDX=-1.500")}));
    // Each seeded dependent row must be marked at its source, both items and both receivables
    // included; a row left at 0 would be offered again in the next cycle. The sale's own mark was
    // checked above.
    for (const auto& [table, key, value] :
         {std::tuple{"MOV_SUBTVENDAS", "COD_SUBVENDA", 101}, std::tuple{"MOV_SUBTVENDAS", "COD_SUBVENDA", 102},
          std::tuple{"MOV_RECEBER", "CODIGO", 11}, std::tuple{"MOV_RECEBER", "CODIGO", 12},
          std::tuple{"MOV_LIQCRECEBER", "CODIGO", 21}, std::tuple{"MOV_CHEQUES", "CODIGO", 31},
          std::tuple{"MOV_NFE_INUTILIZADAS", "CODIGO", 41}, std::tuple{"MOV_LIVROCAIXA", "CODIGO", 51}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(value).toStdString());
        EXPECT_EQ(pdvFlag(QLatin1String(table), QLatin1String(key), value).toInt(), 1);
    }

    // Compared with its stamp, as the pane holds it. The number in front is the central key 5120,
    // not the PDV's 10.
    EXPECT_EQ(shop.pane(Pane::RichContasRecebidas),
              QStringList{kStamp + QStringLiteral(" - 5120------15/12/2026-----15/01/2027-----R$ 17,50----- * JOÃO")});

    // Both receivables get generated keys that the events pane prints, so each is looked up by its
    // client, which the transfer leaves alone.
    const QString saleReceivable
        = shop.central.scalar(QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE CLIENTE = 51")).toString();
    const QString orphan
        = shop.central.scalar(QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE CLIENTE = 52")).toString();
    // Per sale its items, receivables, settlements and cheques; then the voided ranges, the orphans, the cash book.
    EXPECT_EQ(chronological(shop.pane(Pane::RichEventos)),
              (QStringList{
                  QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."),
                  QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"),
                  kTurnStart + QStringLiteral("CAIXA 01"),
                  fleetLine(shop, QStringLiteral("1"), QStringLiteral("CAIXA 01")),
                  kOpen + QStringLiteral("[VENDAS]CAIXA 01"),
                  kOk + QStringLiteral("[VENDAS]127.0.0.1 VENDA NO PDV:10 R$ 35"),
                  kOpen + QStringLiteral("[ITENS DAS VENDAS]CAIXA 01"),
                  kOk + QStringLiteral("[ITENS VENDAS]127.0.0.1 SUB. VENDA 101"),
                  kOk + QStringLiteral("[ITENS VENDAS]127.0.0.1 SUB. VENDA 102"),
                  kOk + QStringLiteral("[ITENS DAS VENDAS]CAIXA 01"),
                  kOpen + QStringLiteral("[RECEBER]CAIXA 01"),
                  QStringLiteral(" SINC. AUTO CONTAS A RECEBER ") + saleReceivable,
                  kOk + QStringLiteral("[RECEBER]CAIXA 01"),
                  kOpen + QStringLiteral("[RECEBIDAS]CAIXA 01"),
                  QStringLiteral(" SINC. AUTO CONTAS RECEBIDAS "),
                  kOk + QStringLiteral("[RECEBIDAS]CAIXA 01"),
                  kOpen + QStringLiteral("[CHEQUES]CAIXA 01"),
                  kOk + QStringLiteral("[CHEQUES]CAIXA 01"),
                  kOpen + QStringLiteral("[TBLOUT_INUTILIZADAS]CAIXA 01"),
                  kOk + QStringLiteral("[MOV_NFE_INUTILIZADAS]CAIXA 01"),
                  kOpen + QStringLiteral("[RECEBER] ÓRFÃOS CAIXA 01"),
                  QStringLiteral(" SINC. AUTO CONTAS A RECEBER ") + orphan,
                  kOk + QStringLiteral("[RECEBER] ÓRFÃOS CAIXA 01"),
                  kOpen + QStringLiteral("[CAIXA]CAIXA 01"),
                  QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA"),
                  kOk + QStringLiteral("[CAIXA]CAIXA 01"),
                  kTurnEnd + QStringLiteral("CAIXA 01"),
              }));
    // Nothing in a turn that succeeds may reach the message reporter.
    EXPECT_TRUE(shop.reporter.messages.isEmpty()) << shop.reporter.messages.join(u'\n').toStdString();
}

// Two cycles show the order of events: a receivable can leave before its sale is ready, and the
// sale that follows must neither bring it again nor take it over.
TEST_F(PdvTurn, AReceivableOfASaleNotYetReadyLeavesAsAnOrphanAndNotAgainWithItsSale)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // Sale 20 is the newest and not ready: the transfer does not mark it yet.
    addSale(shop.pdv, 20, {{QStringLiteral("PRONTO"), 0}, {QStringLiteral("SINCRONIZADO"), QVariant()}});
    // Points at sale 20, which does not move in the first cycle, so the sales step has no occasion
    // to take this row and the orphan step finds it unmarked.
    insertRow(shop.pdv, QStringLiteral("MOV_RECEBER"), receivableRow(11, 20, 2));
    insertRow(shop.pdv, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(21, 20));
    shop.connect();

    shop.cycle();

    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_VENDAS")), 0);
    // The link to sale 20 is gone: title and sale are both -1, just as for a receivable that never
    // had a sale.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CLIENTE, TITULO, VENDA, PARCELA_TOTAL FROM MOV_RECEBER")),
              QStringList{QStringLiteral("CLIENTE=51;PARCELA_TOTAL=null;TITULO=-1;VENDA=-1")});
    // This mark is what keeps the receivable out of the second cycle, both as an orphan and as
    // part of its sale.
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_RECEBER"), QStringLiteral("CODIGO"), 11).toInt(), 1);
    // A settlement has no orphan step: it waits for its sale.
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_LIQCRECEBER")), 0);
    // Still unmarked, so the settlement is there to be taken when sale 20 moves.
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("CODIGO"), 21).toInt(), 0);

    // A later sale makes sale 20 ready for the next cycle.
    addSale(shop.pdv, 21, {{QStringLiteral("PRONTO"), 0}, {QStringLiteral("SINCRONIZADO"), QVariant()}});
    // The check that no [RECEBER] line appears must see only the second cycle, since the first one
    // logged the orphan.
    shop.parts().panes().clear(Pane::RichEventos);
    shop.cycle();

    const QVariant saleKey = shop.central.scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS"));
    // The key goes into the expected settlement text further down, so going on without one would
    // only give a misleading failure.
    ASSERT_TRUE(saleKey.isValid());
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_VENDAS")), 1);
    // Sale 20 moved and sale 21 did not: 21 is now the newest and not ready, as 20 was in the
    // first cycle.
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS")).toString(),
              QStringLiteral("20"));
    // Same single row as after the first cycle, so the receivable was neither copied a second time
    // nor linked to the sale that has now arrived.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CLIENTE, TITULO, VENDA, PARCELA_TOTAL FROM MOV_RECEBER")),
              QStringList{QStringLiteral("CLIENTE=51;PARCELA_TOTAL=null;TITULO=-1;VENDA=-1")});
    // Both %1 marks take the same key: unlike the receivable, the settlement waited and so carries
    // its sale.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CLIENTE, TITULO, VENDA FROM MOV_LIQCRECEBER")),
              QStringList{QStringLiteral("CLIENTE=61;TITULO=%1;VENDA=%1").arg(saleKey.toString())});
    // The orphan step's lines contain "[RECEBER]" as well, so this rules out both ways of sending
    // a receivable in this cycle.
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, QStringLiteral("[RECEBER]")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kTurnEnd + QStringLiteral("CAIXA 01")));
    // This pane was not cleared, so one line in total means that the second cycle added none.
    EXPECT_EQ(shop.pane(Pane::RichContasReceber).size(), 1);
}

// The document number belongs to the cycle and not to the PDV: it passes from one PDV's turn to
// the next within a cycle and starts again at 0 in the following one.
TEST_F(PdvTurn, TheCashBookDocumentIsTheKeyOfTheSaleCopiedLastInTheCycle)
{
    // Both rows reach the same PDV database; the second PDV's turn finds its sales taken by the first.
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"));
    addSale(shop.pdv, 1);
    addSale(shop.pdv, 2);
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cashEntryRow(51, QStringLiteral("PRIMEIRO PDV")));
    // Gives sales 1 and 2 the central keys 5119 and 5120, so 5120 is the key of the sale copied
    // last.
    restartSaleKeys(5118);
    // The entry the second PDV has to hand over is recorded when its visit starts.
    bool recorded = false;
    shop.connect();
    {
        // The first PDV's cash step would take the second entry too if it were there from the
        // start, because both register rows lead to the same database. It is therefore inserted
        // from within the cycle, once the register stands on the second PDV.
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString&) {
            recebe::PdvRegister& pdv = shop.parts().pdvRegister();
            // Statements that are not the program's own are passed over, and eof() is asked before
            // NOME is read because past the last row there is no current PDV.
            if (!recorded && shop.programs(connection) && !pdv.eof()
                && pdv.text(QStringLiteral("NOME")) == QLatin1String("CAIXA 02")) {
                insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cashEntryRow(52, QStringLiteral("SEGUNDO PDV")));
                recorded = true;
            }
        });
        shop.cycle();
    }

    // If the hook never found the second PDV, its entry does not exist and the comparisons below
    // would fail for the wrong reason.
    ASSERT_TRUE(recorded);
    EXPECT_EQ(
        rendered(shop.central, QStringLiteral("SELECT COD_VENDA, IDENTIFICA FROM MOV_VENDAS ORDER BY COD_VENDA")),
        (QStringList{QStringLiteral("COD_VENDA=5119;IDENTIFICA=1"), QStringLiteral("COD_VENDA=5120;IDENTIFICA=2")}));
    // CAIXA 02 copied no sale of its own, yet its entry carries 5120, the key left by the first
    // PDV's turn.
    EXPECT_EQ(
        rendered(shop.central, QStringLiteral("SELECT HISTORICO, NDOCUMENTO FROM MOV_LIVROCAIXA ORDER BY HISTORICO")),
        (QStringList{QStringLiteral("HISTORICO=PRIMEIRO PDV;NDOCUMENTO=5120/PDV"),
                     QStringLiteral("HISTORICO=SEGUNDO PDV;NDOCUMENTO=5120/PDV")}));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kOk + QStringLiteral("[CAIXA]CAIXA 02")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]CAIXA 02")));

    // The next cycle copies no sale: the key of the last one does not carry over.
    insertRow(shop.pdv, QStringLiteral("MOV_LIVROCAIXA"), cashEntryRow(53, QStringLiteral("CICLO SEGUINTE")));
    shop.cycle();

    // Still two sales, which is what makes the third entry's document 0/PDV; the two older entries
    // keep their numbers.
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_VENDAS")), 2);
    EXPECT_EQ(
        rendered(shop.central, QStringLiteral("SELECT HISTORICO, NDOCUMENTO FROM MOV_LIVROCAIXA ORDER BY HISTORICO")),
        (QStringList{QStringLiteral("HISTORICO=CICLO SEGUINTE;NDOCUMENTO=0/PDV"),
                     QStringLiteral("HISTORICO=PRIMEIRO PDV;NDOCUMENTO=5120/PDV"),
                     QStringLiteral("HISTORICO=SEGUNDO PDV;NDOCUMENTO=5120/PDV")}));
}

// A sale moves whole or not at all. One refused cheque takes back the sale with all it had stored,
// and the steps that do not belong to that sale still run.
TEST_F(PdvTurn, AChequeTheCentralRefusesHoldsItsSaleAndTheTurnGoesOn)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    // Lets cheque 31 with 150.50 through and refuses cheque 32 with -5.00, so the failure comes
    // after other rows of the same sale have been stored.
    shop.central.exec(QStringLiteral("ALTER TABLE MOV_CHEQUES ADD CONSTRAINT CK_CHEQUE_VALOR CHECK (VALOR > 0)"));
    addProducts();
    addWholeTurn();
    insertRow(shop.pdv, QStringLiteral("MOV_CHEQUES"), chequeRow(32, 10, "-5.00"));
    shop.connect();

    shop.cycle();

    // The sale and everything it stored went back to its savepoint; nothing of it is marked.
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_VENDAS")), 0);
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_SUBTVENDAS")), 0);
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_CHEQUES")), 0);
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), 10).toInt(), 0);
    // Cheque 31 satisfies the constraint, but it was undone with its sale, so marking it would
    // lose it for good.
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_CHEQUES"), QStringLiteral("CODIGO"), 31).toInt(), 0);
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_CHEQUES"), QStringLiteral("CODIGO"), 32).toInt(), 0);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - "
                                            "[MOV_VENDAS]CAIXA 01 CHAVE NO PDV:10 ")));
    // The constraint's name shows that the central database's own reason reaches the operator's
    // pane.
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("CK_CHEQUE_VALOR")));
    // A refused row is reported in the pane only; no message may come up for it.
    EXPECT_TRUE(shop.reporter.messages.isEmpty()) << shop.reporter.messages.join(u'\n').toStdString();

    // The rest of the turn ran: ranges, the orphan (the sale's own receivable waits for it) and cash book, then the
    // closing line.
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_NFE_INUTILIZADAS")), 1);
    // Only the orphan arrived. Receivable 11 must not slip out through the orphan step here, or it
    // would lose its link to the sale that is retried later.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CLIENTE, VENDA FROM MOV_RECEBER ORDER BY CLIENTE")),
              QStringList{QStringLiteral("CLIENTE=52;VENDA=-1")});
    EXPECT_EQ(count(shop.central, QStringLiteral("MOV_LIVROCAIXA")), 1);
    // The newest line is the closing one, so the refusal did not cut the turn short.
    EXPECT_EQ(shop.pane(Pane::RichEventos).first(), kStamp + kTurnEnd + QStringLiteral("CAIXA 01"));

    // Once the central database takes it, the sale moves whole, both cheques with it.
    shop.central.exec(QStringLiteral("ALTER TABLE MOV_CHEQUES DROP CONSTRAINT CK_CHEQUE_VALOR"));
    shop.start();
    shop.connect();
    shop.cycle();
    // Read back instead of assumed: a Firebird generator is not wound back by a rollback, so the
    // refused attempt may have used up a key.
    const QString saleKey = shop.central.scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS")).toString();
    ASSERT_FALSE(saleKey.isEmpty());
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CHEQUE, VALOR, VENDA FROM MOV_CHEQUES ORDER BY CHEQUE")),
              (QStringList{QStringLiteral("CHEQUE=000031;VALOR=150.50;VENDA=") + saleKey,
                           QStringLiteral("CHEQUE=000032;VALOR=-5.00;VENDA=") + saleKey}));
    // Receivable 11, held back in the first cycle, now arrives under its sale's key, and the
    // orphan is still there once.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CLIENTE, VENDA FROM MOV_RECEBER ORDER BY CLIENTE")),
              (QStringList{QStringLiteral("CLIENTE=51;VENDA=") + saleKey, QStringLiteral("CLIENTE=52;VENDA=-1")}));
    EXPECT_EQ(pdvFlag(QStringLiteral("MOV_CHEQUES"), QStringLiteral("CODIGO"), 32).toInt(), 1);
}

// Takes a snapshot of both databases after the first cycle and requires the same text after two
// more, on later days, so that a repeated write shows even where it would add no row.
TEST_F(PdvTurn, LaterCyclesCopyNothingTwiceAndLeaveTheStockAlone)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addProducts();
    addWholeTurn();
    shop.connect();
    // The second name of each pair is the column to sort by, which keeps the order of rows the
    // same between snapshots. Products, stock and EMPRESA_2 are included because a sync can change
    // them without adding a row.
    const QList<std::pair<const char*, const char*>> centralTables{
        {"MOV_VENDAS", "COD_VENDA"},   {"MOV_SUBTVENDAS", "COD_SUBVENDA"}, {"MOV_RECEBER", "CODIGO"},
        {"MOV_LIQCRECEBER", "CODIGO"}, {"MOV_CHEQUES", "CODIGO"},          {"MOV_NFE_INUTILIZADAS", "CODIGO"},
        {"MOV_LIVROCAIXA", "CODIGO"},  {"CAD_PRODUTOS", "COD_BARRAS"},     {"CAD_PRODUTOS_ESTOQUE", "COD_BARRAS"},
        {"EMPRESA_2", "CODIGO"},
    };
    const QList<std::pair<const char*, const char*>> pdvTables{
        {"MOV_VENDAS", "COD_VENDA"},   {"MOV_SUBTVENDAS", "COD_SUBVENDA"}, {"MOV_RECEBER", "CODIGO"},
        {"MOV_LIQCRECEBER", "CODIGO"}, {"MOV_CHEQUES", "CODIGO"},          {"MOV_NFE_INUTILIZADAS", "CODIGO"},
        {"MOV_LIVROCAIXA", "CODIGO"},
    };
    // A row inserted and then rolled back leaves nothing in its table, but Firebird does not take
    // back the generator's step, so comparing these values also shows attempts that were undone.
    const QStringList generators{QStringLiteral("GEN_MOV_VENDAS_ID"),    QStringLiteral("GEN_MOV_SUBTVENDAS_ID"),
                                 QStringLiteral("GEN_MOV_RECEBER_ID"),   QStringLiteral("GEN_MOV_LIQCRECEBER_ID"),
                                 QStringLiteral("GEN_MOV_CHEQUES_ID"),   QStringLiteral("GEN_MOV_NFE_INUTILIZADAS_ID"),
                                 QStringLiteral("GEN_MOV_LIVROCAIXA_ID")};
    // Renders whole rows with SELECT *, each with its table's name in front, so a change in a
    // column that no test names still shows up as a difference.
    auto snapshot = [&](TestDatabase& db, const QList<std::pair<const char*, const char*>>& tables) {
        QStringList all;
        for (const auto& [table, order] : tables) {
            for (const QString& row : rendered(
                     db,
                     QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(QLatin1String(table), QLatin1String(order))))
                all.append(QLatin1String(table) + u' ' + row);
        }
        // Told apart by address: the generator values are added for the central database, where
        // the copied rows get their keys.
        if (&db == &shop.central) {
            for (const QString& g : generators)
                all.append(g + u' ' + QString::number(testsupport::generatorValue(db, g)));
        }
        return all;
    };
    // RichEventos is left out because every cycle writes to it; these panes may grow only when a
    // row really moves.
    auto detailLines = [&] {
        QList<qsizetype> sizes;
        for (Pane p : {Pane::RichVendas, Pane::RichItens, Pane::RichContasReceber, Pane::RichContasRecebidas,
                       Pane::RichInutilizadas, Pane::RichCaixa})
            sizes.append(shop.pane(p).size());
        return sizes;
    };

    shop.cycle();

    // The first cycle must have moved everything, or the later comparisons would hold merely
    // because nothing ever happens.
    for (const auto& [table, expected] :
         {std::pair{"MOV_VENDAS", 1}, std::pair{"MOV_SUBTVENDAS", 2}, std::pair{"MOV_RECEBER", 2},
          std::pair{"MOV_LIQCRECEBER", 1}, std::pair{"MOV_CHEQUES", 1}, std::pair{"MOV_NFE_INUTILIZADAS", 1},
          std::pair{"MOV_LIVROCAIXA", 1}})
        EXPECT_EQ(count(shop.central, QLatin1String(table)), expected) << table;
    const QStringList central = snapshot(shop.central, centralTables);
    const QStringList pdv = snapshot(shop.pdv, pdvTables);
    const QList<qsizetype> details = detailLines();
    // In the order of detailLines: one sale, two items, two receivables (the sale's and the
    // orphan), one settlement, one voided range and one cash-book entry.
    EXPECT_EQ(details, (QList<qsizetype>{1, 2, 2, 1, 1, 1}));
    // A product update made again on a later day would show in DATA_ULT_VENDA.
    EXPECT_TRUE(central.contains(QStringLiteral("CAD_PRODUTOS COD_BARRAS=100;DATA_ULT_VENDA=2026-12-16;"
                                                "DESCRICAO=PRODUTO 100")))
        << central.join(u'\n').toStdString();

    for (int later : {2, 3}) {
        SCOPED_TRACE(later);
        // Moves the clock to the 17th and then the 18th of December, so that a date written again
        // would differ from the snapshot.
        shop.clock.current = shop.clock.current.addDays(1);
        shop.parts().panes().clear(Pane::RichEventos);
        shop.cycle();
        EXPECT_EQ(snapshot(shop.central, centralTables), central);
        EXPECT_EQ(snapshot(shop.pdv, pdvTables), pdv);
        EXPECT_EQ(detailLines(), details);
        // The stamp is taken from the moved clock. An idle turn logs only the empty sales step
        // between its opening and closing lines: the other steps stay silent without data, and the
        // server's line is not repeated.
        EXPECT_EQ(chronological(shop.pane(Pane::RichEventos),
                                shop.clock.current.toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss"))),
                  (QStringList{
                      QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."),
                      QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"),
                      kTurnStart + QStringLiteral("CAIXA 01"),
                      QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]CAIXA 01"),
                      kTurnEnd + QStringLiteral("CAIXA 01"),
                  }));
        EXPECT_TRUE(shop.reporter.messages.isEmpty()) << shop.reporter.messages.join(u'\n').toStdString();
    }
}

// The central server drops the program's attachment inside a step of the first PDV's turn, whichever step: the turn
// ends with its line, the cycle ends as one the lost connection interrupted, and the watchdog takes over as it does
// between cycles: its line with the time of the retry, the sync off, and no sync tick restarting the watchdog's wait.
// Its next tick reconnects, and the next cycle moves everything of both PDVs, once.
TEST(PdvTurnCentralLoss, ACentralConnectionLostInAnyStepIsRecoveredByTheWatchdog)
{
    // Each case pairs the step name expected in the outcome with a test for the first PDV
    // statement of that step, the moment at which the central connection is cut.
    const struct {
        const char* step;
        // A statement on the PDV that belongs to the step (the turn's first request names every table, and belongs to
        // the sales step).
        std::function<bool(const QString& sql)> reached;
    } cases[] = {
        {"VENDAS", [](const QString& sql) { return sql.contains(QLatin1String("MOV_VENDAS")); }},
        {"INUTILIZADAS",
         [](const QString& sql) { return sql.startsWith(QLatin1String("SELECT * FROM MOV_NFE_INUTILIZADAS")); }},
        {"RECEBER ÓRFÃOS",
         [](const QString& sql) {
             // The sale's own receivables are read with "WHERE VENDA IN (", so leaving out
             // statements that mention VENDA keeps this case to the orphan step.
             return sql.startsWith(QLatin1String("SELECT * FROM MOV_RECEBER")) && !sql.contains(QLatin1String("VENDA"));
         }},
        {"CAIXA", [](const QString& sql) { return sql.startsWith(QLatin1String("SELECT * FROM MOV_LIVROCAIXA")); }},
    };
    const QStringList tables{QStringLiteral("MOV_VENDAS"),    QStringLiteral("MOV_SUBTVENDAS"),
                             QStringLiteral("MOV_RECEBER"),   QStringLiteral("MOV_LIQCRECEBER"),
                             QStringLiteral("MOV_CHEQUES"),   QStringLiteral("MOV_NFE_INUTILIZADAS"),
                             QStringLiteral("MOV_LIVROCAIXA")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // A fresh shop per case, since each one ends with all rows moved and marked.
        ShopFixture shop;
        // Both rows reach the same PDV database: what the first PDV leaves, the second finds.
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        shop.registerPdv(2, QStringLiteral("CAIXA 02"));
        addProducts(shop);
        addWholeTurn(shop);
        shop.connect();
        recebe::Shell& shell = shop.shell();
        recebe::SyncTimers& timers = shop.parts().timers();
        bool dropped = false;
        {
            const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
                // Acts once, and only on the program's PDV connection: the step has just begun
                // there, and its next use of the central database meets the lost connection.
                if (dropped || &connection != &shop.parts().connections().pdv() || !c.reached(sql))
                    return;
                // Set before the statement below runs, so that a further call of the hook returns
                // at once.
                dropped = true;
                // Deleting a row of MON$ATTACHMENTS makes Firebird close that attachment.
                // CURRENT_CONNECTION is spared because it is the one carrying out this statement.
                shop.central.exec(
                    QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
            });
            shell.syncTick();
        }
        // A predicate that no longer matches the step's SQL would leave the connection alone, and
        // the case would then test nothing.
        ASSERT_TRUE(dropped);
        const recebe::PdvOutcome* outcome = shell.cycle().outcomes().find(QStringLiteral("1"));
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->kind, recebe::PdvOutcome::Kind::TurnFailed);
        // The steps are told apart by name, so the outcome must point at the one that was cut and
        // not merely say that the turn failed.
        EXPECT_EQ(outcome->step, QString::fromUtf8(c.step));
        EXPECT_EQ(shell.cycle().lastOutcome(), recebe::SyncCycle::Outcome::Aborted);
        EXPECT_TRUE(shell.cycle().lastSummary().interrupted);
        const QStringList& ev = shop.pane(Pane::RichEventos);
        // The newest line gives the time of the retry: the clock's 10:00:00 plus the watchdog's
        // 30000 ms is 10:00:30. value() gives an empty string for a missing line, so a short pane
        // fails the check without ending the run.
        EXPECT_EQ(ev.value(0),
                  kStamp
                      + QStringLiteral(" - CONEXÃO COM O BANCO DE DADOS PERDIDA. NOVA TENTATIVA ÀS "
                                       "10:00:30. [TIMER BANCO]"));
        EXPECT_TRUE(ev.value(1).startsWith(
            kStamp + QStringLiteral(" - FALHA NO SINCRONISMO AUTOMÁTICO - [") + QString::fromUtf8(c.step)
            + QStringLiteral("]CAIXA 01: CONEXÃO COM O BANCO DE DADOS CENTRAL PERDIDA (")))
            << ev.value(1).toStdString();
        // With the central connection gone, the cycle must not open the next PDV's turn.
        EXPECT_FALSE(shop.paneHas(Pane::RichEventos, kTurnStart + QStringLiteral("CAIXA 02")));
        EXPECT_TRUE(shell.centralLost());
        // The two timers change places: the sync timer stops and the watchdog alone runs until the
        // connection is back.
        EXPECT_FALSE(timers.sync.isActive());
        ASSERT_TRUE(timers.watchdog.isActive());
        EXPECT_EQ(timers.watchdog.interval(), 30000);

        // A sync tick meanwhile (CONTINUAR was pressed, say) waits for the watchdog and leaves its wait running.
        const int remaining = timers.watchdog.remainingTime();
        // Gives the remaining time room to fall. If the tick below restarted the watchdog, the
        // remaining time would jump back to about 30000 ms instead of being lower than the value
        // just read.
        QThread::msleep(20);
        shell.syncTick();
        EXPECT_EQ(shell.cycle().lastOutcome(), recebe::SyncCycle::Outcome::Skipped);
        EXPECT_TRUE(timers.watchdog.isActive());
        EXPECT_LT(timers.watchdog.remainingTime(), remaining);

        // Called directly so that the test does not sit out the 30 seconds.
        shell.watchdogTick();
        ASSERT_TRUE(shop.parts().connections().central().isOpen());
        EXPECT_TRUE(timers.sync.isActive());
        shell.syncTick();
        EXPECT_EQ(shell.cycle().lastOutcome(), recebe::SyncCycle::Outcome::Completed);
        // Index 0 is the newest line, so the retried cycle went through both PDVs and closed the
        // second one's turn last.
        const qsizetype firstEnd = shop.pane(Pane::RichEventos).indexOf(kStamp + kTurnEnd + QStringLiteral("CAIXA 02"));
        EXPECT_EQ(firstEnd, 0);
        for (const QString& table : tables) {
            SCOPED_TRACE(table.toStdString());
            // Nothing may wait on the PDV after the retry, whether it moved before the cut or
            // after it.
            EXPECT_EQ(testsupport::unmarkedRows(shop.pdv, table), 0);
        }
        // The totals equal what was seeded, whichever step was cut: rows stored before the loss
        // are not copied again and rows undone by it are not missing. The count used here takes a
        // whole SELECT.
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")), 1);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")), 2);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_RECEBER")), 2);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIQCRECEBER")), 1);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_CHEQUES")), 1);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM MOV_LIVROCAIXA")), 1);
    }
}

// The steps read the current PDV from a shared register, so each must leave it where it found it.
// The hook compares the register's row with the turn that the pane shows at each statement of the
// program.
TEST_F(PdvTurn, EveryStepLeavesTheRegisterOnItsPdvAndTheNextPdvFollows)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"));
    addProducts();
    addWholeTurn();
    shop.connect();
    struct Sample {
        QString turn; // whose turn the pane shows running
        QString nome; // the register's current row
        QString sql; // the statement about to run, to tell the steps apart
    };
    QList<Sample> samples;
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            if (!shop.programs(connection))
                return;
            const recebe::PdvRegister& pdv = shop.parts().pdvRegister();
            // Taken while the cycle runs, since both the pane and the register have moved on by
            // the time it ends. Past the last row the name is left empty.
            samples.append({turnInProgress(shop.pane(Pane::RichEventos)),
                            pdv.eof() ? QString() : pdv.text(QStringLiteral("NOME")), sql});
        });
        shop.cycle();
    }

    QStringList stepsSeen;
    for (const Sample& s : samples) {
        // Between two turns the register may be moving to another row, so there is no PDV to
        // compare it with.
        if (s.turn.isEmpty())
            continue;
        EXPECT_EQ(s.nome, s.turn) << s.sql.toStdString();
        // simplified() folds line breaks and repeated spaces into single ones, so the prefixes
        // below match however the statement is laid out.
        if (s.turn == QLatin1String("CAIXA 01"))
            stepsSeen.append(s.sql.simplified());
    }
    // Each step of the first PDV's turn ran while the register stood on that PDV.
    for (const QString& step : {QStringLiteral("SELECT * FROM MOV_SUBTVENDAS WHERE COD_VENDA IN ("),
                                QStringLiteral("SELECT * FROM MOV_RECEBER WHERE VENDA IN ("),
                                QStringLiteral("SELECT * FROM MOV_LIQCRECEBER WHERE VENDA IN ("),
                                QStringLiteral("SELECT * FROM MOV_CHEQUES WHERE VENDA IN ("),
                                QStringLiteral("SELECT * FROM MOV_RECEBER WHERE SINCRONIZADO <> 1"),
                                QStringLiteral("SELECT * FROM MOV_LIVROCAIXA WHERE SINCRONIZADO <> 1")}) {
        // Guards the comparison above: a step that issued no statement would otherwise pass
        // without having been looked at. The statements themselves are printed when a step is
        // missing.
        EXPECT_TRUE(
            std::any_of(stepsSeen.begin(), stepsSeen.end(), [&](const QString& s) { return s.startsWith(step); }))
            << step.toStdString() << "\n"
            << stepsSeen.join(u'\n').toStdString();
    }

    // The second PDV's visit starts right after the first one's closing line.
    const QStringList lines = chronological(shop.pane(Pane::RichEventos));
    const qsizetype firstEnd = lines.indexOf(kTurnEnd + QStringLiteral("CAIXA 01"));
    // indexOf gives -1 for a missing line, and the offsets below would then read the start of the
    // pane.
    ASSERT_GE(firstEnd, 0);
    EXPECT_EQ(lines.value(firstEnd + 1), kTurnStart + QStringLiteral("CAIXA 02"));
    EXPECT_EQ(lines.value(firstEnd + 2), fleetLine(shop, QStringLiteral("2"), QStringLiteral("CAIXA 02")));
    EXPECT_EQ(lines.value(firstEnd + 3),
              QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]CAIXA 02"));
    EXPECT_EQ(lines.last(), kTurnEnd + QStringLiteral("CAIXA 02"));
    // Both PDVs are recorded as online, so the second visit updated its own row and not the first
    // one's.
    EXPECT_EQ(rendered(shop.central, QStringLiteral("SELECT CODIGO, ONLINE FROM CAD_PDV ORDER BY CODIGO")),
              (QStringList{QStringLiteral("CODIGO=1;ONLINE=1"), QStringLiteral("CODIGO=2;ONLINE=1")}));
    // After two rows the record number stays at 2 instead of moving on to 3.
    EXPECT_EQ(shop.parts().pdvRegister().recNo(), 2); // past the last row
}

} // namespace
