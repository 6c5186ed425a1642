#pragma once

#include "app/historystore.h"
#include "sync/cycle/platform.h"
#include "sync/reports/stalealerts.h"

#include <QDateTime>
#include <QWidget>
#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;

class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;

namespace recebe {

// The hourly history of a PDV as a chart (Qt Charts): the sales moved per hour as bars, the lag of those sales
// (central commit minus the sale's DATA and HORA, in minutes: median and 95th percentile) as lines on a second axis,
// over the last day or the last week. It reads historico.sqlite under a connection of its own; the monitor writes it.
class HistoryWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Span { Day, Week };

    HistoryWindow(const QString& historyDatabase, const QList<RegisteredPdv>& pdvs, const Clock& clock,
                  QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Shows the PDV (by its CODIGO) over the span, read again now.
    void showPdv(const QString& codigo, Span span);
    // Reads the history again for what is shown.
    void refresh();

    QChart* chart() const { return m_chart; }
    // The series as drawn: sales per hour (one point at each end of each hour's bar), the lag's median and 95th
    // percentile in minutes (one point per hour with sales).
    QLineSeries* salesSeries() const { return m_sales; }
    QLineSeries* lagMedianSeries() const { return m_lagMedian; }
    QLineSeries* lagP95Series() const { return m_lagP95; }
    // The hours whose median lag came out negative: the PDV's clock runs ahead of the server's, which is no delay;
    // marked on the zero line instead of drawn below it.
    QScatterSeries* clockAheadSeries() const { return m_clockAhead; }
    QString totalsText() const;

private:
    void buildChart();
    QString currentCodigo() const;

    HistoryStore m_store;
    const Clock& m_clock;
    Span m_span = Span::Day;
    QComboBox* m_pdvs = nullptr;
    QButtonGroup* m_spans = nullptr;
    QLabel* m_totals = nullptr;
    QChartView* m_view = nullptr;
    QChart* m_chart = nullptr;
    QLineSeries* m_sales = nullptr;
    QLineSeries* m_lagMedian = nullptr;
    QLineSeries* m_lagP95 = nullptr;
    QScatterSeries* m_clockAhead = nullptr;
};

} // namespace recebe
