#pragma once

#include "sync/cycle/enginesettings.h"

#include <QList>
#include <QString>

namespace recebe {

class SyncParts;

// sincronizador-recebe --security-check: what is weak in how this copy logs in and talks to its databases. It reads
// what the program itself would use (01.INI, the logins as Credentials::load finds them) and connects as the program
// would, but changes nothing.
class SecurityCheck final {
public:
    struct Finding {
        enum class Kind { Ok, Weak, Unchecked };
        Kind kind = Kind::Ok;
        QString text;
    };

    // What needs no connection: the login names (SYSDBA), where the password came from, the credentials files' and
    // 01.INI's owners and modes.
    static QList<Finding> localFindings(const EngineSettings& settings);
    // The central database's link and each registered PDV's that answers the probe, on the parts' connections, as
    // each attach found its server (fb::ServerInfo). Throws when the central database cannot be opened (the reason is
    // the exception's message).
    static QList<Finding> linkFindings(SyncParts& parts);

    // The report for a person, one finding a line, and a last line counting the weak points.
    static QString text(const QString& root, const QList<Finding>& findings);
};

} // namespace recebe
