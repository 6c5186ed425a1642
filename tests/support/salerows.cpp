/*
 * Puts PDV rows in place for tests and sets up triggers that refuse to mark chosen ones. Sales and
 * items are written at once: defaults are merged with the test's own columns and go out as one
 * INSERT on a connection, which the TestDatabase overloads then commit. Rows of the other tables
 * come back as column lists, ready for insertRow, and take their dates from fixtureDay() so that
 * they agree with one another.
 */
#include "salerows.h"

#include "db/statement.h"
#include "fbtest.h"
#include "testclock.h"

#include <QDate>
#include <QDateTime>

#include <QStringList>

namespace testsupport {

namespace {

// Names and values line up because keys() and values() of a QVariantMap both run in ascending key
// order. Nothing is committed here: the row belongs to the caller's transaction. The map must not
// be empty, since Firebird has no INSERT with an empty column list.
void insert(fb::Connection& c, const QString& table, const QVariantMap& columns)
{
    QStringList markers;
    for (qsizetype i = 0; i < columns.size(); ++i)
        markers.append(QStringLiteral("?"));
    c.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, columns.keys().join(QLatin1String(", ")), markers.join(QLatin1String(", "))),
              columns.values());
}

// Takes the defaults by value and overwrites them, so the test's columns win: TOTAL "25.00"
// replaces "10.00". A null value also replaces its default and is written as null. Keys compare
// case-sensitively, so a name in lower case would be added beside the default instead of replacing
// it.
QVariantMap merged(QVariantMap defaults, const QVariantMap& columns)
{
    for (auto it = columns.begin(); it != columns.end(); ++it)
        defaults.insert(it.key(), it.value());
    return defaults;
}

} // namespace

// The caller must commit before another connection can see the sale. COD_VENDA is one of the
// defaults too, so a COD_VENDA in columns overrides codVenda.
void addSale(fb::Connection& pdv, int codVenda, const QVariantMap& columns)
{
    insert(pdv, QStringLiteral("MOV_VENDAS"),
           merged({{QStringLiteral("COD_VENDA"), codVenda},
                   {QStringLiteral("SERIE"), QStringLiteral("1")},
                   {QStringLiteral("ORDEM"), QStringLiteral("A")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10.00")},
                   {QStringLiteral("PRONTO"), 1},
                   {QStringLiteral("SINCRONIZADO"), 0}},
                  columns));
}

void addItem(fb::Connection& pdv, int codSubvenda, int codVenda, const QVariantMap& columns)
{
    insert(pdv, QStringLiteral("MOV_SUBTVENDAS"),
           merged({{QStringLiteral("COD_SUBVENDA"), codSubvenda},
                   {QStringLiteral("COD_VENDA"), codVenda},
                   {QStringLiteral("PRODUTO"), QStringLiteral("100")},
                   {QStringLiteral("PRODUTO2"), QStringLiteral("100")},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("SUBTOTAL"), QStringLiteral("10.00")}},
                  columns));
}

// Commits at once, so that other connections, such as the program's, can read the sale. The commit
// ends the admin connection's whole transaction, including earlier work still pending on it.
void addSale(TestDatabase& pdv, int codVenda, const QVariantMap& columns)
{
    addSale(pdv.admin(), codVenda, columns);
    pdv.admin().commit();
}

void addItem(TestDatabase& pdv, int codSubvenda, int codVenda, const QVariantMap& columns)
{
    addItem(pdv.admin(), codSubvenda, codVenda, columns);
    pdv.admin().commit();
}

// venda is a QVariant, unlike in the settlement and cheque rows, so a test can pass null for a
// receivable without a sale. The client code follows from the row's code: codigo 3 gives CLIENTE
// 43, the same as settlementRow(3, ...) gives.
Columns receivableRow(int codigo, const QVariant& venda, int parcelaTotal)
{
    return {{QStringLiteral("CODIGO"), codigo},
            {QStringLiteral("VENDA"), venda},
            {QStringLiteral("SINCRONIZADO"), 0},
            {QStringLiteral("CLIENTE"), 40 + codigo},
            {QStringLiteral("CLIENTE_NOME"), QStringLiteral("JOÃO")},
            {QStringLiteral("PARCELA"), 1},
            {QStringLiteral("PARCELA_TOTAL"), parcelaTotal},
            {QStringLiteral("DATAVENCTO"), fixtureDay().addDays(31)},
            {QStringLiteral("TOTALRECEBER"), dec("17.50")}};
}

Columns settlementRow(int codigo, int venda)
{
    return {{QStringLiteral("CODIGO"), codigo},
            {QStringLiteral("VENDA"), venda},
            {QStringLiteral("SINCRONIZADO"), 0},
            {QStringLiteral("PARCELA"), 1},
            {QStringLiteral("CLIENTE"), 40 + codigo},
            {QStringLiteral("NOMECLIENTE"), QStringLiteral("JOÃO")},
            {QStringLiteral("DATAEMISSAO"), fixtureDay()},
            {QStringLiteral("DATAVENCTO"), fixtureDay().addDays(31)},
            {QStringLiteral("VALORRECEBIDO"), dec("17.50")}};
}

// The cheque number is codigo padded with zeros to six digits: 7 becomes "000007", while a longer
// code keeps all its digits. valor must be text that Decimal::parse accepts, because dec()
// dereferences the result.
Columns chequeRow(int codigo, int venda, const char* valor)
{
    return {{QStringLiteral("CODIGO"), codigo},
            {QStringLiteral("EMPRESA"), 1},
            {QStringLiteral("BANCO"), QStringLiteral("001")},
            {QStringLiteral("CHEQUE"), QStringLiteral("%1").arg(codigo, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("SACADO"), QStringLiteral("D'ÁVILA")},
            {QStringLiteral("EMISSAO"), QDateTime(fixtureDay(), QTime(9, 0))},
            {QStringLiteral("VALOR"), dec(valor)},
            {QStringLiteral("VENDA"), venda},
            {QStringLiteral("SINCRONIZADO"), 0}};
}

// A new range: its flag is null until the voided-range step normalises it.
Columns voidedRangeRow(int codigo)
{
    // ANO holds the last two digits of the year, so 2031 would give 31. SINCRONIZADO is named with
    // an invalid QVariant rather than left out, so the INSERT supplies a null and a column default
    // cannot take its place.
    return {{QStringLiteral("EMPRESA"), 1},
            {QStringLiteral("CODIGO"), codigo},
            {QStringLiteral("MODELO"), 65},
            {QStringLiteral("SERIE"), QStringLiteral("1")},
            {QStringLiteral("ANO"), fixtureDay().year() % 100},
            {QStringLiteral("INICIAL"), 100},
            {QStringLiteral("FINAL"), 120},
            {QStringLiteral("DATA"), fixtureDay()},
            {QStringLiteral("HORA"), QStringLiteral("14:30:00")},
            {QStringLiteral("SINCRONIZADO"), QVariant()}};
}

Columns cashEntryRow(int codigo, const QString& historico)
{
    return {{QStringLiteral("CODIGO"), codigo},       {QStringLiteral("COD_PLANOCONTA"), QStringLiteral("1.01.001")},
            {QStringLiteral("HISTORICO"), historico}, {QStringLiteral("VALOR"), dec("17.50")},
            {QStringLiteral("DATA"), fixtureDay()},   {QStringLiteral("SINCRONIZADO"), 0}};
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& pdvTables()
{
    static const QStringList tables{QStringLiteral("MOV_VENDAS"),    QStringLiteral("MOV_SUBTVENDAS"),
                                    QStringLiteral("MOV_RECEBER"),   QStringLiteral("MOV_LIQCRECEBER"),
                                    QStringLiteral("MOV_CHEQUES"),   QStringLiteral("MOV_NFE_INUTILIZADAS"),
                                    QStringLiteral("MOV_LIVROCAIXA")};
    return tables;
}

void refuseMarks(TestDatabase& pdv, const QString& table, const QString& keyColumn, int key, int times)
{
    fb::Connection& admin = pdv.admin();
    // The table's name is cut to 16 characters to keep the object names within the 31 that
    // Firebird 3 allows: MOV_NFE_INUTILIZADAS with key 5 gives MOV_NFE_INUTILIZ_5, plus a
    // two-character prefix. A second call for the same table and key would collide with the
    // existing objects.
    const QString name = QStringLiteral("%1_%2").arg(table.left(16)).arg(key);
    // The exception and the sequence come before the trigger because its body refers to them.
    admin.executeImmediate(QStringLiteral("CREATE EXCEPTION E_%1 'marca recusada em %2 %3'").arg(name, table).arg(key));
    admin.executeImmediate(QStringLiteral("CREATE SEQUENCE G_%1").arg(name));
    // A sequence is not rolled back with a transaction, so it still counts a mark whose update the
    // exception undid. With times 2 the first two marks draw 1 and 2 and are refused; the third
    // draws 3 and passes. The draw stands last in the condition so that updates of other rows
    // don't use up the count.
    const QString limit = times > 0 ? QStringLiteral(" AND GEN_ID(G_%1, 1) <= %2").arg(name).arg(times) : QString();
    admin.executeImmediate(QStringLiteral("CREATE TRIGGER T_%1 FOR %2 BEFORE UPDATE AS BEGIN IF (NEW.%3 = %4 AND "
                                          "NEW.SINCRONIZADO = 1%5) THEN EXCEPTION E_%1; END")
                               .arg(name, table, keyColumn)
                               .arg(key)
                               .arg(limit));
}

} // namespace testsupport
