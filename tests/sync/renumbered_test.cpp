// A PDV that numbers its rows from 1 again (its database rebuilt after a disk failure, restored from an older backup,
// or a new terminal under the same CAD_PDV code) over a shop that has every kind of row: the ledger still holds the old
// rows' keys, and a new row under an old key is stored as the new row it is. Real cycles on real servers; each case
// ends by reading both databases.

#include "support/rows.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "support/testclock.h"
#include "sync/syncparts.h"

#include <QHash>
#include <gtest/gtest.h>

using recebe::Pane;
using testsupport::addItem;
using testsupport::addSale;
using testsupport::cashEntryRow;
using testsupport::chequeRow;
using testsupport::count;
using testsupport::dec;
using testsupport::insertRow;
using testsupport::receivableRow;
using testsupport::settlementRow;
using testsupport::ShopFixture;
using testsupport::TestDatabase;
using testsupport::unmarkedRows;
using testsupport::voidedRangeRow;

namespace {

constexpr int kStock = 100000;

// Sales from..to of a generation of the PDV's database, each with two items of product 100 (one and two units), a
// receivable, a settlement and a cheque whose codes name the sale; the generation sets what tells the rows apart
// (time, total, NFC-e number), never the keys.
void sell(TestDatabase& pdv, int from, int to, int generation)
{
    fb::Connection& c = pdv.admin();
    for (int sale = from; sale <= to; ++sale) {
        addSale(c, sale,
                {{QStringLiteral("DATA"), testsupport::fixtureDay()},
                 {QStringLiteral("HORA"), QTime(9 + generation, sale)},
                 {QStringLiteral("TOTAL"),
                  QStringLiteral("%1.%2").arg(10 * (generation + 1)).arg(sale, 2, 10, QChar(u'0'))},
                 {QStringLiteral("NFCE_NUMERO"), 1000 * generation + sale}});
        addItem(c, 10 * sale + 1, sale, {{QStringLiteral("QTD"), QStringLiteral("1")}});
        addItem(c, 10 * sale + 2, sale, {{QStringLiteral("QTD"), QStringLiteral("2")}});
        insertRow(c, QStringLiteral("MOV_RECEBER"), receivableRow(100000 + sale, sale, 1));
        insertRow(c, QStringLiteral("MOV_LIQCRECEBER"), settlementRow(200000 + sale, sale));
        insertRow(c, QStringLiteral("MOV_CHEQUES"), chequeRow(300000 + sale, sale, "10.00"));
    }
    c.commit();
}

// The rows that move alone, key 1 of each kind: a receivable of no sale, a cash-book entry, a voided range.
void aloneRows(TestDatabase& pdv, int generation)
{
    testsupport::Columns orphan = receivableRow(1, QVariant(), 1);
    orphan.removeIf([](const auto& c) { return c.first == QLatin1String("TOTALRECEBER"); });
    orphan.append({QStringLiteral("TOTALRECEBER"), generation == 0 ? dec("17.50") : dec("33.00")});
    orphan.append({QStringLiteral("DATAEMISSAO"), testsupport::fixtureDay().addDays(-generation)});
    insertRow(pdv, QStringLiteral("MOV_RECEBER"), orphan);
    insertRow(pdv, QStringLiteral("MOV_LIVROCAIXA"),
              cashEntryRow(1, generation == 0 ? QStringLiteral("TROCO") : QStringLiteral("SANGRIA")));
    testsupport::Columns range = voidedRangeRow(1);
    range.removeIf(
        [](const auto& c) { return c.first == QLatin1String("INICIAL") || c.first == QLatin1String("FINAL"); });
    range.append({QStringLiteral("INICIAL"), 100 + 50 * generation});
    range.append({QStringLiteral("FINAL"), 120 + 50 * generation});
    insertRow(pdv, QStringLiteral("MOV_NFE_INUTILIZADAS"), range);
}

// Every row of the PDV's tables, as a backup holds them.
using Backup = QHash<QString, QList<QVariantMap>>;

Backup backUp(TestDatabase& pdv)
{
    Backup backup;
    for (const QString& table : testsupport::pdvTables())
        backup.insert(table, testsupport::selectRows(pdv, QStringLiteral("SELECT * FROM ") + table));
    return backup;
}

// The PDV's database made again: empty, or with what the backup holds.
void rebuild(TestDatabase& pdv, const Backup& backup = {})
{
    for (const QString& table : testsupport::pdvTables()) {
        pdv.exec(QStringLiteral("DELETE FROM ") + table);
        for (const QVariantMap& row : backup.value(table)) {
            testsupport::Columns columns;
            for (auto it = row.begin(); it != row.end(); ++it) {
                if (!it.value().isNull())
                    columns.append({it.key(), it.value()});
            }
            insertRow(pdv, table, columns);
        }
    }
}

struct Expected {
    int sales; // central sales, each with its two items, receivable, settlement and cheque
    int aloneOfEachKind; // central orphan receivables, cash-book entries and voided ranges
};

// Both databases after the cycles: every row central once, stock lowered once per item, every PDV row marked and its
// write-back and ledger entry pointing to its own central row.
void expectShop(ShopFixture& shop, const Expected& e)
{
    const struct {
        const char* table;
        int rows;
    } centralRows[] = {
        {"MOV_VENDAS", e.sales},
        {"MOV_SUBTVENDAS", 2 * e.sales},
        {"MOV_RECEBER", e.sales + e.aloneOfEachKind},
        {"MOV_LIQCRECEBER", e.sales},
        {"MOV_CHEQUES", e.sales},
        {"MOV_LIVROCAIXA", e.aloneOfEachKind},
        {"MOV_NFE_INUTILIZADAS", e.aloneOfEachKind},
    };
    for (const auto& c : centralRows) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(count(shop.central, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table))), c.rows);
    }
    EXPECT_EQ(count(shop.central,
                    QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS V WHERE (SELECT COUNT(*) FROM MOV_SUBTVENDAS I "
                                   "WHERE I.COD_VENDA = V.COD_VENDA) <> 2 OR (SELECT COUNT(*) FROM MOV_RECEBER R WHERE "
                                   "R.VENDA = V.COD_VENDA) <> 1 OR (SELECT COUNT(*) FROM MOV_CHEQUES C WHERE C.VENDA "
                                   "= V.COD_VENDA) <> 1")),
              0);
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT QTD FROM CAD_PRODUTOS_ESTOQUE")).toString(),
              QString::number(kStock - 3 * e.sales) + QStringLiteral(".000"));
    for (const QString& table : testsupport::pdvTables())
        EXPECT_EQ(unmarkedRows(shop.pdv, table), 0) << table.toStdString();

    // Each PDV sale points to the central copy of itself, and so does its ledger entry.
    for (const QVariantList& sale : shop.pdv.rows(
             QStringLiteral("SELECT COD_VENDA, CAST(COD_VENDA_SERVIDOR AS INTEGER), TOTAL FROM MOV_VENDAS"))) {
        SCOPED_TRACE(sale.value(0).toInt());
        const QVariantMap central = testsupport::selectRow(
            shop.central, QStringLiteral("SELECT IDENTIFICA, TOTAL FROM MOV_VENDAS WHERE COD_VENDA = ?"), {sale[1]});
        EXPECT_EQ(central.value(QStringLiteral("IDENTIFICA")).toString(), sale[0].toString());
        EXPECT_EQ(testsupport::show(central.value(QStringLiteral("TOTAL"))), testsupport::show(sale[2]));
        EXPECT_EQ(shop.central
                      .scalar(QStringLiteral("SELECT CHAVE_SERVIDOR FROM SINC_RECEBIDOS WHERE TABELA = 'MOV_VENDAS' "
                                             "AND CHAVE_PDV = ?"),
                              {sale[0].toString()})
                      .toInt(),
                  sale[1].toInt());
    }
    // The rows moved alone: the PDV's row of each kind is the one its ledger entry points to.
    const struct {
        const char* table;
        const char* column; // that tells the generations apart
        const char* pdvValue;
    } alone[] = {
        {"MOV_RECEBER", "TOTALRECEBER", "SELECT TOTALRECEBER FROM MOV_RECEBER WHERE CODIGO = 1"},
        {"MOV_LIVROCAIXA", "HISTORICO", "SELECT HISTORICO FROM MOV_LIVROCAIXA WHERE CODIGO = 1"},
        {"MOV_NFE_INUTILIZADAS", "INICIAL", "SELECT INICIAL FROM MOV_NFE_INUTILIZADAS WHERE CODIGO = 1"},
    };
    for (const auto& a : alone) {
        SCOPED_TRACE(a.table);
        const QVariant key
            = shop.central.scalar(QStringLiteral("SELECT CHAVE_SERVIDOR FROM SINC_RECEBIDOS WHERE TABELA = ? AND "
                                                 "CHAVE_PDV = '1'"),
                                  {QString::fromLatin1(a.table)});
        ASSERT_FALSE(key.isNull());
        EXPECT_EQ(testsupport::show(shop.central.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE CODIGO = ?")
                                                            .arg(QLatin1String(a.column), QLatin1String(a.table)),
                                                        {key})),
                  testsupport::show(shop.pdv.scalar(QString::fromLatin1(a.pdvValue))));
    }
}

// Every line of Eventos, whatever the panes' trimming clears.
struct EventLines final : recebe::LogListener {
    explicit EventLines(ShopFixture& shop)
        : m_panes(shop.parts().panes())
    {
        m_panes.addListener(this);
    }
    ~EventLines() override { m_panes.removeListener(this); }
    void lineInserted(Pane pane, const QString& line) override
    {
        if (pane == Pane::RichEventos)
            lines.append(line);
    }
    void linesAppended(Pane pane, const QStringList& appended) override
    {
        if (pane == Pane::RichEventos)
            lines += appended;
    }
    void paneCleared(Pane) override { }
    bool has(const QString& text) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(text); });
    }

    QStringList lines;

private:
    recebe::LogPanes& m_panes;
};

void openShop(ShopFixture& shop)
{
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    shop.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                     "VALUES (1, '100', ?, ?, 1)"),
                      {kStock, kStock});
    shop.connect();
}

// The PDV's database is made anew in the middle of its life and sells again from sale 1: nothing of the new rows is
// lost and nothing doubles; one line says what happened.
TEST(Renumbered, APdvRebuiltMidLifeLosesNothing)
{
    ShopFixture shop;
    openShop(shop);
    sell(shop.pdv, 1, 3, 0);
    aloneRows(shop.pdv, 0);
    shop.cycle();
    expectShop(shop, {3, 1});

    rebuild(shop.pdv);
    sell(shop.pdv, 1, 4, 1);
    aloneRows(shop.pdv, 1);
    const EventLines events(shop);
    shop.cycle();
    expectShop(shop, {7, 2});
    EXPECT_TRUE(events.has(QStringLiteral(" - PDV CAIXA 01 COM NUMERAÇÃO REINICIADA: CHAVE(S) DO PDV JÁ RECEBIDA(S) "
                                          "DE OUTRO REGISTRO, GRAVADO(S) COMO NOVO(S) - [MOV_VENDAS]1 (SERIE \"1\", "
                                          "ORDEM \"A\") - [MOV_SUBTVENDAS]11, 12 - [MOV_RECEBER]100001 - "
                                          "[MOV_LIQCRECEBER]200001 - [MOV_CHEQUES]300001")));
    for (const char* table : {"MOV_RECEBER", "MOV_LIVROCAIXA", "MOV_NFE_INUTILIZADAS"})
        EXPECT_TRUE(events.has(QStringLiteral(" COMO NOVO(S) - [") + QLatin1String(table) + QStringLiteral("]1")))
            << table;
    EXPECT_FALSE(events.has(QStringLiteral("JÁ GRAVADA NO SERVIDOR")));
    const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("1"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->renumberedRows, 3 * 6 + 3);

    // The next cycles find nothing to move and double nothing.
    shop.cycle();
    shop.cycle();
    expectShop(shop, {7, 2});
}

// The PDV's database is restored from a backup older than its last cycles: the rows the backup holds unmarked went
// central since and are only marked; the rows sold after the restore take the keys of rows that went central after
// the backup, and are stored as new.
TEST(Renumbered, APdvRestoredFromAnOlderBackupLosesAndDoublesNothing)
{
    ShopFixture shop;
    openShop(shop);
    sell(shop.pdv, 1, 3, 0);
    aloneRows(shop.pdv, 0);
    const Backup backup = backUp(shop.pdv);
    shop.cycle();
    sell(shop.pdv, 4, 5, 0);
    shop.cycle();
    expectShop(shop, {5, 1});

    rebuild(shop.pdv, backup);
    ASSERT_EQ(unmarkedRows(shop.pdv, QStringLiteral("MOV_VENDAS")), 3);
    sell(shop.pdv, 4, 6, 1);
    const EventLines events(shop);
    shop.cycle();
    // Sales 1 to 3 and the rows moved alone were central already: only marked. The new 4 and 5 are new sales; 6 too.
    expectShop(shop, {8, 1});
    EXPECT_TRUE(events.has(QStringLiteral("VENDA JÁ GRAVADA NO SERVIDOR")));
    EXPECT_TRUE(events.has(QStringLiteral(" COM NUMERAÇÃO REINICIADA: ")));
    EXPECT_TRUE(events.has(QStringLiteral("[MOV_VENDAS]4 (SERIE \"1\", ORDEM \"A\")")));
    EXPECT_FALSE(events.has(QStringLiteral("[MOV_VENDAS]1 (SERIE")));
    shop.cycle();
    expectShop(shop, {8, 1});
}

} // namespace
