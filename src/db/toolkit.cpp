#include "toolkit.h"

#include "connection.h"
#include "dberror.h"
#include "statement.h"
#include "sync/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace fb {

Toolkit::Toolkit(Connection& central, Files files, recebe::ErrorReporter& reporter, const recebe::Clock& clock)
    : m_central(central)
    , m_files(std::move(files))
    , m_reporter(reporter)
    , m_clock(clock)
    , m_journal(m_files.journal)
{
}

qint32 Toolkit::proximoidgenerator(const QString& generator)
{
    // The name becomes part of the statement text; only a plain identifier may get there.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    if (!identifier.match(generator).hasMatch())
        throw DbError(QStringLiteral("Nome de gerador inválido: %1").arg(generator));
    Statement& s = m_central.execute(QStringLiteral("select gen_id(") + generator + QStringLiteral(",1) from rdb$database"));
    const int column = s.columnIndex(u"gen_id");
    if (s.rows().size() != 1 || column < 0)
        throw DbError(QStringLiteral("O gerador %1 não devolveu valor").arg(generator));
    const QVariant v = s.rows().first().value(column);
    bool ok = false;
    const qlonglong value = v.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw DbError(QStringLiteral("O gerador %1 passou do limite de chave de 32 bits: %2")
                          .arg(generator, v.toString()));
    return qint32(value);
}

void Toolkit::execsql(StatementList& list, int mode)
{
    run(list, mode, Query1, QStringLiteral("SQL1"), m_files.lastError1);
}

void Toolkit::execsql2(StatementList& list, int mode)
{
    run(list, mode, Query2, QStringLiteral("SQL2"), m_files.lastError2);
}

void Toolkit::reportFailure2(StatementList& list, const QString& message)
{
    Query2.close();
    Query2.setSql(list.lines());
    fail(list, QStringLiteral("SQL2"), m_files.lastError2, message);
}

void Toolkit::run(StatementList& list, int mode, Dataset& query, const QString& runner, const QString& errorFile)
{
    query.close();
    query.setSql(list.lines());
    try {
        if (mode == 1)
            query.open(m_central, list.values());
        else if (mode == 2)
            query.execSql(m_central, list.values());
        else
            return;
        list.clear();
    } catch (const std::exception& e) {
        query.close();
        const auto* db = dynamic_cast<const DbError*>(&e);
        fail(list, runner, errorFile, db ? db->message() : QString::fromUtf8(e.what()));
    }
}

void Toolkit::fail(StatementList& list, const QString& runner, const QString& errorFile, const QString& message)
{
    if (!errorFile.isEmpty()) {
        QDir().mkpath(QFileInfo(errorFile).absolutePath());
        QFile file(errorFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QByteArray text;
            for (const QString& line : list.lines())
                text += line.toUtf8() + "\r\n";
            file.write(text);
        }
    }
    m_journal.append(m_clock.now(), runner, list.lines(), list.values(), message);
    QString box = QStringLiteral("Erro no seguinte comando %1:\n").arg(runner);
    for (const QString& line : list.lines())
        box += line + u'\n';
    m_reporter.showMessage(box);
}

} // namespace fb
