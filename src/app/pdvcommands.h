#pragma once

#include <QString>

namespace recebe {

class Engine;

// The two commands of the PDV context menu, on the PDV in a given row of TBLPDV: "Ping" and the unlock of the
// PDV's finished sales. Qt Core only; the window shows what they return. Both are refused while a sync cycle runs:
// they would move TBLPDV and ZConnection_OUT under the cycle's feet.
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

    explicit PdvCommands(Engine& engine);

    // True while the commands that move TBLPDV or ZConnection_OUT must wait.
    bool busy() const;

    // Probes the row's IP as stored; when it answers, ONLINE := "1" is written at once. The timers are untouched.
    // Throws fb::DbError (no such row, the write failed).
    Outcome ping(int row);

    // Stops both timers, connects ZConnection_OUT to the row's PDV database and marks as ready every sale with a
    // positive total below the PDV's newest one. The timers stay off and the connection stays open. Throws
    // fb::DbError (no such row, the PDV database cannot be opened, a statement failed).
    Outcome unlockSales(int row);

private:
    void moveTo(int row);

    Engine& m_engine;
};

} // namespace recebe
