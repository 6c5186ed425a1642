/*
 * Gives a turn its own connections and central writer, and closes them with the seat.
 */
#include "sync/seatparts.h"

namespace recebe {

SeatParts::SeatParts(const EngineSettings& settings, FailureJournal& journal, const Clock& clock,
                     SharedRowsGate& sharedRows)
    : m_connections(settings)
    , m_central(m_connections.central(), settings, journal, m_messages, clock, sharedRows)
{
}

SeatParts::~SeatParts()
{
    close();
}

void SeatParts::close()
{
    // Tables open on the central connection, so they close before it.
    m_central.closeTables();
    m_connections.pdv().close();
    m_connections.central().close();
}

} // namespace recebe
