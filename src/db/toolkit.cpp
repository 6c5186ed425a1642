/*
 * Runs the transfers' statements on the central connection and turns a failed one into a report
 * instead of an exception. A caller fills a StatementList; the runner loads its lines into a
 * Dataset, opens or executes it with the list's values, and empties the list only if nothing was
 * thrown. Failures pass to one shared routine that writes the error file, the journal and the
 * operator's message. Key draws do not go through the runners: they throw DbError straight to the
 * caller.
 */
#include "toolkit.h"

#include "connection.h"
#include "dberror.h"
#include "statement.h"
#include "sync/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

namespace fb {

// m_journal is built from m_files rather than from the moved-from parameter; this relies on the
// header declaring m_files before m_journal.
Toolkit::Toolkit(Connection& central, Files files, recebe::ErrorReporter& reporter, const recebe::Clock& clock)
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
        // Digits, "_" and "$" count only from the second character on: "GEN_1" passes, "1GEN" does
        // not.
        if (!letter && !(i > 0 && other))
            return false;
    }
    return true;
}

} // namespace

qint32 Toolkit::proximoidgenerator(const QString& generator)
{
    // A name found here was checked when it was inserted, so the identifier test runs only on a
    // miss.
    auto it = m_drawSql.constFind(generator);
    if (it == m_drawSql.constEnd()) {
        if (!plainIdentifier(generator))
            throw DbError(QStringLiteral("Nome de gerador inválido: %1").arg(generator));
        it = m_drawSql.insert(generator,
                              QStringLiteral("select gen_id(") + generator + QStringLiteral(",1) from rdb$database"));
    }
    Statement& s = m_central.execute(it.value());
    const int column = s.columnIndex(u"gen_id");
    // Checked before the row is read, because first() needs a row and a column of -1 names no
    // value.
    if (s.rows().size() != 1 || column < 0)
        throw DbError(QStringLiteral("O gerador %1 não devolveu valor").arg(generator));
    const QVariant v = s.rows().first().value(column);
    bool ok = false;
    const qlonglong value = v.toLongLong(&ok);
    // The range is tested on the 64-bit value, before narrowing: 2147483648 throws here instead of
    // wrapping to a negative key.
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw DbError(
            QStringLiteral("O gerador %1 passou do limite de chave de 32 bits: %2").arg(generator, v.toString()));
    return qint32(value);
}

void Toolkit::execsql(StatementList& list, int mode)
{
    run(list, mode, Query1, Runner{QStringLiteral("execsql"), QStringLiteral("SQL1"), m_files.lastError1});
}

void Toolkit::execsql2(StatementList& list, int mode)
{
    run(list, mode, Query2, Runner{QStringLiteral("execsql2"), QStringLiteral("SQL2"), m_files.lastError2});
}

void Toolkit::reportFailure2(StatementList& list, const QString& message)
{
    // The lines are loaded although nothing will run, because fail() writes the error file from
    // the query's text, not from the list's.
    Query2.close();
    Query2.setSql(list.lines());
    fail(list, Query2, Runner{QStringLiteral("execsql2"), QStringLiteral("SQL2"), m_files.lastError2}, message);
}

void Toolkit::run(StatementList& list, int mode, Dataset& query, const Runner& runner)
{
    query.close();
    query.setSql(list.lines());
    QString failure;
    try {
        if (mode == 1)
            query.open(m_central, list.values());
        else if (mode == 2)
            query.execSql(m_central, list.values());
        // Any other mode only loads the statement; nothing failed, so the list is done with all the same.
        list.clear();
        return;
    } catch (const DbError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("Erro desconhecido");
    }
    query.close();
    fail(list, query, runner, failure);
}

void Toolkit::fail(const StatementList& list, const Dataset& query, const Runner& runner, const QString& message)
{
    // The file holds the statement as the query holds it, each line ended by CR LF, and nothing else.
    if (!runner.errorFile.isEmpty()) {
        // QFile creates a missing file but not a missing folder. If the file still cannot be
        // opened, the journal and the message follow all the same.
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
    m_reporter.showMessage(box);
}

} // namespace fb
