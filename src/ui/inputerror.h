#pragma once

#include <QString>
#include <stdexcept>

namespace recebe {

// What the operator typed cannot be taken (a date that is no date): the window says so and the cell keeps its value.
// Neither a database's refusal nor the program's fault, so nothing but the window's own input check throws it.
class InputError final : public std::runtime_error {
public:
    explicit InputError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace recebe
