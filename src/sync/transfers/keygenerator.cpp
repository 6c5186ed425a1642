/*
 * Hands out 32-bit keys from generators of the central database. nextKey() first uses up the range
 * reserveKeys() drew for that generator and, once it is spent or absent, asks the database for a
 * single value. Either way the value passes the range check before it becomes a key.
 */
#include "sync/transfers/keygenerator.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"

#include <limits>

namespace recebe {

KeyGenerator::KeyGenerator(fb::Connection& central)
    : m_central(central)
{
}

namespace {

// The generator name becomes part of the statement text; only a plain identifier may get there.
bool plainIdentifier(const QString& name)
{
    if (name.isEmpty() || name.size() > 63)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
        // Digits, underscore and dollar sign are accepted from the second character on: GEN_1
        // passes, 1GEN does not.
        if (!letter && !(i > 0 && other))
            return false;
    }
    return true;
}

} // namespace

namespace {

qint32 checkedKey(const QString& generator, qint64 value)
{
    // Checked before the cast, which would turn 2147483648 into a negative key.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw fb::Refusal(
            QStringLiteral("O gerador %1 passou do limite de chave de 32 bits: %2").arg(generator).arg(value));
    return qint32(value);
}

} // namespace

qint32 KeyGenerator::nextKey(const QString& generator)
{
    // Reserved ranges are kept under the upper-case name, since an unquoted name means the same
    // generator in any case.
    auto reserved = m_reserved.find(generator.toUpper());
    if (reserved != m_reserved.end() && reserved->next <= reserved->last)
        return checkedKey(generator, reserved->next++);
    auto it = m_drawSql.constFind(generator);
    if (it == m_drawSql.constEnd()) {
        if (!plainIdentifier(generator))
            throw fb::UsageError(QStringLiteral("Nome de gerador inválido: %1").arg(generator));
        it = m_drawSql.insert(generator,
                              QStringLiteral("select gen_id(") + generator + QStringLiteral(",1) from rdb$database"));
    }
    fb::Statement& s = m_central.execute(it.value());
    const int column = s.columnIndex(u"gen_id");
    const std::optional<QVariantList> row = s.oneRow();
    if (!row || column < 0)
        throw fb::Refusal(QStringLiteral("O gerador %1 não devolveu valor").arg(generator));
    const QVariant v = row->value(column);
    bool ok = false;
    const qlonglong value = v.toLongLong(&ok);
    if (!ok)
        throw fb::Refusal(
            QStringLiteral("O gerador %1 passou do limite de chave de 32 bits: %2").arg(generator, v.toString()));
    return checkedKey(generator, value);
}

void KeyGenerator::reserveKeys(const QString& generator, int count)
{
    // Nothing is gained for a single key: nextKey() draws it by itself.
    if (count <= 1)
        return;
    if (!plainIdentifier(generator))
        throw fb::UsageError(QStringLiteral("Nome de gerador inválido: %1").arg(generator));
    const QVariant last = m_central
                              .execute(QStringLiteral("select gen_id(") + generator
                                           + QStringLiteral(", cast(? as integer)) from rdb$database"),
                                       {count})
                              .scalar();
    bool ok = false;
    const qint64 value = last.toLongLong(&ok);
    if (!ok)
        throw fb::Refusal(QStringLiteral("O gerador %1 não devolveu valor").arg(generator));
    // gen_id returns the value after the increase, the last key of the range: a count of 5 that
    // yields 105 reserves 101 to 105. The insert replaces any range still held for the generator,
    // so its remaining keys are lost.
    m_reserved.insert(generator.toUpper(), KeyRange{value - count + 1, value});
}

} // namespace recebe
