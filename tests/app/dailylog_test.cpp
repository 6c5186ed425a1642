// The day files of the window's pane lines.

#include "app/dailylog.h"
#include "support/shopfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using recebe::DailyLogFile;
using recebe::LogPanes;
using recebe::Pane;

namespace {

// Decodes the file as UTF-8, since the expected lines hold accented letters. A file that cannot be
// opened gives a null string, so a missing day file fails the comparison instead of stopping the
// test.
QString read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(DailyLog, EveryPaneLineGoesToTheFileOfItsDayInTheHeadlessFormat)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("LOG"));
    // The clock's untouched time, 16/12/2026 10:00:00, gives both the first file's name and the
    // stamps expected below.
    testsupport::FakeClock clock;
    LogPanes panes(clock);
    DailyLogFile log(folder, clock);
    panes.addListener(&log);

    panes.log(Pane::RichEventos, QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."));
    // Text added this way carries no stamp, and its line break makes two file lines, with the
    // pane's name put before both.
    panes.appendBottom(Pane::RichEventos, QStringLiteral("erro do servidor\nsegunda linha"));
    panes.log(Pane::RichVendas, QStringLiteral(" - 1-----R$ 10,00"));
    // Trimming shortens what the panes hold; the file must still have the four lines afterwards.
    panes.trim();
    EXPECT_EQ(read(folder + QStringLiteral("/2026-12-16.log")),
              QStringLiteral("[RichEventos] 16/12/2026 - 10:00:00 - INICIO SINCRONISMO AUTOMÁTICO.\n"
                             "[RichEventos] erro do servidor\n"
                             "[RichEventos] segunda linha\n"
                             "[RichVendas] 16/12/2026 - 10:00:00 - 1-----R$ 10,00\n"));

    // Past midnight the lines go to the next day's file; the earlier file keeps its lines.
    clock.current = QDateTime(QDate(2026, 12, 17), QTime(0, 0, 1));
    // The same log object has to pick the file by the clock at the time of the line, not by the
    // day it was built.
    panes.log(Pane::RichCaixa, QStringLiteral(" - CAIXA"));
    EXPECT_EQ(read(folder + QStringLiteral("/2026-12-17.log")),
              QStringLiteral("[RichCaixa] 17/12/2026 - 00:00:01 - CAIXA\n"));
    EXPECT_TRUE(read(folder + QStringLiteral("/2026-12-16.log")).endsWith(QStringLiteral("R$ 10,00\n")));
    // log is declared after panes and so destroyed first; it is taken off here so that panes is
    // not left with the address of a dead listener.
    panes.removeListener(&log);
}

TEST(DailyLog, DayFilesOlderThanThirtyDaysAreRemovedWhenADayBegins)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("LOG"));
    // QFile creates no folders, so the files set up below need this one. The first test leaves
    // that to the log itself.
    QDir().mkpath(folder);
    // The test writes these files moments before the check, so their age can come only from the
    // date in the name, not from the file system. The cut falls between 30 days, kept, and 31
    // days, removed.
    const struct {
        const char* name;
        bool kept;
    } files[] = {
        {"2026-11-15.log", false}, // 32 days before 2026-12-17
        {"2026-11-16.log", false}, // 31 days
        {"2026-11-17.log", true}, // 30 days
        {"2026-12-16.log", true},  {"notas.log", true}, // not a day file
        {"2025-01-01.txt", true}, // not a log
        {"2026-13-40.log", true}, // no date
    };
    for (const auto& f : files) {
        QFile file(folder + u'/' + QString::fromLatin1(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    testsupport::FakeClock clock;
    clock.current = QDateTime(QDate(2026, 12, 17), QTime(8, 0));
    LogPanes panes(clock);
    DailyLogFile log(folder, clock);
    panes.addListener(&log);
    panes.log(Pane::RichEventos, QStringLiteral(" - BOM DIA"));
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(QFile::exists(folder + u'/' + QString::fromLatin1(f.name)), f.kept);
    }
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/2026-12-17.log")));
    panes.removeListener(&log);
}

} // namespace

namespace {

// A day file that cannot be written is said once per outage, through the hook; its lines are lost meanwhile, and
// once it can be written again the next outage is said again.
TEST(DailyLog, ADayFileThatCannotBeWrittenIsSaidOncePerOutage)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("LOG"));
    testsupport::FakeClock clock;
    LogPanes panes(clock);
    DailyLogFile log(folder, clock);
    QStringList said;
    log.setProblemHook([&](const QString& text) { said.append(text); });
    panes.addListener(&log);
    const QString day = folder + QStringLiteral("/2026-12-16.log");
    // said is the running total: the outage of steps 1 and 2 brings it to 1, two good writes leave
    // it there, and the new outage at step 5 brings it to 2.
    const struct {
        bool writable;
        int said;
    } steps[] = {{true, 0}, {false, 1}, {false, 1}, {true, 1}, {true, 1}, {false, 2}};
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step);
        if (s.writable) {
            QDir(day).removeRecursively();
        } else {
            QFile::remove(day);
            // A directory standing under the day file's name cannot be opened for writing,
            // whatever rights the test runs with. The file goes first, because mkpath cannot
            // replace it.
            QDir().mkpath(day);
        }
        panes.log(Pane::RichEventos, QStringLiteral(" - LINHA %1").arg(step++));
        EXPECT_EQ(said.size(), s.said) << said.join(u'\n').toStdString();
    }
    // value(0) gives an empty string when nothing was said, so the check fails without reading
    // past the list.
    EXPECT_TRUE(said.value(0).startsWith(QStringLiteral("O ARQUIVO DO DIA ") + day
                                         + QStringLiteral(" NÃO PÔDE SER "
                                                          "GRAVADO")))
        << said.value(0).toStdString();
    panes.removeListener(&log);
}

} // namespace
