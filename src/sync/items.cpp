#include "items.h"

#include "engine.h"

namespace recebe {

ItemsTransfer::ItemsTransfer(Engine& engine)
    : m_engine(engine)
{
}

void ItemsTransfer::run(const Sale&)
{
}

} // namespace recebe
