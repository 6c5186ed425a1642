// The tests' main: an application object first, so that timers, events and (for the window tests) widgets work.
// The window tests run offscreen unless QT_QPA_PLATFORM names another platform (xcb under Xvfb for a screenshot).

#include "support/fbserver.h"

#include <gtest/gtest.h>

#ifdef RECEBE_TEST_GUI
#    include <QApplication>
#else
#    include <QCoreApplication>
#endif

namespace {

// A run of the compatibility table (RECEBE_FBCOMPAT) where the versions' tarballs are absent is skipped whole,
// naming what is missing, as the table's own cases are.
class CompatibilityServers final : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const testsupport::FbVersion v : {testsupport::centralVersion(), testsupport::pdvVersion()}) {
            if (testsupport::tarballMissing(v))
                GTEST_SKIP() << testsupport::serverUnavailable(v).toStdString();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new CompatibilityServers);
#ifdef RECEBE_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sincronizador de Dados Veltrix - Recebe"));
    QApplication::setQuitOnLastWindowClosed(false);
#else
    QCoreApplication app(argc, argv);
#endif
    const int status = RUN_ALL_TESTS();
    testsupport::FirebirdServer::stopShared();
    return status;
}
