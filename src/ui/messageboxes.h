#pragma once

#include <QString>

class QWidget;

namespace recebe {

// The window's modal boxes. The window shows every box through this seam, so that tests can answer them; the
// program uses QtMessageBoxes.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // An information box with an OK button.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question box with Yes and No, No being the default button. True for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // The application's standard error box: the exception's message and an OK button.
    virtual void error(QWidget* parent, const QString& text) = 0;
};

} // namespace recebe
