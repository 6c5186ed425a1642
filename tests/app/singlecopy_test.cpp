// One copy per root folder: the lock file and the request to show the running copy's window.

#include "app/singlecopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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

TEST(SingleCopy, ALockLeftByAProcessThatIsGoneIsTakenOver)
{
    QTemporaryDir dir;
    // What a copy killed with SIGKILL leaves: the lock file naming a process that no longer exists.
    const pid_t gone = ::fork();
    // _exit ends the child at once, without the exit handlers and static destructors it inherited
    // from the test program.
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    // Until waitpid collects it, the ended child stays a zombie whose pid still exists, so the
    // lock could look held.
    int status = 0;
    ::waitpid(gone, &status, 0);
    QFile stale(dir.filePath(QStringLiteral("sincronizador-recebe.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(gone) + "\nsincronizador-recebe\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();

    SingleCopy copy(dir.path());
    EXPECT_TRUE(copy.tryLock()) << copy.refusal().toStdString();
}

TEST(SingleCopy, AnEmptyLockFileNoProcessHoldsIsTakenOverOnceItIsNotNew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sincronizador-recebe.lock"));
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    {
        SingleCopy copy(dir.path());
        EXPECT_FALSE(copy.tryLock()) << "a copy may be starting and about to write it";
    }
    // setFileTime needs an open file. Moving the modification time 60 seconds back makes the same
    // empty file, refused above, old enough to take over.
    ASSERT_TRUE(empty.open(QIODevice::Append));
    ASSERT_TRUE(empty.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    empty.close();
    SingleCopy copy(dir.path());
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
