#pragma once

#include "db/dataset.h"
#include "db/statementlist.h"
#include "failurejournal.h"
#include "valueslots.h"

#include <QHash>
#include <QString>
#include <optional>

namespace fb {
class Connection;
}

namespace recebe {

class Clock;
class ErrorReporter;

// What the transfers share on the central connection: generator keys, the two statement runners with their lists,
// queries, SQL error files and journal, and the statement-value slots. It lives in the engine rather than in the
// database layer because what it adds to the client (error files, the journal, the operator's message box) is the
// program's business.
class Toolkit final {
public:
    struct Files {
        QString lastError1; // <root>/LastErrorSql1.Txt
        QString lastError2; // <root>/LastErrorSql2.Txt
        QString journal; // <root>/ErrosSql.log
    };

    // The two statement runners: execsql (ListaSQL1 on Query1, LastErrorSql1.Txt) and execsql2 (ListaSQL2 on
    // Query2, LastErrorSql2.Txt), which the transfers use for the product and stock statements.
    enum class Runner { General, Stock };
    // Open reads the statement's rows into the runner's query; Execute runs a statement without rows; Load only puts
    // the statement into the query.
    enum class Mode { Open, Execute, Load };
    using Rows = QList<QVariantList>;

    Toolkit(fb::Connection& central, Files files, ErrorReporter& reporter, const Clock& clock);

    // proximoidgenerator: the next value of the named generator ("select gen_id(<name>,1) from rdb$database",
    // prepared once per name and connection). Throws fb::DbError, also when the value does not fit a signed 32-bit
    // integer.
    qint32 nextKey(const QString& generator);
    // Draws `count` keys of the generator in one request ("select gen_id(<name>, cast(? as integer)) from
    // rdb$database") for the next nextKey() calls of that generator, which take them in order. dropReservedKeys()
    // forgets what is left: those keys are spent, as any key drawn and not used is. Throws fb::DbError.
    void reserveKeys(const QString& generator, int count);
    void dropReservedKeys() { m_reserved.clear(); }

    // Runs one statement through a runner: its lines and bound values go into the runner's list and it runs on the
    // central connection. On success the list is emptied and the rows are given (none for Execute and Load). On
    // failure the statement goes to the runner's SQL error file (replacing it) and to the journal, the operator is
    // told through the reporter, the query is left closed, the list keeps the statement, and nothing is given: inside
    // a unit of work only the failed statement is undone and the unit goes on. Throws only ConnectionLost, which is
    // no failure of the statement but the end of everything on the connection.
    std::optional<Rows> run(Runner runner, const QStringList& lines, const QVariantList& values, Mode mode);

    // Reports a statement that never reached the runner (a value that cannot be bound, for instance) exactly as the
    // runner reports a failed one: error file, journal and message.
    void reportFailure(Runner runner, const QStringList& lines, const QVariantList& values, const QString& message);

    // While a unit of work is open its rows are locked: a failed statement's message box waits for the unit's end
    // (its error file and journal line are written at once). releaseMessages() shows the held ones, each once, in
    // order.
    void holdMessages() { m_holdingMessages = true; }
    void releaseMessages();

    const fb::StatementList& statementList(Runner runner) const
    {
        return runner == Runner::General ? m_list1 : m_list2;
    }
    const fb::Dataset& query(Runner runner) const { return runner == Runner::General ? m_query1 : m_query2; }

    ValueSlots valueSlots; // campos

    const Files& files() const { return m_files; }
    FailureJournal& journal() { return m_journal; }

private:
    struct RunnerParts {
        fb::StatementList& list; // ListaSQL1 / ListaSQL2
        fb::Dataset& query; // Query1 / Query2
        QString name; // as the journal names it: execsql / execsql2
        QString heading; // "SQL1" / "SQL2" in the message
        QString errorFile; // the SQL error file it replaces
    };
    RunnerParts parts(Runner runner);
    // The runner's list and query, holding the statement.
    RunnerParts load(Runner runner, const QStringList& lines, const QVariantList& values);
    void fail(const RunnerParts& runner, const QString& message);

    fb::Connection& m_central;
    QHash<QString, QString> m_drawSql; // generator name -> its draw statement
    struct KeyRange {
        qint64 next = 0;
        qint64 last = -1;
    };
    QHash<QString, KeyRange> m_reserved; // upper-case generator name -> keys drawn and not handed out yet
    Files m_files;
    ErrorReporter& m_reporter;
    const Clock& m_clock;
    FailureJournal m_journal;
    fb::StatementList m_list1; // ListaSQL1
    fb::StatementList m_list2; // ListaSQL2
    fb::Dataset m_query1{QStringLiteral("Query1")};
    fb::Dataset m_query2{QStringLiteral("Query2")};
    bool m_holdingMessages = false;
    QStringList m_heldMessages;
};

} // namespace recebe
