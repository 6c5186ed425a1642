#include "sales.h"

#include "cheques.h"
#include "engine.h"
#include "items.h"
#include "receivables.h"

namespace recebe {

SalesTransfer::SalesTransfer(Engine& engine, ItemsTransfer& items, ReceivablesTransfer& receivables,
                             ChequesTransfer& cheques)
    : m_engine(engine)
    , m_items(items)
    , m_receivables(receivables)
    , m_cheques(cheques)
{
}

void SalesTransfer::run()
{
}

} // namespace recebe
