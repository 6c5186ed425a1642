#include "transfers.h"

#include "engine.h"

namespace recebe {

Transfers::Transfers(Engine& engine)
    : m_engine(engine)
{
}

Transfers::~Transfers() = default;

SyncCycle::Steps Transfers::steps()
{
    return SyncCycle::Steps{};
}

} // namespace recebe
