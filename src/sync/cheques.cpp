#include "cheques.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/sqlliterals.h"
#include "logformat.h"
#include "pdvturn.h"
#include "saleunit.h"
#include "tables.h"
#include "toolkit.h"

#include <QDate>
#include <QDateTime>

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");
const QString kNull = QStringLiteral("NULL");

const QString kHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]");
const QString kClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]");

const QString kTable = QStringLiteral("MOV_CHEQUES");

// The central INSERT, every value a parameter: EMPRESA and CODIGO, then the columns of slots 1 to 19.
const QString& insertSql()
{
    static const QString sql = fb::insertLines(kTable, tables::movChequesInsert()).join(u'\n');
    return sql;
}

enum class Kind { Text, Date, Integer, Number };

// How each slot is bound, slot 1 first.
constexpr Kind kSlotKinds[ValueSlots::kCount]
    = {Kind::Text,    Kind::Text,    Kind::Text,    Kind::Date,    Kind::Text,    Kind::Text,    Kind::Date,
       Kind::Text,    Kind::Date,    Kind::Integer, Kind::Integer, Kind::Integer, Kind::Integer, Kind::Integer,
       Kind::Integer, Kind::Integer, Kind::Integer, Kind::Number,  Kind::Text};

// A date column's date part in the slot's text form; a null date is the zero date.
QString dateSlot(const fb::Dataset& row, const QString& column)
{
    const QVariant v = row.value(column);
    QDate date;
    if (!v.isValid() || v.isNull())
        date = fb::zeroDate();
    else if (v.metaType().id() == QMetaType::QDateTime)
        date = v.toDateTime().date();
    else if (v.metaType().id() == QMetaType::QDate)
        date = v.toDate();
    if (!date.isValid())
        throw fb::DbError(QStringLiteral("TBLOUT_CHEQUES: o campo %1 não é uma data: %2").arg(column, v.toString()));
    return date.toString(Qt::ISODate);
}

// The amount exactly, rounded half away from zero to two decimals; a null amount is 0.00. A value no number column
// holds (NaN, an infinity, more digits than 64 bits carry) fails the cheque, and with it its sale: never another
// number in its place.
fb::Decimal amount(const fb::Dataset& row, const QString& column)
{
    const QVariant v = row.value(column);
    if (!v.isValid() || v.isNull())
        return fb::Decimal{0, 2};
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>().rounded(2);
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        if (const std::optional<fb::Decimal> exact = fb::Decimal::fromFiniteDouble(v.toDouble(), 2))
            return *exact;
        throw fb::DbError(QStringLiteral("TBLOUT_CHEQUES: o campo %1 (%2) não pode ser gravado exatamente no servidor")
                              .arg(column)
                              .arg(v.toDouble()));
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return fb::Decimal{v.toLongLong(), 0}.rounded(2);
    default:
        break;
    }
    throw fb::DbError(QStringLiteral("TBLOUT_CHEQUES: o campo %1 não é um número: %2").arg(column, v.toString()));
}

QVariant bound(Kind kind, const QString& slot)
{
    switch (kind) {
    case Kind::Text:
        return slot;
    case Kind::Date:
        return QDate::fromString(slot, Qt::ISODate);
    case Kind::Integer:
        return slot.toLongLong();
    }
    return QVariant();
}

} // namespace

void ChequesTransfer::chequesOfSale(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    const QList<int> rows = sale.rowsOf(GroupRows::Table::Cheques);
    if (rows.isEmpty())
        return;
    fb::Dataset& out = sale.dataset(GroupRows::Table::Cheques);
    const QString& nome = turn.row().nome;
    turn.log(Pane::RichEventos, kHeader + nome);

    Toolkit& toolkit = turn.toolkit();
    ValueSlots& valueSlots = toolkit.valueSlots;
    for (int row : rows) {
        out.moveTo(row);
        const QVariant codigo = out.value(kCodigo);
        // Stored with this sale by another copy of the program whose marks failed: only marked.
        if (sale.storedBefore(kTable, codigo))
            continue;
        valueSlots[1] = displayText(out.value(u"BANCO"));
        valueSlots[2] = displayText(out.value(u"CHEQUE"));
        valueSlots[3] = displayText(out.value(u"CONTA"));
        valueSlots[4] = dateSlot(out, QStringLiteral("EMISSAO"));
        valueSlots[5] = displayText(out.value(u"SACADO"));
        valueSlots[6] = displayText(out.value(u"TELEFONE"));
        valueSlots[7] = dateSlot(out, QStringLiteral("PREDATADO"));
        valueSlots[8] = displayText(out.value(u"RESPONSAVEL"));
        valueSlots[9] = dateSlot(out, QStringLiteral("DATA"));
        valueSlots[10] = QStringLiteral("1"); // DISPONIVEL
        // REPASSADO, DEPOSITADO, NUMCUSTODIA, POSSE_BANCO, COMPENSADO, DEVOLVIDO
        for (int slot = 11; slot <= 16; ++slot)
            valueSlots[slot] = QStringLiteral("0");
        valueSlots[17] = QString::number(sale.sale().centralKey); // VENDA
        const fb::Decimal valor = amount(out, QStringLiteral("VALOR"));
        valueSlots[18] = valor.toString();
        valueSlots[19] = displayText(out.value(u"SITUACAO"));
        toolkit.valueSlots.nullEmpty();
        // Programs reading the central cheques expect an empty BANCO, never the four letters.
        if (valueSlots[1] == kNull)
            valueSlots[1].clear();

        const qint32 key = toolkit.nextKey(tables::kChequesGenerator);
        QVariantList values{1, key};
        for (int slot = 1; slot <= ValueSlots::kCount; ++slot)
            values.append(kSlotKinds[slot - 1] == Kind::Number ? QVariant::fromValue(valor)
                                                               : bound(kSlotKinds[slot - 1], valueSlots[slot]));

        // A cheque the central database refuses fails its sale: the sale goes back to its savepoint, stays unmarked
        // with its line and is tried again at the next cycle.
        turn.central().execute(insertSql(), values);
        sale.taken(kTable, codigo, key);
    }
    turn.log(Pane::RichEventos, kClosing + nome);
}

} // namespace recebe
