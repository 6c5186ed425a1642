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

// Statements and commits are counted on whatever thread runs them (turns side by side have one each): the counting
// itself is one at a time.
std::mutex g_stateLock;

State& state()
{
    static State s;
    return s;
}

// The observer is set by a test's thread and called on the engine's.
std::mutex g_observerLock;
StatementObserver g_observer;
// Per thread, so statements on other threads are still told and counted while an observer runs SQL
// on this one.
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
    bool lost = false;
    {
        std::lock_guard lock(g_stateLock);
        lost = state().plan.asLostConnection;
    }
    if (lost)
        throw fb::ConnectionLost(message);
    throw fb::Refusal(message);
}

void stepStatement(const fb::Connection& connection, const QString& sql)
{
    // What the observer runs itself is another program's work: neither told to it nor counted.
    if (t_observing)
        return;
    tellObserver(connection, sql);
    int n = 0;
    FaultPlan plan;
    {
        std::lock_guard lock(g_stateLock);
        State& s = state();
        if (!s.active)
            return;
        n = ++s.statements;
        plan = s.plan;
    }
    if (n == plan.exitAtStatement)
        ::_exit(plan.exitStatus);
    if (n == plan.failAtStatement)
        fail(QStringLiteral("comando %1: %2").arg(n).arg(sql.simplified()));
}

void stepCommit()
{
    int n = 0;
    FaultPlan plan;
    {
        std::lock_guard lock(g_stateLock);
        State& s = state();
        if (!s.active)
            return;
        n = ++s.commits;
        plan = s.plan;
        if (n == plan.failAtCommit && plan.commitGoesThrough)
            s.failAfterCommit = true;
    }
    if (n == plan.exitAtCommit)
        ::_exit(plan.exitStatus);
    if (n == plan.failAtCommit && !plan.commitGoesThrough)
        fail(QStringLiteral("confirmação %1").arg(n));
}

void stepAfterCommit()
{
    int n = 0;
    bool lost = false;
    {
        std::lock_guard lock(g_stateLock);
        State& s = state();
        if (!s.active || !s.failAfterCommit)
            return;
        s.failAfterCommit = false;
        n = s.commits;
        lost = s.plan.asLostConnection;
    }
    const QString message = QStringLiteral("Falha injetada: confirmação %1 feita, resposta perdida").arg(n);
    if (lost)
        throw fb::CommitInDoubt(message);
    throw fb::Refusal(message);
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
    std::lock_guard lock(g_stateLock);
    state() = State{true, plan, 0, 0, false};
}

void clear()
{
    std::lock_guard lock(g_stateLock);
    state() = State{};
}

int statementsSeen()
{
    std::lock_guard lock(g_stateLock);
    return state().statements;
}

int commitsSeen()
{
    std::lock_guard lock(g_stateLock);
    return state().commits;
}

void setStatementObserver(StatementObserver observer)
{
    install();
    const std::lock_guard lock(g_observerLock);
    g_observer = std::move(observer);
}

} // namespace testsupport::faults
