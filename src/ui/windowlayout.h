#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the main window's controls sit, in pixels, as its layout was drawn: the window, the upper group (the PDV
// register with its commands) at a fixed height, and the lower group (the log panes) taking the rest. Positions
// inside a group are relative to the group's client area (below its caption line, inside its frame).
namespace recebe::windowlayout {

constexpr QSize kWindow{991, 567};
// GroupPDVSCad keeps this height; GroupLog takes the rest of the window.
constexpr int kUpperGroupHeight = 318;
// A group's client area: this far inside the frame, and this far below the caption line's text.
constexpr int kGroupFrame = 2;
constexpr int kGroupCaptionGap = 2;

// In GroupPDVSCad.
constexpr QRect kGrid{6, 10, 818, 121};
constexpr QRect kEditButton{830, 11, 150, 40}; // BtnEditar
constexpr QRect kNewButton{830, 58, 150, 40}; // BtnNovoPDV
constexpr QRect kDeleteButton{830, 97, 150, 40}; // BtnApagaPDV
constexpr QRect kSaveButton{830, 136, 150, 40}; // BtnGravaPDV
constexpr QRect kStopButton{441, 136, 192, 39}; // BtnParar
constexpr QRect kContinueButton{632, 136, 192, 39}; // BtnContinuar
constexpr QRect kNotice{6, 136, 430, 39}; // LblAviso: the pause, or the commands waiting for the cycle's end
constexpr QPoint kConnectionLabel{8, 196};
constexpr QPoint kDatabaseLabel{8, 209}; // stops this far short of the timers' group
constexpr int kDatabaseLabelGap = 4;
constexpr QRect kTimersGroup{777, 200, 203, 59}; // GroupBox1
constexpr QRect kFinishButton{777, 262, 203, 37}; // btn1
constexpr QRect kReconciliationButton{365, 262, 200, 37}; // BtnConferencia: the reconciliation view
constexpr QRect kHistoryButton{571, 262, 200, 37}; // BtnHistorico: the hourly chart of the current PDV
constexpr QSize kButtonIcon{24, 24};

// In GroupBox1.
constexpr QRect kWatchdogPanel{6, 2, 185, 17};
constexpr QRect kSyncPanel{6, 22, 185, 17};

// GroupLog's margin around the pages and the status bar.
constexpr int kLogMargin = 2;

} // namespace recebe::windowlayout
