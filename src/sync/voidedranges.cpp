/*
 * Copies the PDV's pending voided ranges one at a time and marks each CODIGO as taken. A run first
 * turns null flags into 0, then selects the rows flagged 0. Each row passes through the toolkit's
 * shared text slots, where empty texts become the word NULL, and from there into the values of an
 * INSERT under a newly drawn key. The mark follows the INSERT and uses the PDV's own CODIGO, not
 * the new key.
 */
#include "voidedranges.h"

#include "db/decimal.h"
#include "db/sqlliterals.h"
#include "engine.h"
#include "logformat.h"
#include "tables.h"

#include <QDate>
#include <QDateTime>

namespace recebe {

namespace {

// Needed before the select: in SQL a null never equals 0, so rows with a null flag would not be
// found.
const QStringList kNormalise{QStringLiteral("update MOV_NFE_INUTILIZADAS"),
                             QStringLiteral("set SINCRONIZADO = 0 where sincronizado is null")};
const QStringList kSelect{QStringLiteral("SELECT * FROM MOV_NFE_INUTILIZADAS"),
                          QStringLiteral("WHERE SINCRONIZADO = 0")};
const QStringList kMark{QStringLiteral("update MOV_NFE_INUTILIZADAS"),
                        QStringLiteral("set SINCRONIZADO = 1 where codigo = ?")};

const QString kSlotDateFormat = QStringLiteral("dd/MM/yyyy");

const QStringList& insertLines()
{
    static const QStringList lines
        = fb::insertLines(QStringLiteral("MOV_NFE_INUTILIZADAS"), tables::movNfeInutilizadasInsert());
    return lines;
}

// A null date reads as the zero date, never as null.
QDate dateOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return fb::zeroDate();
    // A timestamp keeps only its date part.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    const QDate date = value.toDate();
    // A value that cannot be read as a date falls back to the zero date too.
    return date.isValid() ? date : fb::zeroDate();
}

// A slot bound as a number: "NULL" is SQL null. A text that is no number goes to the server as it is, so the
// INSERT fails and is reported instead of storing a made-up value.
QVariant numberOrNull(const QString& slot)
{
    // Matches the word that SETANULLCAMPOS leaves in an empty slot.
    if (slot == QLatin1String("NULL"))
        return QVariant();
    QString plain = slot.trimmed();
    // Accepts a decimal comma: "12,5" is parsed as "12.5".
    plain.replace(u',', u'.');
    if (const auto number = fb::Decimal::parse(plain))
        return QVariant::fromValue(*number);
    return slot;
}

} // namespace

VoidedRangesTransfer::VoidedRangesTransfer(Engine& engine)
    : m_engine(engine)
{
}

void VoidedRangesTransfer::run()
{
    fb::Connection& out = m_engine.ZConnection_OUT();
    fb::Dataset& ranges = m_engine.TBLOUT_INUTILIZADAS();

    ranges.close();
    ranges.setSql(kNormalise);
    ranges.execSql(out);

    ranges.close();
    ranges.setSql(kSelect);
    ranges.open(out);
    // With nothing pending the run ends here, before either of its log lines.
    if (ranges.isEmpty())
        return;

    const QString nome = m_engine.TBLPDV().text(QStringLiteral("NOME"));
    m_engine.log(Pane::RichEventos,
                 QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [TBLOUT_INUTILIZADAS]") + nome);

    fb::Toolkit& toolkit = m_engine.toolkit();
    fb::Campos& campos = toolkit.campos;
    fb::Dataset& mark = m_engine.ZQuerySqlOut();
    for (ranges.first(); !ranges.eof(); ranges.next()) {
        const auto text = [&](QStringView column) { return displayText(ranges.value(column)); };

        m_engine.log(Pane::RichInutilizadas,
                     QStringLiteral(" - ") + dashFill(text(u"DATA"), 12) + dashFill(text(u"MODELO"), 3)
                         + dashFill(text(u"SERIE"), 2) + dashFill(text(u"INICIAL"), 6) + dashFill(text(u"FINAL"), 6));

        // The slots are shared and keep their last text, so slots 1 to 9 are all assigned for each
        // range; one left out would carry the previous range's value.
        campos[1] = text(u"MODELO");
        campos[2] = text(u"SERIE");
        campos[3] = text(u"ANO");
        campos[4] = text(u"INICIAL");
        campos[5] = text(u"FINAL");
        campos[6] = text(u"JUSTIFICATIVA");
        campos[7] = text(u"RESPOSTA_WEBSERVICE");
        campos[8] = dateOf(ranges.value(u"DATA")).toString(kSlotDateFormat);
        campos[9] = text(u"HORA");
        // Has to run after the slots are filled and before they are bound, since numberOrNull
        // relies on the word it writes.
        toolkit.SETANULLCAMPOS();

        const qint32 codigo = toolkit.proximoidgenerator(QStringLiteral("gen_MOV_NFE_INUTILIZADAS_ID"));

        fb::StatementList& lista = toolkit.ListaSQL1;
        lista.clear();
        for (const QString& line : insertLines())
            lista.add(line);
        // The order must match the columns of insertLines(): a constant 1, the new key, then the
        // range's columns. Slot 8 is turned back into a date with the format that wrote it, so 5
        // March 2024 travels as "05/03/2024".
        lista.setValues({
            1,
            codigo,
            numberOrNull(campos[1]),
            campos[2],
            numberOrNull(campos[3]),
            numberOrNull(campos[4]),
            numberOrNull(campos[5]),
            campos[6],
            campos[7],
            QDate::fromString(campos[8], kSlotDateFormat),
            campos[9],
        });
        // A failed INSERT is reported and journalled with its values by execsql; the range is taken all the same.
        toolkit.execsql(lista, 2);

        const QVariant pdvCodigo = ranges.value(u"CODIGO");
        mark.close();
        mark.setSql(kMark);
        mark.execSql(out, {pdvCodigo.isNull() ? QVariant() : QVariant(pdvCodigo.toLongLong())});
    }

    m_engine.log(Pane::RichEventos,
                 QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [MOV_NFE_INUTILIZADAS]") + nome);
}

} // namespace recebe
