#include "cheques.h"

#include "engine.h"

namespace recebe {

ChequesTransfer::ChequesTransfer(Engine& engine)
    : m_engine(engine)
{
}

void ChequesTransfer::chequesOfSale(const QVariant&, qint32)
{
}

} // namespace recebe
