// A program run of its own for the fault walk: connects like the program does, then runs one sync cycle with a fault
// plan that ends the process before the Nth statement or commit of the cycle, as a kill at that point would.
//
//   recebe_fault_child ROOT statement|commit N
//
// Exit status: the plan's (86) when the process was ended there, 0 when the cycle had fewer statements or commits,
// 2 without a central connection.

#include "app/settings.h"
#include "app/shell.h"
#include "shopfixture.h"
#include "support/faults.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Every host answers: the walk is about the databases, not about the network.
class AnsweringProbe final : public recebe::Probe {
public:
    bool ping(const QString&) override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: recebe_fault_child ROOT statement|commit N\n");
        return 64;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QByteArray what = argv[2];
    const int n = std::atoi(argv[3]);

    recebe::SystemClock clock;
    testsupport::RecordingReporter reporter;
    testsupport::RecordingView view;
    AnsweringProbe probe;
    recebe::Shell shell(recebe::loadSettings(root), recebe::Platform{clock, reporter, probe}, view);
    shell.startUp();
    shell.watchdogTick();
    if (!shell.lastWatchdogError().isEmpty()) {
        std::fprintf(stderr, "recebe_fault_child: %s\n", qPrintable(shell.lastWatchdogError()));
        return 2;
    }
    testsupport::FaultPlan plan;
    (what == "commit" ? plan.exitAtCommit : plan.exitAtStatement) = n;
    testsupport::faults::set(plan);
    shell.syncTick();
    return 0;
}
