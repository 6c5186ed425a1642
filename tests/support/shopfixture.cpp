/*
 * Sets up a shop for a test and drives the program's shell through it. ShopDatabases prepares the
 * databases, the clock offset, the probe's answers and the INI file; ShopFixture builds the shell
 * on them. The usual order is registerPdv, then connect (which starts the shell if needed), then
 * cycle, or openPdvTurn and inSaleUnit to run single steps. Most ShopFixture methods use the shell
 * directly and so need start() or connect() first.
 */
#include "shopfixture.h"

#include "fbserver.h"

#include "db/transaction.h"
#include "sync/ledger/ledger.h"
#include "sync/transfers/transferunit.h"

#include "app/settings.h"
#include "sync/syncparts.h"

#include <QFile>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

// How far the servers' clock (the machine's) is ahead of this process's, read once: whole seconds, as a clock is
// moved by whole seconds and the read takes milliseconds.
qint64 machineAheadSeconds(TestDatabase& db)
{
    // The static keeps the first database's answer for the whole process; later calls ignore their
    // argument.
    static const qint64 ahead = [&db] {
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime server
            = db.scalar(QStringLiteral("SELECT CAST('NOW' AS TIMESTAMP) FROM RDB$DATABASE")).toDateTime();
        // The server read its clock somewhere between the two local readings, so their midpoint is
        // compared with it, which halves the largest error the round trip can cause.
        const QDateTime middle = before.addMSecs(before.msecsTo(QDateTime::currentDateTime()) / 2);
        const qint64 ms = middle.msecsTo(server);
        // Rounds to the nearest second. Integer division cuts towards zero, so the half second
        // takes the sign of the difference: 1700 ms gives 2, -1700 ms gives -2 and 400 ms gives 0.
        return (ms + (ms >= 0 ? 500 : -500)) / 1000;
    }();
    return ahead;
}

} // namespace

ShopDatabases::ShopDatabases()
    : ShopDatabases(TestDatabase::standardCharset(TestDatabase::Kind::Pdv))
{
}

ShopDatabases::ShopDatabases(const QString& pdvCharset)
    : pdv(TestDatabase::Kind::Pdv, FirebirdServer::shared(pdvVersion()), pdvCharset)
{
    // Both names are needed: pdv.host() may carry a port, and the probe compares hosts as whole
    // strings.
    probe.answering.insert(QStringLiteral("127.0.0.1"));
    probe.answering.insert(pdv.host());
    clock.machineAheadSeconds = machineAheadSeconds(central);
}

recebe::EngineSettings ShopDatabases::loadSettings(const QString& extraIni)
{
    // Truncating drops the lines of an earlier load, so a restart sees just the settings given
    // this time.
    QFile ini(recebe::iniPath(root()));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write 01.INI");
    QString text = QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\n")
                       .arg(centralDatabase.isEmpty() ? central.connectionString() : centralDatabase,
                            pdvDatabasePath.isEmpty() ? pdv.path() : pdvDatabasePath);
    // This line belongs to [SINCRONIZADOR], the section still open at this point. extraIni
    // continues in the same section unless it begins with a header of its own.
    if (simultaneousTurns > 0)
        text += QStringLiteral("PDVS_SIMULTANEOS=%1\r\n").arg(simultaneousTurns);
    text += extraIni;
    ini.write(text.toUtf8());
    ini.close();
    // The environment belongs to the whole process and must be set before loadSettings reads the
    // configuration.
    qputenv("ISC_USER", Credentials::get().user.toUtf8());
    qputenv("ISC_PASSWORD", Credentials::get().password.toUtf8());
    return recebe::loadSettings(root());
}

void ShopDatabases::registerPdv(int codigo, const QString& nome, const std::optional<QString>& givenIp, bool answers,
                                const QVariant& online)
{
    // Only an absent IP falls back to the PDV database's host; an empty string is stored as given.
    const QString ip = givenIp.value_or(pdv.host());
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP, ONLINE) VALUES (?, ?, ?, ?)"),
                 {codigo, nome, ip, online});
    if (answers)
        probe.answering.insert(ip);
}

ShopFixture::ShopFixture() = default;

ShopFixture::ShopFixture(const QString& pdvCharset)
    : ShopDatabases(pdvCharset)
{
}

// The connections are closed while the shell that owns them still exists.
ShopFixture::~ShopFixture()
{
    closeConnections();
    m_shell.reset();
}

void ShopFixture::closeConnections()
{
    if (!m_shell)
        return;
    m_shell->parts().connections().pdv().close();
    m_shell->parts().connections().central().close();
}

void ShopFixture::start(const QString& extraIni)
{
    const recebe::EngineSettings settings = loadSettings(extraIni);
    // A second start stands for a restart of the program; the connections go first, as in the destructor.
    closeConnections();
    // The old shell is destroyed before the new one is built; a plain assignment would build the
    // new one first and have both alive for a moment.
    m_shell.reset();
    m_shell = std::make_unique<recebe::Shell>(
        settings, recebe::Platform{clock, reporter, shellProbe ? *shellProbe : probe}, view);
    m_shell->startUp();
}

void ShopFixture::connect()
{
    if (!m_shell)
        start();
    m_shell->watchdogTick();
    // ASSERT_TRUE returns from connect() alone. The test is marked as failed, but its body goes on
    // unless it checks for the fatal failure.
    ASSERT_TRUE(parts().pdvRegister().isOpen()) << m_shell->lastWatchdogError().toStdString();
}

void ShopFixture::cycle()
{
    m_shell->cycle().run();
}

void ShopFixture::openPdvTurn()
{
    parts().connections().openPdv(pdv.host());
    parts().pdvRegister().first();
}

recebe::PdvTurn ShopFixture::turn()
{
    recebe::PdvRegister& pdvRegister = parts().pdvRegister();
    return m_shell->cycle().turnFor(recebe::PdvRow{pdvRegister.text(QStringLiteral("CODIGO")),
                                                   pdvRegister.text(QStringLiteral("NOME")),
                                                   pdvRegister.text(QStringLiteral("IP"))});
}

// Ledger entries are recorded in the central transaction, so they commit together with the rows
// the steps wrote. The PDV marks follow the central commit, so a row is not marked before its
// central copy is permanent. If a step throws, neither the ledger entry, the marks nor the commits
// are reached.
void ShopFixture::inSaleUnit(const QVariant& pdvSaleNumber, qint32 centralKey,
                             const std::function<void(recebe::SaleUnit&)>& steps)
{
    recebe::PdvTurn pdvTurn = turn();
    fb::Transaction pdvTransaction(pdvTurn.pdv());
    fb::Transaction centralTransaction(pdvTurn.central());
    recebe::GroupRows rows;
    rows.read(pdvTurn.pdv(), {pdvSaleNumber});
    recebe::ProductsTouched products;
    recebe::SaleUnit unit(pdvTurn, recebe::StoredSale{pdvSaleNumber, centralKey, {}, {}, {}}, rows, products);
    steps(unit);
    recebe::Ledger::record(pdvTurn.central(), pdvTurn.row().codigo.toInt(), unit.entries(), pdvTurn.now());
    centralTransaction.commit();
    recebe::applyMarks(pdvTurn, unit.marks());
    pdvTransaction.commit();
}

// False before start(), when there is no shell to own a connection.
bool ShopFixture::programs(const fb::Connection& connection)
{
    return m_shell && m_shell->cycle().owns(connection);
}

// The match is case-sensitive and may lie anywhere in a line.
bool ShopFixture::paneHas(recebe::Pane p, const QString& text)
{
    for (const QString& line : pane(p)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace testsupport
