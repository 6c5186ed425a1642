// Why each PDV is where it is: the row's tooltip in the PDV grid and the status bar for the selected row.

#include "sync/cycle/pdvoutcome.h"
#include "ui/pdvgrid.h"
#include "ui/pdvgridmodel.h"
#include "windowfixture.h"

#include <QGroupBox>
#include <QStatusBar>
#include <QTabWidget>
#include <gtest/gtest.h>

using recebe::PdvOutcome;
using testsupport::byName;
using testsupport::gridOf;
using testsupport::WindowFixture;

namespace {

QString statusOf(WindowFixture& f)
{
    return byName<QStatusBar>(f.window(), "StatusBar")->currentMessage();
}

} // namespace

TEST(PdvOutcomeTooltip, EachReasonReadsAsTheOperatorSeesIt)
{
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("10.0.0.1"), false);
    f.connect();
    recebe::PdvGrid* grid = gridOf(f.window());
    grid->setCurrentRow(0);
    f.settle();
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 0), Qt::ToolTipRole).toString(),
              QStringLiteral("Ainda não verificado pelo sincronismo."));
    EXPECT_EQ(statusOf(f), QStringLiteral("PDV CAIXA 01: Ainda não verificado pelo sincronismo."));

    using Kind = PdvOutcome::Kind;
    const QString refused
        = QStringLiteral("Servidor de banco de dados inacessível em 10.0.0.1 (porta 3050): sem resposta "
                         "em 5000 ms");
    const struct {
        Kind kind;
        int rows;
        const char* step;
        QString message;
        QString tooltip;
        int rowsFailed = 0;
    } cases[] = {
        {Kind::Synced, 12, "", QString(),
         QStringLiteral("16/12/2026 10:00:05 - Sincronizado: 12 registro(s) recebido(s).")},
        {Kind::Synced, 12, "", QString(),
         QStringLiteral("16/12/2026 10:00:05 - Sincronizado com falhas: 12 registro(s) recebido(s), 3 não "
                        "recebido(s) (veja Eventos; nova tentativa no próximo ciclo)."),
         3},
        {Kind::InvalidAddress, 0, "", QStringLiteral("10.231.1.15\\n"),
         QStringLiteral("16/12/2026 10:00:05 - ENDEREÇO INVÁLIDO: o IP cadastrado \"10.231.1.15\\n\" não é um "
                        "endereço (vazio, com espaços ou caracteres de controle no meio); o PDV não é testado.")},
        {Kind::Stopped, 40, "", QString(),
         QStringLiteral("16/12/2026 10:00:05 - Sincronismo parado pelo pedido de parada do programa: 40 registro(s) "
                        "recebido(s).")},
        {Kind::NoAddress, 0, "", QString(),
         QStringLiteral("16/12/2026 10:00:05 - OFF LINE: sem endereço IP válido, o PDV não é testado.")},
        {Kind::NoEchoReply, 0, "", QString(),
         QStringLiteral("16/12/2026 10:00:05 - OFF LINE: não respondeu ao ping (desligado ou fora da rede).")},
        {Kind::PortUnreachable, 0, "", refused,
         QStringLiteral("16/12/2026 10:00:05 - Responde ao ping, mas o servidor de banco de dados não atende: ")
             + refused},
        {Kind::LoginRefused, 0, "", QStringLiteral("Your user name and password are not defined."),
         QStringLiteral(
             "16/12/2026 10:00:05 - O banco de dados do PDV recusou o usuário ou a senha: Your user name and "
             "password are not defined.")},
        {Kind::DatabaseNotFound, 0, "", QStringLiteral("I/O error during \"open\" operation"),
         QStringLiteral(
             "16/12/2026 10:00:05 - Arquivo do banco de dados não encontrado no PDV: I/O error during \"open\" "
             "operation")},
        {Kind::ServerError, 0, "", QStringLiteral("file is not a valid database"),
         QStringLiteral(
             "16/12/2026 10:00:05 - Erro do servidor de banco de dados do PDV: file is not a valid database")},
        {Kind::TurnFailed, 3, "VENDAS", QStringLiteral("Error reading data from the connection."),
         QStringLiteral("16/12/2026 10:00:05 - Sincronismo interrompido na etapa [VENDAS]: Error reading data from the "
                        "connection.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tooltip.toStdString());
        PdvOutcome outcome;
        outcome.kind = c.kind;
        outcome.at = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 5));
        outcome.rowsMoved = c.rows;
        outcome.rowsFailed = c.rowsFailed;
        outcome.step = QString::fromLatin1(c.step);
        outcome.message = c.message;
        // Recorded on the engine's thread; the grid's copy follows through the queued signal.
        f.onEngine([&](recebe::Shell& s) { s.cycle().outcomes().record(QStringLiteral("1"), outcome); });
        f.settle();
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            EXPECT_EQ(grid->model()->data(grid->model()->index(0, column), Qt::ToolTipRole).toString(), c.tooltip)
                << "column " << column;
        EXPECT_EQ(statusOf(f), QStringLiteral("PDV CAIXA 01: ") + c.tooltip);
    }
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
    EXPECT_EQ(statusOf(f), QStringLiteral("PDV CAIXA 02: Ainda não verificado pelo sincronismo."));
    // Under the log panes, inside the lower group.
    QStatusBar* bar = byName<QStatusBar>(f.window(), "StatusBar");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget(), byName<QGroupBox>(f.window(), "GroupLog"));
    EXPECT_GE(bar->geometry().top(), byName<QTabWidget>(f.window(), "PageControl1")->geometry().bottom());

    f.cycle();
    f.settle();
    EXPECT_EQ(statusOf(f),
              QStringLiteral("PDV CAIXA 02: 16/12/2026 10:00:00 - OFF LINE: não respondeu ao ping "
                             "(desligado ou fora da rede)."));
    // The synced PDV's tooltip also names its server and how safe its link is (Debian's 3.0 here: Srp, encrypted).
    const QStringList tooltip
        = grid->model()->data(grid->model()->index(0, 1), Qt::ToolTipRole).toString().split(u'\n');
    ASSERT_EQ(tooltip.size(), 2) << tooltip.join(u'\n').toStdString();
    EXPECT_EQ(tooltip[0], QStringLiteral("16/12/2026 10:00:00 - Sincronizado: 0 registro(s) recebido(s)."));
    EXPECT_TRUE(tooltip[1].startsWith(QStringLiteral("Servidor: FIREBIRD 3.0.")));
    EXPECT_TRUE(tooltip[1].endsWith(QStringLiteral(", LOGIN Srp, CONEXÃO CIFRADA"))) << tooltip[1].toStdString();
    grid->setCurrentRow(0);
    f.settle();
    EXPECT_EQ(statusOf(f),
              QStringLiteral("PDV CAIXA 01: 16/12/2026 10:00:00 - Sincronizado: 0 registro(s) recebido(s)."));
}
