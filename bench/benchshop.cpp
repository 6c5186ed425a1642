/*
 * Prepares the data the benchmarks run on and judges what a client left behind. Sales go into the
 * PDV database and products with a known starting stock into the central one; after a client's
 * turn, the row counts and the stock are compared with figures recomputed from the same numbering
 * and quantities. Filling and checking therefore depend on each other: a changed code formula,
 * quantity or starting stock has to change in both. The rest digests the final rows for comparison
 * between clients, reads the command line and takes memory figures from /proc.
 */
#include "benchshop.h"

#include "db/statement.h"
#include "support/salerows.h"
#include "support/shopnetwork.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace benchshop {

using testsupport::TestDatabase;

// The PDV's sales (NFC-e numbered, so every item also lowers QTDX) and the central product rows they sell.
void fill(fb::Connection& pdv, fb::Connection& central, int sales, int itemsPerSale, int firstSale, bool products)
{
    fb::ConnectParams p = pdv.params();
    fb::Connection c;
    c.open(p);
    c.begin();
    // Item keys run on from sale to sale, so a later batch continues where the earlier one
    // stopped: firstSale 301 with 5 items per sale starts at 300 * 5 + 1 = 1501. This holds only
    // if the earlier batches used the same itemsPerSale.
    int item = (firstSale - 1) * itemsPerSale + 1;
    for (int s = firstSale; s < firstSale + sales; ++s) {
        testsupport::addSale(c, s,
                             {{QStringLiteral("NOMECLIENTE"), QStringLiteral("Cliente número %1").arg(s)},
                              {QStringLiteral("DATA"), QDate(2026, 12, 15)},
                              {QStringLiteral("HORA"), QTime(10, s % 60, 0)},
                              {QStringLiteral("TOTAL"), QStringLiteral("%1.50").arg(s)},
                              {QStringLiteral("NFCE_NUMERO"), s},
                              {QStringLiteral("VENDEDOR"), 3}});
        for (int i = 0; i < itemsPerSale; ++i, ++item) {
            // Items cycle through the kProducts codes by item number: item 49 gets the code ending
            // in 49, item 50 wraps to the one ending in 00. The remainder keeps every code within
            // the range inserted centrally below.
            const QString code = QString::number(7891000000000LL + item % kProducts);
            testsupport::addItem(c, item, s,
                                 {{QStringLiteral("PRODUTO"), code},
                                  {QStringLiteral("PRODUTO2"), code},
                                  {QStringLiteral("DESCMERC"), QStringLiteral("Produto de código %1").arg(code)},
                                  {QStringLiteral("QTD"), QStringLiteral("1.5")},
                                  {QStringLiteral("SUBTOTAL"), QStringLiteral("7.25")}});
        }
    }
    // All sales of the call become visible together, in one transaction.
    c.commit();
    c.close();
    // A further batch sells the same codes, whose central rows the first call has already
    // inserted.
    if (!products)
        return;
    for (int i = 0; i < kProducts; ++i) {
        const QString code = QString::number(7891000000000LL + i);
        central.execute(QStringLiteral("INSERT INTO CAD_PRODUTOS (COD_BARRAS) VALUES (?)"), {code});
        central.execute(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, "
                                       "DEPARTAMENTO) VALUES (1, ?, 1000, 1000, 1)"),
                        {code});
    }
    central.execute(QStringLiteral("INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0)"));
    central.commit();
}

[[noreturn]] void wrong(const char* client, const QString& what)
{
    throw std::runtime_error(std::string(client) + ": " + what.toStdString());
}

// Every sale and item central once and marked on the PDV, every product's stock lowered by what it sold.
void check(const char* client, fb::Connection& central, fb::Connection& pdv, int sales, int itemsPerSale)
{
    // Widened before the multiplication, so that a large run doesn't overflow int.
    const qlonglong items = qlonglong(sales) * itemsPerSale;
    // The commit ends the reading transaction, so no count leaves one open on the connection.
    auto count = [](fb::Connection& db, const char* sql) {
        const qlonglong n = db.execute(QString::fromLatin1(sql)).scalar().toLongLong();
        db.commit();
        return n;
    };
    if (const qlonglong n = count(central, "SELECT COUNT(*) FROM MOV_VENDAS"); n != sales)
        wrong(client, QStringLiteral("%1 central sales instead of %2").arg(n).arg(sales));
    // The total alone would miss one sale stored twice while another is lost: with 300 sales that
    // is still 300 rows, but only 299 distinct values.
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
    // Repeats the code formula of fill() from item 1, so the PDV must have been filled from sale 1
    // without gaps.
    for (qlonglong item = 1; item <= items; ++item)
        ++sold[7891000000000LL + item % kProducts];
    // Stock is read in thousandths as whole numbers, which makes the comparison exact, without
    // floating-point rounding.
    const QList<QVariantList> stock
        = central
              .execute(QStringLiteral("SELECT COD_BARRAS, CAST(QTD * 1000 AS BIGINT), "
                                      "CAST(QTDX * 1000 AS BIGINT) FROM CAD_PRODUTOS_ESTOQUE"))
              .takeRows();
    central.commit();
    for (const QVariantList& row : stock) {
        // Starting stock 1000 is 1000000 thousandths and each item takes 1500. With 300 sales of 5
        // items, each of the 50 products is sold 30 times, which leaves 1000000 - 45000 = 955000.
        // A product nobody bought gets a count of 0 from the map and must still have its full
        // stock.
        const qlonglong expected = 1000000 - 1500LL * sold[row[0].toLongLong()];
        if (row[1].toLongLong() != expected || row[2].toLongLong() != expected)
            wrong(client,
                  QStringLiteral("stock of %1 is QTD %2, QTDX %3 thousandths instead of %4")
                      .arg(row[0].toString(), row[1].toString(), row[2].toString())
                      .arg(expected));
    }
}

namespace {

QString text(const QVariant& v)
{
    // Kept apart from an empty string, which comes out as its type name and a colon.
    if (v.isNull())
        return QStringLiteral("<null>");
    // The type name makes the number 1 and the string 1 differ in the digest.
    return QString::fromLatin1(v.typeName()) + u':' + v.toString();
}

} // namespace

QByteArray contents(fb::Connection& central, fb::Connection& pdv)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const std::pair<fb::Connection*, const char*> tables[] = {
        {&central, "SELECT * FROM MOV_VENDAS ORDER BY COD_VENDA"},
        {&central, "SELECT * FROM MOV_SUBTVENDAS ORDER BY COD_SUBVENDA"},
        {&central, "SELECT * FROM CAD_PRODUTOS ORDER BY COD_BARRAS"},
        {&central, "SELECT * FROM CAD_PRODUTOS_ESTOQUE ORDER BY COD_BARRAS"},
        {&central, "SELECT * FROM EMPRESA_2 ORDER BY CODIGO"},
        {&pdv, "SELECT * FROM MOV_VENDAS ORDER BY COD_VENDA"},
        {&pdv, "SELECT * FROM MOV_SUBTVENDAS ORDER BY COD_SUBVENDA"},
    };
    for (const auto& [db, sql] : tables) {
        // The query text goes in first, so the same rows in another table give another digest.
        hash.addData(QByteArrayView(sql));
        const QList<QVariantList> rows = db->execute(QString::fromLatin1(sql)).takeRows();
        db->commit();
        for (const QVariantList& row : rows) {
            // A separator byte after each value and another after each row keep the boundaries in
            // the digest; without them, text shifted from one column to the next could go
            // unnoticed.
            for (const QVariant& v : row)
                hash.addData(text(v).toUtf8().append('\x1f'));
            hash.addData(QByteArrayView("\x1e"));
        }
    }
    return hash.result().toHex();
}

void installCentral(testsupport::ShopNetwork& net, int host)
{
    net.command(
        {QStringLiteral("install"), QString::number(host), TestDatabase::templateFile(TestDatabase::Kind::Central)});
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    // Sorts the by-value copy, so the caller's rounds keep their order.
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count takes the mean of the middle two: 1, 2, 4, 10 gives 3.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::optional<DelayedRun> delayedRun(int argc, char** argv, const char* program, std::vector<int> defaultDelays)
{
    DelayedRun run;
    // atoi yields 0 for text that is no number. For sales and items the check below turns that
    // into the usage message, rounds are raised to 1, and a delay simply becomes 0 ms.
    run.sales = argc > 1 ? std::atoi(argv[1]) : run.sales;
    run.itemsPerSale = argc > 2 ? std::atoi(argv[2]) : run.itemsPerSale;
    run.rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : run.rounds;
    for (int i = 4; i < argc; ++i)
        run.delaysMs.push_back(std::atoi(argv[i]));
    if (run.delaysMs.empty())
        run.delaysMs = std::move(defaultDelays);
    if (run.sales < 1 || run.itemsPerSale < 1) {
        std::fprintf(stderr, "usage: %s [sales] [items per sale] [rounds] [added RTT in ms ...]\n", program);
        return std::nullopt;
    }
    const QString unavailable = testsupport::ShopNetwork::unavailableReason();
    // The server is probed only when the network is available, so an empty reason inside this
    // branch means that the server is missing.
    if (!unavailable.isEmpty() || !testsupport::serverRunning()) {
        std::fprintf(stderr, "%s: %s\n", program,
                     unavailable.isEmpty() ? "no Firebird server on 127.0.0.1:3050" : qPrintable(unavailable));
        return std::nullopt;
    }
    return run;
}

namespace peakrss {

namespace {

long long statusKib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:    1234 kB" loses the field name and the padding, then is cut at
        // the space, giving 1234. An unreadable file or an absent field gives 0.
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

void reset()
{
    // "5" resets the peak resident set size to what is resident now (proc(5), clear_refs).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // If the file can't be opened the mark silently stays, and kib() goes on reporting the earlier
    // peak.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

long long kib()
{
    return statusKib("VmHWM:");
}

long long nowKib()
{
    return statusKib("VmRSS:");
}

} // namespace peakrss

} // namespace benchshop
