// The journal of rows stored centrally and not yet marked, on a real file: what another run of the program reads
// back.

#include "sync/pendingjournal.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using recebe::PendingJournal;

namespace {

// Checks what reaches the journal's file by writing through one PendingJournal and, for most
// checks, reading through a newly built one on the same path, so nothing rests on what the first
// object holds in memory. Entries are loaded by their first field, the PDV, and removed by their
// last, the central key. Each test has its own temporary directory, so no journal carries over.
TEST(PendingJournal, EntriesSurviveTheProgramAndKeepNullApartFromEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VendasPendentes.journal"));
    const QVariant null;
    const PendingJournal::Entry entries[] = {
        {QStringLiteral("1"), {1234, QStringLiteral("1"), QStringLiteral("A")}, 10},
        {QStringLiteral("1"), {1235, null, null}, 11},
        {QStringLiteral("2"), {77, QStringLiteral(""), QStringLiteral("ção")}, 12},
        {QStringLiteral("1"), {1236, QStringLiteral(""), null}, 2147483647},
    };
    {
        // The inner scope destroys the writer before the reader is built, as when the program ends
        // and starts again.
        PendingJournal journal(path);
        for (const auto& e : entries)
            journal.add(e);
    }
    PendingJournal again(path);
    // The entry of PDV 2 was added between these, so load has to filter by PDV and still keep the
    // order of adding.
    EXPECT_EQ(again.load(QStringLiteral("1")), (QList<PendingJournal::Entry>{entries[0], entries[1], entries[3]}));
    EXPECT_EQ(again.load(QStringLiteral("2")), (QList<PendingJournal::Entry>{entries[2]}));
    EXPECT_TRUE(again.load(QStringLiteral("3")).isEmpty());
    const auto pdv1 = again.load(QStringLiteral("1"));
    // Index 1 is entries[1], whose second value is null; index 2 is entries[3], whose second value
    // is an empty string, because entries[2] belongs to PDV 2.
    EXPECT_FALSE(pdv1[1].identity.value(1).isValid());
    EXPECT_TRUE(pdv1[2].identity.value(1).isValid());
    EXPECT_TRUE(pdv1[2].identity.value(1).toString().isEmpty());
}

TEST(PendingJournal, RemovedEntriesStayRemovedAndTheFileEmptiesWhenNothingIsLeft)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VendasPendentes.journal"));
    PendingJournal journal(path);
    journal.add({QStringLiteral("1"), {1, QStringLiteral("1"), QStringLiteral("A")}, 10});
    journal.add({QStringLiteral("2"), {2, QStringLiteral("1"), QStringLiteral("A")}, 11});
    journal.remove(10);
    EXPECT_TRUE(PendingJournal(path).load(QStringLiteral("1")).isEmpty());
    EXPECT_EQ(PendingJournal(path).load(QStringLiteral("2")).size(), 1);
    journal.remove(11);
    EXPECT_TRUE(PendingJournal(path).load(QStringLiteral("2")).isEmpty());
    // QFileInfo also gives size 0 for a file that does not exist, so this holds whether the
    // journal is emptied or deleted.
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(PendingJournal, ALineTornByACrashIsIgnoredAndDoesNotSwallowTheNextOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VendasPendentes.journal"));
    PendingJournal(path).add({QStringLiteral("1"), {1, QStringLiteral("1"), QStringLiteral("A")}, 10});
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // The text stops inside a string and has no line end, so a plain append would continue on
        // this same line.
        f.write(R"({"op":"+","pdv":"1","id":[2,"1)");
    }
    PendingJournal journal(path);
    ASSERT_EQ(journal.load(QStringLiteral("1")).size(), 1);
    journal.add({QStringLiteral("1"), {3, QStringLiteral("1"), QStringLiteral("A")}, 12});
    const auto left = PendingJournal(path).load(QStringLiteral("1"));
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].centralKey, 10);
    EXPECT_EQ(left[1].centralKey, 12);
}

TEST(PendingJournal, AnEntryThatCannotBeWrittenIsAnError)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this path is a regular file, so the journal cannot be created under it.
    PendingJournal journal(dir.filePath(QStringLiteral("arquivo/VendasPendentes.journal")));
    EXPECT_THROW(journal.add({QStringLiteral("1"), {1, QStringLiteral("1"), QStringLiteral("A")}, 10}),
                 std::runtime_error);
}

} // namespace
