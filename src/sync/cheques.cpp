#include "cheques.h"

#include "db/dberror.h"
#include "db/decimal.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/sqlliterals.h"
#include "toolkit.h"
#include "logformat.h"
#include "pdvturn.h"
#include "saleunit.h"
#include "tables.h"

#include <QDate>
#include <QDateTime>

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");
const QString kNull = QStringLiteral("NULL");

const QStringList kChequesOfSale{QStringLiteral("SELECT * FROM MOV_CHEQUES WHERE VENDA = ?"),
                                 QStringLiteral(" AND SINCRONIZADO <> 1")};

const QString kHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]");
const QString kClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]");

// The central INSERT, every value a parameter: EMPRESA and CODIGO, then the columns of slots 1 to 19.
const QStringList& insertLines()
{
    static const QStringList lines = fb::insertLines(QStringLiteral("MOV_CHEQUES"), tables::movChequesInsert());
    return lines;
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

// The amount rounded half away from zero to two decimals, "1234.50"; a null amount is 0.00.
QString amountSlot(const fb::Dataset& row, const QString& column)
{
    const QVariant v = row.value(column);
    if (!v.isValid() || v.isNull())
        return QStringLiteral("0.00");
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>().rounded(2).toString();
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return fb::floattosql(v.toDouble());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return fb::Decimal{v.toLongLong(), 0}.rounded(2).toString();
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
    case Kind::Number:
        return QVariant::fromValue(*fb::Decimal::parse(slot));
    }
    return QVariant();
}

} // namespace

void ChequesTransfer::chequesOfSale(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    fb::Dataset out(QStringLiteral("TBLOUT_CHEQUES"));
    out.setSql(kChequesOfSale);
    out.open(turn.pdv(), {sale.sale().pdvSaleNumber});
    if (out.isEmpty())
        return;
    const QString& nome = turn.row().nome;
    turn.log(Pane::RichEventos, kHeader + nome);

    Toolkit& toolkit = turn.toolkit();
    ValueSlots& valueSlots = toolkit.valueSlots;
    for (out.first(); !out.eof(); out.next()) {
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
        valueSlots[18] = amountSlot(out, QStringLiteral("VALOR"));
        valueSlots[19] = displayText(out.value(u"SITUACAO"));
        toolkit.valueSlots.nullEmpty();
        // Programs reading the central cheques expect an empty BANCO, never the four letters.
        if (valueSlots[1] == kNull)
            valueSlots[1].clear();

        const qint32 key = toolkit.nextKey(QStringLiteral("gen_mov_cheques_id"));
        QVariantList values{1, key};
        for (int slot = 1; slot <= ValueSlots::kCount; ++slot)
            values.append(bound(kSlotKinds[slot - 1], valueSlots[slot]));

        // A failure is reported and journalled with every value by execsql and undone alone; the cheque is marked
        // with its sale all the same.
        toolkit.run(Toolkit::Runner::General, insertLines(), values, Toolkit::Mode::Execute);

        sale.markLater(QStringLiteral("MOV_CHEQUES"), out.value(kCodigo));
    }
    turn.log(Pane::RichEventos, kClosing + nome);
}

} // namespace recebe
