#pragma once

#include <QString>

namespace recebe {

// What the shell shows to the operator besides the log panes. The window implements it with its widgets, the
// headless runner with lines on standard output.
class ShellView {
public:
    enum class Color { Red, Green, Blue };

    virtual ~ShellView() = default;
    virtual void setCaption(const QString& caption) = 0;
    virtual void setLblConexao(const QString& text, Color color) = 0;
    virtual void setLblBancoGen(const QString& text) = 0;
    virtual void setStatusPanels(bool bancoEnabled, bool enviaEnabled) = 0;
    // The alert window: message, modal, self-close interval in ms (0: stays), text size in points (0: 36).
    virtual void verifique(const QString& message, bool modal, int interval, int size) = 0;
};

} // namespace recebe
