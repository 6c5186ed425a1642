#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace recebe {

// The logins of the two connections, and where they came from. The first of these places that holds a password is
// used whole (the others are not mixed in):
// 1. the environment: ISC_PASSWORD (with ISC_USER, ISC_ROLE and the PDV_ ones below), for scripts and a run by hand;
// 2. the service's credential, handed over by systemd (LoadCredential=credenciais:...): $CREDENTIALS_DIRECTORY/
//    credenciais, which only the service's process can read and which is never in its environment;
// 3. the user's own file, $XDG_CONFIG_HOME/sincronizador-recebe/credenciais (~/.config/...), for the window: refused,
//    with the reason, unless it belongs to the user and neither group nor others may read it (mode 0600).
// Without any of them: ISC_USER (else SYSDBA) and no password.
//
// A credentials file has lines KEY=VALUE (a value may stand in double quotes; # starts a comment line):
//   ISC_USER, ISC_PASSWORD, ISC_ROLE              the central database, and the PDVs unless these are given:
//   PDV_ISC_USER, PDV_ISC_PASSWORD, PDV_ISC_ROLE  the PDV databases
struct Credentials {
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString role;
    QString pdvUser; // empty: the central's login serves the PDVs
    QString pdvPassword;
    QString pdvRole;
    // Where they came from, for the operator: "a variável ISC_PASSWORD", "a credencial do serviço (...)", the file.
    QString source;

    // Reads the places in order; notes receives one sentence per file refused or line not understood (never a
    // value).
    static Credentials load(QStringList* notes);

    // The user's own file, as load() looks for it.
    static QString userFile();
    // The service's file, as the package makes it, that systemd hands over.
    static QString serviceFile() { return QStringLiteral("/etc/sincronizador-recebe/credenciais"); }
    // What is wrong with a credentials file's owner and mode for the given user, or nothing when it is fine: group or
    // others may read it, or it belongs to someone else.
    static std::optional<QString> weakness(const QString& path, uid_t owner);
};

} // namespace recebe
