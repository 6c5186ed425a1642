#pragma once

#include "messageboxes.h"

namespace recebe {

// The boxes as QMessageBox shows them: Enter takes the default button, Esc the No or OK button, the arrow keys and
// Tab move between the buttons.
class QtMessageBoxes final : public MessageBoxes {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
};

} // namespace recebe
