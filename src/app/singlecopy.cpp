#include "singlecopy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace recebe {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("MOSTRAR\n");

// Empties the lock file. A failure is harmless: the content only names the holder.
void emptyFile(int fd)
{
    const int result = ::ftruncate(fd, 0);
    Q_UNUSED(result);
}

} // namespace

SingleCopy::SingleCopy(const QString& root, QObject* parent)
    : QObject(parent)
    , m_root(QDir(root).absolutePath())
    , m_lockPath(m_root + u'/' + lockFileName())
{
}

SingleCopy::~SingleCopy()
{
    if (m_server)
        m_server->close();
    release();
}

void SingleCopy::release()
{
    if (m_fd < 0)
        return;
    // The file stays (removing it would let a start that opened it just before take a lock nobody else sees); it
    // names nobody once emptied, and the lock goes with the descriptor.
    emptyFile(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

bool SingleCopy::tryLock()
{
    m_refusal.clear();
    m_heldByAnother = false;
    m_holderPid = 0;
    if (m_fd >= 0)
        return true;
    if (!QDir().mkpath(m_root)) {
        m_refusal = QStringLiteral("não foi possível criar a pasta %1").arg(QDir::toNativeSeparators(m_root));
        return false;
    }
    const QString shownPath = QDir::toNativeSeparators(m_lockPath);
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        m_refusal = error == EACCES || error == EPERM || error == EROFS
            ? QStringLiteral("sem permissão para criar a trava %1").arg(shownPath)
            : QStringLiteral("não foi possível criar a trava %1: %2")
                  .arg(shownPath, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            m_refusal = QStringLiteral("não foi possível travar %1: %2")
                            .arg(shownPath, QString::fromLocal8Bit(std::strerror(error)));
            ::close(fd);
            return false;
        }
        m_heldByAnother = true;
        QString host;
        readHolder(fd, &host);
        ::close(fd);
        if (m_holderPid > 0)
            m_refusal = QStringLiteral("outra cópia do sincronizador já usa a pasta %1 (processo %2 em %3, trava %4)")
                            .arg(QDir::toNativeSeparators(m_root), QString::number(m_holderPid),
                                 host.isEmpty() ? QStringLiteral("?") : host, shownPath);
        else
            m_refusal = QStringLiteral("outra cópia do sincronizador já usa a pasta %1 (trava %2)")
                            .arg(QDir::toNativeSeparators(m_root), shownPath);
        return false;
    }
    m_fd = fd;
    // Names this copy for a later start. Best effort: on a full disk the file stays empty and the lock holds all
    // the same.
    const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + "\nsincronizador-recebe\n"
        + QSysInfo::machineHostName().toUtf8() + '\n';
    emptyFile(fd);
    if (::pwrite(fd, holder.constData(), size_t(holder.size()), 0) != holder.size())
        emptyFile(fd); // a part of a name would name another process
    return true;
}

void SingleCopy::readHolder(int fd, QString* host)
{
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return;
    // The holder's lines, as the holder wrote them: its process id, the program's name, the computer's name.
    const QList<QByteArray> lines = QByteArray(buffer, n).split('\n');
    enum Line { Pid, Program, Host };
    bool ok = false;
    const qint64 pid = lines.value(Pid).trimmed().toLongLong(&ok);
    if (ok && pid > 0)
        m_holderPid = pid;
    if (lines.size() > Host)
        *host = QString::fromUtf8(lines.value(Host).trimmed());
}

QString SingleCopy::serverName(const QString& root)
{
    const QByteArray key = QFile::encodeName(QDir(root).absolutePath());
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("sincronizador-recebe-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool SingleCopy::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleCopy::onNewConnection);
    const QString name = serverName(m_root);
    // We hold the folder: a socket left by a copy that died is stale.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void SingleCopy::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto check = [this, socket] {
            if (socket->canReadLine() && socket->readLine() == kShowRequest)
                Q_EMIT showRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, check);
        check();
    }
}

bool SingleCopy::askToShow()
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_root));
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return sent;
}

} // namespace recebe
