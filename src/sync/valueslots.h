#pragma once

#include <QString>
#include <array>

namespace recebe {

// campos: the nineteen text slots through which the cheque and voided-range statements receive their values.
// Numbered 1 to 19; they start empty and keep their last text between uses.
class ValueSlots final {
public:
    static constexpr int kCount = 19;

    QString& operator[](int slot); // 1..19; throws std::out_of_range otherwise
    const QString& operator[](int slot) const; // 1..19

    // SETANULLCAMPOS: every empty slot becomes "NULL"; a slot holding any text, blanks included, is left alone.
    void nullEmpty();

private:
    std::array<QString, kCount> m_slots;
};

} // namespace recebe
