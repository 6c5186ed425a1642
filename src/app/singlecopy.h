#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace recebe {

// One copy of the program per root folder. The copy that gets the lock file in the folder runs; a later start on the
// same folder finds it held and changes nothing. A copy with a window also listens on a local socket named after the
// folder, through which a later start asks it to show its window.
class SingleCopy final : public QObject {
    Q_OBJECT
public:
    explicit SingleCopy(const QString& root, QObject* parent = nullptr);
    ~SingleCopy() override;

    static QString lockFileName() { return QStringLiteral("sincronizador-recebe.lock"); }
    const QString& lockPath() const { return m_lockPath; }

    // Takes the folder for this process. False when another live process holds it, or when the lock file cannot be
    // made (refusal() says which).
    bool tryLock();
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
    bool isLeftover() const;

    QString m_root;
    QString m_lockPath;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    QString m_refusal;
    qint64 m_holderPid = 0;
};

} // namespace recebe
