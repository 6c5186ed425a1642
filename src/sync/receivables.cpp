#include "receivables.h"

#include "engine.h"

namespace recebe {

ReceivablesTransfer::ReceivablesTransfer(Engine& engine)
    : m_engine(engine)
{
}

void ReceivablesTransfer::receivablesOfSale(const QVariant&, qint32)
{
}

void ReceivablesTransfer::settlementsOfSale(const QVariant&, qint32)
{
}

void ReceivablesTransfer::orphans()
{
}

} // namespace recebe
