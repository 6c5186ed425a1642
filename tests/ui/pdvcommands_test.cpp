// The PDV context menu's commands, "Ping" and the unlock of a PDV's sales, from the window against a real central
// database and a real PDV database on the loopback server.

#include "app/pdvcommands.h"
#include "net/ping.h"
#include "ui/pdvgrid.h"
#include "windowfixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

using recebe::MainWindow;
using recebe::Pane;
using testsupport::byName;
using testsupport::gridOf;
using testsupport::RecordingBoxes;
using testsupport::WindowFixture;

namespace {

// The tests drive the PDV grid's context menu through a WindowFixture: PDV rows are registered,
// the window is connected, a row is made current, the action is fired and settle() lets its work
// finish before anything is checked. The current row decides which PDV a command acts on, so it
// has to be set before the trigger. Results are read from several sides: the recorded message
// boxes, the ONLINE and PRONTO values in the databases, the cell and panel colours and the state
// of the sync and watchdog timers.
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// Returns the raw QVariant, so that an empty ONLINE can be compared as empty; callers that expect
// a plain 0 or 1 convert it themselves.
QVariant onlineOf(WindowFixture& f, int codigo)
{
    return f.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = ?"), {codigo});
}

// Finds the action by its exact text. A fatal assertion cannot be used in a function that returns
// a value, so a missing entry is recorded with ADD_FAILURE and null is returned.
QAction* menuEntry(MainWindow& w, const QString& text)
{
    for (QAction* a : byName<QMenu>(w, "PopupMenu1")->actions()) {
        if (a->text() == text)
            return a;
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

QAction* unlockEntry(MainWindow& w)
{
    // The caption is spelled out here instead of taken from MainWindow::kDestravarCaption, so a
    // change to that constant makes the lookup fail.
    return menuEntry(w,
                     QStringLiteral("Enviar comando para Destravar todas as vendas (Quando o sincronizador não "
                                    "consegue puxar as vendas)"));
}

// Terminar comes last, set apart from the PDV's commands: a slip of the mouse does not end the program.
TEST(PdvContextMenu, HasItsThreeEntriesWithTerminarLastAndApart)
{
    WindowFixture f;
    f.start();
    QStringList entries;
    // A separator is an action too; writing it as "---" lets one list comparison check both the
    // order of the entries and the place of the gap.
    for (QAction* a : byName<QMenu>(f.window(), "PopupMenu1")->actions())
        entries.append(a->isSeparator() ? QStringLiteral("---") : a->text());
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Ping"), MainWindow::kDestravarCaption, QStringLiteral("---"),
                           QStringLiteral("Terminar")}));
}

TEST(PingCommand, APdvThatCameBackTurnsGreenAtOnce)
{
    // The real ICMP probe: 127.0.0.1 answers.
    net::IcmpProbe icmp;
    // Checked before the window exists: on a machine where the probe cannot work, the test stops
    // here with the socket's problem instead of failing later on a wrong message.
    ASSERT_TRUE(icmp.ping(QStringLiteral("127.0.0.1"))) << net::pingSocketProblem().toStdString();
    WindowFixture f;
    // Both PDVs start with ONLINE at 0, so a change to either one would show.
    f.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("10.0.0.1"), false, 0);
    f.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("127.0.0.1"), false, 0);
    f.start(&icmp);
    f.connect();
    MainWindow& w = f.window();
    // With the sync timer stopped, it cannot start a cycle that updates ONLINE by itself. It also
    // gives the later timer check something to catch: a command that restarted the timers would
    // turn syncOn() true.
    f.onEngine([](recebe::Shell& s) { s.parts().timers().sync.stop(); });
    // Rows count from 0, so row 1 is PDV 2, the one registered at 127.0.0.1.
    gridOf(w)->setCurrentRow(1);
    ASSERT_EQ(f.cellColor(1, 1), kRed);

    menuEntry(w, QStringLiteral("Ping"))->trigger();
    f.settle();

    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Information),
              QStringList{QStringLiteral("PDV CAIXA 02 (127.0.0.1) RESPONDEU AO PING.")});
    EXPECT_EQ(onlineOf(f, 2).toInt(), 1);
    EXPECT_EQ(onlineOf(f, 1).toInt(), 0) << "only the current row";
    EXPECT_EQ(f.cellColor(1, 1), kGreen);
    EXPECT_FALSE(f.syncOn()) << "the timers are not touched";
    EXPECT_TRUE(f.watchdogOn());
}

TEST(PingCommand, APdvThatDoesNotAnswerChangesNothing)
{
    // ONLINE starts as 1, 0 or empty. Empty is painted red like 0, yet it must still be empty
    // afterwards: a failed ping writes nothing, not even a 0.
    const struct {
        const char* name;
        QVariant online;
        QColor colour;
    } cases[] = {{"green stays green", 1, kGreen}, {"red stays red", 0, kRed}, {"empty stays empty", QVariant(), kRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("10.0.0.1"), false, c.online);
        f.connect();
        MainWindow& w = f.window();
        gridOf(w)->setCurrentRow(0);
        menuEntry(w, QStringLiteral("Ping"))->trigger();
        f.settle();
        // The list of asked addresses is not cleared before the trigger, so just its last entry is
        // compared.
        EXPECT_EQ(f.probe.asked.last(), QStringLiteral("10.0.0.1"));
        EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Information),
                  QStringList{QStringLiteral("PDV CAIXA 01 (10.0.0.1) NÃO RESPONDEU AO PING: DESLIGADO OU FORA DA "
                                             "REDE.")});
        EXPECT_EQ(onlineOf(f, 1), c.online);
        EXPECT_EQ(f.cellColor(0, 1), c.colour);
    }
}

// The command reads the IP by the cycle's rule: the blanks around it dropped, and a text that is no address never
// probed nor marked.
TEST(PingCommand, ProbesTheIpByTheCyclesRuleAndMarksTheRowOnlineWhenItAnswers)
{
    const struct {
        const char* name;
        QString ip;
        QStringList asked;
        int online;
        QString answer;
    } cases[] = {
        {"blanks around",
         QStringLiteral(" 127.0.0.1 "),
         {QStringLiteral("127.0.0.1")},
         1,
         QStringLiteral("PDV CAIXA 01 (127.0.0.1) RESPONDEU AO PING.")},
        {"a line break inside",
         QStringLiteral("127.0.0.1\n"),
         {},
         0,
         QStringLiteral("PDV CAIXA 01: O IP CADASTRADO \"127.0.0.1\\n\" NÃO É UM ENDEREÇO; O PING NÃO FOI FEITO.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.registerPdv(1, QStringLiteral("CAIXA 01"), c.ip, true, 0);
        f.connect();
        gridOf(f.window())->setCurrentRow(0);
        ASSERT_EQ(f.cellColor(0, 1), kRed);
        // Cleared after connecting, so the whole list can be compared and holds just what the
        // command asked.
        f.probe.asked.clear();
        f.window().onPing();
        f.settle();
        EXPECT_EQ(f.probe.asked, c.asked);
        EXPECT_EQ(onlineOf(f, 1).toInt(), c.online);
        EXPECT_EQ(f.cellColor(0, 1), c.online == 1 ? kGreen : kRed);
        EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Information), QStringList{c.answer});
    }
}

// One row for MOV_VENDAS. The three QVariant fields can be left empty to insert NULL, which a
// plain int could not express.
struct Sale {
    int codVenda;
    QVariant pronto;
    QVariant total;
    QVariant sincronizado;
};

// Writes straight into the PDV's database with bound values, so an empty QVariant arrives as NULL.
void insertSales(WindowFixture& f, const QList<Sale>& sales)
{
    for (const Sale& s : sales)
        f.pdv.exec(
            QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, PRONTO, TOTAL, SINCRONIZADO) VALUES (?, ?, ?, ?)"),
            {s.codVenda, s.pronto, s.total, s.sincronizado});
}

// Keyed by COD_VENDA, so the order in which the rows come back does not matter; PRONTO stays a
// QVariant to keep NULL apart from 0.
QMap<int, QVariant> prontoBySale(WindowFixture& f)
{
    QMap<int, QVariant> out;
    for (const QVariantList& row : f.pdv.rows(QStringLiteral("SELECT COD_VENDA, PRONTO FROM MOV_VENDAS")))
        out.insert(row[0].toInt(), row[1]);
    return out;
}

// A sale goes from PRONTO 0 to 1 when its total is above 0 and its code is below the highest one
// in the table. The highest is held back whatever its total.
TEST(UnlockCommand, MarksEveryPositiveSaleBelowTheNewestAsReady)
{
    // In the first case sales 1 and 3 to 9 are marked, sale 2 stays at 0 for its total of 0 and
    // sale 10 for being the newest. In the second, sale 1 keeps its NULL PRONTO, sale 2 has no
    // total, sale 3 is marked although SINCRONIZADO is 1, sale 4 was already 1, sale 5 has total
    // -3 and sale 6 is the newest.
    const struct {
        const char* name;
        QList<Sale> sales;
        QMap<int, QVariant> expected;
    } cases[] = {
        {"sales 1 to 10, sale 2 with total 0",
         {{1, 0, 10, 0},
          {2, 0, 0, 0},
          {3, 0, 10, 0},
          {4, 0, 10, 0},
          {5, 0, 10, 0},
          {6, 0, 10, 0},
          {7, 0, 10, 0},
          {8, 0, 10, 0},
          {9, 0, 10, 0},
          {10, 0, 10, 0}},
         {{1, 1}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 0}}},
        {"nulls are left alone, the taken flag is not looked at",
         {{1, QVariant(), 10, 0},
          {2, 0, QVariant(), 0},
          {3, 0, 10, 1},
          {4, 1, 10, QVariant()},
          {5, 0, -3, 0},
          {6, 0, 10, 0}},
         {{1, QVariant()}, {2, 0}, {3, 1}, {4, 1}, {5, 0}, {6, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.registerPdv(1, QStringLiteral("CAIXA 01"));
        f.connect();
        insertSales(f, c.sales);
        MainWindow& w = f.window();
        gridOf(w)->setCurrentRow(0);

        unlockEntry(w)->trigger();
        f.settle();

        EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Information),
                  QStringList{QStringLiteral("Comando executado no pdv: 127.0.0.1")});
        const QMap<int, QVariant> pronto = prontoBySale(f);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            SCOPED_TRACE(it.key());
            // Nullness is compared first because toInt() turns NULL into 0, which would pass for
            // an unmarked sale.
            EXPECT_EQ(pronto.value(it.key()).isNull(), it.value().isNull());
            if (!it.value().isNull()) {
                EXPECT_EQ(pronto.value(it.key()).toInt(), it.value().toInt());
            }
        }
    }
}

// The unlock switches off the sync and the watchdog and leaves the PDV connection open;
// onContinueTimers() is what brings both timers back.
TEST(UnlockCommand, LeavesBothTimersOffAndThePdvConnectedUntilContinuar)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    insertSales(f, {{1, 0, 10, 0}, {2, 0, 10, 0}});
    MainWindow& w = f.window();
    gridOf(w)->setCurrentRow(0);
    // The sync has to be running beforehand, or the red panels below would prove nothing about the
    // command.
    ASSERT_TRUE(f.syncOn());

    unlockEntry(w)->trigger();
    f.settle();

    // value(0) gives an empty string for an empty pane, so a missing log line fails the check
    // without an index out of range. The text before " - " is left open.
    EXPECT_TRUE(f.paneLines(Pane::RichEventos)
                    .value(0)
                    .endsWith(QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 01")));
    EXPECT_TRUE(f.pdvConnected());
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" - CONECTADO COM: 127.0.0.1:") + f.pdv.path()));
    // A status tick is run before each reading of the panels, here and after the timers are
    // continued.
    f.statusTick();
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "Panelbanco")), kRed);
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "PanelEnvia")), kRed);

    // The watchdog does not switch the sync on: it is off itself.
    EXPECT_FALSE(f.watchdogOn());
    w.onContinueTimers();
    f.settle();
    f.statusTick();
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "Panelbanco")), kGreen);
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "PanelEnvia")), kGreen);
}

// With no sales there is no newest one to stay below. That counts as a result to report, so an
// information box is expected and no error box.
TEST(UnlockCommand, OnAnEmptySalesTableChangesNothingAndSaysSo)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    gridOf(w)->setCurrentRow(0);
    unlockEntry(w)->trigger();
    f.settle();
    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Information),
              QStringList{QStringLiteral("NENHUMA VENDA ENCONTRADA NO PDV: 127.0.0.1. NADA FOI ALTERADO.")});
    EXPECT_TRUE(f.boxes.texts(RecordingBoxes::Kind::Error).isEmpty());
    EXPECT_EQ(f.pdv.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), 0);
}

// The log line is expected even though the database never opens, and both timers end up off, just
// as after an unlock that worked.
TEST(UnlockCommand, APdvDatabaseThatCannotBeOpenedShowsTheErrorAndKeepsTheLogLine)
{
    WindowFixture f;
    // Nothing listens on 127.0.0.2:3050: the server is bound to 127.0.0.1.
    f.registerPdv(1, QStringLiteral("CAIXA 09"), QStringLiteral("127.0.0.2"));
    f.connect();
    MainWindow& w = f.window();
    gridOf(w)->setCurrentRow(0);
    unlockEntry(w)->trigger();
    f.settle();

    EXPECT_TRUE(f.boxes.texts(RecordingBoxes::Kind::Information).isEmpty());
    const QStringList errors = f.boxes.texts(RecordingBoxes::Kind::Error);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors[0].isEmpty());
    EXPECT_TRUE(f.paneLines(Pane::RichEventos)
                    .value(0)
                    .endsWith(QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 09")));
    EXPECT_FALSE(f.watchdogOn());
    EXPECT_FALSE(f.syncOn());
}

// No PDV is registered, so there is no current row. The slot is called directly, and the sync must
// still be running: this refusal leaves the timers alone, unlike a database that fails to open.
TEST(UnlockCommand, WithoutASelectedPdvShowsTheErrorAndTouchesNothing)
{
    WindowFixture f;
    f.connect();
    f.window().onUnlockSales();
    f.settle();
    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Error).size(), 1);
    EXPECT_TRUE(f.syncOn());
    EXPECT_FALSE(f.pdvConnected());
}

} // namespace
