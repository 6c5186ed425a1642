#include "observer.h"

#include "connection.h"

#include <atomic>

namespace fb {

namespace {

// Installed by a test's thread, read on the engine's.
std::atomic<Observer*> g_observer{nullptr};

} // namespace

// Debug lines only when asked for: a category's debug level is on by default otherwise.
Q_LOGGING_CATEGORY(statementLog, "recebe.sql", QtInfoMsg)

void setObserver(Observer* observer)
{
    g_observer.store(observer, std::memory_order_release);
}

namespace observed {

void beforeStatement(const Connection& connection, const QString& sql)
{
    qCDebug(statementLog).noquote() << connection.database() << u'|' << sql.simplified();
    if (Observer* o = g_observer.load(std::memory_order_acquire))
        o->beforeStatement(connection, sql);
}

void beforeCommit(const Connection& connection)
{
    if (Observer* o = g_observer.load(std::memory_order_acquire))
        o->beforeCommit(connection);
}

void afterCommit(const Connection& connection)
{
    qCDebug(statementLog).noquote() << connection.database() << u'|' << "COMMIT";
    if (Observer* o = g_observer.load(std::memory_order_acquire))
        o->afterCommit(connection);
}

} // namespace observed

} // namespace fb
