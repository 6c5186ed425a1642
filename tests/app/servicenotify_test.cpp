// The real program as systemd runs it: a notify socket the test binds (NOTIFY_SOCKET, WATCHDOG_USEC) hears READY=1
// once the central connection is up, STATUS= with the reason and the cycles' summaries, WATCHDOG=1 while the engine
// lives and STOPPING=1 at a stop; on the journal's stream (JOURNAL_STREAM) every line carries its priority.

#include "net/ping.h"
#include "programrunner.h"
#include "support/fbtest.h"
#include "support/salerows.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using testsupport::ProgramRunner;
using testsupport::TestDatabase;

namespace {

const QString kAttached = QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]");

// A datagram socket bound in a folder of its own, as systemd's notify socket; every message with when it came.
class NotifySocket final {
public:
    struct Message {
        qint64 atMs;
        QString text;
    };

    NotifySocket()
    {
        m_clock.start();
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(this->path());
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        m_reader = std::thread([this] { read(); });
    }
    ~NotifySocket()
    {
        m_done = true;
        m_reader.join();
        ::close(m_fd);
    }

    bool bound() const { return m_bound; }
    QString path() const { return m_folder.filePath(QStringLiteral("notify")); }
    qint64 nowMs() const { return m_clock.elapsed(); }

    QList<Message> messages() const
    {
        const std::lock_guard lock(m_lock);
        return m_messages;
    }
    // The first message that starts with the text, waiting up to timeoutMs.
    std::optional<Message> waitFor(const QString& start, int timeoutMs) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            for (const Message& m : messages()) {
                if (m.text.startsWith(start))
                    return m;
            }
            QThread::msleep(10);
        }
        return std::nullopt;
    }
    // The longest wait between two WATCHDOG=1 from `fromMs` to `toMs`, the ends counted.
    qint64 longestSilence(qint64 fromMs, qint64 toMs) const
    {
        qint64 last = fromMs;
        qint64 longest = 0;
        for (const Message& m : messages()) {
            if (m.text != QLatin1String("WATCHDOG=1") || m.atMs < fromMs || m.atMs > toMs)
                continue;
            longest = std::max(longest, m.atMs - last);
            last = m.atMs;
        }
        return std::max(longest, toMs - last);
    }

private:
    void read()
    {
        while (!m_done) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                continue;
            const std::lock_guard lock(m_lock);
            m_messages.append({m_clock.elapsed(), QString::fromUtf8(buffer, n)});
        }
    }

    QTemporaryDir m_folder;
    QElapsedTimer m_clock;
    int m_fd = -1;
    bool m_bound = false;
    std::atomic<bool> m_done{false};
    mutable std::mutex m_lock;
    QList<Message> m_messages;
    std::thread m_reader;
};

void writeIni(const QString& root, const QString& central, const QString& pdvPath, const QString& extra = QString())
{
    QFile ini(root + QStringLiteral("/01.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QStringLiteral("[GENERAL]\r\nDATABASE=%1\r\n[SINCRONIZADOR]\r\nPDV_DATABASE=%2\r\n%3")
                  .arg(central, pdvPath, extra)
                  .toUtf8());
}

void underSystemd(ProgramRunner& program, const NotifySocket& socket, int watchdogMs)
{
    program.environment().insert(QStringLiteral("NOTIFY_SOCKET"), socket.path());
    program.environment().insert(QStringLiteral("WATCHDOG_USEC"), QString::number(qint64(watchdogMs) * 1000));
    program.environment().insert(QStringLiteral("RECEBE_FIRST_CHECK_MS"), QStringLiteral("0"));
}

TEST(ServiceNotify, ReadyOnceTheCentralDatabaseIsUpThenStatusPingsAndStopping)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    testsupport::addSale(pdv, 1);

    // First without the central database: the reason, and no READY=1.
    {
        NotifySocket socket;
        ASSERT_TRUE(socket.bound());
        QTemporaryDir root;
        writeIni(root.path(), QStringLiteral("127.0.0.1/1:/nao/existe.fdb"), pdv.path());
        ProgramRunner service({QStringLiteral("--headless"), QStringLiteral("--root"), root.path()});
        underSystemd(service, socket, 2000);
        service.start();
        const auto reason = socket.waitFor(QStringLiteral("STATUS=SERVIDOR DE BANCO DE DADOS INACESSÍVEL"), 30000);
        ASSERT_TRUE(reason) << service.output().toStdString();
        // The engine lives: it pings though it has no database.
        EXPECT_TRUE(socket.waitFor(QStringLiteral("WATCHDOG=1"), 5000));
        EXPECT_FALSE(socket.waitFor(QStringLiteral("READY=1"), 1500));
        service.signal(SIGTERM);
        ASSERT_TRUE(service.waitForExit(10000));
        EXPECT_TRUE(socket.waitFor(QStringLiteral("STOPPING=1"), 2000));
    }

    NotifySocket socket;
    QTemporaryDir root;
    writeIni(root.path(), central.connectionString(), pdv.path());
    ProgramRunner service({QStringLiteral("--headless"), QStringLiteral("--root"), root.path()});
    underSystemd(service, socket, 2000);
    service.start();
    ASSERT_TRUE(socket.waitFor(QStringLiteral("READY=1"), 30000)) << service.output().toStdString();
    // Told after the connection, never before it.
    EXPECT_TRUE(service.output().contains(kAttached)) << service.output().toStdString();
    const auto summary
        = socket.waitFor(QStringLiteral("STATUS=RESUMO DO CICLO: 1 PDV(s) sincronizado(s), 0 OFF LINE"), 30000);
    ASSERT_TRUE(summary) << service.output().toStdString();
    const qint64 from = socket.nowMs();
    QThread::msleep(2500);
    // Every half a second (a quarter of WATCHDOG_USEC).
    EXPECT_LE(socket.longestSilence(from, socket.nowMs()), 1500);
    service.signal(SIGTERM);
    ASSERT_TRUE(service.waitForExit(10000));
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(socket.waitFor(QStringLiteral("STOPPING=1"), 2000));
    // Whatever systemd shows of the service holds no password.
    for (const NotifySocket::Message& m : socket.messages())
        EXPECT_FALSE(m.text.contains(testsupport::Credentials::get().password));
}

// A catch-up of a few hundred sales keeps the pings going, for it commits group after group; a turn stuck on a sale
// another program holds (its lock wait of 10 s) stops them, and they come back when the turn goes on.
TEST(ServiceNotify, AStuckTurnStopsThePingsAndALongCatchUpDoesNot)
{
    ASSERT_TRUE(testsupport::serverRunning());
    ASSERT_TRUE(net::echoAnswered(QStringLiteral("127.0.0.1"), 1000)) << net::pingSocketProblem().toStdString();
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', '127.0.0.1')"));
    constexpr int kSales = 400;
    {
        fb::Connection catchUp;
        catchUp.open(pdv.params());
        catchUp.begin();
        for (int sale = 1; sale <= kSales; ++sale) {
            testsupport::addSale(catchUp, sale);
            testsupport::addItem(catchUp, 10 * sale + 1, sale);
        }
        catchUp.commit();
    }
    NotifySocket socket;
    QTemporaryDir root;
    writeIni(root.path(), central.connectionString(), pdv.path());
    ProgramRunner service({QStringLiteral("--headless"), QStringLiteral("--root"), root.path()});
    constexpr int kWatchdogMs = 4000;
    underSystemd(service, socket, kWatchdogMs);
    service.start();
    const QString turn = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS CAIXA 01");
    ASSERT_TRUE(service.waitForText(turn, 30000)) << service.output().toStdString();
    const qint64 catchUpFrom = socket.nowMs();
    ASSERT_TRUE(socket.waitFor(QStringLiteral("STATUS=RESUMO DO CICLO: 1 PDV(s) sincronizado(s)"), 120000))
        << service.output().toStdString();
    const qint64 catchUpTo = socket.nowMs();
    ASSERT_EQ(central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS")).toInt(), kSales);
    // Pings every second; the bound is two.
    EXPECT_LT(socket.longestSilence(catchUpFrom, catchUpTo), 3000)
        << "catch-up of " << (catchUpTo - catchUpFrom) << " ms";

    // Another program holds the sale the next turn takes: the turn waits 10 s for it without a line.
    testsupport::addSale(pdv, kSales + 1);
    fb::Connection holder;
    holder.open(pdv.params());
    holder.begin();
    holder.execute(QStringLiteral("UPDATE MOV_VENDAS SET TOTAL = TOTAL WHERE COD_VENDA = ?"), {kSales + 1});
    const qint64 heldFrom = socket.nowMs();
    // The next cycle starts within 10 s and waits 10 s on the lock.
    QThread::msleep(22000);
    const qint64 heldTo = socket.nowMs();
    holder.rollback();
    EXPECT_GE(socket.longestSilence(heldFrom, heldTo), 6000) << service.output().toStdString();
    // Alive again once the wait is over.
    const qint64 after = socket.nowMs();
    QThread::msleep(3000);
    EXPECT_LT(socket.longestSilence(after + 1500, socket.nowMs()), 2500);
    service.signal(SIGTERM);
    ASSERT_TRUE(service.waitForExit(20000));
}

// On the journal's stream: "<N>" before each line, its priority, and no date and time of the program's own.
TEST(ServiceNotify, JournalLinesCarryTheirPriorityWithoutTheStamp)
{
    ASSERT_TRUE(testsupport::serverRunning());
    TestDatabase central(TestDatabase::Kind::Central);
    TestDatabase pdv(TestDatabase::Kind::Pdv);
    central.exec(QStringLiteral("INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES (1, 'CAIXA 01', 'sem-digitos')"));
    QTemporaryDir root;
    writeIni(root.path(), central.connectionString(), pdv.path(), QStringLiteral("ALERTA_SEM_SINCRONISMO_MIN=1\r\n"));
    // Watched for two hours without a sync: the alert opens at the first cycle.
    const QString twoHoursAgo = QDateTime::currentDateTime().addSecs(-7200).toString(Qt::ISODate);
    QFile status(root.filePath(QStringLiteral("status.json")));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write(
        QJsonDocument(QJsonObject{{QStringLiteral("programa"), QStringLiteral("sincronizador-recebe")},
                                  {QStringLiteral("formato"), 1},
                                  {QStringLiteral("gravado_em"), twoHoursAgo},
                                  {QStringLiteral("pdvs"),
                                   QJsonArray{QJsonObject{{QStringLiteral("codigo"), QStringLiteral("1")},
                                                          {QStringLiteral("nome"), QStringLiteral("CAIXA 01")},
                                                          {QStringLiteral("estado"), QStringLiteral("OFF_LINE")},
                                                          {QStringLiteral("observado_desde"), twoHoursAgo}}}}})
            .toJson());
    status.close();

    auto journalRun = [](const QString& rootPath, bool matching) {
        ProgramRunner program({QStringLiteral("--once"), QStringLiteral("--root"), rootPath});
        struct stat st { };
        ::stat(QFile::encodeName(program.outputPath()).constData(), &st);
        program.environment().insert(QStringLiteral("JOURNAL_STREAM"),
                                     QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino + (matching ? 0 : 1)));
        program.start();
        program.waitForExit(60000);
        return program.output();
    };
    const QString out = journalRun(root.path(), true);
    for (const char* line : {
             "<6>[RichEventos] VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]\n",
             "<6>[RichEventos] OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]\n",
             "<4>[RichEventos] TENTATIVA DE SINCRONISMO AUTOMÁTICO RECEBER DADOS FALHOU (OFF LINE). CAIXA 01\n",
             "<6>[Resumo] RESUMO DO CICLO: 0 PDV(s) sincronizado(s), 1 OFF LINE, 0 com falha;",
             "<4>[Alerta] ALERTA - PDV CAIXA 01: SEM SINCRONISMO HÁ ",
         }) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << out.toStdString();
    }
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.startsWith(u'<')) << line.toStdString();
        EXPECT_FALSE(line.contains(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy - "))))
            << line.toStdString();
    }

    // The watchdog's ERRO line and its reason are errors.
    QTemporaryDir noCentral;
    writeIni(noCentral.path(), QStringLiteral("127.0.0.1/1:/nao/existe.fdb"), pdv.path());
    const QString failed = journalRun(noCentral.path(), true);
    EXPECT_TRUE(failed.contains(QStringLiteral("<3>[RichEventos] ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. "
                                               "[TIMER BANCO]\n<3>[RichEventos] MOTIVO: SERVIDOR DE BANCO DE DADOS "
                                               "INACESSÍVEL EM 127.0.0.1:1.\n")))
        << failed.toStdString();

    // Standard output that is not the journal's stream (a pipe, a file, a terminal) keeps the plain lines.
    const QString plain = journalRun(noCentral.path(), false);
    EXPECT_FALSE(plain.contains(QStringLiteral("<3>"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("[RichEventos] "))) << plain.toStdString();
}

} // namespace
