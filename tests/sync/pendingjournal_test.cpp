// The pending files of an earlier version, read a line at a time: what they leave open, in their order, whatever
// their size and whatever damage a line has.

#include "sync/ledger/pendingjournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recebe;

namespace {

QString added(int key, int pdvRow)
{
    return QStringLiteral(R"({"op":"+","pdv":"1","id":[%1,"1","A"],"chave":%2})").arg(pdvRow).arg(key);
}

QString dropped(int key)
{
    return QStringLiteral(R"({"op":"-","chave":%1})").arg(key);
}

QList<qint32> keysOf(const QList<pendingjournal::Entry>& entries)
{
    QList<qint32> keys;
    for (const pendingjournal::Entry& e : entries)
        keys.append(e.centralKey);
    return keys;
}

TEST(PendingJournal, WhatIsLeftOpenInTheFilesOrder)
{
    const QByteArray endless = QByteArray(3 << 20, 'x'); // a damaged line far longer than any entry
    struct Case {
        const char* name;
        QByteArray file;
        QList<qint32> keys;
    };
    const Case cases[] = {
        {"added, dropped, added again under the same key",
         (QStringList{added(10, 1), added(20, 2), added(10, 3), dropped(10), added(30, 4)}.join(u'\n') + u'\n')
             .toUtf8(),
         {20, 30}},
        {"a torn last line",
         (added(10, 1) + u'\n' + QStringLiteral(R"({"op":"+","pdv":"1","id":[2,"1","A"],"cha)")).toUtf8(),
         {10}},
        {"Windows line ends",
         (added(10, 1) + QStringLiteral("\r\n") + added(20, 2) + QStringLiteral("\r\n")).toUtf8(),
         {10, 20}},
        {"an endless damaged line between two entries",
         added(10, 1).toUtf8() + '\n' + endless + '\n' + added(20, 2).toUtf8() + '\n',
         {10, 20}},
        {"an endless damaged line at the end", added(10, 1).toUtf8() + '\n' + endless, {10}},
        {"an empty file", QByteArray(), {}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VendasPendentes.journal"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        EXPECT_EQ(keysOf(pendingjournal::read(path)), c.keys);
    }
    // No file: nothing to take over.
    EXPECT_TRUE(pendingjournal::read(dir.filePath(QStringLiteral("nao-existe.journal"))).isEmpty());
}

// Every entry of a long file, dropped one by one as the earlier version did, and what is left keeps its marks.
TEST(PendingJournal, ALongFileOfAddsAndDropsLeavesOnlyTheOpenEntries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VendasPendentes.journal"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    constexpr int kEntries = 100000;
    for (int key = 1; key <= kEntries; ++key) {
        f.write(added(key, key).toUtf8() + '\n');
        if (key % 1000 != 0)
            f.write(dropped(key).toUtf8() + '\n');
    }
    f.write(R"({"op":"+","pdv":"2","id":[7,"1","A"],"chave":7,"marcas":[["MOV_SUBTVENDAS",71],["MOV_RECEBER",72]]})"
            "\n");
    f.close();
    const QList<pendingjournal::Entry> entries = pendingjournal::read(path);
    ASSERT_EQ(entries.size(), kEntries / 1000 + 1);
    EXPECT_EQ(entries.first().centralKey, 1000);
    EXPECT_EQ(entries.first().identity, (QVariantList{qlonglong(1000), QStringLiteral("1"), QStringLiteral("A")}));
    const pendingjournal::Entry& last = entries.last();
    EXPECT_EQ(last.pdv, QStringLiteral("2"));
    ASSERT_TRUE(last.marks.has_value());
    EXPECT_EQ(last.marks->size(), 2);
    EXPECT_EQ(last.marks->at(1).table, QStringLiteral("MOV_RECEBER"));
}

} // namespace
