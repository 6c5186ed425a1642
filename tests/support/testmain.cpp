// The tests' main: an application object first, so that timers, events and (for the window tests) widgets work.

#include <gtest/gtest.h>

#ifdef RECEBE_TEST_GUI
#    include <QApplication>
using TestApplication = QApplication;
#else
#    include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
