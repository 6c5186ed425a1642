// Why each PDV is where it is: its state in words in the grid's Situação column, the row's tooltip and the status bar
// for the selected row.

#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/pdvregister.h"
#include "ui/pdvgrid.h"
#include "ui/pdvgridmodel.h"
#include "ui/pdvstate.h"
#include "windowfixture.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using recebe::PdvOutcome;
using testsupport::byName;
using testsupport::gridOf;
using testsupport::WindowFixture;

namespace {

// Checks how a PDV's last outcome is put into words, pictures and colours. Most tests record a
// PdvOutcome under the PDV's code on the engine's thread, or run a whole cycle that does so, then
// call settle() so the queued signal reaches the grid's copy, and finally read the grid model and
// the status label. The label follows the selected row, while tooltips can be read for any row.
// One test needs no window and calls PdvState directly for its words, icons and contrast.
QString statusOf(WindowFixture& f)
{
    return byName<QLabel>(f.window(), "LblSituacaoPdv")->text();
}

// Asks the model the grid is using, so one helper serves the shown text, the tooltip and the
// editing value, depending on the role. A cell without a value comes back as an empty string.
QString cell(recebe::PdvGrid* grid, int row, int column, int role = Qt::DisplayRole)
{
    return grid->model()->data(grid->model()->index(row, column), role).toString();
}

} // namespace

// One PDV goes through all the cases in turn, each outcome recorded under code "1" taking the
// place of the one before. The state without an outcome is checked first, since it cannot be
// reached again once something is recorded.
TEST(PdvOutcomeTooltip, EachReasonReadsAsTheOperatorSeesIt)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("10.0.0.1"), false);
    f.connect();
    recebe::PdvGrid* grid = gridOf(f.window());
    // The status label describes the selected row, so a row has to be current before its text is
    // compared.
    grid->setCurrentRow(0);
    f.settle();
    // Without an outcome there is no time to show, so the text has no date in front, unlike the
    // cases below.
    EXPECT_EQ(cell(grid, 0, 0, Qt::ToolTipRole),
              QStringLiteral("NÃO VERIFICADO\nAinda não verificado pelo sincronismo."));
    EXPECT_EQ(statusOf(f), QStringLiteral("PDV CAIXA 01 - NÃO VERIFICADO: Ainda não verificado pelo sincronismo."));

    using Kind = PdvOutcome::Kind;
    // Used both as the outcome's message and as the tail of the expected reason, which shows that
    // the message is passed on unchanged.
    const QString refused
        = QStringLiteral("Servidor de banco de dados inacessível em 10.0.0.1 (porta 3050): sem resposta "
                         "em 5000 ms");
    // The two Synced cases have to stay first: a Synced recorded after a refusal adds an "Última
    // falha" line to the tooltip, and the exact comparison below would fail.
    const struct {
        Kind kind;
        int rows;
        const char* step;
        // For InvalidAddress this holds a backslash followed by the letter n, not a line break:
        // the address is already in its visible form when it is recorded.
        QString message;
        QString state;
        // Holds the sentence without its date, which is put in front when the case is checked.
        QString reason;
        // Decides the word for a Synced outcome: 0 gives SINCRONIZADO, while 3 gives COM FALHAS
        // and adds the second count to the sentence.
        int rowsFailed = 0;
        QString explanation = QString();
    } cases[] = {
        {Kind::Synced, 12, "", QString(), QStringLiteral("SINCRONIZADO"),
         QStringLiteral("Sincronizado: 12 registro(s) recebido(s).")},
        {Kind::Synced, 12, "", QString(), QStringLiteral("COM FALHAS"),
         QStringLiteral("Sincronizado com falhas: 12 registro(s) recebido(s), 3 não recebido(s) (veja Eventos; nova "
                        "tentativa no próximo ciclo)."),
         3},
        {Kind::InvalidAddress, 0, "", QStringLiteral("10.231.1.15\\n"), QStringLiteral("ENDEREÇO INVÁLIDO"),
         QStringLiteral("ENDEREÇO INVÁLIDO: o IP cadastrado \"10.231.1.15\\n\" não é um endereço (vazio, com espaços "
                        "ou caracteres de controle no meio); o PDV não é testado.")},
        {Kind::Stopped, 40, "", QString(), QStringLiteral("PARADO"),
         QStringLiteral("Sincronismo parado pelo pedido de parada do programa: 40 registro(s) recebido(s).")},
        {Kind::NoAddress, 0, "", QString(), QStringLiteral("OFF LINE"),
         QStringLiteral("OFF LINE: sem endereço IP válido, o PDV não é testado.")},
        {Kind::NoEchoReply, 0, "", QString(), QStringLiteral("OFF LINE"),
         QStringLiteral("OFF LINE: não respondeu ao ping (desligado ou fora da rede).")},
        {Kind::PortUnreachable, 0, "", refused, QStringLiteral("BANCO RECUSOU"),
         QStringLiteral("Responde ao ping, mas o servidor de banco de dados não atende: ") + refused},
        {Kind::LoginRefused, 0, "", QStringLiteral("Your user name and password are not defined."),
         QStringLiteral("BANCO RECUSOU"),
         QStringLiteral("O banco de dados do PDV recusou o usuário ou a senha: Your user name and password are not "
                        "defined.")},
        {Kind::DatabaseNotFound, 0, "", QStringLiteral("I/O error during \"open\" operation"),
         QStringLiteral("BANCO RECUSOU"),
         QStringLiteral("Arquivo do banco de dados não encontrado no PDV: I/O error during \"open\" operation")},
        {Kind::ServerError, 0, "", QStringLiteral("file is not a valid database"), QStringLiteral("BANCO RECUSOU"),
         QStringLiteral("Erro do servidor de banco de dados do PDV: file is not a valid database")},
        // The kind of failure in Portuguese, then the server's message as it wrote it.
        {Kind::TurnFailed, 3, "VENDAS", QStringLiteral("Error reading data from the connection."),
         QStringLiteral("COM FALHAS"),
         QStringLiteral("Sincronismo interrompido na etapa [VENDAS]: Conexão com o servidor de banco de dados "
                        "perdida: Error reading data from the connection."),
         0, QStringLiteral("Conexão com o servidor de banco de dados perdida")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        // A new outcome for each case, so no count or message is carried over from the one before.
        PdvOutcome outcome;
        outcome.kind = c.kind;
        // A fixed time, shown as 16/12/2026 10:00:05 in the tooltip and the status bar.
        outcome.at = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 5));
        outcome.rowsMoved = c.rows;
        outcome.rowsFailed = c.rowsFailed;
        outcome.step = QString::fromLatin1(c.step);
        outcome.message = c.message;
        outcome.explanation = c.explanation;
        // Recorded on the engine's thread; the grid's copy follows through the queued signal.
        f.onEngine([&](recebe::Shell& s) { s.cycle().outcomes().record(QStringLiteral("1"), outcome); });
        f.settle();
        const QString reason = QStringLiteral("16/12/2026 10:00:05 - ") + c.reason;
        // The tooltip belongs to the row, so the same text is expected in whichever of these
        // columns the mouse rests on.
        for (int column : {0, 1, 2, 5})
            EXPECT_EQ(cell(grid, 0, column, Qt::ToolTipRole), c.state + u'\n' + reason) << "column " << column;
        EXPECT_EQ(cell(grid, 0, recebe::PdvGridModel::kStateColumn), c.state);
        EXPECT_FALSE(grid->model()
                         ->data(grid->model()->index(0, recebe::PdvGridModel::kStateColumn), Qt::DecorationRole)
                         .value<QIcon>()
                         .isNull())
            << "a picture besides the word";
        // The label uses the tooltip's two parts, joined by a colon instead of a line break, with
        // the PDV's name in front: "PDV CAIXA 01 - OFF LINE: 16/12/2026 10:00:05 - OFF LINE: ...".
        EXPECT_EQ(statusOf(f), QStringLiteral("PDV CAIXA 01 - ") + c.state + QStringLiteral(": ") + reason);
    }
}

// Each state has a word, a picture of its own and a text colour that reads at 4.5:1 or better on its row; a PDV that
// answers the ping but whose database refused looks like neither a synced nor an off-line one.
TEST(PdvStateLook, EveryStateIsReadableAndTellsItselfApartWithoutItsColour)
{
    using recebe::PdvState;
    using Kind = PdvState::Kind;
    // The order matters: the expected words below follow it, and words[i] names pictures[i] when
    // two pictures turn out equal.
    const Kind kinds[] = {Kind::NotVisited,      Kind::Synced,         Kind::WithFailures, Kind::OffLine,
                          Kind::DatabaseRefused, Kind::InvalidAddress, Kind::Alert,        Kind::Paused};
    QStringList words;
    QList<QImage> pictures;
    for (Kind kind : kinds) {
        words.append(PdvState::word(kind));
        // QIcon has no comparison of its own, so each icon is drawn at 16 by 16 and compared as an
        // image, pixel by pixel.
        pictures.append(PdvState::icon(kind).pixmap(16, 16).toImage());
    }
    EXPECT_EQ(words,
              (QStringList{QStringLiteral("NÃO VERIFICADO"), QStringLiteral("SINCRONIZADO"),
                           QStringLiteral("COM FALHAS"), QStringLiteral("OFF LINE"), QStringLiteral("BANCO RECUSOU"),
                           QStringLiteral("ENDEREÇO INVÁLIDO"), QStringLiteral("ALERTA"), QStringLiteral("PARADO")}));
    // Starting j at i + 1 compares each pair once and no picture with itself: 28 pairs for the 8
    // kinds.
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        for (qsizetype j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << words[i].toStdString() << " and " << words[j].toStdString();
    }

    PdvOutcome refused;
    refused.kind = PdvOutcome::Kind::LoginRefused;
    PdvOutcome synced;
    synced.kind = PdvOutcome::Kind::Synced;
    // A null outcome stands for a PDV with nothing recorded. The alert row shares its outcome and
    // online flag with the first row, so the alert alone must change its colour; likewise the
    // refused row is online and must still not be green.
    const struct {
        const char* name;
        const PdvOutcome* outcome;
        bool alerted;
        bool online;
    } rows[] = {{"online", &synced, false, true},
                {"off line", nullptr, false, false},
                {"alert", &synced, true, true},
                {"database refused", &refused, false, true}};
    QList<QColor> backgrounds;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QColor background = PdvState::background(r.outcome, r.alerted, r.online);
        // Measures the text colour that textOn() picks for this very background, so a changed
        // background is checked together with its text.
        EXPECT_GE(PdvState::contrast(PdvState::textOn(background), background), 4.5);
        backgrounds.append(background);
    }
    EXPECT_EQ(backgrounds,
              (QList<QColor>{PdvState::kGreen, PdvState::kRed, PdvState::kAlertColour, PdvState::kRefusedColour}));
    // The ratio itself, against the reference figures: black on white 21:1, white on the design's red 4.0:1.
    EXPECT_NEAR(PdvState::contrast(Qt::black, Qt::white), 21.0, 0.01);
    // White has luminance 1 and pure red 0.2126, so the ratio is 1.05 / 0.2626, about 3.998 and
    // within the tolerance. That is below 4.5, so white text would not pass on this red; black
    // gives about 5.25.
    EXPECT_NEAR(PdvState::contrast(Qt::white, QColor(255, 0, 0)), 4.0, 0.01);
}

// The reason of a failure stays in the tooltip after a later visit went well, whatever the panes trimmed since; and
// a PDV taken out of the register and registered again under its code starts with nothing of the old one.
TEST(PdvOutcomeTooltip, TheLastFailureStaysAndARegisteredAgainCodeStartsAfresh)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("10.0.0.1"), false);
    f.connect();
    recebe::PdvGrid* grid = gridOf(f.window());
    // Records one outcome for code "1" and waits for the grid to follow, so the calls below build
    // a history in order. rowsMoved is not set, hence the "0 registro(s)" in the expected text.
    auto record = [&](PdvOutcome::Kind kind, const QTime& at, const QString& message) {
        PdvOutcome outcome;
        outcome.kind = kind;
        outcome.at = QDateTime(QDate(2026, 12, 16), at);
        outcome.message = message;
        f.onEngine([&](recebe::Shell& s) { s.cycle().outcomes().record(QStringLiteral("1"), outcome); });
        f.settle();
    };
    record(PdvOutcome::Kind::LoginRefused, QTime(10, 0, 5),
           QStringLiteral("Your user name and password are not "
                          "defined."));
    // Ten seconds after the refusal: the state and the first reason come from this visit, and the
    // refusal moves to the "Última falha" line with its own time.
    record(PdvOutcome::Kind::Synced, QTime(10, 0, 15), QString());
    EXPECT_EQ(cell(grid, 0, 0, Qt::ToolTipRole),
              QStringLiteral("SINCRONIZADO\n16/12/2026 10:00:15 - Sincronizado: 0 registro(s) recebido(s).\nÚltima "
                             "falha: 16/12/2026 10:00:05 - O banco de dados do PDV recusou o usuário ou a senha: Your "
                             "user name and password are not defined."));
    // CAD_PDV has no date of its own: the cells show this program's last sync, in italics.
    EXPECT_EQ(cell(grid, 0, 3), QStringLiteral("16/12/2026"));
    // The time is that of the Synced visit, 10:00:15, not that of the refusal at 10:00:05.
    EXPECT_EQ(cell(grid, 0, 4), QStringLiteral("10:00:15"));
    EXPECT_TRUE(grid->model()->data(grid->model()->index(0, 4), Qt::FontRole).value<QFont>().italic());
    EXPECT_TRUE(cell(grid, 0, 4, Qt::EditRole).isEmpty()) << "editing starts from what CAD_PDV holds";

    grid->setCurrentRow(0);
    // The answer to the confirmation has to be ready before the click, because the question comes
    // up while the click is handled.
    f.boxes.answers = {true};
    QTest::mouseClick(byName<QPushButton>(f.window(), "BtnApagaPDV"), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(grid->model()->rowCount(), 0);
    // The code is 1 again but the name and address are new, so anything kept under the code would
    // show up on the new row.
    f.registerPdv(1, QStringLiteral("CAIXA NOVO"), QStringLiteral("10.0.0.9"), false);
    // The new row is written outside the register, which is closed and opened again on the
    // engine's thread so that it reads CAD_PDV afresh.
    f.onEngine([](recebe::Shell& s) {
        recebe::PdvRegister& pdvs = s.parts().pdvRegister();
        pdvs.close();
        pdvs.open(s.parts().connections().central());
    });
    f.settle();
    ASSERT_EQ(grid->model()->rowCount(), 1);
    // The old Synced outcome and its failure were under the same code; removing the PDV must have
    // dropped them, or this cell would read SINCRONIZADO.
    EXPECT_EQ(cell(grid, 0, recebe::PdvGridModel::kStateColumn), QStringLiteral("NÃO VERIFICADO"));
    EXPECT_TRUE(cell(grid, 0, 3).isEmpty());
}

TEST(PdvOutcomeTooltip, ACycleTellsTheReasonOfTheSelectedRowInTheStatusBar)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("10.0.0.2"), false);
    f.connect();
    recebe::PdvGrid* grid = gridOf(f.window());
    grid->setCurrentRow(1);
    f.settle();
    EXPECT_EQ(statusOf(f), QStringLiteral("PDV CAIXA 02 - NÃO VERIFICADO: Ainda não verificado pelo sincronismo."));
    // Under the log panes, inside the lower group.
    QStatusBar* bar = byName<QStatusBar>(f.window(), "StatusBar");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget(), byName<QGroupBox>(f.window(), "GroupLog"));
    EXPECT_GE(bar->geometry().top(), byName<QTabWidget>(f.window(), "PageControl1")->geometry().bottom());

    // The selection stays on row 1 during the cycle, so the label has to change because a new
    // outcome arrived, not because another row was chosen.
    f.cycle();
    f.settle();
    EXPECT_EQ(statusOf(f),
              QStringLiteral("PDV CAIXA 02 - OFF LINE: 16/12/2026 10:00:00 - OFF LINE: não respondeu ao ping "
                             "(desligado ou fora da rede)."));
    // The synced PDV's tooltip also names its server and how safe its link is (Debian's 3.0 here: Srp, encrypted).
    const QStringList tooltip = cell(grid, 0, 1, Qt::ToolTipRole).split(u'\n');
    // Fatal, because the lines are read by index below; on failure the whole tooltip is printed.
    ASSERT_EQ(tooltip.size(), 4) << tooltip.join(u'\n').toStdString();
    EXPECT_EQ(tooltip[0], QStringLiteral("SINCRONIZADO"));
    EXPECT_EQ(tooltip[1], QStringLiteral("16/12/2026 10:00:00 - Sincronizado: 0 registro(s) recebido(s)."));
    // The comparison stops after "3.0." so that the rest of the server's version may vary; the
    // login and encryption at the end of the line are checked separately.
    EXPECT_TRUE(tooltip[2].startsWith(QStringLiteral("Servidor: FIREBIRD 3.0.")));
    EXPECT_TRUE(tooltip[2].endsWith(QStringLiteral(", LOGIN Srp, CONEXÃO CIFRADA"))) << tooltip[2].toStdString();
    // The turn read the PDV server's clock: how far it is from this computer's goes under the server.
    EXPECT_EQ(tooltip[3], QStringLiteral("Relógio do PDV: igual ao deste computador."));
    // No cycle runs in between: changing the row alone must bring up the outcome already recorded
    // for PDV 1.
    grid->setCurrentRow(0);
    f.settle();
    EXPECT_EQ(statusOf(f),
              QStringLiteral("PDV CAIXA 01 - SINCRONIZADO: 16/12/2026 10:00:00 - Sincronizado: 0 "
                             "registro(s) recebido(s)."));
}
