/*
 * Gives checked access to string slots numbered from 1, so slot 1 is m_slots[0], and a number
 * outside the range throws instead of reaching other memory.
 */
#include "campos.h"

#include <stdexcept>

namespace fb {

QString& Campos::operator[](int slot)
{
    if (slot < 1 || slot > kCount)
        throw std::out_of_range("campos: slot fora de 1..19");
    return m_slots[size_t(slot - 1)];
}

const QString& Campos::operator[](int slot) const
{
    if (slot < 1 || slot > kCount)
        throw std::out_of_range("campos: slot fora de 1..19");
    return m_slots[size_t(slot - 1)];
}

void Campos::SETANULLCAMPOS()
{
    // Only empty slots change, so a second call does nothing more.
    for (QString& slot : m_slots) {
        if (slot.isEmpty())
            slot = QStringLiteral("NULL");
    }
}

} // namespace fb
