#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace fb {
class Connection;
}

namespace recebe {

// The other copies of the program working on the same central database (another root folder, another machine), as
// the server's monitoring table MON$ATTACHMENTS shows them. Each copy names itself in the process name it gives at
// the attach (EngineSettings::attachName: "sincronizador-recebe --root <folder>", MON$REMOTE_PROCESS), beside the host,
// address and process the server knows. A login sees only its own attachments unless it is the database's owner or
// SYSDBA: copies under another login stay unseen.
class OtherCopies final {
public:
    struct Copy {
        QString host; // empty on a 2.5 server, which does not tell
        QString address;
        qint64 pid = 0;
        QString root;
        QString user;
        QDateTime since;

        friend bool operator==(const Copy& a, const Copy& b)
        {
            return a.host == b.host && a.address == b.address && a.pid == b.pid && a.root == b.root;
        }
    };

    // The copies attached now, this process's own attachments left out.
    static QList<Copy> find(fb::Connection& central);

    // The copies found now against those known before: one line for each that came, one for each that left.
    QStringList update(const QList<Copy>& found);
    const QList<Copy>& known() const { return m_known; }

    // "COMPUTADOR caixa-2 (10.1.1.5), PROCESSO 4242, PASTA /var/lib/sincronizador-recebe"
    static QString describe(const Copy& copy);

private:
    QList<Copy> m_known;
};

} // namespace recebe
