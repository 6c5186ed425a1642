/*
 * Draws one PDV's stored hours as a chart: sales as filled bars on the left axis, the lag of those
 * sales as lines on the right one. The constructor builds the widgets, series and axes once and
 * leaves them without points; refresh() reads the hours, turns them into points, replaces the
 * contents of the series and rescales the axes. The combo box, the span buttons and showPdv() lead
 * to refresh(), which takes the PDV from the combo box and the span from m_span, so both must be
 * settled before it runs. showPdv() and refresh() must be called on the window's own thread.
 */
#include "historywindow.h"

#include "db/threadowner.h"
#include "portuguese.h"
#include "sync/panes/logformat.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace recebe {

namespace {

const QColor kSalesColour(0, 128, 0);
const QColor kMedianColour(0, 0, 255);
const QColor kP95Colour(255, 0, 0);

// A bar's edges sit this far inside its hour, so that neighbouring hours stay apart.
constexpr qint64 kBarInsetMs = 6 * 60 * 1000;

// Keeps the fraction, which the lag axis shows below ten minutes: 90 seconds become 1.5.
double minutes(qint64 seconds)
{
    return double(seconds) / 60.0;
}

} // namespace

// The signals are connected last, so filling the combo box, which makes its first item current,
// does not start a reading. The clock is held by reference and must outlive the window.
HistoryWindow::HistoryWindow(const QString& historyDatabase, const QList<RegisteredPdv>& pdvs, const Clock& clock,
                             QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_store(historyDatabase, QStringLiteral("historico-janela"))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("FrmHistorico"));
    setWindowTitle(QStringLiteral("Histórico de Sincronismo por PDV"));
    resize(900, 520);

    m_pdvs = new QComboBox(this);
    m_pdvs->setObjectName(QStringLiteral("CmbPdv"));
    // The CODIGO travels as the item's data, which currentCodigo() reads and showPdv() searches;
    // the visible text goes into the chart's title.
    for (const RegisteredPdv& pdv : pdvs)
        m_pdvs->addItem(QStringLiteral("%1 - %2").arg(pdv.codigo, pdv.nome), pdv.codigo);
    auto* day = new QPushButton(QStringLiteral("ÚLTIMO DIA"), this);
    day->setObjectName(QStringLiteral("BtnUltimoDia"));
    auto* week = new QPushButton(QStringLiteral("ÚLTIMA SEMANA"), this);
    week->setObjectName(QStringLiteral("BtnUltimaSemana"));
    m_spans = new QButtonGroup(this);
    for (QPushButton* b : {day, week})
        b->setCheckable(true);
    // The ids are the Span values themselves, so that a clicked id can be cast straight back to a
    // Span.
    m_spans->addButton(day, int(Span::Day));
    m_spans->addButton(week, int(Span::Week));
    day->setChecked(true);
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("LblTotais"));

    m_sales = new QLineSeries(this);
    m_sales->setName(QStringLiteral("VENDAS POR HORA"));
    // The area takes its shape from this line, so refresh() changes just the line's points and the
    // bars follow.
    auto* salesArea = new QAreaSeries(m_sales);
    salesArea->setName(m_sales->name());
    salesArea->setColor(kSalesColour.lighter(150));
    salesArea->setBorderColor(kSalesColour);
    m_lagMedian = new QLineSeries(this);
    m_lagMedian->setName(QStringLiteral("ATRASO MEDIANO (MIN)"));
    m_lagMedian->setColor(kMedianColour);
    m_lagMedian->setPointsVisible(true);
    m_lagMedian->setMarkerSize(8);
    m_lagP95 = new QLineSeries(this);
    m_lagP95->setName(QStringLiteral("ATRASO 95% (MIN)"));
    m_lagP95->setColor(kP95Colour);
    m_lagP95->setPointsVisible(true);
    m_lagP95->setMarkerSize(8);
    m_clockAhead = new QScatterSeries(this);
    m_clockAhead->setName(QStringLiteral("RELÓGIO DO PDV ADIANTADO"));
    m_clockAhead->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    m_clockAhead->setMarkerSize(11);
    m_clockAhead->setColor(QColor(128, 0, 128));

    m_chart = new QChart();
    // Numbers with a decimal comma and dates in Portuguese, whatever the machine's locale.
    m_chart->setLocale(brazilian());
    m_chart->setLocalizeNumbers(true);
    m_chart->addSeries(salesArea);
    m_chart->addSeries(m_lagMedian);
    m_chart->addSeries(m_lagP95);
    m_chart->addSeries(m_clockAhead);
    auto* time = new QDateTimeAxis(m_chart);
    auto* salesAxis = new QValueAxis(m_chart);
    salesAxis->setTitleText(QStringLiteral("VENDAS"));
    // Whole sales; not "%d", whose labels Qt Charts 6.4 leaves out once numbers are localized.
    salesAxis->setLabelFormat(QStringLiteral("%.0f"));
    auto* lagAxis = new QValueAxis(m_chart);
    lagAxis->setTitleText(QStringLiteral("ATRASO (MIN)"));
    m_chart->addAxis(time, Qt::AlignBottom);
    m_chart->addAxis(salesAxis, Qt::AlignLeft);
    m_chart->addAxis(lagAxis, Qt::AlignRight);
    // Series and axes must already belong to the chart here; Qt Charts refuses to attach an axis
    // to a series that is in no chart.
    salesArea->attachAxis(time);
    salesArea->attachAxis(salesAxis);
    for (QXYSeries* line : std::initializer_list<QXYSeries*>{m_lagMedian, m_lagP95, m_clockAhead}) {
        line->attachAxis(time);
        line->attachAxis(lagAxis);
    }
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("GraficoHistorico"));
    m_view->setRenderHint(QPainter::Antialiasing);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("PDV:"), this));
    top->addWidget(m_pdvs, 1);
    top->addWidget(day);
    top->addWidget(week);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_totals);

    connect(m_pdvs, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // idClicked comes from the operator's click and not from setChecked(), so showPdv() has to set
    // m_span itself.
    connect(m_spans, &QButtonGroup::idClicked, this, [this](int id) {
        m_span = Span(id);
        refresh();
    });
}

HistoryWindow::~HistoryWindow() = default;

QString HistoryWindow::totalsText() const
{
    return m_totals->text();
}

// Empty when the combo box has no items.
QString HistoryWindow::currentCodigo() const
{
    return m_pdvs->currentData().toString();
}

// The span is settled first, because a change of the combo box's index refreshes at once with
// whatever m_span holds. One refresh runs either way: through the index change when the PDV
// differs, directly when it is shown already. A CODIGO that is not in the list leaves the current
// PDV in place.
void HistoryWindow::showPdv(const QString& codigo, Span span)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_span = span;
    m_spans->button(int(span))->setChecked(true);
    const int at = m_pdvs->findData(codigo);
    if (at >= 0 && at != m_pdvs->currentIndex()) {
        m_pdvs->setCurrentIndex(at); // refreshes
        return;
    }
    refresh();
}

// A single `now` serves the query and the time axis, so that the bars and the axis end at the same
// moment.
void HistoryWindow::refresh()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    const QDateTime now = m_clock.now();
    const int hoursShown = m_span == Span::Day ? 24 : 24 * 7;
    // Exactly the span up to now, so that the ticks fall at even steps from it; the first hour shows what of it fits.
    const QDateTime shownFrom = now.addSecs(-3600LL * hoursShown);
    const QList<HistoryStore::Hour> hours = m_store.hours(currentCodigo(), HistoryStore::hourOf(shownFrom), now);

    QList<QPointF> sales;
    QList<QPointF> median;
    QList<QPointF> p95;
    QList<QPointF> clockAhead;
    int maxSales = 0;
    qint64 totalSales = 0;
    qint64 totalRows = 0;
    qint64 totalFailures = 0;
    double maxLag = 0;
    for (const HistoryStore::Hour& h : hours) {
        const qint64 start = h.start.toMSecsSinceEpoch();
        const double left = double(start + kBarInsetMs);
        const double right = double(start + 3600 * 1000 - kBarInsetMs);
        // Four points make one bar. An hour starting at 10:00 with 7 sales gives (10:06, 0),
        // (10:06, 7), (10:54, 7) and (10:54, 0); the line then runs along zero to the next bar.
        // The points are joined in the order given, so the hours have to arrive in time order.
        sales << QPointF(left, 0) << QPointF(left, h.sales) << QPointF(right, h.sales) << QPointF(right, 0);
        maxSales = std::max(maxSales, h.sales);
        totalSales += h.sales;
        totalRows += h.rows;
        totalFailures += h.failures;
        // Half past the hour, over the centre of the bar. The clock mark needs more than half of
        // the sales dated ahead: of 10 sales, 6 give the mark, while 5 still draw the median.
        const double middle = double(start + 1800 * 1000);
        // Sales stored before their own DATA and HORA say the PDV's clock runs ahead: no delay to draw.
        if (h.lagMedian && 2 * h.salesDatedAhead > h.sales)
            clockAhead << QPointF(middle, 0);
        else if (h.lagMedian)
            median << QPointF(middle, minutes(*h.lagMedian));
        // Judged apart from the median: an hour marked for its clock can still have a 95% point
        // when that value is not negative. The maximum follows this line alone, since a median
        // does not exceed the 95th percentile of the same lags.
        if (h.lagP95 && *h.lagP95 >= 0) {
            p95 << QPointF(middle, minutes(*h.lagP95));
            maxLag = std::max(maxLag, minutes(*h.lagP95));
        }
    }
    m_sales->replace(sales);
    m_lagMedian->replace(median);
    m_lagP95->replace(p95);
    m_clockAhead->replace(clockAhead);

    auto* time = qobject_cast<QDateTimeAxis*>(m_chart->axes(Qt::Horizontal).constFirst());
    // Up to now: the rest of this hour has not happened.
    time->setRange(shownFrom, now);
    time->setFormat(m_span == Span::Day ? QStringLiteral("HH:mm") : QStringLiteral("dd/MM HH'h'"));
    // 13 ticks divide the day into 12 steps of two hours; 8 ticks divide the week into 7 steps of
    // one day.
    time->setTickCount(m_span == Span::Day ? 13 : 8);
    const QList<QAbstractAxis*> vertical = m_chart->axes(Qt::Vertical);
    for (QAbstractAxis* axis : vertical) {
        auto* value = qobject_cast<QValueAxis*>(axis);
        // The alignment tells the two value axes apart. Sales get a tenth plus one of headroom in
        // whole numbers: 47 give 47 + 4 + 1 = 52. The floor of 5 keeps a scale on a chart without
        // sales.
        if (axis->alignment() == Qt::AlignLeft) {
            value->setRange(0, std::max(5, maxSales + maxSales / 10 + 1));
        } else {
            value->setRange(0, std::max(5.0, maxLag * 1.1));
            value->setLabelFormat(maxLag >= 10 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
        }
        // Round ticks: whole sales, whole minutes.
        value->applyNiceNumbers();
    }
    m_chart->setTitle(
        QStringLiteral("PDV %1 - %2")
            .arg(m_pdvs->currentText(),
                 m_span == Span::Day ? QStringLiteral("ÚLTIMAS 24 HORAS") : QStringLiteral("ÚLTIMOS 7 DIAS")));
    // The store's error appears only when it is not open and gave no hours; an open store with
    // nothing in the span reports zeros.
    QString totals = hours.isEmpty() && !m_store.isOpen()
        ? QStringLiteral("HISTÓRICO INDISPONÍVEL: ") + m_store.error()
        : QStringLiteral("NO PERÍODO: %1 VENDA(S), %2 REGISTRO(S) RECEBIDO(S), %3 FALHA(S).")
              .arg(totalSales)
              .arg(totalRows)
              .arg(totalFailures);
    // There is one point per marked hour, so the size counts hours, not sales.
    if (!clockAhead.isEmpty())
        totals
            += QStringLiteral(" ATENÇÃO: EM %1 AS VENDAS CHEGARAM ANTES DA HORA QUE O PDV MARCOU NELAS: O RELÓGIO DO "
                              "PDV ESTÁ ADIANTADO EM RELAÇÃO AO SERVIDOR (NÃO É ATRASO).")
                   .arg(plural(clockAhead.size(), QStringLiteral("HORA"), QStringLiteral("HORAS")));
    m_totals->setText(totals);
    m_totals->setWordWrap(true);
}

} // namespace recebe
