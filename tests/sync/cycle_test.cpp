// The sync cycle against real central and PDV databases; the ICMP probe is the fake one.

#include "support/faults.h"
#include "support/salerows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

using recebe::Pane;
using recebe::PdvRegister;
using recebe::SyncCycle;
using testsupport::ShopFixture;

namespace {

const QString kStamp = QStringLiteral("16/12/2026 - 10:00:00");
const QString kOffline = QStringLiteral(" - TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). ");
const QString kTurn = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ");
const QString kTurnOk = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]");

int onlineOf(ShopFixture& shop, int codigo)
{
    const QVariant v = shop.central.scalar(QStringLiteral("SELECT ONLINE FROM CAD_PDV WHERE CODIGO = ?"), {codigo});
    return v.isNull() ? -1 : v.toInt();
}

TEST(SyncCycle, EmptyRegisterWritesTheStartLinesAndSwitchesBothTimersOn)
{
    ShopFixture shop;
    shop.connect();
    shop.parts().timers().sync.stop();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_GE(ev.size(), 2);
    EXPECT_EQ(ev[0], kStamp + QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO. - RECEBENDO DADOS"));
    EXPECT_EQ(ev[1], kStamp + QStringLiteral(" - INICIO SINCRONISMO AUTOMÁTICO."));
    EXPECT_TRUE(shop.parts().timers().sync.isActive());
    EXPECT_TRUE(shop.parts().timers().watchdog.isActive());
    EXPECT_EQ(shop.probe.asked.size(), 1); // only the start-up probe of the central host
}

TEST(SyncCycle, APdvThatAnswersGetsATurnOnItsDatabase)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.connect();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    ASSERT_GE(ev.size(), 4);
    EXPECT_EQ(ev[0], kStamp + kTurnOk + QStringLiteral("CAIXA 01"));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kTurn + QStringLiteral("CAIXA 01")));
    EXPECT_EQ(onlineOf(shop, 1), 1);
    EXPECT_TRUE(shop.view.caption.endsWith(QStringLiteral(" - PDV DESCONECTADO")));
    ASSERT_GE(shop.view.captions.size(), 2);
    EXPECT_EQ(shop.view.captions[shop.view.captions.size() - 2],
              shop.shell().versionText() + QStringLiteral(" - CONECTADO COM: 127.0.0.1:") + shop.pdv.path());
    EXPECT_FALSE(shop.parts().connections().pdv().isOpen());
}

TEST(SyncCycle, PdvsThatCannotBeReachedAreMarkedOfflineAndTheWalkGoesOn)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("SEM IP"), QString(), false);
    shop.registerPdv(2, QStringLiteral("LETRAS"), QStringLiteral("abc"), true);
    shop.registerPdv(3, QStringLiteral("DESLIGADO"), QStringLiteral("10.77.0.3"), false);
    shop.registerPdv(4, QStringLiteral("CAIXA 04"));
    shop.central.exec(QStringLiteral("UPDATE CAD_PDV SET ONLINE = 1"));
    shop.connect();
    shop.probe.asked.clear();
    shop.cycle();
    // No probe for an empty IP or an IP without digits.
    EXPECT_EQ(shop.probe.asked, (QStringList{QStringLiteral("10.77.0.3"), QStringLiteral("127.0.0.1")}));
    EXPECT_EQ(onlineOf(shop, 1), 0);
    EXPECT_EQ(onlineOf(shop, 2), 0);
    EXPECT_EQ(onlineOf(shop, 3), 0);
    EXPECT_EQ(onlineOf(shop, 4), 1);
    for (const char* nome : {"SEM IP", "LETRAS", "DESLIGADO"})
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kOffline + QString::fromLatin1(nome))) << nome;
    EXPECT_EQ(shop.pane(Pane::RichEventos)[0], kStamp + kTurnOk + QStringLiteral("CAIXA 04"));
}

// One rule reads the register's IP text for both the probe and the PDV database string: blanks around it are dropped
// for both; a text that is no host (empty, a blank or a control character inside) is a reason of its own, never
// probed and never ONLINE. Nothing of a register value breaks a pane line.
TEST(SyncCycle, TheIpTextIsReadByOneRuleForTheProbeAndTheDatabase)
{
    using Kind = recebe::PdvOutcome::Kind;
    const struct {
        const char* name;
        QString ip;
        QStringList probed; // what the probe round was asked
        int online;
        Kind kind;
    } cases[] = {
        {"blanks around", QStringLiteral("  127.0.0.1  "), {QStringLiteral("127.0.0.1")}, 1, Kind::Synced},
        {"a line break after it", QStringLiteral("127.0.0.1\n"), {}, 0, Kind::InvalidAddress},
        {"a blank inside", QStringLiteral("127.0. 0.1"), {}, 0, Kind::InvalidAddress},
        {"a tab before it", QStringLiteral("\t127.0.0.1"), {}, 0, Kind::InvalidAddress},
        {"empty", QString(), {}, 0, Kind::InvalidAddress},
        {"only blanks", QStringLiteral("   "), {}, 0, Kind::InvalidAddress},
        {"no digit", QStringLiteral("abc"), {}, 0, Kind::NoAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        shop.registerPdv(1, QStringLiteral("CAIXA 01"), c.ip);
        shop.central.exec(QStringLiteral("UPDATE CAD_PDV SET ONLINE = 1"));
        testsupport::addSale(shop.pdv, 1);
        shop.connect();
        shop.probe.rounds.clear();
        shop.cycle();

        QStringList probed;
        for (const auto& round : shop.probe.rounds) {
            for (const recebe::ProbeTarget& target : round)
                probed.append(target.host);
        }
        EXPECT_EQ(probed, c.probed);
        EXPECT_EQ(onlineOf(shop, 1), c.online);
        const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("1"));
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(int(outcome->kind), int(c.kind)) << outcome->text().toStdString();
        // The host that answered the probe is the one whose database the turn opened: the sale moved.
        const int moved = shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt();
        EXPECT_EQ(moved, c.kind == Kind::Synced ? 1 : 0);
        const recebe::CycleSummary& summary = shop.shell().cycle().lastSummary();
        EXPECT_EQ(summary.invalidAddress, c.kind == Kind::InvalidAddress ? 1 : 0);
        if (c.kind == Kind::InvalidAddress) {
            EXPECT_TRUE(outcome->text().contains(QStringLiteral("ENDEREÇO INVÁLIDO"))) << outcome->text().toStdString();
            EXPECT_TRUE(summary.text().contains(QStringLiteral("1 com ENDEREÇO INVÁLIDO")))
                << summary.text().toStdString();
            // The text as stored, its control characters escaped.
            EXPECT_FALSE(outcome->text().contains(u'\n'));
            EXPECT_FALSE(outcome->text().contains(u'\t'));
            EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kOffline + QStringLiteral("CAIXA 01")));
        }
    }
}

// A register value that holds line breaks and control characters shows them escaped, inside the line it belongs to:
// it cannot start a line of its own, let alone one that looks like the program's.
TEST(SyncCycle, ControlCharactersOfAValueAreEscapedInItsLine)
{
    ShopFixture shop;
    const QString forged = QStringLiteral("16/12/2026 - 10:00:00 - FORJADA");
    shop.registerPdv(1, QStringLiteral("CAIXA 01\n") + forged + QStringLiteral("\r\x1B[2J"));
    shop.connect();
    shop.cycle();
    for (const QString& line : shop.pane(Pane::RichEventos)) {
        EXPECT_FALSE(line.startsWith(forged)) << line.toStdString();
        for (QChar ch : line)
            EXPECT_FALSE(ch.category() == QChar::Other_Control) << line.toStdString();
    }
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             kStamp + kTurn + QStringLiteral("CAIXA 01\\n") + forged + QStringLiteral("\\r\\x1B[2J")));
}

TEST(SyncCycle, APdvWhoseDatabaseCannotBeOpenedIsReportedAndTheNextOneVisited)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("127.0.0.1/1")); // no server on port 1
    shop.registerPdv(2, QStringLiteral("CAIXA 02"));
    shop.connect();
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    EXPECT_EQ(onlineOf(shop, 1), 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kTurn + QStringLiteral("CAIXA 01")));
    // The connection error is the last line, dated, and names the PDV and the host that did not answer.
    EXPECT_TRUE(ev.last().startsWith(kStamp + QStringLiteral(" - ERRO - PDV CAIXA 01 [CONEXÃO]: ")))
        << ev.last().toStdString();
    EXPECT_TRUE(ev.last().contains(QStringLiteral("127.0.0.1"))) << ev.last().toStdString();
    EXPECT_EQ(ev[0], kStamp + kTurnOk + QStringLiteral("CAIXA 02"));
    EXPECT_EQ(shop.shell().cycle().lastOutcome(), SyncCycle::Outcome::Completed);
    EXPECT_TRUE(shop.parts().timers().sync.isActive());
}

TEST(SyncCycle, AFailureOutsideAPdvTurnEndsTheCycleWithBothTimersOff)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("abc"));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("abc"));
    shop.connect();
    // Before the cycle's first statement the central server drops the program's attachment.
    bool dropped = false;
    {
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString&) {
            if (shop.programs(connection) && !std::exchange(dropped, true))
                shop.central.exec(
                    QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
        });
        shop.cycle();
    }
    ASSERT_TRUE(dropped);
    EXPECT_EQ(shop.shell().cycle().lastOutcome(), SyncCycle::Outcome::Aborted);
    EXPECT_FALSE(shop.parts().timers().sync.isActive());
    EXPECT_FALSE(shop.parts().timers().watchdog.isActive());
    const QStringList& ev = shop.pane(Pane::RichEventos);
    EXPECT_TRUE(ev.last().startsWith(kStamp + QStringLiteral(" - ERRO - SINCRONISMO AUTOMÁTICO INTERROMPIDO: ")))
        << ev.last().toStdString();
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, kOffline));
}

TEST(SyncCycle, PanesHoldingMoreThanAHundredLinesAreClearedAtTheStart)
{
    ShopFixture shop;
    shop.connect();
    recebe::LogPanes& panes = shop.parts().panes();
    for (int i = 0; i < 101; ++i) {
        panes.log(Pane::RichEventos, QStringLiteral(" - antiga"));
        panes.log(Pane::RichInutilizadas, QStringLiteral(" - antiga"));
    }
    for (int i = 0; i < 100; ++i)
        panes.log(Pane::RichVendas, QStringLiteral(" - antiga"));
    shop.cycle();
    EXPECT_EQ(shop.pane(Pane::RichEventos).size(), 2); // cleared, then the two start lines
    EXPECT_EQ(shop.pane(Pane::RichVendas).size(), 100);
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 101);
    for (int i = 0; i < 60; ++i)
        panes.log(Pane::RichInutilizadas, QStringLiteral(" - antiga"));
    shop.cycle();
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 161);
}

TEST(SyncCycle, ARowAddedInTheRegisterIsVisitedByTheNextCycle)
{
    ShopFixture shop;
    shop.connect();
    PdvRegister& pdv = shop.parts().pdvRegister();
    pdv.append();
    pdv.setValue(QStringLiteral("CODIGO"), 7);
    pdv.setValue(QStringLiteral("NOME"), QStringLiteral("CAIXA 07"));
    pdv.setValue(QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    pdv.post();
    shop.cycle();
    EXPECT_EQ(shop.pane(Pane::RichEventos)[0], kStamp + kTurnOk + QStringLiteral("CAIXA 07"));
    EXPECT_EQ(onlineOf(shop, 7), 1);
}

TEST(SyncCycle, NoCycleStartsWhileARowIsBeingTyped)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.connect();
    PdvRegister& pdv = shop.parts().pdvRegister();
    pdv.append();
    pdv.setValue(QStringLiteral("NOME"), QStringLiteral("CAIXA 0"));
    const int lines = shop.pane(Pane::RichEventos).size();
    shop.cycle();
    EXPECT_EQ(shop.shell().cycle().lastOutcome(), SyncCycle::Outcome::Skipped);
    EXPECT_EQ(shop.pane(Pane::RichEventos).size(), lines);
    EXPECT_EQ(pdv.state(), PdvRegister::State::Insert);
    EXPECT_EQ(pdv.text(QStringLiteral("NOME")), QStringLiteral("CAIXA 0"));
    EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM CAD_PDV")).toInt(), 1);
}

} // namespace

// One probe round before the walk covers every PDV with an IP worth probing, once per IP text, in register order,
// with the port its turn would connect to; the walk then only reads the round's results.
TEST(SyncCycle, OneProbeRoundBeforeTheWalkCoversEveryPdvOnce)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("SEM IP"), QString(), false);
    shop.registerPdv(2, QStringLiteral("DESLIGADO"), QStringLiteral("10.77.0.3"), false);
    shop.registerPdv(3, QStringLiteral("CAIXA 03"));
    shop.registerPdv(4, QStringLiteral("OUTRA PORTA"), QStringLiteral("127.0.0.1/3051"));
    shop.registerPdv(5, QStringLiteral("CAIXA 05"));
    shop.connect();
    shop.probe.asked.clear();
    // Whatever the walk does, it probes nothing more: at each of its statements the round is the only one.
    QList<qsizetype> roundsAtStatements;
    {
        bool walking = false; // from the first PDV's ONLINE on
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            walking = walking || sql.startsWith(QLatin1String("UPDATE CAD_PDV"));
            if (shop.programs(connection) && walking)
                roundsAtStatements.append(shop.probe.rounds.size());
        });
        shop.cycle();
    }

    ASSERT_EQ(shop.probe.rounds.size(), 1);
    const std::vector<recebe::ProbeTarget>& round = shop.probe.rounds.first();
    ASSERT_EQ(round.size(), 3u);
    const struct {
        const char* host;
        const char* portHost;
        quint16 port;
    } expected[]
        = {{"10.77.0.3", "10.77.0.3", 3050}, {"127.0.0.1", "127.0.0.1", 3050}, {"127.0.0.1/3051", "127.0.0.1", 3051}};
    for (size_t i = 0; i < round.size(); ++i) {
        SCOPED_TRACE(expected[i].host);
        EXPECT_EQ(round[i].host, QLatin1String(expected[i].host));
        EXPECT_EQ(round[i].portHost, QLatin1String(expected[i].portHost));
        EXPECT_EQ(round[i].port, expected[i].port);
    }
    ASSERT_FALSE(roundsAtStatements.isEmpty());
    for (const qsizetype rounds : roundsAtStatements)
        EXPECT_EQ(rounds, 1);
    EXPECT_EQ(onlineOf(shop, 1), 0);
    EXPECT_EQ(onlineOf(shop, 2), 0);
    EXPECT_EQ(onlineOf(shop, 3), 1);
    EXPECT_EQ(onlineOf(shop, 5), 1);
    EXPECT_EQ(shop.pane(Pane::RichEventos)[0], kStamp + kTurnOk + QStringLiteral("CAIXA 05"));
}

// The round found the host answering and its database port silent: the turn begins as any other and fails at once
// with the line the bounded connect writes, without trying the port again; the next PDV has its turn.
TEST(SyncCycle, APdvWhosePortTheRoundFoundSilentFailsAtOnceWithTheBoundedConnectsLine)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"), QStringLiteral("127.0.0.1/3050"));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"));
    shop.probe.portProblems.insert(QStringLiteral("127.0.0.1/3050"), QStringLiteral("sem resposta em 5000 ms"));
    shop.connect();
    QStringList captionsBefore = shop.view.captions;
    shop.cycle();
    const QStringList& ev = shop.pane(Pane::RichEventos);
    EXPECT_EQ(onlineOf(shop, 1), 1);
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, kStamp + kTurn + QStringLiteral("CAIXA 01")));
    // The server on 127.0.0.1:3050 is up: only the round's verdict can have written this.
    EXPECT_EQ(ev.last(),
              kStamp
                  + QStringLiteral(" - ERRO - PDV CAIXA 01 [CONEXÃO]: Servidor de banco de dados inacessível "
                                   "em 127.0.0.1 (porta 3050): sem resposta em 5000 ms"));
    // No connection was tried for CAIXA 01: the only one made was CAIXA 02's.
    const QStringList captions = shop.view.captions.mid(captionsBefore.size());
    EXPECT_EQ(captions.filter(QStringLiteral(" - CONECTADO COM: ")).size(), 1);
    EXPECT_EQ(ev[0], kStamp + kTurnOk + QStringLiteral("CAIXA 02"));
    const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("1"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, recebe::PdvOutcome::Kind::PortUnreachable);
    EXPECT_TRUE(ev.last().endsWith(outcome->message));
}

// Each PDV keeps the reason its last visit ended for; each case is a shop of its own with real failures of the
// loopback server.
TEST(SyncCycle, EachPdvKeepsTheReasonOfItsLastVisit)
{
    using Kind = recebe::PdvOutcome::Kind;
    struct Case {
        const char* name;
        QString ip;
        bool answers;
        std::function<void(ShopFixture&)> prepare;
        Kind kind;
        QString step;
        QString messageHas;
        int rowsFailed = 0;
        QString explanation = QString(); // the kind of failure in Portuguese, before the server's message
    };
    // A file the server can read that holds no database.
    struct TextFile {
        QString path = testsupport::testDatabaseDir()
            + QStringLiteral("/nao-e-banco-%1.fdb").arg(QCoreApplication::applicationPid());
        TextFile()
        {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray("isto não é um banco de dados\n").repeated(400));
        }
        ~TextFile() { QFile::remove(path); }
    } notADatabase;
    const Case cases[] = {
        {"synced", QStringLiteral("127.0.0.1"), true, nullptr, Kind::Synced, QString(), QString()},
        {"no digit in the IP", QStringLiteral("abc"), true, nullptr, Kind::NoAddress, QString(), QString()},
        {"no echo reply", QStringLiteral("10.77.0.3"), false, nullptr, Kind::NoEchoReply, QString(), QString()},
        // The round saw the port open; the turn's own bounded connect finds it closed.
        {"port closed at connect", QStringLiteral("127.0.0.1/1"), true, nullptr, Kind::PortUnreachable, QString(),
         QStringLiteral("Servidor de banco de dados inacessível em 127.0.0.1 (porta 1): ")},
        {"database file missing", QStringLiteral("127.0.0.1"), true,
         [](ShopFixture& s) { s.pdvDatabasePath = QStringLiteral("/nao/existe/PDV.FDB"); }, Kind::DatabaseNotFound,
         QString(), QStringLiteral("/nao/existe/PDV.FDB"), 0,
         QStringLiteral("Arquivo do banco de dados não encontrado, ou sem permissão para abri-lo")},
        {"not a database", QStringLiteral("127.0.0.1"), true,
         [&](ShopFixture& s) { s.pdvDatabasePath = notADatabase.path; }, Kind::ServerError, QString(),
         notADatabase.path, 0, QStringLiteral("Erro do servidor de banco de dados")},
        {"a step fails", QStringLiteral("127.0.0.1"), true,
         [](ShopFixture& s) { s.pdv.admin().executeImmediate(QStringLiteral("DROP TABLE MOV_NFE_INUTILIZADAS")); },
         Kind::TurnFailed, QStringLiteral("INUTILIZADAS"), QStringLiteral("MOV_NFE_INUTILIZADAS"), 0,
         QStringLiteral("Comando SQL recusado pelo servidor")},
        // Sale 7 twice on the PDV: both rows stay behind, each with its line; sale 8 moves.
        {"a sale that did not move", QStringLiteral("127.0.0.1"), true,
         [](ShopFixture& s) {
             testsupport::addSale(s.pdv, 7, {{QStringLiteral("ORDEM"), QVariant()}});
             testsupport::addSale(s.pdv, 7, {{QStringLiteral("ORDEM"), QVariant()}});
             testsupport::addSale(s.pdv, 8);
         },
         Kind::Synced, QString(), QString(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFixture shop;
        shop.registerPdv(7, QStringLiteral("CAIXA 07"), c.ip, c.answers);
        if (c.prepare)
            c.prepare(shop);
        shop.connect();
        EXPECT_EQ(shop.shell().cycle().outcomes().find(QStringLiteral("7")), nullptr);
        shop.clock.current = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 5));
        shop.cycle();
        const recebe::PdvOutcome* outcome = shop.shell().cycle().outcomes().find(QStringLiteral("7"));
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(int(outcome->kind), int(c.kind)) << outcome->text().toStdString();
        EXPECT_EQ(outcome->at, shop.clock.current);
        EXPECT_EQ(outcome->step, c.step);
        EXPECT_TRUE(outcome->message.contains(c.messageHas)) << outcome->message.toStdString();
        if (c.kind != Kind::Synced && !outcome->offline()) {
            // Dated, naming the PDV and the step, the kind of failure in Portuguese before the server's own words.
            EXPECT_EQ(outcome->explanation, c.explanation);
            EXPECT_EQ(shop.pane(Pane::RichEventos).last(),
                      QStringLiteral("16/12/2026 - 10:00:05 - ERRO - PDV CAIXA 07 [%1]: ")
                              .arg(c.step.isEmpty() ? QStringLiteral("CONEXÃO") : c.step)
                          + (c.explanation.isEmpty() ? QString() : c.explanation + QStringLiteral(": "))
                          + outcome->message);
        }
        EXPECT_EQ(outcome->rowsFailed, c.rowsFailed);
        const bool clean = c.kind == Kind::Synced && c.rowsFailed == 0;
        // A turn with rows that did not move is no clean sync: it says so, and counts as a failure.
        EXPECT_EQ(outcome->text().contains(QStringLiteral("Sincronizado com falhas: ")),
                  c.kind == Kind::Synced && !clean)
            << outcome->text().toStdString();
        const recebe::CycleSummary& summary = shop.shell().cycle().lastSummary();
        EXPECT_EQ(summary.synced + summary.offline + summary.failed, 1);
        EXPECT_EQ(summary.synced, clean ? 1 : 0);
        EXPECT_EQ(summary.offline, outcome->offline() ? 1 : 0);
        EXPECT_EQ(summary.rowsFailed, c.rowsFailed);
        EXPECT_EQ(summary.text().contains(QStringLiteral(" não recebido(s)")), c.rowsFailed > 0)
            << summary.text().toStdString();
    }
}

// Another copy of the program (or the shop's own program) holds a PDV's register row while the cycle records the
// PDV's probe: the cycle waits for it once, leaves the row to it, says so once and goes on with the PDV's turn, never
// cut at its start. Whatever else the other wrote in the row stays as it wrote it.
TEST(SyncCycle, ARegisterRowAnotherTransactionHoldsCostsTheCycleNothing)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    testsupport::addSale(shop.pdv, 1);
    shop.connect();
    const QString said = QStringLiteral(" - O ONLINE DE UM PDV ESTAVA PRESO POR OUTRA TRANSAÇÃO");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The other copy's cycle: it changes the row and commits a moment later, while this cycle waits on it.
        fb::Connection other;
        other.open(shop.central.params());
        other.begin();
        other.execute(QStringLiteral("UPDATE CAD_PDV SET ONLINE = 0, NOME = 'CAIXA 01 (OUTRA)' WHERE CODIGO = 1"));
        std::thread commitLater([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            other.commit();
        });
        if (round == 1)
            testsupport::addSale(shop.pdv, 2);
        shop.cycle();
        commitLater.join();
        EXPECT_EQ(shop.shell().cycle().lastOutcome(), SyncCycle::Outcome::Completed);
        EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), round + 1);
        // The other's row as it wrote it: this cycle's full-row write would have put back the old name.
        EXPECT_EQ(shop.central.scalar(QStringLiteral("SELECT NOME FROM CAD_PDV WHERE CODIGO = 1")).toString(),
                  QStringLiteral("CAIXA 01 (OUTRA)"));
        shop.central.exec(QStringLiteral("UPDATE CAD_PDV SET NOME = 'CAIXA 01'"));
    }
    int lines = 0;
    for (const QString& line : shop.pane(Pane::RichEventos))
        lines += line.contains(said) ? 1 : 0;
    EXPECT_EQ(lines, 1) << "said once";
    // With nobody else on the row it is written again, and only when it changed.
    shop.cycle();
    EXPECT_EQ(onlineOf(shop, 1), 1);
}
