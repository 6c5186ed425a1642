#include "cashbook.h"

#include "engine.h"

namespace recebe {

CashBookTransfer::CashBookTransfer(Engine& engine)
    : m_engine(engine)
{
}

void CashBookTransfer::run()
{
}

} // namespace recebe
