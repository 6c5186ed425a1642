#pragma once

#include "sync/cycle/syncpause.h"

#include <QMetaType>
#include <QString>

namespace recebe {

// What the shell shows to the operator besides the log panes. The window implements it with its widgets, the
// headless runner with lines on standard output.
class ShellView {
public:
    enum class Color { Red, Green, Blue };

    virtual ~ShellView() = default;
    virtual void setCaption(const QString& caption) = 0;
    // LBLCONEXAO: the state of the central connection.
    virtual void setConnectionLabel(const QString& text, Color color) = 0;
    // LBLBANCOGEN: the central database string and the file it was read from.
    virtual void setDatabaseLabel(const QString& text) = 0;
    // Panelbanco and PanelEnvia: green while the watchdog and the sync timer run, red while they are off.
    virtual void setStatusPanels(bool watchdogOn, bool syncOn) = 0;
    // Whether the sync is held off and why (the window's banner and its tray); told when it changes.
    virtual void setSyncPause(const SyncPause& pause) = 0;
    // The alert window: message, modal, self-close interval in ms (0: stays), text size in points (0: 36).
    virtual void showAlert(const QString& message, bool modal, int interval, int size) = 0;
};

} // namespace recebe

Q_DECLARE_METATYPE(recebe::ShellView::Color)
