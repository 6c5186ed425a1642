// What the operator reads without digging: a sync held off, a refused database, an off-line PDV and an open alert,
// each in words in the window, in the tray and in --status (what status.json says).

#include "app/statusfile.h"
#include "ui/pdvgrid.h"
#include "ui/pdvgridmodel.h"
#include "ui/pdvstate.h"
#include "windowfixture.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using recebe::MainWindow;
using recebe::Pane;
using recebe::PdvGridModel;
using recebe::PdvState;
using testsupport::byName;
using testsupport::gridOf;
using testsupport::WindowFixture;

namespace {

// The expected strings below spell this instant out as 16/12/2026 10:00:00, so changing it means
// changing those literals too. Offsets from it give the alert times: 120 s makes 10:02:00.
const QDateTime kTen(QDate(2026, 12, 16), QTime(10, 0));

// The lambda holds both arguments by reference, and callers pass temporaries such as
// kTen.addSecs(120), so this relies on onEngine having run it before it returns.
void setClock(WindowFixture& f, const QDateTime& at)
{
    f.onEngine([&](recebe::Shell&) { f.clock.current = at; });
}

// status.json as the monitor writes it from its own thread, once it says what the test waits for; then what --status
// prints of it.
QString statusOnceItSays(WindowFixture& f, const std::function<bool(const QJsonObject&)>& says)
{
    const recebe::StatusFile file(f.root() + QStringLiteral("/status.json"));
    QJsonObject document;
    // Each try reads the file afresh. A failed read counts as "not yet" and leaves the last good
    // document in place, so after 10 s without a match the caller still gets text to print in its
    // own failure message.
    const bool written = QTest::qWaitFor(
        [&] {
            QString error;
            const std::optional<QJsonObject> read = file.read(&error);
            if (read)
                document = *read;
            return read && says(document);
        },
        10000);
    EXPECT_TRUE(written) << "status.json never said it";
    // The text is made against the test's clock, not the machine's, so that it agrees with the
    // times the engine was given.
    return recebe::StatusFile::readable(document, f.clock.current);
}

// A missing key or an empty list gives an undefined value at each step and so an empty string at
// the end. A document without PDVs therefore just fails the comparison, and the wait goes on.
QString firstPdvState(const QJsonObject& document)
{
    return document.value(QStringLiteral("pdvs")).toArray().at(0).toObject().value(QStringLiteral("estado")).toString();
}

// Asks the grid's model for its display text in the first row, which makes this a check of what
// the operator sees and not of the engine's own state.
QString stateWord(WindowFixture& f)
{
    QAbstractItemModel* model = gridOf(f.window())->model();
    return model->index(0, PdvGridModel::kStateColumn).data().toString();
}

} // namespace

// Each case builds its own fixture with one PDV, brings it into one trouble and then looks for
// that trouble in three places. The grid and the tray are read once things have settled; the
// status file is waited for, because it is written on another thread.
TEST(OperatorView, EachTroubleReadsInWordsInTheWindowTheTrayAndStatus)
{
    const struct {
        const char* name;
        QString ip;
        bool answers;
        // Runs after the first cycle, for a trouble that needs more than the PDV's address and its
        // answer to the ping; null when the cycle alone is enough.
        std::function<void(WindowFixture&)> act;
        QString word; // in the grid's Situação column
        PdvState::Kind tray;
        // Pieces of the tooltip, each of which must occur somewhere in it; the rest of the tooltip
        // is not compared.
        QStringList trayHas;
        // Tests the raw JSON, which holds codes such as OFF_LINE, while statusHas is looked for in
        // the readable text made from it, which says OFF LINE.
        std::function<bool(const QJsonObject&)> written;
        QString statusHas;
    } cases[] = {
        {"the sync held off by PARAR",
         QStringLiteral("127.0.0.1"),
         true,
         [](WindowFixture& f) {
             // The PDV has already synced at 10:00:00 when this click comes. That is why the tray
             // still counts 1 SINCRONIZADO while the grid's word is PARADO.
             QTest::mouseClick(byName<QPushButton>(f.window(), "BtnParar"), Qt::LeftButton);
             f.settle();
         },
         QStringLiteral("PARADO"),
         PdvState::Kind::Paused,
         {QStringLiteral("SINCRONISMO PARADO - CLIQUE EM CONTINUAR"),
          QStringLiteral("1 PDV: 1 SINCRONIZADO, 0 COM FALHA, 0 OFF LINE, 0 EM ALERTA")},
         [](const QJsonObject& d) {
             return d.value(QStringLiteral("sincronismo")).toObject().value(QStringLiteral("estado")).toString()
                 == QLatin1String("PARADO");
         },
         QStringLiteral("SINCRONISMO PARADO DESDE 16/12/2026 10:00:00: Sincronismo parado pelo botão PARAR em "
                        "16/12/2026 às 10:00:00; ele só volta com CONTINUAR.\n")},
        {"a database that refused",
         QStringLiteral("127.0.0.1/1"),
         true,
         nullptr,
         QStringLiteral("BANCO RECUSOU"),
         PdvState::Kind::DatabaseRefused,
         {QStringLiteral("1 PDV: 0 SINCRONIZADOS, 1 COM FALHA, 0 OFF LINE, 0 EM ALERTA"),
          QStringLiteral("CAIXA 01: BANCO RECUSOU")},
         [](const QJsonObject& d) { return firstPdvState(d) == QLatin1String("SERVIDOR_NAO_ATENDE"); },
         QStringLiteral("PDV 1 - CAIXA 01: BANCO RECUSOU (O SERVIDOR DE BANCO DE DADOS NÃO ATENDE)\n")},
        {"an off-line PDV",
         QStringLiteral("10.0.0.1"),
         false,
         nullptr,
         QStringLiteral("OFF LINE"),
         PdvState::Kind::OffLine,
         {QStringLiteral("1 PDV: 0 SINCRONIZADOS, 0 COM FALHA, 1 OFF LINE, 0 EM ALERTA"),
          QStringLiteral("CAIXA 01: OFF LINE")},
         [](const QJsonObject& d) { return firstPdvState(d) == QLatin1String("OFF_LINE"); },
         QStringLiteral("PDV 1 - CAIXA 01: OFF LINE\n")},
        {"an open alert",
         QStringLiteral("10.0.0.1"),
         false,
         [](WindowFixture& f) {
             // The limit is 1 minute and the PDV does not answer, so a second cycle 120 s later
             // finds it 2 minutes without sync: the alert opens at 10:02:00 and says HÁ 2 MINUTOS.
             setClock(f, kTen.addSecs(120));
             f.cycle();
             // A failed ASSERT leaves only this lambda, not the test; the checks after the act
             // still run and report what the window showed instead.
             ASSERT_TRUE(QTest::qWaitFor([&] { return stateWord(f) == QLatin1String("ALERTA"); }, 10000));
         },
         QStringLiteral("ALERTA"),
         PdvState::Kind::Alert,
         {QStringLiteral("1 PDV: 0 SINCRONIZADOS, 0 COM FALHA, 0 OFF LINE, 1 EM ALERTA"),
          QStringLiteral("CAIXA 01: ALERTA")},
         [](const QJsonObject& d) {
             // Waits for an entry in the PDV's alert list instead of a state code, since the line
             // expected from --status is the alert's own.
             return !d.value(QStringLiteral("pdvs"))
                         .toArray()
                         .at(0)
                         .toObject()
                         .value(QStringLiteral("alertas"))
                         .toArray()
                         .isEmpty();
         },
         QStringLiteral("  ALERTA ABERTO DESDE 16/12/2026 10:02:00: ALERTA - PDV CAIXA 01: SEM SINCRONISMO HÁ 2 "
                        "MINUTOS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        // Applies to all four cases, but only the last one moves the clock past the limit; the
        // others stay at 10:00:00 and expect 0 EM ALERTA.
        f.adjustSettings = [](recebe::EngineSettings& s) { s.alerts.noSyncMinutes = 1; };
        f.registerPdv(1, QStringLiteral("CAIXA 01"), c.ip, c.answers);
        f.start();
        f.window().setTrayNotifier([](const QString&, const QString&) {});
        f.connect();
        // Must come before the cycle, so that the visit and whatever the act does afterwards carry
        // the time the expected texts name.
        setClock(f, kTen);
        f.cycle();
        // Calling an empty std::function throws, hence the test for the cases that have no act.
        if (c.act)
            c.act(f);
        f.settle();

        EXPECT_EQ(stateWord(f), c.word);
        EXPECT_EQ(f.window().trayState(), c.tray);
        const QString tray = f.window().trayToolTip();
        for (const QString& text : c.trayHas)
            EXPECT_TRUE(tray.contains(text)) << tray.toStdString();
        const QString status = statusOnceItSays(f, c.written);
        EXPECT_TRUE(status.contains(c.statusHas)) << status.toStdString();
    }
}

// A PDV that answers the ping and whose database refused looks like neither a synced PDV nor an off-line one, and the
// tray's picture follows the worst state.
TEST(OperatorView, ARefusedDatabaseHasALookOfItsOwnAndTheTrayShowsTheWorst)
{
    // The clock is left alone here because no expected text holds a time. The three PDVs are one
    // that syncs, one whose database refuses and one that does not answer, in grid rows 0, 1 and
    // 2.
    WindowFixture f;
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.registerPdv(2, QStringLiteral("CAIXA 02"), QStringLiteral("127.0.0.1/1"));
    f.registerPdv(3, QStringLiteral("CAIXA 03"), QStringLiteral("10.0.0.3"), false);
    f.connect();
    f.cycle();
    EXPECT_EQ(f.cellColor(0, 1), PdvState::kGreen);
    EXPECT_EQ(f.cellColor(1, 1), PdvState::kRefusedColour);
    EXPECT_EQ(f.cellColor(2, 1), PdvState::kRed);
    EXPECT_TRUE(f.cellHasColour(1, 1, Qt::white));
    // An off-line PDV is present as well, so this also fixes the ranking: a refused database
    // counts as worse than off-line.
    EXPECT_EQ(f.window().trayState(), PdvState::Kind::DatabaseRefused);
    // Compared whole, which also proves that the synced CAIXA 01 gets no line of its own and that
    // the counts take the singular for 1 and the plural for 3 PDVS.
    EXPECT_EQ(
        f.window().trayToolTip(),
        QStringLiteral("Sincronizador de Dados Veltrix - Recebe\n3 PDVS: 1 SINCRONIZADO, 1 COM FALHA, 1 OFF LINE, 0 "
                       "EM ALERTA\nCAIXA 02: BANCO RECUSOU\nCAIXA 03: OFF LINE"));
}

// What holds the sync off, said where the operator acts, until what ends it: CONTINUAR after PARAR and after the
// unlock command, Grava after Editar Dados.
TEST(OperatorView, APauseIsSaidBesideTheButtonsUntilWhatEndsIt)
{
    // Three ways to hold the sync, each with the button that ends it. The first two share banner
    // and button and differ in the reason given; editing the list has its own banner and ends with
    // Grava.
    const struct {
        const char* name;
        std::function<void(MainWindow&)> hold;
        QString banner;
        QString detail; // the banner's second line
        QString reason; // its tooltip's, and the grid's tooltips
        const char* release;
        QString line; // in Eventos when it holds, empty for none
    } cases[] = {
        {"PARAR", [](MainWindow& w) { QTest::mouseClick(byName<QPushButton>(w, "BtnParar"), Qt::LeftButton); },
         QStringLiteral("SINCRONISMO PARADO - CLIQUE EM CONTINUAR"),
         QStringLiteral("Parado pelo botão PARAR desde 16/12/2026 10:00:00."),
         QStringLiteral("Sincronismo parado pelo botão PARAR em 16/12/2026 às 10:00:00; ele só volta com CONTINUAR."),
         "BtnContinuar",
         QStringLiteral("16/12/2026 - 10:00:00 - SINCRONISMO PARADO PELO BOTÃO PARAR: NENHUM PDV É SINCRONIZADO ATÉ "
                        "CLICAR EM CONTINUAR.")},
        {"the unlock command", [](MainWindow& w) { w.onUnlockSales(); },
         QStringLiteral("SINCRONISMO PARADO - CLIQUE EM CONTINUAR"),
         QStringLiteral("Parado pelo comando de destravar as vendas desde 16/12/2026 10:00:00."),
         QStringLiteral("Sincronismo parado pelo comando de destravar as vendas em 16/12/2026 às 10:00:00; ele só "
                        "volta com CONTINUAR."),
         "BtnContinuar", QString()},
        {"Editar Dados", [](MainWindow& w) { QTest::mouseClick(byName<QPushButton>(w, "BtnEditar"), Qt::LeftButton); },
         QStringLiteral("SINCRONISMO PARADO - CLIQUE EM GRAVA"),
         QStringLiteral("Parado para editar a lista de PDVs desde 16/12/2026 10:00:00."),
         QStringLiteral("Sincronismo parado para editar a lista de PDVs em 16/12/2026 às 10:00:00; ele volta com "
                        "Grava."),
         "BtnGravaPDV", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.registerPdv(1, QStringLiteral("CAIXA 01"));
        f.connect();
        setClock(f, kTen);
        f.cycle();
        gridOf(f.window())->setCurrentRow(0);
        QLabel* notice = byName<QLabel>(f.window(), "LblAviso");
        // Shows that the banner is hidden while the sync runs, so that its appearance below can
        // only come from the hold.
        EXPECT_FALSE(notice->isVisible());

        c.hold(f.window());
        f.settle();
        f.statusTick();
        EXPECT_TRUE(notice->isVisible());
        // Banner and detail are two lines of one label, so each is looked for inside the text; the
        // tooltip holds the reason alone and is compared whole.
        EXPECT_TRUE(notice->text().contains(c.banner)) << notice->text().toStdString();
        EXPECT_TRUE(notice->text().contains(c.detail)) << notice->text().toStdString();
        EXPECT_EQ(notice->toolTip(), c.reason);
        // Both lines fit the banner's room beside PARAR: nothing of them is cut off.
        EXPECT_LE(notice->heightForWidth(notice->width()), notice->height());
        EXPECT_EQ(stateWord(f), QStringLiteral("PARADO"));
        QAbstractItemModel* model = gridOf(f.window())->model();
        // Read from column 0, not from the state column. Only the start is compared: the word, the
        // reason and the label of the last visit, without what follows that label.
        EXPECT_TRUE(model->index(0, 0)
                        .data(Qt::ToolTipRole)
                        .toString()
                        .startsWith(QStringLiteral("PARADO\n") + c.reason + QStringLiteral("\nÚltima visita: ")));
        if (!c.line.isEmpty()) {
            // The line is expected first in the pane. On an empty pane value(0) gives an empty
            // string, so the check fails without an index out of range.
            EXPECT_EQ(f.paneLines(Pane::RichEventos).value(0), c.line);
        }

        QTest::mouseClick(byName<QPushButton>(f.window(), c.release), Qt::LeftButton);
        f.settle();
        f.statusTick();
        EXPECT_FALSE(notice->isVisible());
        // The test runs no further cycle after the release: the word PARADO gives way to
        // SINCRONIZADO once the hold ends.
        EXPECT_EQ(stateWord(f), QStringLiteral("SINCRONIZADO"));
        EXPECT_NE(f.window().trayState(), PdvState::Kind::Paused);
        EXPECT_TRUE(f.syncOn());
    }
}

// A no-sync alert that opens while the sync is held off gives that as its reason, not the last visit's "Sincronizado".
TEST(OperatorView, AnAlertThatOpensWhileStoppedGivesTheStopAsItsReason)
{
    WindowFixture f;
    // With a limit of 1 minute, the 150 s the clock is moved below are enough to open the alert.
    f.adjustSettings = [](recebe::EngineSettings& s) { s.alerts.noSyncMinutes = 1; };
    f.registerPdv(1, QStringLiteral("CAIXA 01"));
    f.start();
    QStringList notified;
    f.window().setTrayNotifier([&](const QString&, const QString& text) { notified.append(text); });
    f.connect();
    setClock(f, kTen);
    // This visit is the ÚLTIMO SINCRONISMO of the expected message. PARAR is clicked with the
    // clock unmoved, so both times in that message are 10:00:00.
    f.cycle();
    QTest::mouseClick(byName<QPushButton>(f.window(), "BtnParar"), Qt::LeftButton);
    f.settle();
    // No cycle runs: the engine hands the monitor the time once a minute by itself.
    setClock(f, kTen.addSecs(150));
    // Must be an ASSERT, as notified[0] below needs at least one entry. The 150 s are 2.5 minutes,
    // which the message gives as 2, in whole minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notified.isEmpty(); }, 10000));
    EXPECT_EQ(notified[0],
              QStringLiteral("ALERTA - PDV CAIXA 01: SEM SINCRONISMO HÁ 2 MINUTOS (ÚLTIMO SINCRONISMO EM 16/12/2026 "
                             "10:00:00). MOTIVO: Sincronismo parado pelo botão PARAR em 16/12/2026 às 10:00:00; ele "
                             "só volta com CONTINUAR."));
}
