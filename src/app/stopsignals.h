#pragma once

#include <QObject>
#include <initializer_list>

class QSocketNotifier;

namespace recebe {

// The signals that ask the program to stop (SIGTERM, SIGINT and, for the service, SIGHUP), delivered as a Qt signal
// on the main thread. They are blocked in every thread and read from a signalfd that the event loop watches, so no
// handler runs at all: the Firebird client library chains a handler of its own to SIGINT and SIGTERM at the first
// attach, and that handler closes every attachment under the program's feet (and ends in fb_shutdown on the
// library's own thread, racing the process's exit). One instance per process.
class StopSignals final : public QObject {
    Q_OBJECT
public:
    // Blocks the signals in the calling thread. Call it first thing in main, before any thread exists: every thread
    // the program, Qt and libfbclient start later inherits the block.
    static void block(std::initializer_list<int> signalNumbers);

    // Starts reading the blocked signals (the application object must exist).
    explicit StopSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~StopSignals() override;

    // "SIGTERM", "SIGINT", "SIGHUP".
    static QString name(int signalNumber);

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace recebe
