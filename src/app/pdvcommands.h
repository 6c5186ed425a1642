#pragma once

#include <QString>

namespace net {
class Probe;
}

namespace recebe {

class Connections;
class SyncParts;
class LogPanes;
class PdvRegister;
struct SyncTimers;

// The two commands of the PDV context menu (PopupMenu1), on the PDV in a given row of the register: "Ping" and the
// unlock of the PDV's finished sales. Qt Core only; they run on the engine's thread, between cycles, and the window
// shows what they return. Given while a cycle runs, the window holds them until its end and says so.
class PdvCommands final {
public:
    struct Outcome {
        enum class Kind {
            Done, // the command did its work; message: what the information box says (may be empty)
            NothingDone, // nothing to do; message: what the information box says (may be empty)
        };
        Kind kind = Kind::Done;
        QString message;
    };

    PdvCommands(PdvRegister& pdvRegister, Connections& connections, SyncTimers& timers, LogPanes& panes,
                net::Probe& probe);
    explicit PdvCommands(SyncParts& engine);

    // Ping1Click: probes the row's host (its IP read by the cycle's rule); when it answers, ONLINE := "1" is written
    // at once. An IP that is no address is not probed. The timers are untouched. The message says what came of it.
    // Throws fb::DbError (no such row, the write failed).
    Outcome ping(int row);

    // The unlock command: stops both timers, connects the PDV connection to the row's PDV database and marks as ready
    // every sale with a positive total below the PDV's newest one. The timers stay off and the connection stays open.
    // Throws fb::DbError (no such row, an IP that is no address, the PDV database cannot be opened, a statement
    // failed).
    Outcome unlockSales(int row);

private:
    void moveTo(int row);

    PdvRegister& m_pdvRegister;
    Connections& m_connections;
    SyncTimers& m_timers;
    LogPanes& m_panes;
    net::Probe& m_probe;
};

} // namespace recebe
