#include "faults.h"

#include "db/dberror.h"
#include "db/observer.h"

#include <mutex>
#include <unistd.h>

namespace testsupport::faults {

namespace {

struct State {
    bool active = false;
    FaultPlan plan;
    int statements = 0;
    int commits = 0;
    bool failAfterCommit = false;
};

State& state()
{
    static State s;
    return s;
}

// The observer is set by a test's thread and called on the engine's.
std::mutex g_observerLock;
StatementObserver g_observer;
thread_local bool t_observing = false;

void tellObserver(const fb::Connection& connection, const QString& sql)
{
    StatementObserver observer;
    {
        const std::lock_guard lock(g_observerLock);
        observer = g_observer;
    }
    if (!observer)
        return;
    t_observing = true;
    try {
        observer(connection, sql);
    } catch (...) {
        t_observing = false;
        throw;
    }
    t_observing = false;
}

[[noreturn]] void fail(const QString& what)
{
    const QString message = QStringLiteral("Falha injetada: %1").arg(what);
    if (state().plan.asLostConnection)
        throw fb::ConnectionLost(message);
    throw fb::DbError(message);
}

void stepStatement(const fb::Connection& connection, const QString& sql)
{
    // What the observer runs itself is another program's work: neither told to it nor counted.
    if (t_observing)
        return;
    tellObserver(connection, sql);
    State& s = state();
    if (!s.active)
        return;
    const int n = ++s.statements;
    if (n == s.plan.exitAtStatement)
        ::_exit(s.plan.exitStatus);
    if (n == s.plan.failAtStatement)
        fail(QStringLiteral("comando %1: %2").arg(n).arg(sql.simplified()));
}

void stepCommit()
{
    State& s = state();
    if (!s.active)
        return;
    const int n = ++s.commits;
    if (n == s.plan.exitAtCommit)
        ::_exit(s.plan.exitStatus);
    if (n == s.plan.failAtCommit) {
        if (s.plan.commitGoesThrough)
            s.failAfterCommit = true;
        else
            fail(QStringLiteral("confirmação %1").arg(n));
    }
}

void stepAfterCommit()
{
    State& s = state();
    if (!s.active || !s.failAfterCommit)
        return;
    s.failAfterCommit = false;
    const QString message = QStringLiteral("Falha injetada: confirmação %1 feita, resposta perdida").arg(s.commits);
    if (s.plan.asLostConnection)
        throw fb::CommitInDoubt(message);
    throw fb::DbError(message);
}

// Passes the database layer's steps to the plan and the statement observer.
class PlanObserver final : public fb::Observer {
public:
    void beforeStatement(const fb::Connection& connection, const QString& sql) override
    {
        stepStatement(connection, sql);
    }
    void beforeCommit(const fb::Connection&) override { stepCommit(); }
    void afterCommit(const fb::Connection&) override { stepAfterCommit(); }
};

// Installed at the first plan or statement observer, for the rest of the process: idle, it does nothing.
void install()
{
    static PlanObserver observer;
    fb::setObserver(&observer);
}

} // namespace

void set(const FaultPlan& plan)
{
    install();
    state() = State{true, plan, 0, 0, false};
}

void clear()
{
    state() = State{};
}

int statementsSeen()
{
    return state().statements;
}

int commitsSeen()
{
    return state().commits;
}

void setStatementObserver(StatementObserver observer)
{
    install();
    const std::lock_guard lock(g_observerLock);
    g_observer = std::move(observer);
}

} // namespace testsupport::faults
