#include "sync/transfers/cheques.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/statementlist.h"
#include "sync/cycle/pdvturn.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/centralbatch.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/saleunit.h"
#include "sync/transfers/tables.h"

#include <QDate>
#include <QDateTime>

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");

const QString kHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]");
const QString kClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CHEQUES]");

const QString kTable = QStringLiteral("MOV_CHEQUES");

// The central INSERT, every value a parameter: EMPRESA and CODIGO, then the cheque's columns.
const QString& insertSql()
{
    static const QString sql = fb::insertLines(kTable, tables::movChequesInsert()).join(u'\n');
    return sql;
}

// A date column's date part; a null date is the zero date.
QDate dateOf(const fb::Row& row, const QString& column)
{
    const QVariant v = row.value(column);
    QDate date;
    if (!v.isValid() || v.isNull())
        date = tables::zeroDate();
    else if (v.metaType().id() == QMetaType::QDateTime)
        date = v.toDateTime().date();
    else if (v.metaType().id() == QMetaType::QDate)
        date = v.toDate();
    if (!date.isValid())
        throw fb::Refusal(QStringLiteral("TBLOUT_CHEQUES: o campo %1 não é uma data: %2").arg(column, v.toString()));
    return date;
}

// The amount exactly, rounded half away from zero to two decimals; a null amount is 0.00. A value no number column
// holds (NaN, an infinity, more digits than 64 bits carry) fails the cheque, and with it its sale: never another
// number in its place.
fb::Decimal amount(const fb::Row& row, const QString& column)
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
        throw fb::Refusal(QStringLiteral("TBLOUT_CHEQUES: o campo %1 (%2) não pode ser gravado exatamente no servidor")
                              .arg(column)
                              .arg(v.toDouble()));
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return fb::Decimal{v.toLongLong(), 0}.rounded(2);
    default:
        break;
    }
    throw fb::Refusal(QStringLiteral("TBLOUT_CHEQUES: o campo %1 não é um número: %2").arg(column, v.toString()));
}

// A PDV cheque (TBLOUT_CHEQUES), read in the order its columns are checked: the first that fails names itself.
struct PdvCheque {
    QVariant codigo;
    QString banco;
    QString cheque;
    QString conta;
    QDate emissao;
    QString sacado;
    QString telefone;
    QDate predatado;
    QString responsavel;
    QDate data;
    fb::Decimal valor;
    QString situacao;

    // Throws fb::DbError for a date or an amount the central row cannot hold.
    static PdvCheque read(const fb::Row& row)
    {
        PdvCheque c;
        c.codigo = row.value(kCodigo);
        // Programs reading the central cheques expect an empty BANCO, never the four letters.
        c.banco = tables::textOrNullWord(row.value(u"BANCO"));
        if (c.banco == tables::kNullWord)
            c.banco.clear();
        c.cheque = tables::textOrNullWord(row.value(u"CHEQUE"));
        c.conta = tables::textOrNullWord(row.value(u"CONTA"));
        c.emissao = dateOf(row, QStringLiteral("EMISSAO"));
        c.sacado = tables::textOrNullWord(row.value(u"SACADO"));
        c.telefone = tables::textOrNullWord(row.value(u"TELEFONE"));
        c.predatado = dateOf(row, QStringLiteral("PREDATADO"));
        c.responsavel = tables::textOrNullWord(row.value(u"RESPONSAVEL"));
        c.data = dateOf(row, QStringLiteral("DATA"));
        c.valor = amount(row, QStringLiteral("VALOR"));
        c.situacao = tables::textOrNullWord(row.value(u"SITUACAO"));
        return c;
    }

    // The central row's values after EMPRESA and CODIGO: a cheque arrives available (DISPONIVEL 1), in no other
    // state (REPASSADO, DEPOSITADO, NUMCUSTODIA, POSSE_BANCO, COMPENSADO, DEVOLVIDO 0), with its central sale.
    QVariantList centralValues(qint32 saleKey) const
    {
        const QVariant no = qlonglong(0);
        return {banco,
                cheque,
                conta,
                emissao,
                sacado,
                telefone,
                predatado,
                responsavel,
                data,
                qlonglong(1),
                no,
                no,
                no,
                no,
                no,
                no,
                qlonglong(saleKey),
                QVariant::fromValue(valor),
                situacao};
    }
};

} // namespace

void ChequesTransfer::chequesOfSale(SaleUnit& sale)
{
    PdvTurn& turn = sale.turn();
    const QList<fb::Row> rows = sale.rowsOf(GroupRows::Table::Cheques);
    if (rows.isEmpty())
        return;
    const QString& nome = turn.row().nome;
    turn.log(Pane::RichEventos, kHeader + nome);

    for (const fb::Row& out : rows) {
        const QVariant codigo = out.value(kCodigo);
        // Stored with this sale by another copy of the program whose marks failed: only marked.
        if (sale.storedBefore(kTable, codigo))
            continue;
        const PdvCheque cheque = PdvCheque::read(out);
        const qint32 key = turn.keys().nextKey(tables::kChequesGenerator);
        const QVariantList values = QVariantList{1, key} + cheque.centralValues(sale.sale().centralKey);

        // A cheque the central database refuses fails its sale: the sale goes back to its savepoint, stays unmarked
        // with its line and is tried again at the next cycle.
        centralStatement(turn, insertSql(), values);
        sale.taken(kTable, codigo, key);
    }
    turn.log(Pane::RichEventos, kClosing + nome);
}

} // namespace recebe
