// The stale alerts and the history as the operator sees them: one tray notification and one Eventos line per episode,
// the PDV's row coloured while it lasts, one line when it ends; the hourly chart of a PDV.

#include "app/historystore.h"
#include "support/salerows.h"
#include "ui/historywindow.h"
#include "ui/pdvgrid.h"
#include "ui/pdvgridmodel.h"
#include "windowfixture.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QTest>
#include <QValueAxis>
#include <gtest/gtest.h>

using recebe::MainWindow;
using recebe::Pane;
using testsupport::byName;
using testsupport::gridOf;
using testsupport::WindowFixture;

namespace {

const QColor kGreen(0, 128, 0);

QDateTime today(int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 16), QTime(hour, minute));
}

QStringList linesWith(const QStringList& lines, const QString& text)
{
    return lines.filter(text);
}

// The fake clock set where the engine reads it, on its thread: its timers keep ticking meanwhile.
void setClock(WindowFixture& f, const QDateTime& at)
{
    f.onEngine([&](recebe::Shell&) { f.clock.current = at; });
}

struct Notification {
    QString title;
    QString text;
};

} // namespace

TEST(StaleAlertsWindow, AnEpisodeNotifiesOnceColoursTheRowAndEndsWithOneLine)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.start();
    QList<Notification> notified;
    f.window().setTrayNotifier([&](const QString& title, const QString& text) { notified.append({title, text}); });
    f.connect();
    const auto cycleAt = [&](const QDateTime& at) {
        setClock(f, at);
        f.cycle();
    };
    const QString opening = QStringLiteral("ALERTA - PDV CAIXA 01: SEM SINCRONISMO HÁ 31 MINUTOS");
    const QString ending
        = QStringLiteral("16/12/2026 - 10:45:00 - ALERTA ENCERRADO - PDV CAIXA 01: SINCRONIZADO DE NOVO EM 16/12/2026 "
                         "10:45:00.");

    cycleAt(today(10, 0));
    EXPECT_EQ(f.cellColor(0, 0), kGreen);
    f.probe.answering.clear();
    cycleAt(today(10, 10));
    cycleAt(today(10, 31));
    // The monitor answers from a thread of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notified.isEmpty(); }, 10000));
    f.settle();
    EXPECT_EQ(notified[0].title, QStringLiteral("ALERTA - PDV CAIXA 01"));
    EXPECT_TRUE(notified[0].text.startsWith(opening)) << notified[0].text.toStdString();
    EXPECT_EQ(linesWith(f.paneLines(Pane::RichEventos), opening).size(), 1);
    EXPECT_TRUE(
        linesWith(f.paneLines(Pane::RichEventos), opening)[0].startsWith(QStringLiteral("16/12/2026 - 10:31:00 - ")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.cellColor(0, 1) == recebe::PdvGridModel::kAlertColour; }, 5000));
    auto* model = gridOf(f.window())->model();
    EXPECT_TRUE(model->data(model->index(0, 0), Qt::ToolTipRole).toString().contains(u'\n' + opening));

    cycleAt(today(10, 40));
    f.probe.answering.insert(QStringLiteral("127.0.0.1"));
    cycleAt(today(10, 45));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.paneLines(Pane::RichEventos).contains(ending); }, 10000));
    f.settle();
    EXPECT_EQ(notified.size(), 1) << "one notification per episode, none when it ends";
    EXPECT_EQ(linesWith(f.paneLines(Pane::RichEventos), QStringLiteral("ALERTA")).size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.cellColor(0, 1) == kGreen; }, 5000));
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::ToolTipRole).toString().contains(QStringLiteral("ALERTA")));

    // The window's day file keeps both lines, as every Eventos line.
    f.settle();
    QFile day(QDir(f.root()).filePath(QStringLiteral("LOG/2026-12-16.log")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return day.exists() && day.size() > 0; }, 5000));
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    const QString kept = QString::fromUtf8(day.readAll());
    EXPECT_EQ(kept.count(QStringLiteral("[RichEventos] 16/12/2026 - 10:31:00 - ") + opening), 1) << kept.toStdString();
    EXPECT_EQ(kept.count(QStringLiteral("[RichEventos] ") + ending), 1);
}

// Sales sold at 09:00, 09:30 and 09:50 and moved by the cycle at 10:00: the chart of the last day shows one bar of
// three sales in the hour 10:00 and the lag's median (30 minutes) and 95th percentile (60) there; the week the same.
TEST(HistoryChart, ShowsTheSalesPerHourAndTheirLag)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    const QTime sold[] = {QTime(9, 0), QTime(9, 30), QTime(9, 50)};
    for (int sale = 1; sale <= 3; ++sale) {
        testsupport::addSale(f.pdv, sale,
                             {{QStringLiteral("DATA"), QDate(2026, 12, 16)}, {QStringLiteral("HORA"), sold[sale - 1]}});
        testsupport::addItem(f.pdv, 10 * sale + 1, sale);
    }
    f.connect();
    setClock(f, today(10, 0));
    f.cycle();
    setClock(f, today(10, 20));
    {
        recebe::HistoryStore written(QDir(f.root()).filePath(QStringLiteral("historico.sqlite")),
                                     QStringLiteral("historico-teste"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !written.hours(QStringLiteral("1"), today(10, 0), today(11, 0)).isEmpty(); }, 10000));
    }
    gridOf(f.window())->setCurrentRow(0);
    f.settle();
    QTest::mouseClick(byName<QPushButton>(f.window(), "BtnHistorico"), Qt::LeftButton);
    recebe::HistoryWindow* history = f.window().historyWindow();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());

    for (auto span : {recebe::HistoryWindow::Span::Day, recebe::HistoryWindow::Span::Week}) {
        SCOPED_TRACE(int(span));
        history->showPdv(QStringLiteral("1"), span);
        const QList<QPointF> bars = history->salesSeries()->points();
        ASSERT_EQ(bars.size(), 4);
        const QDateTime barLeft = QDateTime::fromMSecsSinceEpoch(qint64(bars[1].x()));
        EXPECT_EQ(recebe::HistoryStore::hourOf(barLeft), today(10, 0));
        EXPECT_EQ(bars[1].y(), 3);
        EXPECT_EQ(bars[2].y(), 3);
        ASSERT_EQ(history->lagMedianSeries()->count(), 1);
        EXPECT_DOUBLE_EQ(history->lagMedianSeries()->at(0).y(), 30.0);
        ASSERT_EQ(history->lagP95Series()->count(), 1);
        EXPECT_DOUBLE_EQ(history->lagP95Series()->at(0).y(), 60.0);
        EXPECT_TRUE(history->chart()->title().contains(QStringLiteral("CAIXA 01")));
    }
    // A PDV without history draws nothing, and says how much there was.
    setClock(f, today(10, 20).addDays(8));
    history->showPdv(QStringLiteral("1"), recebe::HistoryWindow::Span::Week);
    EXPECT_EQ(history->salesSeries()->count(), 0);
    EXPECT_EQ(byName<QLabel>(*history, "LblTotais")->text(),
              QStringLiteral("NO PERÍODO: 0 VENDA(S), 0 REGISTRO(S) RECEBIDO(S), 0 FALHA(S)."));
    if (const QByteArray shot = qgetenv("RECEBE_HISTORY_SHOT"); !shot.isEmpty()) {
        history->showPdv(QStringLiteral("1"), recebe::HistoryWindow::Span::Day);
        history->grab().save(QString::fromLocal8Bit(shot));
    }
}

// The chart's axes in the shop's terms: the time axis ends now, numbers carry a decimal comma, and a sale stored
// before the time the PDV wrote on it (its clock ahead of the server's) is marked as a clock problem on the zero line,
// never drawn as a negative delay.
TEST(HistoryChart, AxesEndNowSpeakPortugueseAndAClockAheadIsNoNegativeDelay)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    // Sold "at 10:40" by a PDV whose clock runs 40 minutes ahead, moved at 10:00.
    testsupport::addSale(f.pdv, 1,
                         {{QStringLiteral("DATA"), QDate(2026, 12, 16)}, {QStringLiteral("HORA"), QTime(10, 40)}});
    testsupport::addItem(f.pdv, 11, 1);
    f.connect();
    setClock(f, today(10, 0));
    f.cycle();
    setClock(f, today(10, 20));
    {
        recebe::HistoryStore written(QDir(f.root()).filePath(QStringLiteral("historico.sqlite")),
                                     QStringLiteral("historico-teste"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !written.hours(QStringLiteral("1"), today(10, 0), today(11, 0)).isEmpty(); }, 10000));
    }
    gridOf(f.window())->setCurrentRow(0);
    QTest::mouseClick(byName<QPushButton>(f.window(), "BtnHistorico"), Qt::LeftButton);
    recebe::HistoryWindow* history = f.window().historyWindow();
    ASSERT_NE(history, nullptr);
    history->showPdv(QStringLiteral("1"), recebe::HistoryWindow::Span::Day);

    auto* time = qobject_cast<QDateTimeAxis*>(history->chart()->axes(Qt::Horizontal).constFirst());
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->max(), today(10, 20));
    for (QAbstractAxis* axis : history->chart()->axes(Qt::Vertical)) {
        auto* value = qobject_cast<QValueAxis*>(axis);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->min(), 0.0) << "no axis runs below zero";
    }
    EXPECT_TRUE(history->chart()->localizeNumbers());
    EXPECT_EQ(history->chart()->locale().toString(5.5, 'f', 1), QStringLiteral("5,5"));
    // Both value axes carry their numbers: dark pixels right beside each side of the plot area, between the ticks
    // and the axis titles.
    auto* view = byName<QChartView>(*history, "GraficoHistorico");
    const QImage picture = view->grab().toImage();
    const QRectF plot = history->chart()->mapToScene(history->chart()->plotArea()).boundingRect();
    const auto labelled = [&](int fromX, int toX) {
        for (int y = int(plot.top()); y < int(plot.bottom()); ++y)
            for (int x = std::max(0, fromX); x < std::min(picture.width(), toX); ++x)
                if (qGray(picture.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    EXPECT_TRUE(labelled(int(plot.left()) - 16, int(plot.left()) - 7)) << "VENDAS";
    EXPECT_TRUE(labelled(int(plot.right()) + 7, int(plot.right()) + 16)) << "ATRASO";

    EXPECT_EQ(history->lagMedianSeries()->count(), 0);
    ASSERT_EQ(history->clockAheadSeries()->count(), 1);
    EXPECT_EQ(history->clockAheadSeries()->at(0).y(), 0.0);
    EXPECT_TRUE(history->totalsText().contains(
        QStringLiteral("ATENÇÃO: EM 1 HORA AS VENDAS CHEGARAM ANTES DA HORA QUE O PDV MARCOU NELAS: O RELÓGIO DO PDV "
                       "ESTÁ ADIANTADO EM RELAÇÃO AO SERVIDOR (NÃO É ATRASO).")))
        << history->totalsText().toStdString();
}
