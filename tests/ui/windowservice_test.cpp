// The window as a shop's desktop runs it: its own icon, minimising where no tray exists, the day files of its panes
// and the PDV text of its panes.

#include "db/statement.h"
#include "support/salerows.h"
#include "ui/logpaneswidget.h"
#include "ui/programicon.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using recebe::MainWindow;
using recebe::Pane;
using testsupport::byName;
using testsupport::WindowFixture;

namespace {

TEST(MainWindowTray, WithoutATrayMinimisingLeavesTheWindowMinimisedInTheTaskbar)
{
    // The offscreen platform, like a desktop without a tray, shows no tray icons.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    WindowFixture f;
    f.start();
    MainWindow& w = f.window();
    w.setWindowState(Qt::WindowMinimized);
    f.settle();
    EXPECT_TRUE(w.isVisible()) << "hidden, it could not be found again";
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(w.inTray());

    // The running copy shows it again (a second start asks it to).
    w.onShowWindow();
    f.settle();
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(w.isVisible());
}

TEST(MainWindowLayout, TheWindowAndTheTrayShowTheProgramsOwnIcon)
{
    WindowFixture f;
    f.start();
    MainWindow& w = f.window();
    QList<int> sizes;
    for (const QSize s : w.windowIcon().availableSizes())
        sizes.append(s.width());
    EXPECT_EQ(sizes, recebe::programIconSizes());
    EXPECT_EQ(byName<QSystemTrayIcon>(w, "TrayIcon1")->icon().cacheKey(), w.windowIcon().cacheKey());
    // Its picture: the blue tile with the white database on the right and the green arrow below.
    const QImage picture = w.windowIcon().pixmap(256).toImage();
    ASSERT_EQ(picture.size(), QSize(256, 256));
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0); // rounded corner
    EXPECT_GT(picture.pixelColor(128, 30).blue(), 120); // tile
    EXPECT_EQ(picture.pixelColor(190, 70), QColor(255, 255, 255)); // top of the database
    const QColor arrow = picture.pixelColor(100, 180);
    EXPECT_GT(arrow.green(), 150);
    EXPECT_LT(arrow.red(), 100);

    // Under Xvfb: RECEBE_SCREENSHOT_ICON=file.png keeps a picture of the whole screen (window manager included).
    const QString shot = qEnvironmentVariable("RECEBE_SCREENSHOT_ICON");
    if (!shot.isEmpty()) {
        f.onEngine([](recebe::Shell& s) { s.parts().panes().log(Pane::RichEventos, QStringLiteral(" - TESTE")); });
        f.settle();
        QTest::qWait(1500);
        EXPECT_TRUE(w.screen()->grabWindow(0).save(shot));
    }
}

TEST(MainWindowLog, EveryPaneLineIsKeptInTheDayFile)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("10.9.9.9"), false);
    f.connect();
    f.cycle();
    QFile day(f.root() + QStringLiteral("/LOG/2026-12-16.log"));
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(day.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The file holds what the panes show, oldest first, each line tagged with its pane.
    QStringList shown = f.paneLines(Pane::RichEventos);
    std::reverse(shown.begin(), shown.end());
    QStringList logged;
    for (const QString& line : lines) {
        ASSERT_TRUE(line.startsWith(QStringLiteral("[RichEventos] "))) << line.toStdString();
        logged.append(line.mid(14));
    }
    EXPECT_EQ(logged, shown);
    EXPECT_TRUE(logged.contains(QStringLiteral(
        "16/12/2026 - 10:00:00 - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). CAIXA 01")));
}

TEST(MainWindowLog, ARefusedLoginIsFollowedByItsReasonInEventos)
{
    WindowFixture f;
    f.adjustSettings = [](recebe::EngineSettings& s) { s.password = QStringLiteral("senha-errada"); };
    f.start();
    f.watchdogTick();
    const QStringList lines = f.paneLines(Pane::RichEventos);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0],
              QStringLiteral("16/12/2026 - 10:00:00 -   MOTIVO: O SERVIDOR RECUSOU O LOGIN DO USUÁRIO %1. "
                             "VERIFIQUE ISC_USER E ISC_PASSWORD.")
                  .arg(testsupport::Credentials::get().user));
    EXPECT_EQ(lines[1],
              QStringLiteral("16/12/2026 - 10:00:00 -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));

    // Under Xvfb: RECEBE_SCREENSHOT_REASON=file.png keeps a picture of the whole screen.
    const QString shot = qEnvironmentVariable("RECEBE_SCREENSHOT_REASON");
    if (!shot.isEmpty()) {
        f.statusTick();
        QTest::qWait(1500);
        EXPECT_TRUE(f.window().screen()->grabWindow(0).save(shot));
    }
}

TEST(MainWindowLog, AnEndAskedForFromTheWindowIsAStopOfTheEngine)
{
    WindowFixture f;
    f.start();
    EXPECT_FALSE(f.window().engine().stopRequested());
    f.boxes.answers = {true};
    f.window().onTerminate();
    // At once, for a cycle that may be running on the engine's thread.
    EXPECT_TRUE(f.window().engine().stopRequested());
    f.settle(); // the exit it asked for ends no loop here
    EXPECT_TRUE(f.paneLines(Pane::RichEventos)
                    .value(0)
                    .endsWith(QStringLiteral(" - PEDIDO DE PARADA (OPERADOR): O PROGRAMA SERÁ ENCERRADO.")));
}

// A WIN1252 PDV read byte for byte: its "– € “ ”" show as such in the panes, and reach the central database as the
// same bytes.
TEST(MainWindowPanes, PdvTextIsShownInThePdvDatabasesCharacterSet)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    const QString description = QStringLiteral("CAFÉ – € “ESPECIAL”");
    testsupport::addSale(f.pdv, 1);
    testsupport::addItem(f.pdv, 11, 1, {{QStringLiteral("DESCMERC"), description}});
    f.connect();
    ASSERT_EQ(f.window().engine().settings().pdvCharset, QStringLiteral("NONE"));
    f.cycle();
    const QStringList items = f.paneLines(Pane::RichItens);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(items.first().contains(description)) << items.first().toStdString();
    EXPECT_TRUE(f.onEngine([](recebe::Shell& s) { return s.parts().panes().displayCharset(); }).isEmpty())
        << "only for the length of the turn";

    // Centrally the bytes are the PDV's, as before: read without a character set they are the WIN1252 codes.
    fb::Connection raw;
    raw.open(f.central.params(QStringLiteral("NONE")));
    const QString stored = raw.execute(QStringLiteral("SELECT DESCMERC FROM MOV_SUBTVENDAS")).scalar().toString();
    EXPECT_EQ(stored,
              QString::fromLatin1("CAF\xC9 \x96 \x80 \x93"
                                  "ESPECIAL\x94"));
}

// Eventos wraps its long lines; each detail pane shows its dash-filled columns in a fixed-pitch font under a heading
// whose names start where the columns do, and which follows the pane when it scrolls sideways.
TEST(MainWindowPanes, DetailPanesLineTheirColumnsUpUnderAHeading)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    testsupport::addSale(f.pdv, 1, {{QStringLiteral("NOMECLIENTE"), QStringLiteral("JOSE DA SILVA")}});
    testsupport::addItem(f.pdv, 11, 1, {{QStringLiteral("DESCMERC"), QStringLiteral("ARROZ 5KG")}});
    f.connect();
    f.cycle();
    auto* panes = byName<recebe::LogPanesWidget>(f.window(), QStringLiteral("PageControl1"));
    EXPECT_EQ(panes->pane(Pane::RichEventos)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(panes->heading(Pane::RichEventos), nullptr);

    const struct {
        Pane pane;
        const char* title; // a column's name in the heading
        QString value; // what its lines hold at that column
    } cases[] = {
        {Pane::RichVendas, "CLIENTE", QStringLiteral("JOSE DA SILVA")},
        {Pane::RichVendas, "TOTAL", QStringLiteral("R$ ")},
        {Pane::RichItens, "DESCRIÇÃO", QStringLiteral("ARROZ 5KG")},
        {Pane::RichItens, "SUBTOTAL", QStringLiteral("R$ ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QPlainTextEdit* edit = panes->pane(c.pane);
        QLabel* heading = panes->heading(c.pane);
        ASSERT_NE(heading, nullptr);
        EXPECT_TRUE(QFontInfo(edit->font()).fixedPitch());
        EXPECT_EQ(heading->font(), edit->font());
        const QStringList lines = f.paneLines(c.pane);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(heading->text().indexOf(QString::fromUtf8(c.title)), lines.first().indexOf(c.value))
            << heading->text().toStdString() << "\n"
            << lines.first().toStdString();
    }

    QPlainTextEdit* sales = panes->pane(Pane::RichVendas);
    panes->setCurrentWidget(sales->parentWidget());
    f.window().resize(600, 567);
    f.settle();
    QLabel* heading = panes->heading(Pane::RichVendas);
    const int before = heading->x();
    ASSERT_GT(sales->horizontalScrollBar()->maximum(), 40);
    sales->horizontalScrollBar()->setValue(40);
    EXPECT_EQ(heading->x(), before - 40);
}

} // namespace
