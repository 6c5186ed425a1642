#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QtGlobal>
#include <memory>
#include <semaphore>
#include <type_traits>
#include <utility>

// Work and data handed from one thread to another through Qt's event queue, said to ThreadSanitizer. Qt is not built
// for it, so it sees neither the lock of the queue nor the wait of a blocking call: the thread that runs a queued
// functor would read what the posting thread wrote with nothing between them that it knows of, and every hand-over
// would look like a race. The functions here state each edge where the program's own code makes it; in a build
// without ThreadSanitizer the marks are empty and cost nothing.
#if defined(__SANITIZE_THREAD__)
#    define RECEBE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#    if __has_feature(thread_sanitizer)
#        define RECEBE_THREAD_SANITIZER 1
#    endif
#endif

#ifdef RECEBE_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace fb {

// Everything the calling thread did so far happens before whatever a later handOverAcquire of the same token does.
inline void handOverRelease(const void* token) noexcept
{
#ifdef RECEBE_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

inline void handOverAcquire(const void* token) noexcept
{
#ifdef RECEBE_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

// The last member of a functor handed to another thread, with its own address as the token. Qt moves the functor into
// its event after the caller built it; the mark is built (or copied) last of all, so its release covers every write
// to the functor, and the receiving thread acquires it before it runs the functor. Whichever thread destroys the
// functor then (the receiver after a queued call, the caller after a blocking one, either when the receiver went
// before the call) acquires it again, after the run released it.
class HandOverMark final {
public:
    HandOverMark() noexcept { handOverRelease(this); }
    HandOverMark(const HandOverMark&) noexcept { handOverRelease(this); }
    HandOverMark& operator=(const HandOverMark&) = delete;
    ~HandOverMark() { handOverAcquire(this); }

    void received() const noexcept { handOverAcquire(this); }
    void ran() const noexcept { handOverRelease(this); }
};

template <typename Work> class HandedOver final {
public:
    explicit HandedOver(Work work)
        : m_work(std::move(work))
    {
    }

    template <typename... Args> void operator()(Args&&... args)
    {
        m_mark.received();
        m_work(std::forward<Args>(args)...);
        m_mark.ran();
    }

private:
    Work m_work;
    HandOverMark m_mark; // after the work: built last, destroyed first
};

// Runs work on the context's thread, after what was handed there before; the caller does not wait.
template <typename Work> void postTo(QObject* context, Work&& work)
{
    QMetaObject::invokeMethod(context, HandedOver<std::decay_t<Work>>(std::forward<Work>(work)), Qt::QueuedConnection);
}

// Runs work on the context's thread (another one) and waits for it: what the work did happens before the return.
// Not Qt's blocking call: its receiving thread still reads the caller's stack after the work returned, where nothing
// of the program runs to say so. The wait ends when the functor goes, run or not (its receiver gone), as Qt's does.
template <typename Work> void runOn(QObject* context, Work&& work)
{
    Q_ASSERT_X(context->thread() != QThread::currentThread(), "fb::runOn", "waiting for its own thread");
    struct ReleaseAtEnd {
        void operator()(std::binary_semaphore* ended) const noexcept { ended->release(); }
    };
    std::binary_semaphore ended{0};
    postTo(context, [&work, end = std::unique_ptr<std::binary_semaphore, ReleaseAtEnd>(&ended)] { work(); });
    ended.acquire();
}

// Connects a signal emitted on another thread to slot (a member of the context's class, or a functor) on the context's
// thread, the sender's too, which outlives the emits. The arguments are copied on the emitting thread and handed over
// with the call, where a plain queued connection would have Qt copy them out of sight; the call is dropped once the
// context is gone, as Qt drops its queued calls to a deleted receiver.
template <typename Sender, typename... Params, typename Context, typename Slot>
QMetaObject::Connection connectAcross(Sender* sender, void (Sender::*signal)(Params...), Context* context, Slot slot)
{
    Q_ASSERT_X(sender->thread() == context->thread(), "fb::connectAcross", "the context lives on another thread");
    // Built here and read on the emitting thread: handed over too.
    auto relay = [sender, receiver = QPointer<Context>(context), slot](const Params&... args) {
        postTo(sender, [receiver, slot, ... values = std::decay_t<Params>(args)] {
            if (!receiver)
                return;
            if constexpr (std::is_member_function_pointer_v<Slot>)
                (receiver.data()->*slot)(values...);
            else
                slot(values...);
        });
    };
    return QObject::connect(sender, signal, context, HandedOver<decltype(relay)>(std::move(relay)),
                            Qt::DirectConnection);
}

} // namespace fb
