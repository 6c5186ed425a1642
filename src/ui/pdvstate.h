#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace recebe {

struct PdvOutcome;

// What the window says about one PDV, in words and a picture besides its colour, so that an operator who cannot
// tell red from green reads it too: its state in the grid's Situação column, its row's colours, and the tray's count.
class PdvState final {
public:
    enum class Kind {
        NotVisited, // not visited by the sync since the program started
        Synced, // the last turn moved every row it took
        WithFailures, // rows left behind, or the turn cut short
        OffLine, // no answer to the ping, or an IP text with no digit
        DatabaseRefused, // answers the ping, its database server refused or did not answer
        InvalidAddress, // an IP text that is no address: never probed
        Alert, // a stale alert is open
        Paused, // the sync is held off (PARAR, the unlock command, editing, the end)
    };

    // The state of a PDV from its last outcome (null: not visited), whether an alert of it is open and whether the
    // sync is held off.
    static Kind of(const PdvOutcome* outcome, bool alerted, bool paused);
    // The word the Situação column shows: SINCRONIZADO, OFF LINE, BANCO RECUSOU, ...
    static QString word(Kind kind);
    // A small picture of its own shape per state (a tick, a cross, a bar, pause bars, ...), legible on any row colour.
    static QIcon icon(Kind kind);

    // The row's background: dark orange with an open alert, purple when the PDV answers the ping and its database
    // refused, else green when ONLINE reads "1" and red otherwise.
    static QColor background(const PdvOutcome* outcome, bool alerted, bool online);
    // Black or white, whichever reads better on the background (at least 4.5:1 on every row colour).
    static QColor textOn(const QColor& background);
    // The contrast ratio of two colours, 1 to 21 (WCAG 2).
    static double contrast(const QColor& a, const QColor& b);

    static constexpr QColor kGreen{0, 128, 0};
    static constexpr QColor kRed{255, 0, 0};
    static constexpr QColor kAlertColour{204, 102, 0};
    static constexpr QColor kRefusedColour{112, 48, 160};
};

} // namespace recebe
