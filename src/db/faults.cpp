/*
 * Makes a planned failure happen at a chosen statement or commit by counting calls to the before
 * hooks while a plan is active. On reaching the planned count, a hook ends the process or throws.
 * The counters and the plan live in one shared state, which set() and clear() replace whole.
 */
#include "faults.h"

#include "dberror.h"

#include <unistd.h>

namespace fb::faults {

namespace {

struct State {
    bool active = false;
    FaultPlan plan;
    int statements = 0;
    int commits = 0;
    bool observing = false;
    bool failAfterCommit = false;
};

State& state()
{
    static State s;
    return s;
}

[[noreturn]] void fail(const QString& what)
{
    const QString message = QStringLiteral("Falha injetada: %1").arg(what);
    if (state().plan.asLostConnection)
        throw ConnectionLost(message);
    throw DbError(message);
}

} // namespace

void set(const FaultPlan& plan)
{
    state() = State{true, plan, 0, 0, false, false};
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

void beforeStatement(const QString& sql)
{
    State& s = state();
    // A statement issued by the observer itself comes back here; it is neither observed nor
    // counted, which also prevents endless recursion.
    if (!s.active || s.observing)
        return;
    if (s.plan.beforeEachStatement) {
        s.observing = true;
        try {
            s.plan.beforeEachStatement(sql);
        } catch (...) {
            s.observing = false;
            throw;
        }
        s.observing = false;
    }
    const int n = ++s.statements;
    // Counting starts at 1, so a planned 0 never matches. _exit() skips destructors and exit
    // handlers, much as a crash would.
    if (n == s.plan.exitAtStatement)
        ::_exit(s.plan.exitStatus);
    if (n == s.plan.failAtStatement)
        fail(QStringLiteral("comando %1: %2").arg(n).arg(sql.simplified()));
}

void beforeCommit()
{
    State& s = state();
    if (!s.active)
        return;
    const int n = ++s.commits;
    if (n == s.plan.exitAtCommit)
        ::_exit(s.plan.exitStatus);
    if (n == s.plan.failAtCommit) {
        // The commit is allowed to proceed, and afterCommit() then reports it as failed.
        if (s.plan.commitGoesThrough)
            s.failAfterCommit = true;
        else
            fail(QStringLiteral("confirmação %1").arg(n));
    }
}

void afterCommit()
{
    State& s = state();
    if (!s.active || !s.failAfterCommit)
        return;
    s.failAfterCommit = false;
    fail(QStringLiteral("confirmação %1 feita, resposta perdida").arg(s.commits));
}

} // namespace fb::faults
