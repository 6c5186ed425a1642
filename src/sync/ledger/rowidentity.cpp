/*
 * Reduces a PDV row and the central row its ledger entry points to into one text each, so that
 * comparing two strings tells whether they are the same row. One list of column pairs drives both
 * sides: it names the columns to read, their order and how a PDV value is reshaped before the
 * comparison. Central rows are fetched in batches by key, and an entry whose central row is
 * missing or reads differently is reported as another row. The column lists and SQL texts are
 * built on first use and kept for the life of the process.
 */
#include "sync/ledger/rowidentity.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/decimal.h"
#include "db/statement.h"
#include "sync/transfers/tables.h"

#include <QSet>
#include <algorithm>

namespace recebe {

namespace {

// How a PDV value reaches the central column: as it is, as the exact number its text is (a voided range's numbers),
// or with an empty text stored as the four letters NULL (a voided range's SERIE).
enum class Form { Plain, Number, NullWord };

// One compared position of the identity: the PDV value and the central value that must agree.
struct Column {
    QString pdv; // empty: the PDV's CAD_PDV code, as CAIXA_<code>
    QString central;
    Form form = Form::Plain;
};

// The order of the columns is the order of the parts in both identities, so a pair added here
// enters both sides together. The central key only finds the row and takes no part in the
// comparison.
struct IdentifiedTable {
    QString table;
    QString centralKey;
    QList<Column> columns;
};

const QList<IdentifiedTable>& identifiedTables()
{
    // A sale's COD_VENDA plays two roles: on the PDV its value is compared with the central
    // IDENTIFICA, while the central COD_VENDA is the key the ledger points to.
    static const QList<IdentifiedTable> all{
        {QStringLiteral("MOV_VENDAS"),
         QStringLiteral("COD_VENDA"),
         {{QStringLiteral("COD_VENDA"), QStringLiteral("IDENTIFICA")},
          {QString(), QStringLiteral("CAIXA")},
          {QStringLiteral("DATA"), QStringLiteral("DATA")},
          {QStringLiteral("HORA"), QStringLiteral("HORA")},
          {QStringLiteral("TOTAL"), QStringLiteral("TOTAL")},
          {QStringLiteral("NFCE_NUMERO"), QStringLiteral("NFCE_NUMERO")},
          {QStringLiteral("SERIE"), QStringLiteral("SERIE")}}},
        {QStringLiteral("MOV_RECEBER"),
         QStringLiteral("CODIGO"),
         {{QStringLiteral("PARCELA"), QStringLiteral("PARCELA")},
          {QStringLiteral("CLIENTE"), QStringLiteral("CLIENTE")},
          {QStringLiteral("DATAEMISSAO"), QStringLiteral("DATAEMISSAO")},
          {QStringLiteral("DATAVENCTO"), QStringLiteral("DATAVENCTO")},
          {QStringLiteral("TOTALRECEBER"), QStringLiteral("TOTALRECEBER")}}},
        {QStringLiteral("MOV_LIVROCAIXA"),
         QStringLiteral("CODIGO"),
         {{QStringLiteral("DATA"), QStringLiteral("DATA")},
          {QStringLiteral("HORARIO"), QStringLiteral("HORARIO")},
          {QStringLiteral("VALOR"), QStringLiteral("VALOR")},
          {QStringLiteral("COD_PLANOCONTA"), QStringLiteral("COD_PLANOCONTA")},
          {QStringLiteral("HISTORICO"), QStringLiteral("HISTORICO")}}},
        {QStringLiteral("MOV_NFE_INUTILIZADAS"),
         QStringLiteral("CODIGO"),
         {{QStringLiteral("MODELO"), QStringLiteral("MODELO"), Form::Number},
          {QStringLiteral("SERIE"), QStringLiteral("SERIE"), Form::NullWord},
          {QStringLiteral("ANO"), QStringLiteral("ANO"), Form::Number},
          {QStringLiteral("INICIAL"), QStringLiteral("INICIAL"), Form::Number},
          {QStringLiteral("FINAL"), QStringLiteral("FINAL"), Form::Number}}},
    };
    return all;
}

const IdentifiedTable* identifiedTable(const QString& table)
{
    for (const IdentifiedTable& s : identifiedTables()) {
        if (s.table == table)
            return &s;
    }
    return nullptr;
}

// The PDV value in the form the central column receives it.
QVariant asStored(const QVariant& value, Form form)
{
    switch (form) {
    case Form::Plain:
        return value;
    case Form::NullWord:
        return tables::textOrNullWord(value);
    // Only text is converted: " 12,50 " is trimmed and becomes the number 12.50, and a blank text
    // or the NULL word becomes null. Text that does not parse goes on unchanged and is compared as
    // text.
    case Form::Number: {
        if (value.isNull() || value.metaType().id() != QMetaType::QString)
            return value;
        QString text = value.toString().trimmed();
        text.replace(u',', u'.');
        if (text.isEmpty() || text == tables::kNullWord)
            return QVariant();
        if (const auto number = fb::Decimal::parse(text))
            return QVariant::fromValue(*number);
        return value;
    }
    }
    return value;
}

// Sizes of the IN list, which hold the SQL to three texts per table however many keys are asked
// for. They must stay in ascending order, because the first one that fits is taken.
constexpr int kShapes[] = {8, 32, 128};

// The text is kept under table and size, such as MOV_VENDAS/32. The key is selected first and the
// identity columns follow in list order, which is how the reader of the rows splits them.
const QString& selectSql(const IdentifiedTable& identified, int keys)
{
    static QHash<QString, QString> texts;
    const QString id = identified.table + u'/' + QString::number(keys);
    auto it = texts.find(id);
    if (it == texts.end()) {
        const QStringList columns = QStringList{identified.centralKey} + RowIdentity::centralColumns(identified.table);
        QStringList markers;
        for (int i = 0; i < keys; ++i)
            markers.append(QStringLiteral("?"));
        it = texts.insert(id,
                          QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)")
                              .arg(columns.join(QStringLiteral(", ")), identified.table, identified.centralKey,
                                   markers.join(QStringLiteral(", "))));
    }
    return it.value();
}

// Keeps neighbouring values apart: without it "1" and "23" would join to the same text as "12" and
// "3".
constexpr QChar kSeparator(0x1F);

} // namespace

bool RowIdentity::checked(const QString& table)
{
    return identifiedTable(table) != nullptr;
}

QString RowIdentity::canonical(const QVariant& value)
{
    // Null becomes a single U+0000 character, so it differs from an empty text.
    if (!value.isValid() || value.isNull())
        return QString(QChar(0));
    // Tested ahead of the switch because the id of a registered type is not a compile-time
    // constant and cannot be a case label.
    if (value.metaType() == QMetaType::fromType<fb::Decimal>())
        return value.value<fb::Decimal>().toShortString();
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Goes through the same short decimal form as exact numbers, so a double 12.5 on one side
        // matches an exact 12.50 on the other.
        return fb::Decimal::fromDouble(value.toDouble(), 15).toShortString();
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime:
        // Milliseconds are kept, so two times that differ only there count as different.
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex());
    default:
        break;
    }
    // Only blanks at the end go: "AB  " becomes "AB", while leading blanks still count.
    QString text = value.toString();
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// Leaves out positions with no PDV column, so a sale has six names here against seven central
// ones. An unlisted table gives an empty list. Use the returned reference before asking for
// another table, since adding an entry to the hash can move the stored lists.
const QStringList& RowIdentity::pdvColumns(const QString& table)
{
    static QHash<QString, QStringList> columns;
    auto it = columns.find(table);
    if (it == columns.end()) {
        QStringList names;
        if (const IdentifiedTable* identified = identifiedTable(table)) {
            for (const Column& c : identified->columns) {
                if (!c.pdv.isEmpty())
                    names.append(c.pdv);
            }
        }
        it = columns.insert(table, names);
    }
    return it.value();
}

const QStringList& RowIdentity::centralColumns(const QString& table)
{
    static QHash<QString, QStringList> columns;
    auto it = columns.find(table);
    if (it == columns.end()) {
        QStringList names;
        if (const IdentifiedTable* identified = identifiedTable(table)) {
            for (const Column& c : identified->columns)
                names.append(c.central);
        }
        it = columns.insert(table, names);
    }
    return it.value();
}

QString RowIdentity::ofCentralValues(const QVariantList& values)
{
    QStringList parts;
    for (const QVariant& v : values)
        parts.append(canonical(v));
    return parts.join(kSeparator);
}

// Values must come in the order of pdvColumns. A value missing at the end counts as null, and an
// unlisted table gives an empty identity.
QString RowIdentity::ofPdvValues(const QString& table, const QVariantList& values, const QString& pdvCode)
{
    const IdentifiedTable* identified = identifiedTable(table);
    if (!identified)
        return QString();
    QStringList parts;
    // Advances only on positions read from the PDV. For a sale, value 0 fills IDENTIFICA, the
    // CAIXA part is built from the PDV code (code 3 gives CAIXA_3), and value 1 then goes to DATA.
    qsizetype next = 0;
    for (const Column& c : identified->columns) {
        if (c.pdv.isEmpty())
            parts.append(QStringLiteral("CAIXA_") + pdvCode);
        else
            parts.append(canonical(asStored(values.value(next++), c.form)));
    }
    return parts.join(kSeparator);
}

QString RowIdentity::ofPdvRow(const QString& table, const fb::Row& row, const QString& pdvCode)
{
    QVariantList values;
    for (const QString& column : pdvColumns(table))
        values.append(row.value(column));
    return ofPdvValues(table, values, pdvCode);
}

QSet<Ledger::Key> RowIdentity::others(fb::Connection& central, const QString& table, const QList<Candidate>& candidates)
{
    const IdentifiedTable* identified = identifiedTable(table);
    QSet<Ledger::Key> others;
    if (!identified || candidates.isEmpty())
        return others;
    // Several entries may point to the same central row, whose key is then asked for once.
    QList<qint32> keys;
    for (const Candidate& c : candidates) {
        if (!keys.contains(c.centralKey))
            keys.append(c.centralKey);
    }
    QHash<qint32, QString> centralIdentity;
    for (qsizetype at = 0; at < keys.size();) {
        const qsizetype left = keys.size() - at;
        // The search stops short of the last size, so 128 is the answer when nothing smaller fits.
        // With 150 keys the first round takes 128, and the 22 left go into a list of 32.
        const int shape = *std::find_if(std::begin(kShapes), std::end(kShapes) - 1, [&](int n) { return n >= left; });
        QVariantList params;
        // Spare markers are bound to null, which matches no row in an IN list, so padding adds
        // nothing to the result.
        for (int i = 0; i < shape; ++i)
            params.append(at + i < keys.size() ? QVariant(keys[at + i]) : QVariant());
        at += std::min<qsizetype>(shape, left);
        const fb::Statement& s = central.execute(selectSql(*identified, shape), params);
        for (const auto& [key, identity] : s.rowsAs<qint32, fb::Rest>())
            centralIdentity.insert(key, ofCentralValues(identity.values));
    }
    // Runs after all batches are in, so a key absent from the hash means that the central row is
    // gone. Each candidate is judged by its own identity, even when two share a central key.
    for (const Candidate& c : candidates) {
        const auto it = centralIdentity.constFind(c.centralKey);
        if (it == centralIdentity.cend() || it.value() != c.pdvIdentity)
            others.insert(c.key);
    }
    return others;
}

QHash<Ledger::Key, qint32> RowIdentity::dropOthers(fb::Connection& central, const QString& table, Ledger::Found& found,
                                                   const QHash<Ledger::Key, QString>& identities)
{
    QList<Candidate> candidates;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        // Entries of another table, without a central key or without a known identity are passed
        // over and so stay in `found`.
        if (it.key().table == table && it.value() && identities.contains(it.key()))
            candidates.append({it.key(), *it.value(), identities.value(it.key())});
    }
    QHash<Ledger::Key, qint32> dropped;
    for (const Ledger::Key& key : others(central, table, candidates)) {
        // The central key is read before the entry is removed. Each key here came from a candidate
        // that had one, so the 0 is only a formal fallback.
        dropped.insert(key, found.value(key).value_or(0));
        found.remove(key);
    }
    return dropped;
}

} // namespace recebe
