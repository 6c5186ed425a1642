#include "sync/transfers/statementrunner.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "sync/cycle/platform.h"
#include "sync/transfers/failurejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace recebe {

namespace {

// The runners of turns side by side share the error files: one writes its statement at a time.
std::mutex g_errorFiles;
// How many times a statement that met a changed row is sent in all.
constexpr int kLockAttempts = 3;

} // namespace

void HeldMessageBoxes::show(const QString& text)
{
    if (m_holding)
        m_held.append(text);
    else
        m_reporter.showMessage(text);
}

void HeldMessageBoxes::release()
{
    // Holding ends before any box is shown, so a text that reaches show() meanwhile goes straight
    // to the reporter and is not queued again.
    m_holding = false;
    // The queue is emptied before the first box, so a second release() finds nothing to repeat.
    const QStringList held = std::exchange(m_held, {});
    for (const QString& box : held)
        m_reporter.showMessage(box);
}

StatementRunner::StatementRunner(fb::Connection& central, Identity identity, FailureJournal& journal,
                                 HeldMessageBoxes& boxes, const Clock& clock)
    : m_central(central)
    , m_identity(std::move(identity))
    , m_journal(journal)
    , m_boxes(boxes)
    , m_clock(clock)
{
}

QString StatementRunner::load(const QStringList& lines, const QVariantList& values)
{
    m_list.clear();
    for (const QString& line : lines)
        m_list.add(line);
    m_list.setValues(values);
    return m_list.text();
}

template <typename Run> bool StatementRunner::attempt(const QStringList& lines, const QVariantList& values, Run run)
{
    const QString sql = load(lines, values);
    QString failure;
    try {
        for (int attempt = 1;; ++attempt) {
            try {
                run(sql);
                break;
            } catch (const fb::Refusal& e) {
                // A row another transaction changed while the statement waited for it (another copy of the program
                // lowering the same stock): sent again, read committed, the statement finds the committed row. A
                // stock row is not left unlowered for that.
                if (e.cause() != fb::DbError::Cause::LockConflict || attempt == kLockAttempts)
                    throw;
            }
        }
        m_list.clear();
        return true;
    } catch (const fb::Refusal& e) {
        failure = e.message();
    } catch (const fb::DbError&) {
        // Not this statement's failure: a lost connection (nothing more can run on it, and the unit it belongs to is
        // lost with it) or the program's own mistake. The caller's turn ends.
        throw;
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("Erro desconhecido");
    }
    fail(failure);
    return false;
}

std::optional<StatementRunner::Rows> StatementRunner::select(const QStringList& lines, const QVariantList& values)
{
    Rows rows;
    // A selection that ran but found nothing gives an empty list; nullopt stands for failure
    // alone.
    if (!attempt(lines, values, [&](const QString& sql) { rows = m_central.execute(sql, values).takeRows(); }))
        return std::nullopt;
    return rows;
}

bool StatementRunner::execute(const QStringList& lines, const QVariantList& values)
{
    return attempt(lines, values, [&](const QString& sql) { m_central.execute(sql, values); });
}

void StatementRunner::reportFailure(const QStringList& lines, const QVariantList& values, const QString& message)
{
    load(lines, values);
    fail(message);
}

void StatementRunner::fail(const QString& message)
{
    // The file holds the statement's lines, each ended by CR LF, and nothing else.
    QStringList sideFiles; // what to say of the files beside it, once per outage
    if (!m_identity.errorFile.isEmpty()) {
        const std::lock_guard lock(g_errorFiles);
        QDir().mkpath(QFileInfo(m_identity.errorFile).absolutePath());
        QFile file(m_identity.errorFile);
        QByteArray text;
        for (const QString& line : m_list.lines())
            text += line.toUtf8() + "\r\n";
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size() && file.flush())
            m_errorFileOutage.recovered();
        else if (m_errorFileOutage.failed())
            sideFiles.append(QStringLiteral("O ARQUIVO ") + m_identity.errorFile
                             + QStringLiteral(" NÃO PÔDE SER GRAVADO (") + file.errorString() + QStringLiteral(")."));
    }
    if (const QString journal
        = m_journal.append(m_clock.now(), m_identity.name, m_list.lines(), m_list.values(), message);
        !journal.isEmpty())
        sideFiles.append(journal);
    QString box = QStringLiteral("Erro no seguinte comando %1:\n").arg(m_identity.heading);
    for (const QString& line : m_list.lines())
        box += line + u'\n';
    for (const QString& problem : std::as_const(sideFiles))
        box += u'\n' + problem;
    m_boxes.show(box);
}

} // namespace recebe
