#pragma once

#include <QObject>
#include <QThread>
#include <QtGlobal>
#include <atomic>

namespace fb {

// Which thread an object belongs to, asserted where it is used. The engine's objects live on the engine's thread, the
// monitor's on the monitor's and the window's on the main thread; a call from another one is a programming mistake
// that Q_ASSERT stops where it happens (the suite's builds keep assertions on, QT_FORCE_ASSERTS) instead of a race
// that shows weeks later. In a build without assertions each check costs nothing.
//
// The owner is the thread that built the object; adopt() makes the calling thread the owner, for an object built on
// one thread and handed, before its first use, to the thread that uses it from then on.
class ThreadOwner final {
public:
    ThreadOwner() noexcept
        : m_thread(QThread::currentThread())
    {
    }

    void adopt() noexcept { m_thread = QThread::currentThread(); }
    // `where` names the object's entry point in the failure (Q_FUNC_INFO).
    void check(const char* where) const noexcept
    {
        Q_ASSERT_X(m_thread == QThread::currentThread(), where, "called on a thread that does not own the object");
        Q_UNUSED(where);
    }

private:
    QThread* m_thread;
};

// A QObject used on the thread it lives in (QObject::thread(), which moveToThread changes).
inline void checkOwnThread(const QObject* object, const char* where) noexcept
{
    Q_ASSERT_X(object->thread() == QThread::currentThread(), where, "called on a thread the object does not live in");
    Q_UNUSED(object);
    Q_UNUSED(where);
}

// An object that passes from thread to thread but is used by one at a time (a connection: the engine's between turns,
// a turn's thread while the turn runs): each entry point holds a Scope, and a second thread entering while another is
// inside is asserted. The same thread may enter again from inside (a call that makes other calls of the object).
class SerialUse final {
public:
    class Scope final {
    public:
        Scope(SerialUse& use, const char* where) noexcept
            : m_use(use)
            , m_before(use.m_user.exchange(QThread::currentThread(), std::memory_order_acq_rel))
        {
            Q_ASSERT_X(m_before == nullptr || m_before == QThread::currentThread(), where,
                       "used by two threads at once");
            Q_UNUSED(where);
        }
        ~Scope() { m_use.m_user.store(m_before, std::memory_order_release); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SerialUse& m_use;
        QThread* m_before;
    };

private:
    std::atomic<QThread*> m_user{nullptr};
};

} // namespace fb
