#pragma once

#include <QLoggingCategory>
#include <QString>

namespace fb {

class Connection;

// Told by the database layer of every statement before it runs and of every commit around it, on the thread that
// runs them. The program installs none; a test installs one to count the steps of a unit of work, to make one of
// them fail, or to act at a chosen point of a running cycle as another program would.
//
// A statement is told when it is executed (selects included; the savepoint statements too), never when it is only
// prepared. A commit is told when it can carry changes: a unit's, and that of a statement outside a unit that may
// have changed data (not a select's). What beforeStatement() or beforeCommit() throws is thrown in place of the step,
// which then does not happen (a commit's transaction is rolled back); what afterCommit() throws comes after a commit
// that was made.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void beforeStatement(const Connection& connection, const QString& sql) = 0;
    virtual void beforeCommit(const Connection& connection) = 0;
    virtual void afterCommit(const Connection& connection) = 0;
};

// The observer of the whole process; nullptr removes it. The caller keeps it alive while it is installed.
void setObserver(Observer* observer);

// The developer's trace of the same steps, the category "recebe.sql": each statement as it is executed (its SQL text
// and the database it goes to, never its bound values) and each commit. Silent unless enabled, as
// QT_LOGGING_RULES="recebe.sql.debug=true" (or "recebe.*=true") does; whatever observer is installed.
Q_DECLARE_LOGGING_CATEGORY(statementLog)

// The calls the database layer makes: each is written to statementLog when it is enabled, then passes to the observer
// installed, and does nothing more without one.
namespace observed {
void beforeStatement(const Connection& connection, const QString& sql);
void beforeCommit(const Connection& connection);
void afterCommit(const Connection& connection);
} // namespace observed

} // namespace fb
