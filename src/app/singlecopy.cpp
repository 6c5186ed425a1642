#include "singlecopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace recebe {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("MOSTRAR\n");

} // namespace

SingleCopy::SingleCopy(const QString& root, QObject* parent)
    : QObject(parent)
    , m_root(QDir(root).absolutePath())
    , m_lockPath(m_root + u'/' + lockFileName())
    , m_lock(m_lockPath)
{
    // Held for the process's whole life: never taken over by age, only when its process is gone.
    m_lock.setStaleLockTime(0);
}

SingleCopy::~SingleCopy()
{
    if (m_server)
        m_server->close();
}

bool SingleCopy::tryLock()
{
    m_refusal.clear();
    m_holderPid = 0;
    if (!QDir().mkpath(m_root)) {
        m_refusal = QStringLiteral("não foi possível criar a pasta %1").arg(QDir::toNativeSeparators(m_root));
        return false;
    }
    if (m_lock.tryLock(0))
        return true;
    if (m_lock.error() == QLockFile::LockFailedError && isLeftover()) {
        m_lock.removeStaleLockFile();
        if (m_lock.tryLock(0))
            return true;
    }
    switch (m_lock.error()) {
    case QLockFile::LockFailedError: {
        QString host;
        QString application;
        m_lock.getLockInfo(&m_holderPid, &host, &application);
        if (m_holderPid > 0)
            m_refusal = QStringLiteral("outra cópia do sincronizador já usa a pasta %1 (processo %2 em %3, trava %4)")
                            .arg(QDir::toNativeSeparators(m_root), QString::number(m_holderPid),
                                 host.isEmpty() ? QStringLiteral("?") : host, QDir::toNativeSeparators(m_lockPath));
        else
            m_refusal = QStringLiteral("a trava %1 existe e não diz que processo a tem; sem outro sincronizador "
                                       "nesta pasta ela é descartada em alguns segundos")
                            .arg(QDir::toNativeSeparators(m_lockPath));
        break;
    }
    case QLockFile::PermissionError:
        m_refusal = QStringLiteral("sem permissão para criar a trava %1").arg(QDir::toNativeSeparators(m_lockPath));
        break;
    default:
        m_refusal = QStringLiteral("não foi possível criar a trava %1").arg(QDir::toNativeSeparators(m_lockPath));
        break;
    }
    return false;
}

bool SingleCopy::isLeftover() const
{
    // A lock file that names no process (left empty by a crash or a full disk, or made by a tool) would keep every
    // later start out for good. It is a leftover when nobody holds its advisory lock, as a running copy does, and it
    // is old enough not to be one that a starting copy has just made and not yet written.
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_lock.getLockInfo(&pid, &host, &application) && pid > 0)
        return false;
    if (QFileInfo(m_lockPath).lastModified().secsTo(QDateTime::currentDateTime()) < 5)
        return false;
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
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
