#pragma once

#include "sync/panes/logpanes.h"

#include <QTabWidget>
#include <array>

class QLabel;
class QPlainTextEdit;

namespace recebe {

// PageControl1: the seven log panes (RichEventos ... RichInutilizadas), one tab each, following the engine's panes
// line by line: the engine's thread hands each change over as a queued signal (EngineThread), which the window
// connects to the listener's functions here. Eventos wraps its long lines; the six detail panes, whose lines are
// columns filled with "-", show them in a fixed-pitch font under a heading that names the columns and follows the
// pane's sideways scrolling.
class LogPanesWidget final : public QTabWidget, public LogListener {
    Q_OBJECT
public:
    explicit LogPanesWidget(QWidget* parent = nullptr);

    QPlainTextEdit* pane(Pane pane) const { return m_edits[size_t(pane)]; }
    // The heading over a detail pane; null for Eventos.
    QLabel* heading(Pane pane) const { return m_headings[size_t(pane)]; }
    // The heading's text: the column names at the columns' starts, as the transfers write their lines.
    static QString headingText(Pane pane);

    // LogListener
    void lineInserted(Pane pane, const QString& line) override;
    void linesAppended(Pane pane, const QStringList& lines) override;
    void paneCleared(Pane pane) override;

private:
    std::array<QPlainTextEdit*, kPaneCount> m_edits{};
    std::array<QLabel*, kPaneCount> m_headings{};
};

} // namespace recebe
