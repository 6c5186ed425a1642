#pragma once

#include "sync/logpanes.h"

#include <QTabWidget>
#include <array>

class QPlainTextEdit;

namespace recebe {

// PageControl1: the seven log panes (RichEventos ... RichInutilizadas), one tab each, following the engine's panes
// line by line. Listens to the panes it is given from construction to destruction, so it must go before them.
class LogPanesWidget final : public QTabWidget, public LogListener {
    Q_OBJECT
public:
    explicit LogPanesWidget(LogPanes& panes, QWidget* parent = nullptr);
    ~LogPanesWidget() override;

    QPlainTextEdit* pane(Pane pane) const { return m_edits[size_t(pane)]; }

    // LogListener
    void lineInserted(Pane pane, const QString& line) override;
    void linesAppended(Pane pane, const QStringList& lines) override;
    void paneCleared(Pane pane) override;

private:
    LogPanes& m_panes;
    std::array<QPlainTextEdit*, kPaneCount> m_edits{};
};

} // namespace recebe
