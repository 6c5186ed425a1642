/*
 * Draws generator keys and runs the transfers' SQL on one central connection. nextKey() uses up a
 * range left by reserveKeys() before it asks the database again. run() loads a statement into its
 * runner's list and query and executes it; a failure goes through fail(), which reads the
 * statement back from those two, so they must still hold it. Message boxes wait in m_heldMessages
 * while holding is on, until releaseMessages() shows them.
 */
#include "toolkit.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

namespace recebe {

// m_journal reads its path from m_files, not from the moved-from parameter, so m_files must stay
// declared before it. The connection, reporter and clock are kept as references and must outlive
// this object.
Toolkit::Toolkit(fb::Connection& central, Files files, ErrorReporter& reporter, const Clock& clock)
    : m_central(central)
    , m_files(std::move(files))
    , m_reporter(reporter)
    , m_clock(clock)
    , m_journal(m_files.journal)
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
        // The first character must be an ASCII letter; digits, '_' and '$' count only after it.
        // "GEN_1" passes, while "1GEN", "_GEN" and names with accents or spaces do not.
        if (!letter && !(i > 0 && other))
            return false;
    }
    return true;
}

} // namespace

namespace {

qint32 checkedKey(const QString& generator, qint64 value)
{
    // The check comes before the cast, which would otherwise change the value silently: 2147483647
    // passes, 2147483648 throws.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw fb::DbError(
            QStringLiteral("O gerador %1 passou do limite de chave de 32 bits: %2").arg(generator).arg(value));
    return qint32(value);
}

} // namespace

qint32 Toolkit::nextKey(const QString& generator)
{
    // Reserved ranges are found whatever the case of the name, as reserveKeys() stores them in
    // upper case too. m_drawSql uses the exact spelling, so a second spelling only caches a second
    // text.
    auto reserved = m_reserved.find(generator.toUpper());
    // A used-up range stays in the hash with next above last, and the call falls through to a
    // single draw.
    if (reserved != m_reserved.end() && reserved->next <= reserved->last)
        return checkedKey(generator, reserved->next++);
    auto it = m_drawSql.constFind(generator);
    // Only a name seen for the first time is checked, since a cached one has already passed.
    if (it == m_drawSql.constEnd()) {
        if (!plainIdentifier(generator))
            throw fb::DbError(QStringLiteral("Nome de gerador inválido: %1").arg(generator));
        it = m_drawSql.insert(generator,
                              QStringLiteral("select gen_id(") + generator + QStringLiteral(",1) from rdb$database"));
    }
    fb::Statement& s = m_central.execute(it.value());
    const int column = s.columnIndex(u"gen_id");
    const std::optional<QVariantList> row = s.oneRow();
    if (!row || column < 0)
        throw fb::DbError(QStringLiteral("O gerador %1 não devolveu valor").arg(generator));
    const QVariant v = row->value(column);
    bool ok = false;
    const qlonglong value = v.toLongLong(&ok);
    if (!ok)
        throw fb::DbError(
            QStringLiteral("O gerador %1 passou do limite de chave de 32 bits: %2").arg(generator, v.toString()));
    return checkedKey(generator, value);
}

void Toolkit::reserveKeys(const QString& generator, int count)
{
    // For one key or none there is nothing to gain: nextKey() draws a single key by itself.
    if (count <= 1)
        return;
    if (!plainIdentifier(generator))
        throw fb::DbError(QStringLiteral("Nome de gerador inválido: %1").arg(generator));
    const QVariant last = m_central
                              .execute(QStringLiteral("select gen_id(") + generator
                                           + QStringLiteral(", cast(? as integer)) from rdb$database"),
                                       {count})
                              .scalar();
    bool ok = false;
    const qint64 value = last.toLongLong(&ok);
    if (!ok)
        throw fb::DbError(QStringLiteral("O gerador %1 não devolveu valor").arg(generator));
    // gen_id gives the value after the increment, which is the last key of the block: with count 3
    // and a result of 12, the range is 10 to 12. Inserting replaces an earlier range of the same
    // generator, so its leftover keys are never handed out.
    m_reserved.insert(generator.toUpper(), KeyRange{value - count + 1, value});
}

// The list and query are returned as references to the members, so what load() and run() do
// through the parts changes the runner itself.
Toolkit::RunnerParts Toolkit::parts(Runner runner)
{
    if (runner == Runner::General)
        return {m_list1, m_query1, QStringLiteral("execsql"), QStringLiteral("SQL1"), m_files.lastError1};
    return {m_list2, m_query2, QStringLiteral("execsql2"), QStringLiteral("SQL2"), m_files.lastError2};
}

Toolkit::RunnerParts Toolkit::load(Runner runner, const QStringList& lines, const QVariantList& values)
{
    const RunnerParts p = parts(runner);
    p.list.clear();
    for (const QString& line : lines)
        p.list.add(line);
    p.list.setValues(values);
    // The query is closed before its text changes, so rows of the previous statement are not left
    // open under the new one. The values stay in the list, and run() passes them on when it
    // executes.
    p.query.close();
    p.query.setSql(lines);
    return p;
}

void Toolkit::reportFailure(Runner runner, const QStringList& lines, const QVariantList& values, const QString& message)
{
    // Loading comes first because fail() reports what the list and query hold; without it the
    // runner's previous statement would be reported.
    fail(load(runner, lines, values), message);
}

std::optional<Toolkit::Rows> Toolkit::run(Runner runner, const QStringList& lines, const QVariantList& values,
                                          Mode mode)
{
    const RunnerParts p = load(runner, lines, values);
    QString failure;
    try {
        if (mode == Mode::Open)
            p.query.open(m_central, p.list.values());
        else if (mode == Mode::Execute)
            p.query.execSql(m_central, p.list.values());
        // Load only puts the statement into the query; nothing failed, so the list is done with all the same.
        p.list.clear();
        // Execute and Load give an empty list, which still counts as success. Only nullopt means
        // failure, so callers must test the optional and not whether there are rows.
        return mode == Mode::Open ? p.query.rows() : Rows();
    } catch (const fb::ConnectionLost&) {
        // Not this statement's failure: nothing more can run on the connection, and the unit it belongs to is lost
        // with it. The caller's turn ends.
        p.query.close();
        // This handler must stay ahead of the others: a later one would catch the lost connection
        // and turn it into an ordinary nullopt.
        throw;
    } catch (const fb::DbError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("Erro desconhecido");
    }
    p.query.close();
    fail(p, failure);
    return std::nullopt;
}

void Toolkit::fail(const RunnerParts& runner, const QString& message)
{
    const fb::StatementList& list = runner.list;
    const fb::Dataset& query = runner.query;
    // The file holds the statement as the query holds it, each line ended by CR LF, and nothing else.
    if (!runner.errorFile.isEmpty()) {
        // Opening a QFile does not create missing folders, so the path is made first. If the file
        // still cannot be opened, the journal line and the message go out all the same.
        QDir().mkpath(QFileInfo(runner.errorFile).absolutePath());
        QFile file(runner.errorFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QByteArray text;
            for (const QString& line : query.sql())
                text += line.toUtf8() + "\r\n";
            file.write(text);
        }
    }
    m_journal.append(m_clock.now(), runner.name, list.lines(), list.values(), message);
    QString box = QStringLiteral("Erro no seguinte comando %1:\n").arg(runner.heading);
    for (const QString& line : list.lines())
        box += line + u'\n';
    if (m_holdingMessages)
        m_heldMessages.append(box);
    else
        m_reporter.showMessage(box);
}

void Toolkit::releaseMessages()
{
    // The flag is cleared and the list emptied before the first box is shown, so a failure
    // reported meanwhile goes straight to the reporter and cannot alter the list being walked.
    m_holdingMessages = false;
    const QStringList held = std::exchange(m_heldMessages, {});
    for (const QString& box : held)
        m_reporter.showMessage(box);
}

} // namespace recebe
