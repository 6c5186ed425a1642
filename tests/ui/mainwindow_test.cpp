// The main window and the PDV register, driven as the operator drives them, against a real central database.

#include "app/pdvcommands.h"
#include "db/dberror.h"
#include "support/salerows.h"
#include "ui/pdvgrid.h"
#include "ui/pdvgridmodel.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <utility>

using recebe::MainWindow;
using recebe::Pane;
using recebe::PdvRegister;
using testsupport::byName;
using testsupport::gridOf;
using testsupport::RecordingBoxes;
using testsupport::WindowFixture;

namespace {

// Both the grid rows and the status panels are compared with these exact colours. The green is the
// dark one, (0, 128, 0), so a cell painted with Qt::green, which is (0, 255, 0), would not match.
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// Reads the name from the central database and not from the grid, so a check on it shows what was
// stored, not what was typed. A code without a row is expected to give an empty text, which the
// Ctrl+Del test uses as its proof of deletion.
QString nomeOf(WindowFixture& f, int codigo)
{
    return f.central.scalar(QStringLiteral("SELECT NOME FROM CAD_PDV WHERE CODIGO = ?"), {codigo}).toString();
}

// Counts the stored rows. The grid's rowCount also includes a new row that has not been saved:
// with one PDV stored and another half typed, the grid has 2 rows and this gives 1.
int cadPdvCount(WindowFixture& f)
{
    return f.central.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).toInt();
}

TEST(PdvGrid, RowsArePaintedByTheirOnlineValueInTheTextColourThatReadsOnIt)
{
    WindowFixture f;
    // The last argument is the ONLINE value. The three rows cover 1, null and 0, and the expected
    // colours below treat null like 0: only row 0 is green.
    f.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("10.0.0.1"), false, 1);
    f.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("10.0.0.2"), false, QVariant());
    f.registerPdv(3, QStringLiteral("CAIXA 03"), QStringLiteral("10.0.0.3"), false, 0);
    f.connect();
    recebe::PdvGrid* grid = gridOf(f.window());
    ASSERT_EQ(grid->model()->rowCount(), 3);

    // White on green, black on red: the text reads at 4.5:1 or better on both.
    const struct {
        int row;
        QColor colour;
        // The pairs cannot be swapped. White on this green has a contrast of about 5.1:1 and black
        // on this red about 5.2:1, but white on the red would give only 4.0:1 and black on the
        // green 4.1:1, both below the limit of 4.5:1.
        QColor text;
    } cases[] = {{0, kGreen, Qt::white}, {1, kRed, Qt::black}, {2, kRed, Qt::black}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Columns 0 to 5 are all the columns of the grid, so the colour has to cover the whole row
        // and not just one cell.
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(f.cellColor(c.row, column), c.colour) << "column " << column;
        // Column 1 holds a name in all three rows, so there is text whose colour can be found.
        EXPECT_TRUE(f.cellHasColour(c.row, 1, c.text)) << "the name's colour";
    }
    // The selected row keeps its colour in read-only mode, also when the grid has no focus.
    grid->setCurrentRow(0);
    // The focus goes to a button so that row 0 is selected in a grid without focus. A style's own
    // selection highlight would replace the green here if the grid let it through.
    byName<QPushButton>(f.window(), "BtnParar")->setFocus();
    EXPECT_EQ(f.cellColor(0, 2), kGreen);
    // Shows that the row really was selected when its colour was read. Without this the colour
    // check would also pass on a row that had lost its selection.
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, QModelIndex()));
}

TEST(PdvGrid, ColumnsHaveTheirTitlesAndOnlineIsNoColumn)
{
    WindowFixture f;
    f.connect();
    QAbstractItemModel* model = gridOf(f.window())->model();
    // The titles are collected from all the model's columns and compared as one list, so an
    // additional column, such as one for ONLINE, fails the test just as a wrong title or order
    // does.
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles.append(model->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Código"), QStringLiteral("Nome do PDV"), QStringLiteral("Endereço IP"),
                           QStringLiteral("Data Sinc."), QStringLiteral("Hora Sinc."), QStringLiteral("Situação")}));
    EXPECT_EQ(gridOf(f.window())->columnWidth(1), 200);
}

// Editar stops both timers, and Grava starts only the sync again. The test therefore ends with the
// sync on and the watchdog off, a state in which the two status panels must differ.
TEST(MainWindowCommands, EditarThenGravaSavesTheRowAndRestartsOnlyTheSync)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    ASSERT_TRUE(f.syncOn());
    ASSERT_TRUE(f.watchdogOn());

    // The name cell is made current before Editar is pressed, because the test then types without
    // choosing a cell.
    gridOf(w)->setCurrentIndex(gridOf(w)->model()->index(0, 1));
    QTest::mouseClick(byName<QPushButton>(w, "BtnEditar"), Qt::LeftButton);
    // The engine has a thread of its own, so what a click starts may still be under way when
    // mouseClick returns. The checks come after settle for that reason, here and in the other
    // tests.
    f.settle();
    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Information), QStringList{MainWindow::kEditarMessage});
    EXPECT_FALSE(f.watchdogOn());
    EXPECT_FALSE(f.syncOn());
    EXPECT_TRUE(gridOf(w)->editMode());
    // Editing works on single cells, whereas read-only mode selects a whole row, as the painting
    // test checks with isRowSelected.
    EXPECT_EQ(gridOf(w)->selectionBehavior(), QAbstractItemView::SelectItems);

    f.typeInEditor(QStringLiteral("CAIXA CENTRAL"));
    // Typing alone puts the row in edit state: no cycle runs under the operator's hands.
    EXPECT_EQ(f.registerState(), PdvRegister::State::Edit);
    QTest::mouseClick(byName<QPushButton>(w, "BtnGravaPDV"), Qt::LeftButton);
    f.settle();

    // The streamed text is evaluated only when the check fails. By then the list holds at least
    // the message that Editar showed, so last() has an element to return.
    EXPECT_TRUE(f.boxes.texts(RecordingBoxes::Kind::Error).isEmpty()) << f.boxes.shown.last().text.toStdString();
    EXPECT_EQ(nomeOf(f, 1), QStringLiteral("CAIXA CENTRAL"));
    EXPECT_EQ(f.registerState(), PdvRegister::State::Browse);
    EXPECT_FALSE(gridOf(w)->editMode());
    // The panels are read after a status tick, which brings them in line with the timers.
    // PanelEnvia follows the sync and Panelbanco the watchdog.
    f.statusTick();
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "PanelEnvia")), kGreen);
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "Panelbanco")), kRed);
}

// Unlike Editar, Novo PDV shows no message and leaves the watchdog running. The test then follows
// the new row from its empty state through four typed cells to the stored record.
TEST(MainWindowCommands, NovoPdvAppendsAnEmptyRowAndStopsOnlyTheSync)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    // The current cell starts in column 1, so the later check for column 0 proves that the command
    // moved it.
    gridOf(w)->setCurrentIndex(gridOf(w)->model()->index(0, 1));

    QTest::mouseClick(byName<QPushButton>(w, "BtnNovoPDV"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.boxes.shown.isEmpty());
    EXPECT_EQ(gridOf(w)->currentIndex().column(), 0) << "typing starts at the code";
    EXPECT_FALSE(f.syncOn());
    EXPECT_TRUE(f.watchdogOn());
    ASSERT_EQ(gridOf(w)->model()->rowCount(), 2);
    EXPECT_EQ(f.registerState(), PdvRegister::State::Insert);
    EXPECT_EQ(gridOf(w)->currentRow(), 1);
    for (int c = 0; c < 5; ++c)
        EXPECT_TRUE(gridOf(w)->model()->index(1, c).data().toString().isEmpty());
    // The vertical header marks the row that is being inserted with an asterisk.
    EXPECT_EQ(gridOf(w)->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));
    EXPECT_EQ(f.cellColor(1, 2), kRed) << "a PDV registered a moment ago has no ONLINE value";

    // The operator types the row, Tab moving from cell to cell, and saves it.
    f.typeInEditor(QStringLiteral("2"));
    // Tab goes to the open editor, not to the grid. It hands over the typed text and opens the
    // next cell, so the values land in columns 0 to 3 in turn: code, name, address and date.
    QTest::keyClick(f.openEditor(), Qt::Key_Tab);
    f.settle();
    f.typeInEditor(QStringLiteral("CAIXA 02"));
    QTest::keyClick(f.openEditor(), Qt::Key_Tab);
    f.settle();
    f.typeInEditor(QStringLiteral("192.168.0.22"));
    QTest::keyClick(f.openEditor(), Qt::Key_Tab);
    f.settle();
    // No Tab follows the date, so Grava has to take the text from an editor that is still open.
    // 05/12 is also a valid date when read month first, 12 May, so a swapped order would be stored
    // without an error and only the comparison with 5 December would show it.
    f.typeInEditor(QStringLiteral("05/12/2026"));
    QTest::mouseClick(byName<QPushButton>(w, "BtnGravaPDV"), Qt::LeftButton);
    f.settle();

    EXPECT_TRUE(f.boxes.texts(RecordingBoxes::Kind::Error).isEmpty());
    const auto rows = f.central.rows(QStringLiteral("SELECT NOME, IP, ULT_SINC, ONLINE FROM CAD_PDV WHERE CODIGO = 2"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("CAIXA 02"));
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("192.168.0.22"));
    EXPECT_EQ(rows[0][2].toDate(), QDate(2026, 12, 5)) << "typed day first, as the grid shows dates";
    // ONLINE has no column in the grid, so the operator cannot fill it in and a new PDV is stored
    // with null, which the grid paints red.
    EXPECT_TRUE(rows[0][3].isNull());
    EXPECT_TRUE(f.syncOn());
}

// Three ways of leaving a new row in which nothing was typed. None of them may store it or show a
// box. They differ only in the sync: Grava starts it again, the other two leave it stopped as Novo
// PDV did.
TEST(MainWindowCommands, ANewRowLeftUntouchedIsDropped)
{
    const struct {
        const char* name;
        // The action receives the fixture as an argument because each case builds its own inside
        // the loop.
        std::function<void(WindowFixture&)> leave;
        bool syncOn;
    } cases[] = {
        {"moving to another row", [](WindowFixture& f) { QTest::keyClick(f.openEditor(), Qt::Key_Up); }, false},
        {"Grava",
         [](WindowFixture& f) { QTest::mouseClick(byName<QPushButton>(f.window(), "BtnGravaPDV"), Qt::LeftButton); },
         true},
        {"Esc twice",
         [](WindowFixture& f) {
             // Two presses with different targets: the first goes to the editor and closes it, the
             // second goes to the grid and cancels the row. The settle between them lets the
             // editor close before the grid gets its key.
             QTest::keyClick(f.openEditor(), Qt::Key_Escape);
             f.settle();
             QTest::keyClick(gridOf(f.window()), Qt::Key_Escape);
             f.settle();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case keeps the rows, timers and recorded boxes of one case out
        // of the next.
        WindowFixture f;
        f.registerPdv(1, QStringLiteral("CAIXA 01"));
        f.connect();
        MainWindow& w = f.window();
        QTest::mouseClick(byName<QPushButton>(w, "BtnNovoPDV"), Qt::LeftButton);
        f.settle();
        // Makes sure that there is a new row to drop. Otherwise the count of 1 further down would
        // be met without anything having happened.
        ASSERT_EQ(gridOf(w)->model()->rowCount(), 2);

        c.leave(f);
        f.settle();
        EXPECT_EQ(gridOf(w)->model()->rowCount(), 1);
        EXPECT_EQ(f.registerState(), PdvRegister::State::Browse);
        EXPECT_EQ(gridOf(w)->currentRow(), 0);
        EXPECT_EQ(cadPdvCount(f), 1);
        EXPECT_TRUE(f.boxes.shown.isEmpty());
        EXPECT_EQ(f.syncOn(), c.syncOn);
    }
}

TEST(MainWindowCommands, EscDropsTheChangesOfTheRowBeingEdited)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    gridOf(w)->setCurrentIndex(gridOf(w)->model()->index(0, 1));
    QTest::mouseClick(byName<QPushButton>(w, "BtnEditar"), Qt::LeftButton);
    f.settle();
    f.typeInEditor(QStringLiteral("OUTRO NOME"));
    // Tab moves the text from the editor into the register. Esc then has to undo a changed row,
    // not just discard what stands in an editor, and the assertion below confirms that the change
    // had arrived.
    QTest::keyClick(f.openEditor(), Qt::Key_Tab);
    f.settle();
    ASSERT_EQ(f.registerText(QStringLiteral("NOME")), QStringLiteral("OUTRO NOME"));

    // The editor open at this point is the one Tab opened in the next column. This Esc closes it,
    // and the one sent to the grid drops the row's changes.
    QTest::keyClick(f.openEditor(), Qt::Key_Escape);
    f.settle();
    QTest::keyClick(gridOf(w), Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(f.registerState(), PdvRegister::State::Browse);
    EXPECT_EQ(gridOf(w)->model()->index(0, 1).data().toString(), QStringLiteral("CAIXA 01"));
    // Saving after the cancel shows that no trace of the dropped name is left behind to be written
    // later.
    QTest::mouseClick(byName<QPushButton>(w, "BtnGravaPDV"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(nomeOf(f, 1), QStringLiteral("CAIXA 01"));
}

TEST(MainWindowCommands, LeavingAnEditedRowPostsIt)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.registerPdv(2, QStringLiteral("CAIXA 02"));
    f.connect();
    MainWindow& w = f.window();
    gridOf(w)->setCurrentIndex(gridOf(w)->model()->index(0, 1));
    QTest::mouseClick(byName<QPushButton>(w, "BtnEditar"), Qt::LeftButton);
    f.settle();
    f.typeInEditor(QStringLiteral("CAIXA UM"));
    // Down is sent to the editor in row 0 and moves to row 1. Leaving the row is what saves it:
    // Grava is not pressed, yet the new name is in the database.
    QTest::keyClick(f.openEditor(), Qt::Key_Down);
    f.settle();
    EXPECT_EQ(nomeOf(f, 1), QStringLiteral("CAIXA UM"));
    EXPECT_EQ(f.registerState(), PdvRegister::State::Browse);
    EXPECT_EQ(gridOf(w)->currentRow(), 1);
}

TEST(MainWindowCommands, AHalfTypedNewRowSurvivesACycleTickAndTheWatchdog)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    QTest::mouseClick(byName<QPushButton>(w, "BtnNovoPDV"), Qt::LeftButton);
    f.settle();
    f.typeInEditor(QStringLiteral("7"));
    QTest::keyClick(f.openEditor(), Qt::Key_Tab);
    f.settle();
    // The row is now held in two places: the code 7 has reached the register through Tab, while
    // the name exists only as text in the open editor. Both have to survive the two ticks.
    QTest::keyClicks(f.openEditor(), QStringLiteral("CAIXA 0"));
    // The pane lists its newest line first. The cycle's held line is written before the
    // watchdog's, so after both ticks it stands at index 1. The lines are counted beforehand
    // because the pane already has some.
    const int linesBefore = f.paneLines(Pane::RichEventos).size();

    f.cycle();
    f.watchdogTick();

    EXPECT_EQ(f.registerState(), PdvRegister::State::Insert);
    EXPECT_EQ(f.registerText(QStringLiteral("CODIGO")), QStringLiteral("7"));
    EXPECT_EQ(gridOf(w)->model()->rowCount(), 2);
    EXPECT_FALSE(f.syncOn()) << "the watchdog leaves the sync off while the operator types";
    // The held tick says why nothing runs; the watchdog adds its VERIFICANDO line.
    EXPECT_EQ(f.paneLines(Pane::RichEventos).size(), linesBefore + 2);
    EXPECT_TRUE(f.paneLines(Pane::RichEventos).value(1).endsWith(recebe::Shell::kHeldLine));
    EXPECT_EQ(cadPdvCount(f), 1);
    // The typing goes on in this editor, so it must still be open. The assertion ends the test
    // before a null widget could receive keys.
    ASSERT_NE(f.openEditor(), nullptr);

    // The 7 completes "CAIXA 0" to "CAIXA 07". If the tick had reset the editor or selected its
    // text, the stored name would be different.
    QTest::keyClicks(f.openEditor(), QStringLiteral("7"));
    QTest::mouseClick(byName<QPushButton>(w, "BtnGravaPDV"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(nomeOf(f, 7), QStringLiteral("CAIXA 07"));
}

TEST(MainWindowCommands, ApagaPdvAsksAndDeletesOnlyOnYes)
{
    const struct {
        const char* name;
        bool answer;
        int rowsAfter;
    } cases[] = {{"No", false, 2}, {"Yes", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.registerPdv(1, QStringLiteral("CAIXA 01"));
        f.registerPdv(2, QStringLiteral("CAIXA 02"));
        f.connect();
        MainWindow& w = f.window();
        // Row numbers start at 0, so row 1 is PDV 2, the one that the question must name.
        gridOf(w)->setCurrentRow(1);
        // The answer is set before the click because the question is asked while the click is
        // being handled.
        f.boxes.answers = {c.answer};
        QTest::mouseClick(byName<QPushButton>(w, "BtnApagaPDV"), Qt::LeftButton);
        f.settle();

        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].kind, RecordingBoxes::Kind::Question);
        EXPECT_EQ(f.boxes.shown[0].title, QStringLiteral("Resposta Requerida"));
        EXPECT_EQ(f.boxes.shown[0].text,
                  QStringLiteral("Quer mesmo apagar o registro do PDV 2 - CAIXA 02 (IP 127.0.0.1)?"));
        EXPECT_EQ(cadPdvCount(f), c.rowsAfter);
        EXPECT_EQ(gridOf(w)->model()->rowCount(), c.rowsAfter);
        EXPECT_EQ(nomeOf(f, 1), QStringLiteral("CAIXA 01")) << "only the current row is deleted";
        // Deleting does not stop the timers, whichever answer is given.
        EXPECT_TRUE(f.watchdogOn());
        EXPECT_TRUE(f.syncOn());
    }
}

TEST(MainWindowCommands, CtrlDelInEditModeAsksBeforeDeleting)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.registerPdv(2, QStringLiteral("CAIXA 02"));
    f.connect();
    MainWindow& w = f.window();
    gridOf(w)->setCurrentRow(0);

    // Read-only mode: the key deletes nothing and asks nothing.
    QTest::keyClick(gridOf(w), Qt::Key_Delete, Qt::ControlModifier);
    f.settle();
    EXPECT_TRUE(f.boxes.shown.isEmpty());
    EXPECT_EQ(cadPdvCount(f), 2);

    QTest::mouseClick(byName<QPushButton>(w, "BtnEditar"), Qt::LeftButton);
    f.settle();
    // Drops the message that Editar showed, so that the record holds only what the key causes.
    f.boxes.shown.clear();
    gridOf(w)->setFocus();
    // The answers are used in order: the first Ctrl+Del gets No and leaves 2 rows, the second gets
    // Yes and leaves 1. Both presses have to ask.
    f.boxes.answers = {false, true};
    QTest::keyClick(gridOf(w), Qt::Key_Delete, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(cadPdvCount(f), 2);
    QTest::keyClick(gridOf(w), Qt::Key_Delete, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Question).size(), 2);
    EXPECT_EQ(cadPdvCount(f), 1);
    // Row 0 was current, so PDV 1 is the one that must be gone.
    EXPECT_TRUE(nomeOf(f, 1).isEmpty());
}

// Parar and Continuar act on both timers together, where Editar, Novo PDV and Grava treat them
// differently. No PDV is registered, so the timers are shown to work with an empty register too.
TEST(MainWindowCommands, PararStopsBothTimersAndContinuarStartsBoth)
{
    WindowFixture f;
    f.connect();
    MainWindow& w = f.window();
    QTest::mouseClick(byName<QPushButton>(w, "BtnParar"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.watchdogOn());
    EXPECT_FALSE(f.syncOn());
    f.statusTick();
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "Panelbanco")), kRed);
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "PanelEnvia")), kRed);

    QTest::mouseClick(byName<QPushButton>(w, "BtnContinuar"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.watchdogOn());
    EXPECT_TRUE(f.syncOn());
    f.statusTick();
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "Panelbanco")), kGreen);
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "PanelEnvia")), kGreen);
    EXPECT_FALSE(gridOf(w)->editMode()) << "neither touches the grid mode";
}

TEST(MainWindowCommands, AFailingCommandShowsTheErrorBoxAndKeepsWhatItDid)
{
    // Never connected: the register is closed.
    WindowFixture f;
    // start shows the window without connecting, whereas connect in the other tests also opens the
    // register.
    f.start();
    MainWindow& w = f.window();
    QTest::mouseClick(byName<QPushButton>(w, "BtnNovoPDV"), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(f.boxes.texts(RecordingBoxes::Kind::Error).size(), 1);
    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Error)[0], recebe::PdvRegister::kNotOpenMessage);
    // The steps that came before the failure are not undone: the grid stays in edit mode and the
    // sync stays off.
    EXPECT_TRUE(gridOf(w)->editMode());
    EXPECT_FALSE(f.syncOn());

    f.boxes.answers = {true};
    QTest::mouseClick(byName<QPushButton>(w, "BtnApagaPDV"), Qt::LeftButton);
    f.settle();
    // The record still holds the first error, so a count of 2 means that the delete command added
    // exactly one.
    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Error).size(), 2);
}

TEST(MainWindowCommands, ADuplicateCodeIsRefusedByTheServerAndTheRowStaysTyped)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    QTest::mouseClick(byName<QPushButton>(w, "BtnNovoPDV"), Qt::LeftButton);
    f.settle();
    f.typeInEditor(QStringLiteral("1"));
    // Leaving the code cell raises no error, although code 1 is taken. The duplicate is found only
    // when the row is saved.
    QTest::keyClick(f.openEditor(), Qt::Key_Tab);
    f.settle();
    f.typeInEditor(QStringLiteral("OUTRO"));
    QTest::mouseClick(byName<QPushButton>(w, "BtnGravaPDV"), Qt::LeftButton);
    f.settle();

    const QStringList errors = f.boxes.texts(RecordingBoxes::Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    // The text names the primary key's constraint, which shows that the refusal came from the
    // database and that the operator gets to see it.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("PK_CAD_PDV"))) << errors[0].toStdString();
    // The row is still being inserted, so the operator can correct the code without typing the
    // name again.
    EXPECT_EQ(f.registerState(), PdvRegister::State::Insert);
    EXPECT_EQ(nomeOf(f, 1), QStringLiteral("CAIXA 01"));
    EXPECT_FALSE(f.syncOn()) << "Grava stopped at the failure";
}

TEST(MainWindowCommands, ATypedDateThatIsNoDateIsRefusedAtOnce)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    // Column 3 is the date of the last sync, ULT_SINC in the table.
    gridOf(w)->setCurrentIndex(gridOf(w)->model()->index(0, 3));
    QTest::mouseClick(byName<QPushButton>(w, "BtnEditar"), Qt::LeftButton);
    f.settle();
    // The text has the form of a date, but February has no day 31. A check of the format alone
    // would accept it.
    f.typeInEditor(QStringLiteral("31/02/2026"));
    QTest::mouseClick(byName<QPushButton>(w, "BtnGravaPDV"), Qt::LeftButton);
    f.settle();
    const QStringList errors = f.boxes.texts(RecordingBoxes::Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("31/02/2026")));
    // The field was null before and must stay so: a refused date is neither stored nor turned into
    // a nearby one.
    EXPECT_TRUE(f.central.scalar(QStringLiteral("SELECT ULT_SINC FROM CAD_PDV WHERE CODIGO = 1")).isNull());
}

TEST(MainWindowCommands, CommandsThatMoveTheRegisterWaitForTheCycleToEnd)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    // Sale 1 was taken long ago but is not marked ready: only the unlock would touch it, the cycle never does.
    f.pdv.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, PRONTO, TOTAL, SINCRONIZADO) VALUES (1, 0, 10, 1)"));
    f.pdv.exec(QStringLiteral("INSERT INTO MOV_VENDAS (COD_VENDA, PRONTO, TOTAL) VALUES (2, 0, 10)"));

    // The window acts while the engine's thread is inside a cycle: the buttons answer, and what they ask for waits.
    testsupport::CycleGate gate(f);
    gate.startCycle();
    EXPECT_TRUE(w.cycleRunning());
    EXPECT_TRUE(byName<QPushButton>(w, "BtnNovoPDV")->isEnabled());
    EXPECT_TRUE(byName<QAction>(w, "Ping1")->isEnabled());
    w.onUnlockSales();
    QTest::mouseClick(byName<QPushButton>(w, "BtnNovoPDV"), Qt::LeftButton);
    // What the window shows during the cycle is copied now and checked after the release, when the
    // rows, the queue and the notice have already changed.
    const int rowsDuring = gridOf(w)->model()->rowCount();
    const QStringList queuedDuring = w.queuedCommands();
    QLabel* notice = byName<QLabel>(w, "LblAviso");
    const bool noticeShown = notice->isVisible();
    const QString noticeText = notice->text();
    // Sale 1 is read while the cycle is held. A 0 here shows that the unlock is waiting and has
    // not run beside the cycle.
    const int salesReadyDuring
        = f.pdv.scalar(QStringLiteral("SELECT PRONTO FROM MOV_VENDAS WHERE COD_VENDA = 1")).toInt();
    // The stop is requested after the queue was copied, so it is not among the two commands
    // expected in queuedDuring.
    w.onStopTimers();
    gate.release();
    f.settle();

    EXPECT_EQ(rowsDuring, 1);
    EXPECT_EQ(salesReadyDuring, 0);
    EXPECT_EQ(queuedDuring, (QStringList{QStringLiteral("Destravar todas as vendas"), QStringLiteral("Novo PDV")}));
    EXPECT_TRUE(noticeShown);
    EXPECT_TRUE(noticeText.contains(QStringLiteral("assim que o ciclo terminar"))) << noticeText.toStdString();
    EXPECT_TRUE(noticeText.contains(QStringLiteral("\"Novo PDV\""))) << noticeText.toStdString();
    // Both ran once the cycle had ended, in their order: the unlock, then the new row.
    EXPECT_TRUE(w.queuedCommands().isEmpty());
    EXPECT_EQ(f.pdv.scalar(QStringLiteral("SELECT PRONTO FROM MOV_VENDAS WHERE COD_VENDA = 1")).toInt(), 1);
    EXPECT_EQ(f.boxes.texts(RecordingBoxes::Kind::Information),
              QStringList{QStringLiteral("Comando executado no pdv: 127.0.0.1")});
    EXPECT_EQ(gridOf(w)->model()->rowCount(), 2);
    EXPECT_EQ(f.registerState(), PdvRegister::State::Insert);
    // PARAR waited for the cycle's end too, and then both timers stayed off.
    EXPECT_FALSE(f.syncOn());
    EXPECT_FALSE(f.watchdogOn());
    EXPECT_FALSE(w.cycleRunning());
}

// Boxes that stay open until the test has looked around, as an operator who is away leaves them: each runs the
// window's event loop meanwhile, as a modal box does.
class OpenBoxes final : public recebe::MessageBoxes {
public:
    // Called from inside information, while the box counts as open. A test that leaves it empty
    // gets boxes that close at once.
    std::function<void(const QString& text)> whileOpen;
    QStringList shown;
    int open = 0;
    int mostOpenAtOnce = 0;

    void information(QWidget*, const QString&, const QString& text) override
    {
        shown.append(text);
        // The counter goes up before the callback runs. A second box opened from the events that
        // the callback processes would raise it to 2, and mostOpenAtOnce would keep that peak
        // after both had closed.
        mostOpenAtOnce = std::max(mostOpenAtOnce, ++open);
        if (whileOpen)
            whileOpen(text);
        --open;
    }
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    // Error boxes go into the same list, so an unexpected error raises the count above the two
    // boxes that the test waits for and makes it fail.
    void error(QWidget*, const QString& text) override { shown.append(text); }
};

// Two statements of one unit refused (two product codes that are no numbers): their boxes open on the window while
// the engine goes on. With the first box still open the cycle has ended, the sale is committed on both sides and
// none of its rows is locked; the second box waits for the first, and each is shown once.
TEST(MainWindowBoxes, AStatementRunnersBoxNeverHoldsTheEngine)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.central.exec(QStringLiteral("INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                                  "VALUES (1, '100', 10, 10, 1)"));
    // With an NFC-e: its items lower the fiscal stock, by PRODUTO2.
    testsupport::addSale(f.pdv, 1, {{QStringLiteral("NFCE_NUMERO"), 15}});
    testsupport::addItem(f.pdv, 11, 1, {{QStringLiteral("PRODUTO2"), QStringLiteral("ABC")}});
    testsupport::addItem(f.pdv, 12, 1, {{QStringLiteral("PRODUTO2"), QStringLiteral("DEF")}});
    f.connect();
    OpenBoxes boxes;
    f.window().setMessageBoxes(&boxes);

    // The PDV program and the back office, each with a second's patience for a locked row.
    auto impatient = [](const fb::ConnectParams& params) {
        fb::ConnectParams p = params;
        p.lockTimeoutSeconds = 1;
        return p;
    };
    // Two connections separate from those of the fixture stand in for other programs. A row lock
    // that the engine still held would make their updates fail.
    fb::Connection pdvProgram;
    pdvProgram.open(impatient(f.pdv.params()));
    fb::Connection backOffice;
    backOffice.open(impatient(f.central.params()));
    bool endedWhileOpen = false;
    // Starts at -1, which no count can give, so a callback that never got this far is told apart
    // from an empty table.
    int centralSalesWhileOpen = -1;
    QStringList refused;
    boxes.whileOpen = [&](const QString&) {
        // Only the first box looks around. The list has one entry while it is open, and the second
        // box returns here at once.
        if (boxes.shown.size() > 1)
            return;
        const QDeadlineTimer guard(30000);
        // The loop processes events while it waits, so that the window can learn of the cycle's
        // end with the box still open. After 30 seconds the guard gives up, and a held engine
        // shows as a failed check and not as a hanging test.
        while (f.window().cycleRunning() && !guard.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        endedWhileOpen = !f.window().cycleRunning();
        centralSalesWhileOpen = f.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt();
        // Setting a column to itself changes no value but still needs the row's lock. The
        // statements cover the sale and its items at the PDV and the stock row in the central
        // database, and each commit frees its lock before the next statement.
        for (auto [connection, sql] :
             {std::pair{&pdvProgram, QStringLiteral("UPDATE MOV_VENDAS SET TOTAL = TOTAL WHERE COD_VENDA = 1")},
              std::pair{&pdvProgram, QStringLiteral("UPDATE MOV_SUBTVENDAS SET QTD = QTD WHERE COD_VENDA = 1")},
              std::pair{&backOffice,
                        QStringLiteral("UPDATE CAD_PRODUTOS_ESTOQUE SET QTD = QTD WHERE COD_BARRAS = '100'")}}) {
            try {
                connection->execute(sql);
                connection->commit();
            } catch (const fb::DbError& e) {
                // Failures are collected so that all three statements are tried and the final
                // message names each one that was refused.
                refused.append(sql + QStringLiteral(": ") + e.message());
            }
        }
    };

    // The tick is posted to the engine's thread, which leaves this thread free to run the event
    // loop in which the boxes open.
    f.window().engine().post([](recebe::Shell& shell) { shell.syncTick(); });
    const QDeadlineTimer guard(30000);
    // Two entries alone are not enough, because the second text is added before its box has
    // closed. The loop therefore also waits until no box is open.
    while ((boxes.shown.size() < 2 || boxes.open > 0) && !guard.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    f.settle();

    ASSERT_EQ(boxes.shown.size(), 2) << boxes.shown.join(u'\n').toStdString();
    for (const QString& text : boxes.shown)
        EXPECT_TRUE(text.startsWith(QStringLiteral("Erro no seguinte comando SQL2:\n"))) << text.toStdString();
    EXPECT_EQ(boxes.mostOpenAtOnce, 1);
    EXPECT_TRUE(endedWhileOpen);
    EXPECT_EQ(centralSalesWhileOpen, 1);
    EXPECT_TRUE(refused.isEmpty()) << refused.join(u'\n').toStdString();
    EXPECT_EQ(f.pdv.scalar(QStringLiteral("SELECT SINCRONIZADO FROM MOV_VENDAS WHERE COD_VENDA = 1")).toInt(), 1);
    // Both items reached the central database, although the stock statement of each was refused.
    EXPECT_EQ(f.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")).toInt(), 2);
    // The local boxes are destroyed before the fixture and its window, so the window gets the
    // fixture's own boxes back first.
    f.window().setMessageBoxes(&f.boxes);
}

TEST(MainWindowTray, MinimisingHidesToTheTrayAndMostrarBringsItBack)
{
    WindowFixture f;
    f.start();
    MainWindow& w = f.window();
    // The check for a tray is replaced because the offscreen platform need not have one, and the
    // test is about what happens when there is one.
    w.setTrayAvailability([] { return true; }); // a desktop with a tray
    ASSERT_TRUE(w.isVisible());
    w.setWindowState(Qt::WindowMinimized);
    f.settle();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.inTray());
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized) << "put back to its normal state";

    // A separator keeps the end of the program away from the entry above it.
    QStringList trayMenu;
    // A separator has no title of its own to compare, so it is written as three dashes to make its
    // position part of the list.
    for (QAction* a : byName<QMenu>(w, "PopupMenu2")->actions())
        trayMenu.append(a->isSeparator() ? QStringLiteral("---") : a->text());
    EXPECT_EQ(trayMenu,
              (QStringList{QStringLiteral("Mostrar Sincronizador"), QStringLiteral("---"),
                           QStringLiteral("Finalizar Programa")}));
    byName<QAction>(w, "MostrarSincronizador1")->trigger();
    f.settle();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.inTray());
}

// Runs the message loop, does what the test says in it, and tells whether the loop ended by itself within the time.
bool loopEndsAfter(const std::function<void()>& act, int withinMs = 5000)
{
    // The action is deferred until the loop runs. An exit requested before exec has started would
    // have no effect, and the loop would then go on until the guard ended it.
    QTimer::singleShot(0, act);
    QTimer guard;
    guard.setSingleShot(true);
    // The code 99 sets the guard's exit apart from the program's own, which gives 0. Only the
    // latter makes the function return true.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(withinMs);
    return QCoreApplication::exec() == 0;
}

// Each way out asks first, naming what stops: No leaves the program running, Yes ends it.
TEST(MainWindowTray, EveryWayOutAsksFirstAndEndsTheProgramOnYes)
{
    const struct {
        const char* name;
        std::function<void(MainWindow&)> act;
    } cases[] = {
        {"Finalizar Programa button",
         [](MainWindow& w) { QTest::mouseClick(byName<QPushButton>(w, "btn1"), Qt::LeftButton); }},
        {"context menu Terminar", [](MainWindow& w) { byName<QAction>(w, "erminar1")->trigger(); }},
        {"tray menu Finalizar Programa", [](MainWindow& w) { byName<QAction>(w, "FinalizarPrograma1")->trigger(); }},
        {"closing the window", [](MainWindow& w) { w.close(); }},
    };
    for (const auto& c : cases) {
        // Four ways out with two answers each give eight runs. With No the guard ends the loop, so
        // loopEndsAfter returns false, the same value as yes.
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (yes ? ", Yes" : ", No"));
            WindowFixture f;
            f.registerPdv(1, QStringLiteral("CAIXA 01"));
            f.registerPdv(2, QStringLiteral("CAIXA 02"));
            f.connect();
            f.boxes.answers = {yes};
            int requests = 0;
            QObject::connect(&f.window(), &MainWindow::terminateRequested, [&] { ++requests; });
            // A program that ends does so at once; one that goes on is given half a second to show it does not.
            EXPECT_EQ(loopEndsAfter([&] { c.act(f.window()); }, yes ? 5000 : 500), yes);
            EXPECT_EQ(requests, yes ? 1 : 0);
            // One question for each attempt: with Yes, closing down must not ask a second time.
            ASSERT_EQ(f.boxes.texts(RecordingBoxes::Kind::Question).size(), 1);
            EXPECT_EQ(f.boxes.shown[0].title, MainWindow::kFinishTitle);
            EXPECT_EQ(f.boxes.shown[0].text,
                      QStringLiteral("Finalizar o Sincronizador de Dados Veltrix - Recebe?\n\nO sincronismo de 2 PDVs "
                                     "(CAIXA 01, CAIXA 02) para até o programa ser aberto de novo."));
            if (!yes) {
                EXPECT_TRUE(f.window().isVisible()) << "the window stays as it was";
            }
            // The stop request belongs to the engine, so it is read on the engine's thread. It
            // must be set after Yes and stay unset after No.
            EXPECT_EQ(f.onEngine([](recebe::Shell& s) { return s.parts().runState().stopRequested(); }), yes);
        }
    }
}

// The end is a stop of the engine: the cycle leaves the PDV's remaining steps, its line says so in its place among
// the cycle's lines, and the program ends once the cycle has returned and both connections are closed.
TEST(MainWindowTray, EndingDuringACycleStopsItAndTakesEffectWhenItHasReturned)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.connect();
    MainWindow& w = f.window();
    bool cycleWasRunning = false;
    testsupport::CycleGate gate(f);
    EXPECT_TRUE(loopEndsAfter([&] {
        gate.startCycle();
        cycleWasRunning = w.cycleRunning();
        f.boxes.answers = {true};
        QTest::mouseClick(byName<QPushButton>(w, "btn1"), Qt::LeftButton);
        // The release comes after the confirmed click. If the cycle were let go earlier, it could
        // finish normally before the stop request, and its outcome would not be Stopped.
        gate.release();
    }));
    f.settle();
    EXPECT_TRUE(cycleWasRunning);
    EXPECT_EQ(f.onEngine([](recebe::Shell& s) { return s.cycle().lastOutcome(); }),
              recebe::SyncCycle::Outcome::Stopped);
    EXPECT_FALSE(f.onEngine([](recebe::Shell& s) { return s.parts().connections().central().isOpen(); }));
    QStringList lines = f.paneLines(Pane::RichEventos);
    // The pane has its newest line first. Reversed, the list runs in time order, and a smaller
    // index means an earlier line.
    std::reverse(lines.begin(), lines.end());
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]")))
            << line.toStdString();
    // Gives the index of the first line with this ending, or lines.size() if there is none. The
    // lines are matched by their end because what stands before it is not fixed.
    const auto at = [&](const QString& end) {
        return std::find_if(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(end); })
            - lines.cbegin();
    };
    const qsizetype stop
        = at(QStringLiteral(" - PEDIDO DE PARADA (OPERADOR): O PROGRAMA SERÁ ENCERRADO AO FIM DO PASSO EM ANDAMENTO."));
    ASSERT_LT(stop, lines.size()) << lines.join(u'\n').toStdString();
    // A missing PDV line would pass this check, since its index would be lines.size(). The next
    // two close that gap: it must come before the closing line, and the closing line must exist.
    // Together they prove that all three are there and in order.
    EXPECT_LT(stop, at(QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 01")));
    EXPECT_LT(at(QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 01")),
              at(QStringLiteral(" - CONEXÕES COM OS BANCOS DE DADOS FECHADAS.")));
    EXPECT_LT(at(QStringLiteral(" - CONEXÕES COM OS BANCOS DE DADOS FECHADAS.")), lines.size());
}

TEST(MainWindowLayout, TheUpperGroupKeepsItsHeightAndTheLogTakesTheRest)
{
    WindowFixture f;
    f.start();
    MainWindow& w = f.window();
    // The upper group takes 318 pixels at each size, which leaves the log 249 of 567, 482 of 800
    // and 82 of 400. The last size shows that a low window shrinks the log and not the controls
    // above it.
    for (const QSize size : {QSize(991, 567), QSize(1280, 800), QSize(991, 400)}) {
        w.resize(size);
        f.settle();
        // The height is enough to name the case, as the three differ; two of the widths are the
        // same.
        SCOPED_TRACE(size.height());
        EXPECT_EQ(byName<QGroupBox>(w, "GroupPDVSCad")->geometry(), QRect(0, 0, w.width(), 318));
        EXPECT_EQ(byName<QGroupBox>(w, "GroupLog")->geometry(), QRect(0, 318, w.width(), w.height() - 318));
    }
    QStringList tabs;
    for (int i = 0; i < byName<QTabWidget>(w, "PageControl1")->count(); ++i)
        tabs.append(byName<QTabWidget>(w, "PageControl1")->tabText(i));
    EXPECT_EQ(tabs,
              (QStringList{QStringLiteral("Eventos"), QStringLiteral("Vendas"), QStringLiteral("Itens de Vendas"),
                           QStringLiteral("Caixa"), QStringLiteral("Contas a Receber"),
                           QStringLiteral("Contas Recebidas"), QStringLiteral("NFC-e(S) Inutilizada(s)")}));
    EXPECT_EQ(byName<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
}

TEST(MainWindowLayout, AfterACycleEveryControlOfTheUpperGroupIsWhole)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("192.168.0.22"), false);
    f.connect();
    f.cycle();
    f.statusTick();
    MainWindow& w = f.window();
    w.resize(991, 567);
    f.settle();

    // Placed inside the group's client area, below its caption: nothing may fall off the group's bottom edge.
    QGroupBox* group = byName<QGroupBox>(w, "GroupPDVSCad");
    for (QWidget* control : std::initializer_list<QWidget*>{
             gridOf(w), byName<QPushButton>(w, "BtnEditar"), byName<QPushButton>(w, "BtnNovoPDV"),
             byName<QPushButton>(w, "BtnApagaPDV"), byName<QPushButton>(w, "BtnGravaPDV"),
             byName<QPushButton>(w, "BtnParar"), byName<QPushButton>(w, "BtnContinuar"),
             byName<QLabel>(w, "LBLCONEXAO"), byName<QLabel>(w, "LBLBANCOGEN"), byName<QGroupBox>(w, "GroupBox1"),
             byName<QPushButton>(w, "btn1")}) {
        SCOPED_TRACE(control->objectName().toStdString());
        // A control's own position is relative to its parent, which need not be the group. mapTo
        // turns it into the group's coordinates, so that it can be compared with the group's
        // rectangle.
        const QRect inGroup(control->mapTo(group, QPoint(0, 0)), control->size());
        EXPECT_TRUE(group->contentsRect().contains(inGroup)) << inGroup.y() << "+" << inGroup.height();
    }
    for (QLabel* panel : {byName<QLabel>(w, "Panelbanco"), byName<QLabel>(w, "PanelEnvia")}) {
        const QRect inBox(panel->mapTo(byName<QGroupBox>(w, "GroupBox1"), QPoint(0, 0)), panel->size());
        // The two panels are measured against the whole box, frame and caption included, so this
        // catches only a panel that reaches past the outer edge.
        EXPECT_TRUE(byName<QGroupBox>(w, "GroupBox1")->rect().contains(inBox)) << panel->objectName().toStdString();
    }
    EXPECT_EQ(f.cellColor(0, 1), kGreen);
    EXPECT_EQ(f.cellColor(1, 1), kRed);
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "Panelbanco")), kGreen);
    EXPECT_EQ(WindowFixture::panelColor(byName<QLabel>(w, "PanelEnvia")), kGreen);

    // Under Xvfb: RECEBE_SCREENSHOT=file.png keeps a picture of the window to look at.
    const QString shot = qEnvironmentVariable("RECEBE_SCREENSHOT");
    // An unset variable reads as an empty text, so an ordinary run writes no file. When it is set,
    // a picture that cannot be saved fails the test.
    if (!shot.isEmpty()) {
        EXPECT_TRUE(w.grab().save(shot));
    }
}

} // namespace
