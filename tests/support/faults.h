#pragma once

#include <QString>
#include <functional>

namespace fb {
class Connection;
}

namespace testsupport {

// Fault injection for tests, installed as the database layer's observer: makes the Nth statement or commit of the
// process fail, or ends the process just before it, so that a test can walk a fault over every step of a unit of
// work without a network or root rights. Statements are counted as they are executed (selects included), commits as
// they are asked for (explicit commits and those of statements outside a unit). Counting starts when a plan is set.
struct FaultPlan {
    int failAtStatement = 0; // 1-based; 0: never
    int failAtCommit = 0;
    int exitAtStatement = 0; // _exit(exitStatus) before the statement runs, as a killed process would stop
    int exitAtCommit = 0;
    int exitStatus = 86;
    bool asLostConnection = false; // the failure looks like a lost attachment instead of a refused statement
    bool commitGoesThrough = false; // failAtCommit: the commit is made, then its answer is lost (a commit in doubt)
};

namespace faults {

void set(const FaultPlan& plan);
void clear();
// How many statements and commits ran since the plan was set (a walk learns its range from a clean run).
int statementsSeen();
int commitsSeen();

// Something a test wants to do at a given point of a running cycle (an operator's command, a row written by the PDV
// program, a server shut down), told of every statement before it runs: the connection it runs on and its text. Runs
// on the thread of that statement; statements the observer runs itself are neither told nor counted. Empty: none.
using StatementObserver = std::function<void(const fb::Connection& connection, const QString& sql)>;
void setStatementObserver(StatementObserver observer);

} // namespace faults

} // namespace testsupport
