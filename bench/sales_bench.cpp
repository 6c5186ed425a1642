// Throughput of the sales transfer: one sync cycle over a PDV with 1,000 ready sales of 5 items each, against the
// loopback server, next to a minimal client that issues the same statements with the same round trips per row
// straight through the Firebird layer.
//
//   bench_sales [sales] [items per sale] [rounds]
//
// Every statement that changes data is committed at once, so with the server's forced writes most of the time is the
// disk's; RECEBE_TEST_DBDIR=/dev/shm/... (a folder the server's user can write) takes the disk out and leaves the
// cost of the program itself.

#include "db/connection.h"
#include "db/statement.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/engine.h"
#include "sync/tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int kProducts = 50;

// The PDV's sales (NFC-e numbered, so every item also lowers QTDX) and the central product rows they sell.
void fill(testsupport::TestDatabase& pdv, testsupport::TestDatabase& central, int sales, int itemsPerSale)
{
    fb::ConnectParams p = pdv.params();
    p.autoCommit = false;
    fb::Connection c;
    c.open(p);
    int item = 1;
    for (int s = 1; s <= sales; ++s) {
        testsupport::addSale(c, s,
                             {{QStringLiteral("NOMECLIENTE"), QStringLiteral("Cliente número %1").arg(s)},
                              {QStringLiteral("DATA"), QDate(2026, 12, 15)},
                              {QStringLiteral("HORA"), QTime(10, s % 60, 0)},
                              {QStringLiteral("TOTAL"), QStringLiteral("%1.50").arg(s)},
                              {QStringLiteral("NFCE_NUMERO"), s},
                              {QStringLiteral("VENDEDOR"), 3}});
        for (int i = 0; i < itemsPerSale; ++i, ++item) {
            const QString code = QString::number(7891000000000LL + item % kProducts);
            testsupport::addItem(c, item, s,
                                 {{QStringLiteral("PRODUTO"), code},
                                  {QStringLiteral("PRODUTO2"), code},
                                  {QStringLiteral("DESCMERC"), QStringLiteral("Produto de código %1").arg(code)},
                                  {QStringLiteral("QTD"), QStringLiteral("1.5")},
                                  {QStringLiteral("SUBTOTAL"), QStringLiteral("7.25")}});
        }
    }
    c.commit();
    c.close();
    for (int i = 0; i < kProducts; ++i) {
        const QString code = QString::number(7891000000000LL + i);
        central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES (?)"), {code});
        central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                    "VALUES (1, ?, 1000, 1000, 1)"),
                     {code});
    }
    central.exec(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
}

QVariantList markersFor(const QStringList& columns)
{
    return QVariantList(columns.size());
}

QString insertSql(const QString& table, const QStringList& columns)
{
    QStringList markers;
    for (qsizetype i = 0; i < columns.size(); ++i)
        markers.append(QStringLiteral("?"));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QLatin1String(", ")), markers.join(QLatin1String(", ")));
}

// The statements of one cycle over the PDV, issued directly: the same texts, values and round trips per row as the
// transfer, without its panes, message points, statement lists or journal.
void minimalClient(fb::Connection& pdv, fb::Connection& central)
{
    const QStringList& saleColumns = recebe::tables::movVendas();
    const QStringList& itemColumns = recebe::tables::movSubtvendas();
    const QString insertSale = insertSql(QStringLiteral("MOV_VENDAS"), saleColumns);
    const QString insertItem = insertSql(QStringLiteral("MOV_SUBTVENDAS"), itemColumns);
    const QString identity
        = QStringLiteral(" WHERE COD_VENDA = ? AND SERIE IS NOT DISTINCT FROM ? AND ORDEM IS NOT DISTINCT FROM ?");
    const QDate today(2026, 12, 16);

    const QVariant newest = pdv.execute(QStringLiteral("select max(cod_venda) from mov_vendas")).rows()[0][0];
    pdv.execute(QStringLiteral("update MOV_VENDAS\nset sincronizado = 0\nwhere sincronizado is null\nand total > 0\n"
                               "and cod_venda < ?"),
                {newest});
    pdv.execute(QStringLiteral("update MOV_VENDAS\nset PRONTO = 1\nwhere sincronizado <> 1\nand total > 0\n"
                               "and cod_venda < ?"),
                {newest});
    fb::Statement& ready = pdv.execute(
        QStringLiteral("SELECT * FROM MOV_VENDAS\nWHERE PRONTO = 1\nAND SINCRONIZADO <> 1\nORDER BY COD_VENDA"));
    const QStringList readyColumns = ready.columnNames();
    const QList<QVariantList> sales = ready.takeRows();
    central.execute(QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = 1"));

    auto col = [](const QStringList& names, const QString& name) { return int(names.indexOf(name)); };
    for (const QVariantList& sale : sales) {
        const QVariant cod = sale[col(readyColumns, QStringLiteral("COD_VENDA"))];
        const QVariant serie = sale[col(readyColumns, QStringLiteral("SERIE"))];
        const QVariant ordem = sale[col(readyColumns, QStringLiteral("ORDEM"))];
        pdv.execute(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS") + identity, {cod, serie, ordem});
        const QString drawSale = QStringLiteral("select gen_id(gen_mov_vendas_id,1) from rdb$database");
        const auto key = qint32(central.execute(drawSale).rows()[0][0].toLongLong());
        QVariantList row = markersFor(saleColumns);
        row[col(saleColumns, QStringLiteral("EMPRESA"))] = QStringLiteral("1");
        row[col(saleColumns, QStringLiteral("COD_VENDA"))] = key;
        for (const QString& c : recebe::tables::movVendasCopied())
            row[col(saleColumns, c)] = sale[col(readyColumns, c)];
        row[col(saleColumns, QStringLiteral("CAIXA"))] = QStringLiteral("CAIXA_1");
        row[col(saleColumns, QStringLiteral("PRONTO"))] = QStringLiteral("1");
        row[col(saleColumns, QStringLiteral("IDENTIFICA"))] = cod.toString();
        central.execute(insertSale, row);
        pdv.execute(QStringLiteral("UPDATE MOV_VENDAS SET EMPRESA = 1, COD_VENDA_SERVIDOR = ?, SINCRONIZADO = 1")
                        + identity,
                    {key, cod, serie, ordem});

        fb::Statement& itemsOfSale
            = pdv.execute(QStringLiteral("SELECT * FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?"), {cod});
        const QStringList names = itemsOfSale.columnNames();
        const QList<QVariantList> items = itemsOfSale.takeRows();
        for (const QVariantList& item : items) {
            const QVariant produto = item[col(names, QStringLiteral("PRODUTO"))];
            const QVariant produto2 = item[col(names, QStringLiteral("PRODUTO2"))];
            QVariantList irow = markersFor(itemColumns);
            irow[col(itemColumns, QStringLiteral("EMPRESA"))] = QStringLiteral("1");
            const QString drawItem = QStringLiteral("select gen_id(gen_mov_subtvendas_id,1) from rdb$database");
            irow[col(itemColumns, QStringLiteral("COD_SUBVENDA"))] = central.execute(drawItem).rows()[0][0];
            irow[col(itemColumns, QStringLiteral("COD_VENDA"))] = key;
            for (const QString& c : recebe::tables::movSubtvendasCopied())
                irow[col(itemColumns, c)] = item[col(names, c)];
            irow[col(itemColumns, QStringLiteral("ORDEM"))] = item[col(names, QStringLiteral("ORDEM"))];
            irow[col(itemColumns, QStringLiteral("PRODUTO2"))] = produto2;
            irow[col(itemColumns, QStringLiteral("COD_COMISSIONADO"))]
                = sale[col(readyColumns, QStringLiteral("VENDEDOR"))];
            irow[col(itemColumns, QStringLiteral("PRONTO"))] = QStringLiteral("1");
            central.execute(insertItem, irow);
            central.execute(QStringLiteral("UPDATE CAD_PRODUTOS\nSET DATA_ULT_VENDA = ?\nWHERE COD_BARRAS = ?"),
                            {today, produto});
            const bool found = !central
                                    .execute(QStringLiteral("SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE\nWHERE "
                                                            "COD_BARRAS = ?\nAND DEPARTAMENTO = 1"),
                                             {produto})
                                    .rows()
                                    .isEmpty();
            if (!found)
                central.execute(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, "
                                               "DEPARTAMENTO)\nVALUES (1, ?, 0, 0, 1)"),
                                {produto});
            const QVariant qtd = item[col(names, QStringLiteral("QTD"))];
            central.execute(QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE\nSET QTD = QTD - ?\n"
                                           "WHERE COD_BARRAS = ?\nAND DEPARTAMENTO = 1"),
                            {qtd, produto2});
            central.execute(QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE\nSET QTDX = QTDX - ?\n"
                                           "WHERE COD_BARRAS = ?\nAND DEPARTAMENTO = 1"),
                            {qtd, produto2});
            pdv.execute(QStringLiteral("UPDATE MOV_SUBTVENDAS SET SINCRONIZADO = 1 WHERE COD_SUBVENDA = ?"),
                        {item[col(names, QStringLiteral("COD_SUBVENDA"))]});
        }
    }
    central.commit();
    pdv.commit();
}

struct Figures {
    double seconds = 0;
    qlonglong sales = 0;
    qlonglong items = 0;
};

void print(const char* what, const Figures& f)
{
    std::printf("%-34s %6lld sales %6lld items in %7.3f s: %8.1f sales/s %9.1f items/s\n", what, f.sales, f.items,
                f.seconds, f.sales / f.seconds, f.items / f.seconds);
}

Figures counted(testsupport::TestDatabase& central, double seconds)
{
    return Figures{seconds, central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toLongLong(),
                   central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")).toLongLong()};
}

// One cycle of the engine over a freshly filled shop.
double engineRun(int sales, int itemsPerSale, Figures* figures)
{
    testsupport::ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    fill(shop.pdv, shop.central, sales, itemsPerSale);
    shop.start();
    shop.shell().TimerBancoTimer();
    if (!shop.engine().TBLPDV().isOpen())
        throw std::runtime_error(shop.shell().lastWatchdogError().toStdString());
    QElapsedTimer timer;
    timer.start();
    shop.cycle();
    *figures = counted(shop.central, timer.nsecsElapsed() / 1e9);
    if (!shop.reporter.messages.isEmpty())
        throw std::runtime_error(shop.reporter.messages.first().toStdString());
    return figures->seconds;
}

// The minimal client over another freshly filled pair of databases, with the engine's character sets.
double directRun(int sales, int itemsPerSale, Figures* figures)
{
    testsupport::TestDatabase central(testsupport::TestDatabase::Kind::Central);
    testsupport::TestDatabase pdv(testsupport::TestDatabase::Kind::Pdv);
    fill(pdv, central, sales, itemsPerSale);
    fb::Connection pdvConnection;
    fb::Connection centralConnection;
    pdvConnection.open(pdv.params(QStringLiteral("NONE")));
    centralConnection.open(central.params(QStringLiteral("ISO8859_1")));
    QElapsedTimer timer;
    timer.start();
    minimalClient(pdvConnection, centralConnection);
    *figures = counted(central, timer.nsecsElapsed() / 1e9);
    return figures->seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int itemsPerSale = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    if (!testsupport::serverRunning()) {
        std::fprintf(stderr, "bench_sales: no Firebird server on 127.0.0.1:3050 (scripts/firebird-start.sh)\n");
        return 2;
    }
    std::printf("one cycle over a PDV with %d ready sales of %d items each, loopback server, databases in %s\n", sales,
                itemsPerSale, qPrintable(testsupport::testDatabaseDir()));
    try {
        Figures engineTotal;
        Figures directTotal;
        for (int round = 1; round <= rounds; ++round) {
            Figures engine;
            Figures direct;
            // Alternating which side goes first spreads the load of a shared machine over both.
            if (round % 2) {
                engineRun(sales, itemsPerSale, &engine);
                directRun(sales, itemsPerSale, &direct);
            } else {
                directRun(sales, itemsPerSale, &direct);
                engineRun(sales, itemsPerSale, &engine);
            }
            if (engine.sales != sales || direct.sales != sales || engine.items != qlonglong(sales) * itemsPerSale
                || direct.items != qlonglong(sales) * itemsPerSale) {
                std::fprintf(stderr, "bench_sales: not every sale or item was copied\n");
                return 1;
            }
            std::printf("round %d\n", round);
            print("  sync cycle (engine):", engine);
            print("  minimal prepared-statement client:", direct);
            std::printf("  engine time / minimal client time: %.3f\n", engine.seconds / direct.seconds);
            engineTotal = {engineTotal.seconds + engine.seconds, engineTotal.sales + engine.sales,
                           engineTotal.items + engine.items};
            directTotal = {directTotal.seconds + direct.seconds, directTotal.sales + direct.sales,
                           directTotal.items + direct.items};
        }
        if (rounds > 1) {
            std::printf("all rounds\n");
            print("  sync cycle (engine):", engineTotal);
            print("  minimal prepared-statement client:", directTotal);
            std::printf("  engine time / minimal client time: %.3f\n", engineTotal.seconds / directTotal.seconds);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sales: %s\n", e.what());
        return 1;
    }
    return 0;
}
