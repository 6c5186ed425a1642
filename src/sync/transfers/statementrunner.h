#pragma once

#include "db/statementlist.h"
#include "sync/cycle/outage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace fb {
class Connection;
}

namespace recebe {

class Clock;
class ErrorReporter;
class FailureJournal;

// The operator's boxes for statements a runner could not run. While a unit of work holds its rows locked no box is
// shown: hold() keeps them back (their error file and journal line are written at once) and release() shows the held
// ones, each once, in the order they came.
class HeldMessageBoxes final {
public:
    explicit HeldMessageBoxes(ErrorReporter& reporter)
        : m_reporter(reporter)
    {
    }

    void show(const QString& text);
    void hold() { m_holding = true; }
    void release();

private:
    ErrorReporter& m_reporter;
    bool m_holding = false;
    QStringList m_held;
};

// A statement runner on the central connection, for the statements whose failure must not stop a transfer (the
// product and stock statements, the voided ranges' INSERT). The program has two, told apart by what names them:
// execsql (ListaSQL1, LastErrorSql1.Txt) and execsql2 (ListaSQL2, LastErrorSql2.Txt).
//
// The statement's lines and bound values go into the runner's list and it runs. On success the list is emptied. On
// failure the statement goes to the runner's error file (replacing it) and to the journal, the operator is told in a
// box, the list keeps the statement, and the caller goes on: inside a unit of work only the failed statement is
// undone. Only fb::ConnectionLost is thrown, which is no failure of the statement but the end of everything on the
// connection.
class StatementRunner final {
public:
    struct Identity {
        QString name; // as the journal names the runner
        QString heading; // as its box names it: SQL1, SQL2
        QString errorFile; // the file its last failed statement is written to; none when empty
    };
    using Rows = QList<QVariantList>;

    StatementRunner(fb::Connection& central, Identity identity, FailureJournal& journal, HeldMessageBoxes& boxes,
                    const Clock& clock);

    // Runs a selection: its rows (in the statement's column order), or none when it failed.
    std::optional<Rows> select(const QStringList& lines, const QVariantList& values);
    // Runs a statement that gives no rows: whether it ran.
    bool execute(const QStringList& lines, const QVariantList& values);
    // Reports a statement that never reached the server (a value that cannot be bound, for instance) exactly as a
    // failed one: error file, journal and box.
    void reportFailure(const QStringList& lines, const QVariantList& values, const QString& message);
    // A statement of the runner's that ran with others (CentralBatch): the runner holds nothing of it, as after a
    // statement it ran itself.
    void ranElsewhere() { m_list.clear(); }

    const Identity& identity() const { return m_identity; }
    // Empty after a statement ran, the failed statement after a failure.
    const fb::StatementList& statementList() const { return m_list; }

private:
    // Puts the statement into the list and gives its text as the server receives it.
    QString load(const QStringList& lines, const QVariantList& values);
    template <typename Run> bool attempt(const QStringList& lines, const QVariantList& values, Run run);
    void fail(const QString& message);

    fb::Connection& m_central;
    Identity m_identity;
    FailureJournal& m_journal;
    HeldMessageBoxes& m_boxes;
    const Clock& m_clock;
    Outage m_errorFileOutage; // of its error file (LastErrorSqlN.Txt)
    fb::StatementList m_list;
};

} // namespace recebe
