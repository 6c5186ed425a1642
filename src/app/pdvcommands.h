#pragma once

#include <QString>

namespace recebe {

class Connections;
class LogPanes;
class PdvRegister;
class Probe;
class RunState;
struct SyncTimers;

// The two commands of the PDV context menu (PopupMenu1), on the PDV in a given row of the register: "Ping" and the
// unlock of the PDV's finished sales. Qt Core only; the window shows what they return. Both are refused while a sync
// cycle runs: they would move the register and the PDV connection under the cycle's feet.
class PdvCommands final {
public:
    struct Outcome {
        enum class Kind {
            Done, // the command did its work; message: what the information box says (may be empty)
            NothingDone, // nothing to do; message: what the information box says (may be empty)
            Refused // a sync cycle is running; message: why
        };
        Kind kind = Kind::Done;
        QString message;
    };

    static const QString kBusyMessage;

    PdvCommands(PdvRegister& pdvRegister, Connections& connections, SyncTimers& timers, const RunState& runState,
                LogPanes& panes, Probe& probe);

    // True while the commands that move the register or the PDV connection must wait.
    bool busy() const;

    // Ping1Click: probes the row's IP as stored; when it answers, ONLINE := "1" is written at once. The timers are
    // untouched. Throws fb::DbError (no such row, the write failed).
    Outcome ping(int row);

    // The unlock command: stops both timers, connects the PDV connection to the row's PDV database and marks as ready
    // every sale with a positive total below the PDV's newest one. The timers stay off and the connection stays open.
    // Throws fb::DbError (no such row, the PDV database cannot be opened, a statement failed).
    Outcome unlockSales(int row);

private:
    void moveTo(int row);

    PdvRegister& m_pdvRegister;
    Connections& m_connections;
    SyncTimers& m_timers;
    const RunState& m_runState;
    LogPanes& m_panes;
    Probe& m_probe;
};

} // namespace recebe
