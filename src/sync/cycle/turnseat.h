#pragma once

#include "sync/cycle/pdvturn.h"

#include <QStringList>

namespace recebe {

class Connections;

// What one PDV's turn works through while it runs beside other turns: two connections of its own (the central one
// kept open from cycle to cycle, the PDV one opened for each turn), the central tables, keys and statement runners on
// its central connection, and the boxes its runners asked for, which the engine's thread shows once the turn has
// ended. Used by one thread at a time: the engine's between turns, the turn's while it runs.
class TurnSeat {
public:
    virtual ~TurnSeat() = default;

    virtual Connections& connections() = 0;
    virtual CentralWriting writing() = 0;
    virtual CentralTables tables() = 0;
    // The boxes asked for since the last call, in order.
    virtual QStringList takeMessages() = 0;
    // Closes both connections and what was opened on the central one.
    virtual void close() = 0;
};

} // namespace recebe
