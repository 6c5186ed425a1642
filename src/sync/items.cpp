/*
 * Moves the items of one sale from the PDV to the central database. run reads them from the PDV
 * connection and passes them one by one to takeItem, which inserts the central row, then updates
 * the product's last-sale date and stock through the toolkit, and marks the item on the PDV last.
 * The toolkit's two statement lists are shared, so each is cleared and refilled before it is used
 * again. An exception from the insert ends the sale's loop, while a PRODUTO2 that is no number is
 * only reported.
 */
#include "items.h"

#include "db/decimal.h"
#include "engine.h"
#include "logformat.h"
#include "tables.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace recebe {

namespace {

const QStringList kItemsOfSale{QStringLiteral("SELECT * FROM MOV_SUBTVENDAS WHERE COD_VENDA = ?")};
const QString kMarkItem = QStringLiteral("UPDATE MOV_SUBTVENDAS SET SINCRONIZADO = 1 WHERE COD_SUBVENDA = ?");
const QStringList kProductDate{QStringLiteral("UPDATE CAD_PRODUTOS"), QStringLiteral("SET DATA_ULT_VENDA = ?"),
                               QStringLiteral("WHERE COD_BARRAS = ?")};
const QStringList kStockRow{QStringLiteral("SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE"),
                            QStringLiteral("WHERE COD_BARRAS = ?"), QStringLiteral("AND DEPARTAMENTO = 1")};
// The row starts at zero, so the lowering that follows can take it negative: a first sale of 2
// leaves QTD at -2 when PRODUTO2 is the same code.
const QStringList kNewStockRow{
    QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO)"),
    QStringLiteral("VALUES (1, ?, 0, 0, 1)")};
const QStringList kLowerQtd{QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE"), QStringLiteral("SET QTD = QTD - ?"),
                            QStringLiteral("WHERE COD_BARRAS = ?"), QStringLiteral("AND DEPARTAMENTO = 1")};
const QStringList kLowerQtdx{QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE"), QStringLiteral("SET QTDX = QTDX - ?"),
                             QStringLiteral("WHERE COD_BARRAS = ?"), QStringLiteral("AND DEPARTAMENTO = 1")};

const QString kGenerator = QStringLiteral("gen_mov_subtvendas_id");

bool isPositive(const QVariant& v)
{
    if (v.isNull())
        return false;
    // A decimal is judged by its sign, without a detour through double. Text that is no number
    // converts to 0 and so counts as not positive.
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
    if (v.metaType().id() != QMetaType::Double && v.metaType().id() != QMetaType::Float) {
        if (auto exact = fb::Decimal::parse(v.toString().trimmed()))
            return exact->rounded(2);
    }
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
    const bool negative = mantissa.startsWith(u'-');
    // The sign is taken off so that the point's position counts digits only; it is put back at the
    // end.
    if (negative)
        mantissa.remove(0, 1);
    const qsizetype point = mantissa.indexOf(u'.');
    QString digits = mantissa;
    qsizetype integerDigits = mantissa.size();
    if (point >= 0) {
        digits.remove(point, 1);
        integerDigits = point;
    }
    // The exponent shifts the decimal point. For 1.23456789012346e+19 the integer part has 1 + 19
    // = 20 digits, so five zeros follow the 15 known ones. For 1.5e-07 the count is 1 - 7 = -6, so
    // six zeros stand between "0." and 15, giving 0.00000015.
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
    // Takes a point or a comma as decimal mark, with digits on at least one side of it, and an
    // optional exponent. Thousands separators do not match: "1.234,5" is not a number here.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    if (code.isNull())
        return std::nullopt;
    QString text = code.toString().trimmed();
    if (!number.match(text).hasMatch())
        return std::nullopt;
    text.replace(u',', u'.');
    bool ok = false;
    // The C locale keeps the machine's regional settings from changing how the code is read; the
    // comma has already become a point.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    if (value == 0)
        return QStringLiteral("0");
    // Beyond 15 significant digits the code is rounded: "12345678901234567890" gives
    // "12345678901234600000".
    return withoutExponent(QString::number(value, 'g', 15));
}

ItemsTransfer::ItemsTransfer(Engine& engine)
    : m_engine(engine)
{
}

void ItemsTransfer::run(const Sale& sale)
{
    PdvRegister& pdv = m_engine.TBLPDV();
    const QString nome = pdv.text(QStringLiteral("NOME"));

    fb::Dataset& items = m_engine.TBLOUT_SUBTVENDAS();
    // The dataset belongs to the engine and may still hold the previous sale. The query does not
    // filter on SINCRONIZADO, so a second run for the same sale would insert its items again under
    // new keys and lower the stock twice.
    items.close();
    items.setSql(kItemsOfSale);
    items.open(m_engine.ZConnection_OUT(), {sale.pdvSaleNumber});

    m_engine.log(Pane::RichEventos,
                 QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [ITENS DAS VENDAS]") + nome);
    m_engine.processEvents();

    for (items.first(); !items.eof(); items.next())
        takeItem(sale, items);

    m_engine.log(Pane::RichEventos,
                 QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [ITENS DAS VENDAS]") + nome);
    m_engine.processEvents();
}

void ItemsTransfer::takeItem(const Sale& sale, const fb::Dataset& item)
{
    const QVariant produto = item.value(u"PRODUTO");
    const QVariant produto2 = item.value(u"PRODUTO2");
    const QVariant codSubvenda = item.value(u"COD_SUBVENDA");

    m_engine.log(Pane::RichItens,
                 QStringLiteral(" - VENDA: ") + dashFill(QString::number(sale.centralKey), 10)
                     + dashFill(displayText(produto), 15)
                     + dashFill(leftBytes(displayText(item.value(u"DESCMERC")), 70), 70)
                     + dashFill(money(item.value(u"SUBTOTAL")), 13));

    fb::InsertOnlyTable& central = m_engine.TBL_IN_SUBTVENDAS();
    if (!central.isOpen())
        central.open(m_engine.ZConnectionIN());
    try {
        central.append();
        // The item gets a new central key from the generator and the central sale's key; the PDV's
        // own numbers would clash with those of other PDVs.
        central.setValue(QStringLiteral("COD_SUBVENDA"), m_engine.toolkit().proximoidgenerator(kGenerator));
        central.setValue(QStringLiteral("COD_VENDA"), sale.centralKey);
        for (const QString& column : tables::movSubtvendasCopied())
            central.copyFrom(item, column);
        // Set after the copied columns, so these values stand whatever the copy put there. A null
        // or empty ORDEM becomes 0.
        const QVariant ordem = item.value(u"ORDEM");
        central.setValue(QStringLiteral("ORDEM"), ordem.toString().isEmpty() ? QVariant(QStringLiteral("0")) : ordem);
        // The fallback to PRODUTO reaches only the stored row. The stock statements below bind
        // PRODUTO2 as the PDV sent it, and a null there matches no stock row.
        central.setValue(QStringLiteral("PRODUTO2"), produto2.toString().isEmpty() ? produto : produto2);
        central.setValue(QStringLiteral("COD_COMISSIONADO"), sale.vendedor);
        central.setValue(QStringLiteral("PRONTO"), QStringLiteral("1"));
        central.post();
    } catch (...) {
        // Drops the half-filled row before the exception goes on; run does not catch it either, so
        // the sale's remaining items are not taken.
        central.cancel();
        throw;
    }
    m_engine.processEvents();

    fb::Toolkit& toolkit = m_engine.toolkit();
    const QDate today = m_engine.platform().clock.now().date();

    fb::StatementList& lista2 = toolkit.ListaSQL2;
    lista2.clear();
    for (const QString& line : kProductDate)
        lista2.add(line);
    lista2.setValues({today, produto});
    // The second argument is 1 for the SELECT below and 2 for the statements that change rows.
    toolkit.execsql2(lista2, 2);

    fb::StatementList& lista1 = toolkit.ListaSQL1;
    lista1.clear();
    for (const QString& line : kStockRow)
        lista1.add(line);
    lista1.setValues({produto});
    toolkit.execsql(lista1, 1);
    // After a failed lookup Query1 is closed: whether the row exists is unknown, and a second stock row for the
    // product would split its quantity. A null PRODUTO is never found, so a row for it would be added every time.
    if (toolkit.Query1.isOpen() && toolkit.Query1.isEmpty() && !produto.isNull()) {
        lista1.clear();
        for (const QString& line : kNewStockRow)
            lista1.add(line);
        lista1.setValues({produto});
        toolkit.execsql(lista1, 2);
    }

    // Rounded once and bound to both stock statements, so QTD and QTDX fall by the same amount.
    const QVariant qtd = QVariant::fromValue(quantity(item.value(u"QTD")));
    lista2.clear();
    for (const QString& line : kLowerQtd)
        lista2.add(line);
    lista2.setValues({qtd, produto2});
    toolkit.execsql2(lista2, 2);

    // The fiscal stock falls only for a sale with an NFE or NFCE number above zero.
    if (isPositive(sale.nfeNumero) || isPositive(sale.nfceNumero)) {
        lista2.clear();
        for (const QString& line : kLowerQtdx)
            lista2.add(line);
        // QTD is matched by PRODUTO2 as it came, QTDX by its numeric form: "0789" looks for 789.
        const std::optional<QString> code = numericCode(produto2);
        if (code) {
            lista2.setValues({qtd, *code});
            toolkit.execsql2(lista2, 2);
        } else {
            // Reported like a failed statement: the item and the rest of the sale still go through.
            lista2.setValues({qtd, produto2});
            toolkit.reportFailure2(lista2,
                                   QStringLiteral("PRODUTO2 \"%1\" do item %2 não é um número: o estoque "
                                                  "fiscal (QTDX) não foi baixado.")
                                       .arg(produto2.toString(), displayText(codSubvenda)));
        }
    }

    m_engine.log(Pane::RichEventos,
                 QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [ITENS VENDAS]")
                     + m_engine.TBLPDV().text(QStringLiteral("IP")) + QStringLiteral(" SUB. VENDA ")
                     + displayText(codSubvenda));

    // Found by the item's PDV key, not the new central one. Coming last, it leaves the item
    // unmarked if anything before it throws.
    m_engine.ZConnection_OUT().execute(kMarkItem, {codSubvenda});
    m_engine.processEvents();
}

} // namespace recebe
