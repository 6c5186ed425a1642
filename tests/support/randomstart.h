#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>

namespace testsupport {

// Where a test that picks random moments starts its random numbers: RECEBE_RANDOM_START when it is set, a fresh one
// otherwise. It is printed before the test uses it, and stays in every failure message of the test, so that a run
// that failed can be run again on the same numbers:
//   RECEBE_RANDOM_START=1234 ctest -R '^RealProgram\.KilledAtRandom'
inline unsigned randomStart()
{
    bool ok = false;
    const QByteArray given = qgetenv("RECEBE_RANDOM_START");
    const unsigned start = given.isEmpty() ? std::random_device{}() : given.toUInt(&ok);
    EXPECT_TRUE(given.isEmpty() || ok) << "RECEBE_RANDOM_START=" << given.constData() << " is no unsigned number";
    std::cout << "random start " << start << " (RECEBE_RANDOM_START=" << start << " runs the same moments again)"
              << std::endl;
    return start;
}

} // namespace testsupport
