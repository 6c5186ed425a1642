// A program run of its own for the fault walk: connects like the program does, then runs one sync cycle with a fault
// plan that ends the process before the Nth statement or commit of the cycle, as a kill at that point would.
//
//   recebe_fault_child ROOT statement|commit N NOW
//
// NOW is the walking test's clock (ISO 8601): the child's cycle must send the very statements the test counted in
// its own, and what a cycle sends depends on the day (the reconciliation's window, the ledger's pruning).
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
    if (argc != 5) {
        std::fprintf(stderr, "usage: recebe_fault_child ROOT statement|commit N NOW\n");
        return 64;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QByteArray what = argv[2];
    const int n = std::atoi(argv[3]);
    testsupport::FakeClock clock;
    clock.current = testsupport::fromClockArgument(QString::fromLatin1(argv[4]));
    if (!clock.current.isValid()) {
        std::fprintf(stderr, "recebe_fault_child: not a time: %s\n", argv[4]);
        return 64;
    }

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
