#include "voidedranges.h"

#include "engine.h"

namespace recebe {

VoidedRangesTransfer::VoidedRangesTransfer(Engine& engine)
    : m_engine(engine)
{
}

void VoidedRangesTransfer::run()
{
}

} // namespace recebe
