#pragma once

#include "campos.h"
#include "dataset.h"
#include "failurejournal.h"
#include "statementlist.h"

#include <QHash>
#include <QString>

namespace recebe {
class Clock;
class ErrorReporter;
} // namespace recebe

namespace fb {

class Connection;

// What the transfers share on the central connection: generator keys, the two statement runners with their lists,
// queries and SQL error files, and the statement-value slots.
class Toolkit final {
public:
    struct Files {
        QString lastError1; // <root>/LastErrorSql1.Txt
        QString lastError2; // <root>/LastErrorSql2.Txt
        QString journal; // <root>/ErrosSql.log
    };

    Toolkit(Connection& central, Files files, recebe::ErrorReporter& reporter, const recebe::Clock& clock);

    // The next value of the named generator ("select gen_id(<name>,1) from rdb$database", prepared once per name and
    // connection). Throws DbError, also when the value does not fit a signed 32-bit integer.
    qint32 proximoidgenerator(const QString& generator);

    // Run the statement held in the list on Query1 (execsql) or Query2 (execsql2). Mode 1 opens it (rows then read
    // from the query), mode 2 executes it; another mode loads it without running it. On success (another mode
    // included) the list is emptied. On failure the statement goes to the SQL error file (replacing it) and to the
    // journal, the operator is told through the reporter, the query is left closed, the list keeps the statement, and
    // the call returns as if the statement had run. Never throws.
    void execsql(StatementList& list, int mode);
    void execsql2(StatementList& list, int mode);

    // Reports a failure of a statement that never reached a runner (a value that cannot be bound, for instance)
    // exactly as execsql2 reports a failed statement: error file 2, journal and message.
    void reportFailure2(StatementList& list, const QString& message);

    StatementList ListaSQL1;
    StatementList ListaSQL2;
    Dataset Query1{QStringLiteral("Query1")};
    Dataset Query2{QStringLiteral("Query2")};
    Campos campos;

    void SETANULLCAMPOS() { campos.SETANULLCAMPOS(); }
    const Files& files() const { return m_files; }
    FailureJournal& journal() { return m_journal; }

private:
    struct Runner {
        QString name; // as the journal names it
        QString heading; // "SQL1" / "SQL2" in the message
        QString errorFile; // the SQL error file it replaces
    };
    void run(StatementList& list, int mode, Dataset& query, const Runner& runner);
    void fail(const StatementList& list, const Dataset& query, const Runner& runner, const QString& message);

    Connection& m_central;
    QHash<QString, QString> m_drawSql; // generator name -> its draw statement
    Files m_files;
    recebe::ErrorReporter& m_reporter;
    const recebe::Clock& m_clock;
    FailureJournal m_journal;
};

} // namespace fb
