// One copy per root folder: the lock file and the request to show the running copy's window.

#include "app/singlecopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using recebe::SingleCopy;

namespace {

// Exercises the folder lock and the show request with several SingleCopy objects in one process,
// so no second program has to be started. One object takes the lock; another on the same folder is
// refused, can name the holder, and gets the lock once the first is destroyed. Leftover lock files
// are built by hand, because an orderly end frees the folder. A show request gets through only
// after the holder has called listen(), and its signal arrives through the event loop.
TEST(SingleCopy, TheFirstCopyHoldsTheFolderUntilItEnds)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("raiz")); // made by the first copy
    auto first = std::make_unique<SingleCopy>(root);
    ASSERT_TRUE(first->tryLock()) << first->refusal().toStdString();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/sincronizador-recebe.lock")));

    SingleCopy second(root);
    EXPECT_FALSE(second.tryLock());
    EXPECT_EQ(second.holderPid(), qint64(::getpid()));
    EXPECT_TRUE(second.refusal().contains(QStringLiteral("processo %1").arg(::getpid())))
        << second.refusal().toStdString();
    EXPECT_TRUE(second.refusal().contains(root));

    first.reset();
    EXPECT_TRUE(second.tryLock()) << second.refusal().toStdString();
}

// Whatever a lock file nobody holds says, and however old or new it looks by whatever clock, it keeps no start out:
// only a live holder of its lock does.
TEST(SingleCopy, ALockFileNobodyHoldsIsTakenOverWhateverItHolds)
{
    // What a copy killed with SIGKILL leaves: the lock file naming a process that no longer exists.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const struct {
        const char* what;
        QByteArray content;
        qint64 ageSeconds; // the file's time against the machine's clock; below zero: in the future
    } cases[] = {
        {"a process that is gone", QByteArray::number(gone) + "\nsincronizador-recebe\n" + host + '\n', 60},
        {"empty, just made (a crash or a full disk before anything was written)", QByteArray(), 0},
        {"empty, dated an hour ahead (the clock was set back since)", QByteArray(), -3600},
        {"a live process that does not hold it (an old boot's number, given again)",
         QByteArray::number(::getpid()) + "\nsincronizador-recebe\n" + host + '\n', 0},
        {"a cut name", QByteArrayLiteral("12"), 86400 * 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QFile stale(dir.filePath(QStringLiteral("sincronizador-recebe.lock")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(c.content);
        ASSERT_TRUE(
            stale.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds), QFileDevice::FileModificationTime));
        stale.close();

        SingleCopy copy(dir.path());
        EXPECT_TRUE(copy.tryLock()) << copy.refusal().toStdString();
        SingleCopy second(dir.path());
        EXPECT_FALSE(second.tryLock());
        EXPECT_EQ(second.holderPid(), qint64(::getpid())) << "the file names its new holder";
    }
}

// A holder that could write nothing into the file (a full disk) still holds the folder, and the refusal says so
// without naming a process.
TEST(SingleCopy, AHolderThatWroteNothingStillHoldsTheFolder)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("sincronizador-recebe.lock")));
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
        char byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(done[0], &byte, 1);
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    SingleCopy copy(dir.path());
    EXPECT_FALSE(copy.tryLock());
    EXPECT_TRUE(copy.heldByAnother());
    EXPECT_EQ(copy.holderPid(), 0);
    EXPECT_TRUE(copy.refusal().startsWith(QStringLiteral("outra cópia do sincronizador já usa a pasta ")))
        << copy.refusal().toStdString();

    // Once the holder is gone, however it ended, the folder is free.
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
    EXPECT_TRUE(copy.tryLock()) << copy.refusal().toStdString();
}

TEST(SingleCopy, ALaterStartAsksTheRunningWindowToShowItself)
{
    QTemporaryDir dir;
    SingleCopy running(dir.path());
    ASSERT_TRUE(running.tryLock());
    int shown = 0;
    QObject::connect(&running, &SingleCopy::showRequested, [&] { ++shown; });

    SingleCopy later(dir.path());
    EXPECT_FALSE(later.askToShow()) << "nobody listens yet (a headless copy holds the folder)";
    ASSERT_TRUE(running.listen());
    ASSERT_TRUE(later.askToShow());
    QElapsedTimer clock;
    clock.start();
    // The signal needs a running event loop; the 5 second limit turns a lost request into a failed
    // check instead of a hang.
    while (shown == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(shown, 1);

    // Another folder has another socket.
    QTemporaryDir other;
    EXPECT_NE(SingleCopy::serverName(other.path()), SingleCopy::serverName(dir.path()));
    EXPECT_FALSE(SingleCopy(other.path()).askToShow());
}

} // namespace
