#include "sync/transfers/items.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/decimal.h"
#include "db/insertonlytable.h"
#include "sync/cycle/pdvturn.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/centralbatch.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/saleunit.h"
#include "sync/transfers/statementrunner.h"
#include "sync/transfers/tables.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace recebe {

namespace {

const QStringList kProductDate{QStringLiteral("UPDATE CAD_PRODUTOS"), QStringLiteral("SET DATA_ULT_VENDA = ?"),
                               QStringLiteral("WHERE COD_BARRAS = ?")};
const QStringList kStockRow{QStringLiteral("SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE"),
                            QStringLiteral("WHERE COD_BARRAS = ?"), QStringLiteral("AND DEPARTAMENTO = 1")};
// The row starts at zero and is lowered afterwards like an existing one, so a first sale of 2
// leaves QTD at -2.
const QStringList kNewStockRow{
    QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO)"),
    QStringLiteral("VALUES (1, ?, 0, 0, 1)")};
const QStringList kLowerQtd{QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE"), QStringLiteral("SET QTD = QTD - ?"),
                            QStringLiteral("WHERE COD_BARRAS = ?"), QStringLiteral("AND DEPARTAMENTO = 1")};
// QTDX is lowered apart from QTD, since it applies only to sales with a fiscal number and takes
// the product code in numeric form.
const QStringList kLowerQtdx{QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE"), QStringLiteral("SET QTDX = QTDX - ?"),
                             QStringLiteral("WHERE COD_BARRAS = ?"), QStringLiteral("AND DEPARTAMENTO = 1")};

const QString kTable = QStringLiteral("MOV_SUBTVENDAS");

// Decides whether a sale carries an NF-e or NFC-e number: null, zero and text that is not a number
// all count as none.
bool isPositive(const QVariant& v)
{
    if (v.isNull())
        return false;
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>().sign() > 0;
    return v.toDouble() > 0;
}

// The item's quantity as the stock statements take it: two decimals, half away from zero (1.234 -> 1.23,
// 1.235 -> 1.24). A missing quantity lowers nothing.
fb::Decimal quantity(const QVariant& v)
{
    if (v.isNull())
        return fb::Decimal{0, 2};
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>().rounded(2);
    // Integers and text go through their decimal text, so the rounding works on the digits as
    // written and not on a binary approximation.
    if (v.metaType().id() != QMetaType::Double && v.metaType().id() != QMetaType::Float) {
        if (auto exact = fb::Decimal::parse(v.toString().trimmed()))
            return exact->rounded(2);
    }
    // Left for floating-point values and for text that parse() did not accept.
    return fb::Decimal::fromDouble(v.toDouble(), 2);
}

// Digits of a number printed with an exponent ("1.23456789012346e+19") written out in full.
QString withoutExponent(const QString& text)
{
    const qsizetype e = text.indexOf(u'e');
    if (e < 0)
        return text;
    QString mantissa = text.left(e);
    const int exponent = text.mid(e + 1).toInt();
    // The sign is set aside so that only digits are counted and padded, and is put back at the
    // end.
    const bool negative = mantissa.startsWith(u'-');
    if (negative)
        mantissa.remove(0, 1);
    const qsizetype point = mantissa.indexOf(u'.');
    QString digits = mantissa;
    qsizetype integerDigits = mantissa.size();
    if (point >= 0) {
        digits.remove(point, 1);
        integerDigits = point;
    }
    // The number of digits before the decimal point once the exponent is applied. For
    // 1.23456789012346e+19 it is 1 + 19 = 20, so the 15 digits get 5 zeros behind them. For
    // 1.5e-05 it is 1 - 5 = -4, which gives 0.000015.
    integerDigits += exponent;
    QString plain;
    if (integerDigits <= 0)
        plain = QStringLiteral("0.") + QString(-integerDigits, u'0') + digits;
    else if (integerDigits >= digits.size())
        plain = digits + QString(integerDigits - digits.size(), u'0');
    else
        plain = digits.left(integerDigits) + u'.' + digits.mid(integerDigits);
    return negative ? u'-' + plain : plain;
}

} // namespace

std::optional<QString> ItemsTransfer::numericCode(const QVariant& code)
{
    // Accepts a sign, a point or a comma as the decimal mark, and an exponent; thousands
    // separators and an empty text do not match.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    if (code.isNull())
        return std::nullopt;
    QString text = code.toString().trimmed();
    if (!number.match(text).hasMatch())
        return std::nullopt;
    text.replace(u',', u'.');
    bool ok = false;
    // Parsed in the C locale, so the result does not depend on the machine's settings. A match can
    // still be too large for a double, such as 1e999, and then gives nothing.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Handled apart so that "-0" does not come out with its sign.
    if (value == 0)
        return QStringLiteral("0");
    // Codes of up to 15 digits keep them all. Longer ones are rounded: 12345678901234567 becomes
    // 1.23456789012346e+16, written as 12345678901234600.
    return withoutExponent(QString::number(value, 'g', 15));
}

void ItemsTransfer::run(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    const QString& nome = turn.row().nome;

    turn.log(Pane::RichEventos,
             QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [ITENS DAS VENDAS]") + nome);

    for (const fb::Row& item : sale.rowsOf(GroupRows::Table::Items))
        takeItem(sale, item);

    turn.log(Pane::RichEventos,
             QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [ITENS DAS VENDAS]") + nome);
}

void ItemsTransfer::takeItem(SaleUnit& unit, const fb::Row& item)
{
    PdvTurn& turn = unit.turn();
    const StoredSale& sale = unit.sale();
    const QVariant produto = item.value(u"PRODUTO");
    const QVariant produto2 = item.value(u"PRODUTO2");
    const QVariant codSubvenda = item.value(u"COD_SUBVENDA");
    // Stored with this sale by another copy of the program whose marks failed: only marked, its stock lowered once.
    if (unit.storedBefore(kTable, codSubvenda))
        return;

    turn.log(Pane::RichItens,
             QStringLiteral(" - VENDA: ") + dashFill(QString::number(sale.centralKey), 10)
                 + dashFill(displayText(produto), 15)
                 + dashFill(leftBytes(displayText(item.value(u"DESCMERC")), 70), 70)
                 + dashFill(money(item.value(u"SUBTOTAL")), 13));

    fb::InsertOnlyTable& table = turn.tables().items;
    if (!table.isOpen())
        table.open(turn.central());
    const qint32 centralKey = turn.keys().nextKey(tables::kItemsGenerator);
    {
        fb::NewRow central(table);
        central.setValue(QStringLiteral("COD_SUBVENDA"), centralKey);
        central.setValue(QStringLiteral("COD_VENDA"), sale.centralKey);
        for (const QString& column : tables::movSubtvendasCopied())
            central.copyFrom(item, column);
        const QVariant ordem = item.value(u"ORDEM");
        central.setValue(QStringLiteral("ORDEM"), ordem.toString().isEmpty() ? QVariant(QStringLiteral("0")) : ordem);
        central.setValue(QStringLiteral("PRODUTO2"), produto2.toString().isEmpty() ? produto : produto2);
        central.setValue(QStringLiteral("COD_COMISSIONADO"), sale.vendedor);
        central.setValue(QStringLiteral("PRONTO"), QStringLiteral("1"));
        storeRow(turn, central);
    }

    lowerStock(unit, item);

    turn.log(Pane::RichEventos,
             QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [ITENS VENDAS]") + turn.row().ip
                 + QStringLiteral(" SUB. VENDA ") + displayText(codSubvenda));

    unit.taken(kTable, codSubvenda, centralKey);
}

void ItemsTransfer::lowerStock(SaleUnit& unit, const fb::Row& item)
{
    PdvTurn& turn = unit.turn();
    const StoredSale& sale = unit.sale();
    const QVariant produto = item.value(u"PRODUTO");
    const QVariant produto2 = item.value(u"PRODUTO2");
    const QVariant codSubvenda = item.value(u"COD_SUBVENDA");
    // The product and stock statements go through the runners: one that fails is undone alone, reported, and the
    // item and its sale go on. Other turns write these rows too: from the first such statement until the unit's
    // central transaction ends no other turn does (a group gathered into a batch passes the gate when it sends them).
    // What the unit did for the product already (its date, its stock row) is not asked again.
    const QString product = produto.isNull() ? QString() : displayText(produto);
    const QVariant qtd = QVariant::fromValue(quantity(item.value(u"QTD")));
    const QString stockProduct = produto2.isNull() ? QString() : displayText(produto2);
    const bool fiscal = isPositive(sale.nfeNumero) || isPositive(sale.nfceNumero);
    const std::optional<QString> fiscalCode = fiscal ? numericCode(produto2) : std::nullopt;
    // Reported like a failed statement: the item and the rest of the sale still go through.
    const QString notANumber = QStringLiteral("PRODUTO2 \"%1\" do item %2 não é um número: o estoque fiscal (QTDX) "
                                              "não foi baixado.")
                                   .arg(produto2.toString(), displayText(codSubvenda));

    if (CentralBatch* batch = turn.centralBatch()) {
        // The batch asks for a product's date and stock row once, while a sale that needs them is stored. A null
        // PRODUTO is never found, and gets no stock row.
        batch->runnerStatement(turn.stockRunner(), CentralBatch::Step::ProductDate, product, kProductDate,
                               {turn.today(), produto});
        if (!product.isNull())
            batch->stockRowUnlessFound(product, turn.generalRunner(), kStockRow, turn.generalRunner(), kNewStockRow,
                                       {produto});
        batch->runnerStatement(turn.stockRunner(), CentralBatch::Step::LowerQtd, stockProduct, kLowerQtd,
                               {qtd, produto2});
        if (fiscalCode)
            batch->runnerStatement(turn.stockRunner(), CentralBatch::Step::LowerQtdx, stockProduct, kLowerQtdx,
                                   {qtd, *fiscalCode});
        else if (fiscal)
            batch->runnerReport(turn.stockRunner(), kLowerQtdx, {qtd, produto2}, notANumber);
    } else {
        turn.enterSharedRows();
        ProductsTouched& touched = unit.products();
        if (product.isNull() || !touched.dated.contains(product)) {
            if (turn.stockRunner().execute(kProductDate, {turn.today(), produto}) && !product.isNull())
                touched.dated.insert(product);
        }
        if (product.isNull() || !touched.withStockRow.contains(product)) {
            const auto stockRow = turn.generalRunner().select(kStockRow, {produto});
            // After a failed lookup whether the row exists is unknown, and a second stock row for the product would
            // split its quantity. A null PRODUTO is never found, so a row for it would be added every time.
            bool hasRow = stockRow && !stockRow->isEmpty();
            if (stockRow && stockRow->isEmpty() && !produto.isNull())
                hasRow = turn.generalRunner().execute(kNewStockRow, {produto});
            if (hasRow && !product.isNull())
                touched.withStockRow.insert(product);
        }
        turn.stockRunner().execute(kLowerQtd, {qtd, produto2});
        if (fiscalCode)
            turn.stockRunner().execute(kLowerQtdx, {qtd, *fiscalCode});
        else if (fiscal)
            turn.stockRunner().reportFailure(kLowerQtdx, {qtd, produto2}, notANumber);
    }
}

} // namespace recebe
