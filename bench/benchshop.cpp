/*
 * Builds a predictable shop for a benchmark and afterwards proves that a client moved all of it.
 * The two halves share no state, only arithmetic: filling numbers the items from 1 across all
 * sales and derives each product code from that number, and checking repeats the derivation to
 * work out the stock that must remain. A change to the code formula, the quantity per item or the
 * opening stock therefore has to be made in both. The check expects exactly one transfer of one
 * fill, and the first mismatch ends it with an exception.
 */
#include "benchshop.h"

#include "db/statement.h"
#include "support/salerows.h"

#include <QDate>
#include <QTime>
#include <map>
#include <stdexcept>
#include <type_traits>

namespace benchshop {

using testsupport::TestDatabase;

// The PDV's sales (NFC-e numbered, so every item also lowers QTDX) and the central product rows they sell.
void fill(fb::Connection& pdv, TestDatabase& central, int sales, int itemsPerSale)
{
    fb::ConnectParams p = pdv.params();
    fb::Connection c;
    c.open(p);
    // One transaction spans all the sales, so other connections see none of them until the commit
    // below.
    c.begin();
    // Runs on across sales instead of restarting: with 5 items per sale, sale 2 holds items 6 to
    // 10.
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
            // The remainder cycles through the kProducts codes inserted centrally below: items 1
            // and 51 share a code, and item 50 gets the one with offset 0.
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

// Throwing std::runtime_error lets a benchmark's main print the message and exit with 1.
[[noreturn]] void wrong(const char* client, const QString& what)
{
    throw std::runtime_error(std::string(client) + ": " + what.toStdString());
}

// Every sale and item central once and marked on the PDV, every product's stock lowered by what it sold.
void check(const char* client, TestDatabase& central, fb::Connection& pdv, int sales, int itemsPerSale)
{
    // Widened before multiplying, so the product is not computed in int.
    const qlonglong items = qlonglong(sales) * itemsPerSale;
    auto count = [](auto& db, const char* sql) {
        if constexpr (std::is_same_v<std::decay_t<decltype(db)>, fb::Connection>) {
            const qlonglong n = db.execute(QString::fromLatin1(sql)).scalar().toLongLong();
            // The count is already read out here; the commit keeps no transaction of it open on
            // the caller's connection.
            db.commit();
            return n;
        } else {
            return db.scalar(QString::fromLatin1(sql)).toLongLong();
        }
    };
    if (const qlonglong n = count(central, "SELECT COUNT(*) FROM MOV_VENDAS"); n != sales)
        wrong(client, QStringLiteral("%1 central sales instead of %2").arg(n).arg(sales));
    // The plain count would still match if one sale arrived twice and another not at all.
    if (const qlonglong n = count(central, "SELECT COUNT(DISTINCT IDENTIFICA) FROM MOV_VENDAS"); n != sales)
        wrong(client, QStringLiteral("%1 distinct PDV sales centrally instead of %2").arg(n).arg(sales));
    if (const qlonglong n = count(central, "SELECT COUNT(*) FROM MOV_SUBTVENDAS"); n != items)
        wrong(client, QStringLiteral("%1 central items instead of %2").arg(n).arg(items));
    if (const qlonglong n = count(pdv,
                                  "SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO = 1 AND "
                                  "COD_VENDA_SERVIDOR IS NOT NULL");
        n != sales)
        wrong(client, QStringLiteral("%1 PDV sales written back instead of %2").arg(n).arg(sales));
    if (const qlonglong n = count(pdv, "SELECT COUNT(*) FROM MOV_SUBTVENDAS WHERE SINCRONIZADO = 1"); n != items)
        wrong(client, QStringLiteral("%1 PDV items marked instead of %2").arg(n).arg(items));
    std::map<qlonglong, int> sold; // product code -> items sold (1.5 units each)
    for (qlonglong item = 1; item <= items; ++item)
        ++sold[7891000000000LL + item % kProducts];
    // Scaling to thousandths lets the stock be compared as whole numbers, without rounding.
    for (const QVariantList& row : central.rows(QStringLiteral(
             "SELECT COD_BARRAS, CAST(QTD * 1000 AS BIGINT), CAST(QTDX * 1000 AS BIGINT) FROM CAD_PRODUTOS_ESTOQUE"))) {
        // 300 sales of 5 items sell each product 30 times: 1000000 - 1500 * 30 = 955000, or 955
        // units. A product never sold counts as 0 and must still have its 1000.
        const qlonglong expected = 1000000 - 1500LL * sold[row[0].toLongLong()];
        if (row[1].toLongLong() != expected || row[2].toLongLong() != expected)
            wrong(client,
                  QStringLiteral("stock of %1 is QTD %2, QTDX %3 thousandths instead of %4")
                      .arg(row[0].toString(), row[1].toString(), row[2].toString())
                      .arg(expected));
    }
}

} // namespace benchshop
