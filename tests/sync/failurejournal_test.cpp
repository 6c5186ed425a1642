// The journal of failed statements: rotated by size so that years of failures never fill the disk.

#include "sync/transfers/failurejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using recebe::FailureJournal;

namespace {

// Yields an empty string when the file cannot be opened, so a journal that is missing fails the
// content checks instead of stopping the test.
QString read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The timestamp, routine name, statement and bound value are fixed, so the header line can be
// compared exactly and only the message tells entries apart.
void append(FailureJournal& journal, const QString& message)
{
    journal.append(QDateTime(QDate(2026, 12, 16), QTime(10, 0)), QStringLiteral("execsql"),
                   {QStringLiteral("UPDATE X SET Y = ?")}, {5}, message);
}

TEST(FailureJournal, AJournalOfTenMegabytesIsRotatedBeforeTheNextEntry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ErrosSql.log"));
    {
        // The inner block closes the file, so its full size is on disk before the journal looks at
        // it.
        QFile full(path);
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        full.resize(FailureJournal::kRotateAtBytes - 1);
    }
    FailureJournal journal(path);
    // The size is tested before writing: one byte short of the limit, this entry still goes into
    // the old file and itself carries it past the limit.
    append(journal, QStringLiteral("antes do limite"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".1"))) << "below 10 MB when the entry was written";
    ASSERT_GE(QFileInfo(path).size(), 10 * 1024 * 1024);

    append(journal, QStringLiteral("depois do limite"));
    ASSERT_TRUE(QFile::exists(path + QStringLiteral(".1")));
    EXPECT_TRUE(read(path + QStringLiteral(".1")).contains(QStringLiteral("antes do limite")));
    // Starting with the entry's header shows that the new file took over nothing from the rotated
    // one.
    EXPECT_TRUE(read(path).startsWith(QStringLiteral("=== 2026-12-16 10:00:00 execsql\n")));
    EXPECT_TRUE(read(path).contains(QStringLiteral("depois do limite")));
    EXPECT_LT(QFileInfo(path).size(), 1024);
}

TEST(FailureJournal, FiveRotatedJournalsAreKeptAndTheOldestGoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ErrosSql.log"));
    FailureJournal journal(path);
    // With a limit of one byte, each append after the first finds a full file and rotates. Eight
    // entries make seven rotations, so suffix 1 holds entry 7, suffix 5 holds entry 3, and entries
    // 1 and 2 are gone.
    journal.setRotation(1, FailureJournal::kKeepRotated); // every entry fills the journal
    for (int n = 1; n <= 8; ++n)
        append(journal, QStringLiteral("falha %1").arg(n));
    EXPECT_TRUE(read(path).contains(QStringLiteral("falha 8")));
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(read(path + u'.' + QString::number(k)).contains(QStringLiteral("falha %1").arg(8 - k)));
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".6")));
    // The current journal plus five rotated ones; a stray file under another name would also fail
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 6);
}

} // namespace
