// The reconciliation view of the window: cells coloured by what the engine found, a click listing the rows behind a
// cell, "Conferir agora" answered without the window waiting, and the CSV export.

#include "support/salerows.h"
#include "ui/reconciliationview.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using recebe::ReconciliationView;
using testsupport::byName;
using testsupport::WindowFixture;

namespace {

QColor cellColour(const ReconciliationView& view, int row, int column)
{
    const QTableWidgetItem* item = view.grid()->item(row, column);
    return item ? item->background().color() : QColor();
}

// Waits, the window's event loop running, until the engine has answered "Conferir agora".
bool answered(WindowFixture& f, ReconciliationView& view)
{
    for (int i = 0; i < 200 && !view.reconcileButton()->isEnabled(); ++i) {
        f.settle();
        QTest::qWait(10);
    }
    return view.reconcileButton()->isEnabled();
}

} // namespace

TEST(ReconciliationView, CellsFollowWhatTheEngineFoundAndAClickListsTheRowsBehindThem)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    const QDate today = f.clock.current.date();
    const QDate yesterday = today.addDays(-1);
    testsupport::addSale(f.pdv, 1, {{QStringLiteral("DATA"), yesterday}});
    testsupport::addItem(f.pdv, 11, 1);
    testsupport::addSale(f.pdv, 2, {{QStringLiteral("DATA"), today}});
    // The newest sale is not ready: today's cell is amber, pending, not red.
    testsupport::addSale(
        f.pdv, 3,
        {{QStringLiteral("DATA"), today}, {QStringLiteral("PRONTO"), 0}, {QStringLiteral("SINCRONIZADO"), QVariant()}});
    f.connect();
    f.cycle(); // the turn ends with the PDV's first reconciliation
    recebe::MainWindow& w = f.window();
    ReconciliationView& view = w.reconciliationView();
    EXPECT_FALSE(view.isVisible());
    QTest::mouseClick(byName<QPushButton>(w, QStringLiteral("BtnConferencia")), Qt::LeftButton);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(byName<QTableWidget>(view, QStringLiteral("GridConferencia")), view.grid());

    ASSERT_EQ(view.grid()->rowCount(), 1);
    ASSERT_EQ(view.grid()->columnCount(), 7);
    EXPECT_EQ(view.grid()->verticalHeaderItem(0)->text(), QStringLiteral("PDV 1 CAIXA 01"));
    EXPECT_EQ(cellColour(view, 0, 0), ReconciliationView::kAgrees); // a day with nothing agrees
    EXPECT_EQ(cellColour(view, 0, 5), ReconciliationView::kAgrees);
    EXPECT_EQ(view.grid()->item(0, 5)->text(), QStringLiteral("CONFERE\n1 venda(s)"));
    EXPECT_EQ(cellColour(view, 0, 6), ReconciliationView::kPending);
    EXPECT_EQ(view.grid()->item(0, 6)->text(), QStringLiteral("PENDENTE\n1 venda(s)\n1 pendente(s)"));
    // Weekdays in Portuguese, whatever the machine's locale: 16/12/2026 is a Wednesday.
    EXPECT_EQ(view.grid()->horizontalHeaderItem(6)->text(), QStringLiteral("QUA. 16/12"));
    EXPECT_EQ(view.grid()->horizontalHeaderItem(5)->text(), QStringLiteral("TER. 15/12"));

    // A central total altered: "Conferir agora" finds it at once, the cell turns red, a click names the keys.
    const qint32 key
        = f.central.scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS WHERE IDENTIFICA = '1'")).toInt();
    f.central.exec(QStringLiteral("UPDATE MOV_VENDAS SET TOTAL = 3 WHERE COD_VENDA = ?"), {key});
    QTest::mouseClick(view.reconcileButton(), Qt::LeftButton);
    ASSERT_TRUE(answered(f, view));
    EXPECT_EQ(view.statusLabel()->text(),
              QStringLiteral("Conferência de 1 PDV(s) concluída: 1 com diferença ou não conferido(s)."));
    EXPECT_EQ(cellColour(view, 0, 5), ReconciliationView::kDiffers);
    // The rebuilt rows keep the height of a cell's three lines.
    EXPECT_GE(view.grid()->rowHeight(0), 3 * view.grid()->fontMetrics().lineSpacing());
    const QRect cell = view.grid()->visualItemRect(view.grid()->item(0, 5));
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    const QStringList details = view.details()->toPlainText().split(u'\n');
    ASSERT_GE(details.size(), 3);
    EXPECT_EQ(details[0], QStringLiteral("PDV 1 CAIXA 01 - 15/12/2026 - DIFERENÇA (conferido em 16/12/2026 10:00:00)"));
    EXPECT_EQ(
        details[1],
        QStringLiteral("  VENDAS   : PDV 1 (R$ 10,00) recebido(s) + 0 (R$ 0,00) pendente(s); SERVIDOR 1 (R$ 3,00)"));
    // A fixed-pitch font lines the figures up; a long difference wraps instead of running past the edge.
    EXPECT_TRUE(QFontInfo(view.details()->font()).fixedPitch());
    EXPECT_EQ(view.details()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(details.last(),
              QStringLiteral("  [VENDAS] VALOR DIFERENTE NO SERVIDOR - CHAVE NO PDV:1 (SERIE \"1\", "
                             "ORDEM \"A\") - CÓDIGO NO SERVIDOR:%1 - PDV R$ 10,00, SERVIDOR R$ 3,00")
                  .arg(key));

    // The export writes what is shown; a file that cannot be written is said where the operator looks.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conferencia.csv"));
    view.setFileChooser([&] { return path; });
    QTest::mouseClick(byName<QPushButton>(view, QStringLiteral("BtnExportarCsv")), Qt::LeftButton);
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray written = csv.readAll();
    EXPECT_TRUE(written.contains("\r\n1;CAIXA 01;15/12/2026;DIFERENÇA;1;10,00;0;0,00;1;3,00;"))
        << written.toStdString();
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("CSV gravado em %1.").arg(path));
    EXPECT_FALSE(view.exportCsv(dir.filePath(QStringLiteral("nao/existe.csv"))));
    EXPECT_TRUE(view.statusLabel()->text().startsWith(QStringLiteral("O CSV não foi gravado em ")));
}

// While the engine's thread is inside a cycle, "Conferir agora" returns at once: the button waits for the answer,
// the window does not; the reconciliation runs after the cycle.
TEST(ReconciliationView, ConferirAgoraNeverHoldsTheWindow)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    testsupport::addSale(f.pdv, 1, {{QStringLiteral("DATA"), f.clock.current.date()}});
    f.connect();
    ReconciliationView& view = f.window().reconciliationView();
    testsupport::CycleGate gate(f);
    gate.startCycle();
    QTest::mouseClick(view.reconcileButton(), Qt::LeftButton);
    EXPECT_FALSE(view.reconcileButton()->isEnabled());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Conferindo todos os PDVs..."));
    EXPECT_EQ(view.grid()->rowCount(), 0);
    gate.release();
    ASSERT_TRUE(answered(f, view));
    ASSERT_EQ(view.grid()->rowCount(), 1);
    // The cycle moved sale 1 before the reconciliation read: today agrees.
    EXPECT_EQ(cellColour(view, 0, 6), ReconciliationView::kAgrees);

    // Without the central database the answer says so, and the button is back.
    f.onEngine([](recebe::Shell& s) { s.parts().connections().central().close(); });
    QTest::mouseClick(view.reconcileButton(), Qt::LeftButton);
    ASSERT_TRUE(answered(f, view));
    EXPECT_TRUE(view.statusLabel()->text().startsWith(
        QStringLiteral("A conferência não foi feita: SEM CONEXÃO COM O BANCO DE DADOS CENTRAL")))
        << view.statusLabel()->text().toStdString();
}

// A sale the Conferência finds marked on the PDV and gone centrally is offered for a re-send under the day's details:
// the operator answers a question that names it, "no" changes nothing, "yes" puts it back to pending, and the next
// cycle stores it once.
TEST(ReconciliationView, ARowGoneCentrallyIsSentAgainFromTheDetailsAfterAQuestionNamingIt)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    const QDate yesterday = f.clock.current.date().addDays(-1);
    testsupport::addSale(f.pdv, 1, {{QStringLiteral("DATA"), yesterday}});
    testsupport::addItem(f.pdv, 11, 1);
    f.connect();
    f.cycle();
    const QVariant key = f.central.scalar(QStringLiteral("SELECT COD_VENDA FROM MOV_VENDAS"));
    f.central.exec(QStringLiteral("DELETE FROM MOV_SUBTVENDAS"));
    f.central.exec(QStringLiteral("DELETE FROM MOV_VENDAS"));
    ReconciliationView& view = f.window().reconciliationView();
    QTest::mouseClick(view.reconcileButton(), Qt::LeftButton);
    ASSERT_TRUE(answered(f, view));
    EXPECT_FALSE(view.resendButton()->isEnabled()) << "nothing shown yet";
    view.showCell(0, 5);
    ASSERT_EQ(view.resendChoice()->count(), 1);
    EXPECT_EQ(view.resendChoice()->itemText(0),
              QStringLiteral("[VENDAS] MARCADO NO PDV E AUSENTE NO SERVIDOR - CHAVE NO PDV:1 (SERIE \"1\", ORDEM "
                             "\"A\") - CÓDIGO NO SERVIDOR:%1")
                  .arg(key.toInt()));
    EXPECT_EQ(byName<QPushButton>(view, QStringLiteral("BtnReenviar")), view.resendButton());
    ASSERT_TRUE(view.resendButton()->isEnabled());

    auto waitFor = [&](const QString& start) {
        for (int i = 0; i < 300 && !view.statusLabel()->text().startsWith(start); ++i) {
            f.settle();
            QTest::qWait(10);
        }
        return view.statusLabel()->text().startsWith(start);
    };
    QStringList asked;
    view.setConfirmation([&](const QString& question) {
        asked.append(question);
        return false;
    });
    QTest::mouseClick(view.resendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(QStringLiteral("Reenvio cancelado"))) << view.statusLabel()->text().toStdString();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("REENVIAR AO SERVIDOR A VENDA 1 (SERIE \"1\", ORDEM \"A\") DO PDV "
                                                   "CAIXA 01 (GRAVADO ANTES COM O CÓDIGO NO SERVIDOR:%1")
                                        .arg(key.toInt())))
        << asked[0].toStdString();
    EXPECT_EQ(testsupport::unmarkedRows(f.pdv, QStringLiteral("MOV_VENDAS")), 0);

    view.setConfirmation([](const QString&) { return true; });
    QTest::mouseClick(view.resendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(QStringLiteral("REENVIO PEDIDO POR "))) << view.statusLabel()->text().toStdString();
    EXPECT_EQ(testsupport::unmarkedRows(f.pdv, QStringLiteral("MOV_VENDAS")), 1);
    f.cycle();
    EXPECT_EQ(f.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE IDENTIFICA = '1'")).toInt(), 1);
    EXPECT_EQ(f.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_SUBTVENDAS")).toInt(), 1);
}
