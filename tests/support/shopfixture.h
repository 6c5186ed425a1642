#pragma once

#include "app/shell.h"
#include "app/shellview.h"
#include "fbtest.h"
#include "support/faults.h"
#include "support/testclock.h"
#include "sync/cycle/pdvturn.h"
#include "sync/cycle/platform.h"
#include "sync/transfers/saleunit.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// A clock the test sets.
// Time passes when the test moves `current`; step() sets the wall clock back or forward as an operator or the network
// does, with no time passing. The monotonic clock follows the time passed only. The PDVs' servers run on the
// machine's clock: what they read from it is put on the time passed on this clock, as a PDV's own clock that no step
// of this computer's moves, `serverAheadSeconds` ahead of it (a PDV whose clock runs ahead). `machineAheadSeconds`
// is how far the machine's clock is ahead of this process's: 0 unless the process runs on a moved clock
// (libfaketime, scripts/test-clock.sh) while the servers keep the machine's.
class FakeClock final : public recebe::Clock {
public:
    QDateTime current = testStart();
    qint64 steppedMs = 0;
    qint64 serverAheadSeconds = 0;
    qint64 machineAheadSeconds = 0;
    QString epoch = QStringLiteral("relogio-de-teste");

    QDateTime now() const override { return current; }
    qint64 monotonicMs() const override { return testStart().msecsTo(current) - steppedMs; }
    QString monotonicEpoch() const override { return epoch; }
    QDateTime fromServer(const QDateTime& serverTime) const override
    {
        return serverTime.addSecs(-machineAheadSeconds)
            .addMSecs(QDateTime::currentDateTime().msecsTo(current) - steppedMs)
            .addSecs(serverAheadSeconds);
    }
    void step(qint64 seconds)
    {
        current = current.addSecs(seconds);
        steppedMs += seconds * 1000;
    }
};

// Runs the test's code before each statement of the process for as long as it lives (the fault seam's observer):
// an operator's command, a row the PDV program writes, a server that goes away, at a chosen point of a running cycle.
// The hook is told the statement's connection and text; what the hook runs itself is not told.
class StatementHook final {
public:
    explicit StatementHook(testsupport::faults::StatementObserver hook)
    {
        testsupport::faults::setStatementObserver(std::move(hook));
    }
    ~StatementHook() { testsupport::faults::setStatementObserver({}); }
    StatementHook(const StatementHook&) = delete;
    StatementHook& operator=(const StatementHook&) = delete;
};

// The message boxes, recorded instead of shown.
class RecordingReporter final : public recebe::ErrorReporter {
public:
    QStringList messages;
    // Runs while the box would be open.
    std::function<void(const QString&)> onMessage;
    void showMessage(const QString& text) override
    {
        messages.append(text);
        if (onMessage)
            onMessage(text);
    }
};

// The ICMP probe at the edge: answers for the hosts the test lists, records what it was asked. In a probe round the
// port of a host that answers is open unless the test gave a reason why it is not.
class FakeProbe final : public recebe::Probe {
public:
    QSet<QString> answering;
    QHash<QString, QString> portProblems; // by echo host
    QStringList asked;
    QList<std::vector<recebe::ProbeTarget>> rounds;
    bool ping(const QString& host) override
    {
        asked.append(host);
        return answering.contains(host);
    }
    std::vector<recebe::ProbeResult> probeAll(const std::vector<recebe::ProbeTarget>& targets) override
    {
        rounds.append(targets);
        std::vector<recebe::ProbeResult> results;
        for (const recebe::ProbeTarget& target : targets) {
            recebe::ProbeResult r;
            r.answered = ping(target.host);
            if (r.answered && !target.portHost.isEmpty()) {
                const auto problem = portProblems.constFind(target.host);
                r.port = problem == portProblems.cend() ? recebe::ProbeResult::Port::Open
                                                        : recebe::ProbeResult::Port::Unreachable;
                if (problem != portProblems.cend())
                    r.portProblem = *problem;
            }
            results.push_back(r);
        }
        return results;
    }
};

class RecordingView final : public recebe::ShellView {
public:
    QString caption;
    QStringList captions;
    QString connectionLabel;
    Color connectionLabelColor = Color::Red;
    QString databaseLabel;
    bool watchdogPanel = false;
    bool syncPanel = false;
    QStringList alerts;
    QList<recebe::SyncPause> pauses;
    void setCaption(const QString& c) override
    {
        caption = c;
        captions.append(c);
    }
    void setConnectionLabel(const QString& text, Color color) override
    {
        connectionLabel = text;
        connectionLabelColor = color;
    }
    void setDatabaseLabel(const QString& text) override { databaseLabel = text; }
    void setStatusPanels(bool watchdogOn, bool syncOn) override
    {
        watchdogPanel = watchdogOn;
        syncPanel = syncOn;
    }
    void showAlert(const QString& message, bool, int, int) override { alerts.append(message); }
    void setSyncPause(const recebe::SyncPause& pause) override { pauses.append(pause); }
};

// What every shop test starts from: a central database and one PDV database on the loopback server, a root folder,
// the fake clock and the fake probe (which answers for the central host probed at start-up).
class ShopDatabases {
public:
    ShopDatabases();
    // A PDV database of another default character set (UTF8), on the server of the test process's PDVs.
    explicit ShopDatabases(const QString& pdvCharset);

    TestDatabase central{TestDatabase::Kind::Central};
    TestDatabase pdv;
    QTemporaryDir rootDir;
    FakeClock clock;
    FakeProbe probe;

    // What DATABASE and PDV_DATABASE name (the loopback databases' when empty); set before the settings are loaded.
    QString centralDatabase;
    QString pdvDatabasePath;
    // PDVS_SIMULTANEOS: 1, one turn after the other on the shell's own thread and connections, unless a test asks for
    // turns side by side; 0 leaves the program's default.
    int simultaneousTurns = 1;

    QString root() const { return rootDir.path(); }
    // Writes 01.INI (the central database string, the PDV database path and any extra lines), puts the server's
    // credentials where the program looks for them, and gives the settings the program loads from there.
    recebe::EngineSettings loadSettings(const QString& extraIni = QString());
    // A CAD_PDV row in the central database; the probe answers for the IP unless told otherwise. Without an IP the
    // row names the PDV database's host ("127.0.0.1", or "127.0.0.1/<port>" for a server of another version).
    void registerPdv(int codigo, const QString& nome, const std::optional<QString>& ip = std::nullopt,
                     bool answers = true, const QVariant& online = QVariant());
};

// A shop with the shell built on it, on the test's thread: the fake clock and probe, recorded message boxes and a
// recording view. The PDV registered with the PDV database's host as its IP reaches the PDV database.
class ShopFixture : public ShopDatabases {
public:
    ShopFixture();
    explicit ShopFixture(const QString& pdvCharset);
    ~ShopFixture();

    RecordingReporter reporter;
    RecordingView view;

    // Set before start(): the probe the shell uses (the fake one when null; the real ICMP probe where the host's own
    // answer matters).
    recebe::Probe* shellProbe = nullptr;

    // Writes 01.INI and builds the shell (again: a restart of the program); extra INI lines optional.
    void start(const QString& extraIni = QString());
    recebe::Shell& shell() { return *m_shell; }
    recebe::SyncParts& parts() { return m_shell->parts(); }
    // The watchdog's first tick: connects and opens the register. Fails the test when it cannot.
    void connect();
    // One sync cycle, the cycle alone (the shell's tick adds the held-cycle line and the recovery after it).
    void cycle();
    // The state the sales transfer leaves for a sale's own steps: the PDV database of the PDV registered at
    // 127.0.0.1 connected, the PDV register on its first row. For tests that drive one step directly.
    void openPdvTurn();
    // The turn the cycle makes for the register's current PDV.
    recebe::PdvTurn turn();
    // A sale's own steps (items, receivables, settlements, cheques) as the sales transfer runs them inside the sale's
    // unit, for a sale stored under centralKey: both transactions, the steps, the central commit, then the PDV marks
    // and their commit.
    void inSaleUnit(const QVariant& pdvSaleNumber, qint32 centralKey,
                    const std::function<void(recebe::SaleUnit&)>& steps);

    // Whether the connection is one of the program's two (not one of the test's own).
    bool programs(const fb::Connection& connection);

    const QStringList& pane(recebe::Pane p) { return parts().panes().lines(p); }
    // Whether some line of the pane contains the text.
    bool paneHas(recebe::Pane p, const QString& text);

private:
    void closeConnections();

    std::unique_ptr<recebe::Shell> m_shell;
};

} // namespace testsupport
