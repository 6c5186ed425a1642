/*
 * Gives checked access to a fixed set of numbered text slots and fills the empty ones with a null
 * word.
 */
#include "valueslots.h"

#include <stdexcept>

namespace recebe {

QString& ValueSlots::operator[](int slot)
{
    if (slot < 1 || slot > kCount)
        throw std::out_of_range("campos: slot fora de 1..19");
    // Slots count from 1, the array from 0: slot 19 is element 18.
    return m_slots[size_t(slot - 1)];
}

const QString& ValueSlots::operator[](int slot) const
{
    if (slot < 1 || slot > kCount)
        throw std::out_of_range("campos: slot fora de 1..19");
    return m_slots[size_t(slot - 1)];
}

void ValueSlots::nullEmpty()
{
    for (QString& slot : m_slots) {
        if (slot.isEmpty())
            slot = QStringLiteral("NULL");
    }
}

} // namespace recebe
