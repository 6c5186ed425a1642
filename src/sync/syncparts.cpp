/*
 * Builds the program's lasting parts and makes seats that share its journal and gate.
 */
#include "sync/syncparts.h"

#include "sync/seatparts.h"

namespace recebe {

// Members initialise in declaration order, so m_sharedRows, though not listed here, exists before
// m_central takes it.
SyncParts::SyncParts(EngineSettings settings, Platform platform)
    : m_settings(std::move(settings))
    , m_platform(platform)
    , m_panes(platform.clock)
    , m_connections(m_settings)
    , m_failureJournal(m_settings.failureJournal())
    , m_central(m_connections.central(), m_settings, m_failureJournal, platform.reporter, platform.clock, m_sharedRows)
{
}

std::unique_ptr<TurnSeat> SyncParts::makeSeat()
{
    return std::make_unique<SeatParts>(m_settings, m_failureJournal, m_platform.clock, m_sharedRows);
}

} // namespace recebe
