#pragma once

#include "sync/panes/logpanes.h"

#include <QTabWidget>
#include <array>

class QPlainTextEdit;

namespace recebe {

// PageControl1: the seven log panes (RichEventos ... RichInutilizadas), one tab each, following the engine's panes
// line by line: the engine's thread hands each change over as a queued signal (EngineThread), which the window
// connects to the listener's functions here.
class LogPanesWidget final : public QTabWidget, public LogListener {
    Q_OBJECT
public:
    explicit LogPanesWidget(QWidget* parent = nullptr);

    QPlainTextEdit* pane(Pane pane) const { return m_edits[size_t(pane)]; }

    // LogListener
    void lineInserted(Pane pane, const QString& line) override;
    void linesAppended(Pane pane, const QStringList& lines) override;
    void paneCleared(Pane pane) override;

private:
    std::array<QPlainTextEdit*, kPaneCount> m_edits{};
};

} // namespace recebe
