#include "sync/transfers/voidedranges.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/dberror.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "sync/cycle/pdvturn.h"
#include "sync/ledger/ledger.h"
#include "sync/ledger/rowidentity.h"
#include "sync/panes/logformat.h"
#include "sync/transfers/keygenerator.h"
#include "sync/transfers/statementrunner.h"
#include "sync/transfers/tables.h"
#include "sync/transfers/transferunit.h"

#include <QDate>
#include <QDateTime>

namespace recebe {

namespace {

const QStringList kNormalise{QStringLiteral("update MOV_NFE_INUTILIZADAS"),
                             QStringLiteral("set SINCRONIZADO = 0 where sincronizado is null")};
const QStringList kSelect{QStringLiteral("SELECT * FROM MOV_NFE_INUTILIZADAS"),
                          QStringLiteral("WHERE SINCRONIZADO = 0")};
const QString kTable = QStringLiteral("MOV_NFE_INUTILIZADAS");
// Locks every PDV row the mark will touch: all the companies' ranges of the CODIGO.
const QString kLockRanges
    = QStringLiteral("SELECT EMPRESA, SINCRONIZADO FROM MOV_NFE_INUTILIZADAS WHERE CODIGO = ? WITH LOCK");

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
        return tables::zeroDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    const QDate date = value.toDate();
    return date.isValid() ? date : tables::zeroDate();
}

// A number column as the panes show it, bound as an exact number: empty (or the four letters NULL) is SQL null. A
// text that is no number goes to the server as it is, so the INSERT fails and is reported instead of storing a
// made-up value.
QVariant numberOrNull(const QVariant& value)
{
    const QString text = tables::textOrNullWord(value);
    if (text == tables::kNullWord)
        return QVariant();
    QString plain = text.trimmed();
    plain.replace(u',', u'.');
    if (const auto number = fb::Decimal::parse(plain))
        return QVariant::fromValue(*number);
    return text;
}

// A PDV voided range (TBLOUT_INUTILIZADAS) as the central row takes it.
struct PdvVoidedRange {
    QVariant modelo;
    QString serie;
    QVariant ano;
    QVariant inicial;
    QVariant final;
    QString justificativa;
    QString respostaWebservice;
    QDate data;
    QString hora;

    static PdvVoidedRange read(const fb::Row& row)
    {
        return {numberOrNull(row.value(u"MODELO")),
                tables::textOrNullWord(row.value(u"SERIE")),
                numberOrNull(row.value(u"ANO")),
                numberOrNull(row.value(u"INICIAL")),
                numberOrNull(row.value(u"FINAL")),
                tables::textOrNullWord(row.value(u"JUSTIFICATIVA")),
                tables::textOrNullWord(row.value(u"RESPOSTA_WEBSERVICE")),
                dateOf(row.value(u"DATA")),
                tables::textOrNullWord(row.value(u"HORA"))};
    }

    // The central row's values: EMPRESA, CODIGO, then the range's columns.
    QVariantList centralValues(qint32 key) const
    {
        return {1, key, modelo, serie, ano, inicial, final, justificativa, respostaWebservice, data, hora};
    }
};

// The range's CODIGO as its mark and lock take it: read as an integer.
QVariant markKey(const QVariant& codigo)
{
    return codigo.isNull() ? QVariant() : QVariant(codigo.toLongLong());
}

} // namespace

void VoidedRangesTransfer::run(PdvTurn& turn)
{
    fb::Connection& out = turn.pdv();
    fb::Dataset ranges(QStringLiteral("TBLOUT_INUTILIZADAS"));
    // The turn's first request turned the null flags into 0 already, and may have found no range.
    const std::optional<bool> found = turn.pending().voidedRanges;
    if (found == false)
        return;
    if (!found) {
        ranges.setSql(kNormalise);
        ranges.execSql(out);
    }

    ranges.setSql(kSelect);
    ranges.open(out);
    if (ranges.isEmpty())
        return;

    const QString& nome = turn.row().nome;
    turn.log(Pane::RichEventos,
             QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [TBLOUT_INUTILIZADAS]") + nome);

    // The ranges of one CODIGO, in the order of their first appearance. A range without a CODIGO can be neither
    // locked nor marked: it fails alone, and never joins the ranges of CODIGO 0.
    QList<QList<fb::Row>> groups;
    QHash<qlonglong, qsizetype> groupOf;
    QList<Ledger::Key> keys;
    QHash<Ledger::Key, QString> identities;
    for (const fb::Row& range : ranges.eachRow()) {
        const QVariant codigo = range.value(u"CODIGO");
        if (codigo.isNull()) {
            turn.rowFailed(kTable, QStringLiteral("nula (EMPRESA %1)").arg(displayText(range.value(u"EMPRESA"))),
                           QStringLiteral("Faixa inutilizada sem CODIGO no PDV não pode ser marcada; ela não é "
                                          "copiada."));
            continue;
        }
        keys.append(Ledger::rangeKey(markKey(codigo), range.value(u"EMPRESA")));
        identities.insert(keys.last(), RowIdentity::ofPdvRow(kTable, range, turn.row().codigo));
        const auto it = groupOf.constFind(codigo.toLongLong());
        if (it == groupOf.constEnd()) {
            groupOf.insert(codigo.toLongLong(), groups.size());
            groups.append(QList<fb::Row>{range});
        } else {
            groups[it.value()].append(range);
        }
    }
    Ledger::Found inLedger = Ledger::find(turn.central(), turn.row().codigo.toInt(), keys);
    // An entry whose central row is another range (the PDV numbers from 1 again) gives way to this one's.
    const QHash<Ledger::Key, qint32> others = RowIdentity::dropOthers(turn.central(), kTable, inLedger, identities);
    for (const QList<fb::Row>& group : std::as_const(groups)) {
        if (turn.stopRequested())
            break;
        turn.moveRow(kTable, displayText(group.first().value(u"CODIGO")),
                     [&] { takeGroup(turn, group, inLedger, others); });
    }

    turn.log(Pane::RichEventos,
             QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [MOV_NFE_INUTILIZADAS]") + nome);
}

namespace {

// The ledger entries of the ranges stored now; those that stood for other rows under the same keys give way.
void recordStored(PdvTurn& turn, TransferUnit& unit, const QVariant& pdvCodigo, const QList<Ledger::Entry>& entries,
                  const QHash<Ledger::Key, qint32>& heldForOthers)
{
    QList<Ledger::Key> replaced;
    QStringList shown;
    for (const Ledger::Entry& e : std::as_const(entries)) {
        if (heldForOthers.contains(e.key)) {
            replaced.append(e.key);
            if (shown.isEmpty())
                shown.append(displayText(pdvCodigo));
        }
    }
    if (!replaced.isEmpty()) {
        unit.forgetOthers(replaced);
        turn.renumbered({{kTable, shown}});
    }
    unit.record(entries);
    unit.stored(kTable, displayText(pdvCodigo));
}

} // namespace

void VoidedRangesTransfer::takeGroup(PdvTurn& turn, const QList<fb::Row>& rows, const Ledger::Found& inLedger,
                                     const QHash<Ledger::Key, qint32>& heldForOthers)
{
    const QVariant pdvCodigo = rows.first().value(u"CODIGO");
    const QVariant codigo = markKey(pdvCodigo);

    TransferUnit unit(turn);
    // A company's range found taken when locked was taken by another copy of the program meanwhile.
    QHash<QString, bool> pending; // EMPRESA -> still pending
    // EMPRESA and SINCRONIZADO, of the types the PDV's schema gives them.
    for (const auto& [empresa, flag] : turn.pdv().execute(kLockRanges, {codigo}).rowsAs<QVariant, QVariant>())
        pending.insert(empresa.toString(), !flag.isNull() && flag.toLongLong() == 0);

    // A range the ledger holds was stored by an earlier turn; ranges taken over from an older version's pending file
    // are recorded by CODIGO alone, for every company.
    auto storedBefore = [&](const QVariant& empresa) -> std::optional<qint32> {
        for (const Ledger::Key& key : {Ledger::rangeKey(codigo, empresa), Ledger::rowKey(kTable, codigo)}) {
            if (const auto it = inLedger.constFind(key); it != inLedger.cend())
                return it.value().value_or(0);
        }
        return std::nullopt;
    };

    bool anyPending = false;
    std::optional<qint32> earlierKey;
    std::optional<qint32> firstKey;
    std::optional<qint32> storedKey;
    QList<Ledger::Entry> entries;
    for (const fb::Row& range : rows) {
        const QVariant empresa = range.value(u"EMPRESA");
        if (!pending.value(empresa.toString()))
            continue;
        anyPending = true;
        if (const std::optional<qint32> before = storedBefore(empresa)) {
            earlierKey = before;
            continue;
        }
        const auto text = [&](QStringView column) { return displayText(range.value(column)); };

        turn.log(Pane::RichInutilizadas,
                 QStringLiteral(" - ") + dashFill(text(u"DATA"), 12) + dashFill(text(u"MODELO"), 3)
                     + dashFill(text(u"SERIE"), 2) + dashFill(text(u"INICIAL"), 6) + dashFill(text(u"FINAL"), 6));

        const PdvVoidedRange voided = PdvVoidedRange::read(range);
        const qint32 key = turn.keys().nextKey(tables::kVoidedRangesGenerator);
        if (!firstKey)
            firstKey = key;
        // A failed INSERT is reported and journalled with its values by the runner and undone alone; the range is
        // taken all the same.
        if (turn.generalRunner().execute(insertLines(), voided.centralValues(key))) {
            entries.append({Ledger::rangeKey(codigo, empresa), key});
            if (!storedKey)
                storedKey = key;
        }
    }
    if (!anyPending) {
        turn.takenElsewhere(kTable, displayText(pdvCodigo));
        return;
    }
    if (!firstKey) {
        // Every pending range of the CODIGO is central already: only the mark is left.
        const std::optional<QString> refused
            = unit.markAndCommit([&] { turn.pdv().execute(markStatement(kTable), {codigo}); });
        if (refused)
            turn.pendingKept(kTable, displayText(pdvCodigo), *earlierKey, *refused);
        else
            turn.logNow(Pane::RichEventos,
                        QStringLiteral(" SINC. AUTO NFC-E INUTILIZADA ") + QString::number(*earlierKey)
                            + QStringLiteral(" JÁ GRAVADA NO SERVIDOR; MARCADA NO PDV ") + turn.row().nome);
        return;
    }
    if (!entries.isEmpty())
        recordStored(turn, unit, pdvCodigo, entries, heldForOthers);
    unit.finishRow(kTable, codigo, displayText(pdvCodigo), storedKey.value_or(*firstKey), int(entries.size()));
}

} // namespace recebe
