#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <chrono>
#include <cstdio>
#include <thread>

namespace testsupport {

// The moment every test's fake clock starts at (a Wednesday), and the day the fixture rows are dated: the day
// before. A date a test compares with "now" is derived from these, so the whole suite means the same on any day;
// a child process of a test is handed the test's clock instead of reading the machine's.
inline QDateTime testStart()
{
    return QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0));
}

inline QDate fixtureDay()
{
    return testStart().date().addDays(-1);
}

// The time a child process is handed on its command line (ISO 8601, milliseconds kept), and back.
inline QString clockArgument(const QDateTime& now)
{
    return now.toString(Qt::ISODateWithMs);
}

inline QDateTime fromClockArgument(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// For a test of the real program, which runs on the machine's clock: a test whose expectations name today's date
// (a day log, the reconciliation's days) waits for the next day when fewer than `seconds` are left of this one, so
// the test and the program it starts see the same day from its first step to its last.
inline void clearOfMidnight(int seconds)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 left = now.secsTo(QDateTime(now.date().addDays(1), QTime(0, 0)));
    if (left >= seconds)
        return;
    std::fprintf(stderr, "waiting %lld s for the day to turn, so that the whole test runs on one day\n",
                 static_cast<long long>(left + 1));
    std::this_thread::sleep_for(std::chrono::seconds(left + 1));
}

} // namespace testsupport
