#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace recebe {

// One copy of the program per root folder. The copy that holds the lock file of the folder runs; a later start on
// the same folder finds it held and changes nothing. The hold is the kernel's advisory lock on the open file
// (flock), which ends with the process however it ends: nothing written into the file is needed to hold it, so a
// full disk or a crash leaves no lock behind, and no file age or clock decides anything. What the file holds (the
// process, the program, the host) only names the holder for the refusal. A copy with a window also listens on a
// local socket named after the folder, through which a later start asks it to show its window.
class SingleCopy final : public QObject {
    Q_OBJECT
public:
    explicit SingleCopy(const QString& root, QObject* parent = nullptr);
    ~SingleCopy() override;

    static QString lockFileName() { return QStringLiteral("sincronizador-recebe.lock"); }
    const QString& lockPath() const { return m_lockPath; }

    // Takes the folder for this process. False when another live process holds it, or when the lock file cannot be
    // opened (refusal() says which; heldByAnother() tells the two apart).
    bool tryLock();
    bool heldByAnother() const { return m_heldByAnother; }
    // Why tryLock() failed, in a sentence for the operator: which process holds the folder, or what went wrong.
    const QString& refusal() const { return m_refusal; }
    // The process holding the folder, 0 when unknown.
    qint64 holderPid() const { return m_holderPid; }

    // For the copy with a window: accepts the requests of later starts.
    bool listen();
    // For a later start with a window: asks the copy holding the folder to show its window. True when a copy with a
    // window took the request.
    bool askToShow();

    // The local socket's name: one per root folder and user.
    static QString serverName(const QString& root);

Q_SIGNALS:
    void showRequested();

private:
    void onNewConnection();
    void release();
    // What the holder wrote into the lock file: its process and host (0 and empty when it wrote nothing).
    void readHolder(int fd, QString* host);

    QString m_root;
    QString m_lockPath;
    int m_fd = -1; // open and locked while this copy holds the folder
    QLocalServer* m_server = nullptr;
    QString m_refusal;
    bool m_heldByAnother = false;
    qint64 m_holderPid = 0;
};

} // namespace recebe
