#pragma once

#include "db/connection.h"
#include "fbtest.h"

#include <QString>
#include <QStringList>
#include <optional>

// The Firebird versions a shop runs, beside Debian's 3.0: a test that needs one of the others skips, naming the
// missing tarball, where they are absent (a clone without ../shared; scripts/test.sh says so before the run). Where
// the tarball is there, anything else that keeps its server from running fails the test under CI.
#define REQUIRE_FIREBIRD(version)                                                                                      \
    do {                                                                                                               \
        const QString why_ = ::testsupport::serverUnavailable(version);                                                \
        if (!why_.isEmpty()) {                                                                                         \
            if (qEnvironmentVariableIsSet("CI") && !::testsupport::tarballMissing(version))                            \
                FAIL() << why_.toStdString();                                                                          \
            GTEST_SKIP() << why_.toStdString();                                                                        \
        }                                                                                                              \
    } while (false)

namespace testsupport {

// V30 is Debian's server on 127.0.0.1:3050 (scripts/firebird-start.sh); the others run from their release tarballs
// (tests/support/fbserver.sh), each on a loopback port of its own.
enum class FbVersion { V25, V30, V40, V50 };

QString versionName(FbVersion version); // "2.5.9", "3.0", "4.0.7", "5.0.4"
// "2.5.9", "2.5", "3.0", "3", "4.0.7", "4.0", "5.0.4", "5.0": nothing for anything else.
std::optional<FbVersion> versionFromName(QStringView name);

// Where the tarballs are: RECEBE_FIREBIRD_TARBALLS, else ../shared/firebird beside the repository (beside the main
// checkout when this is a git worktree of it).
QString firebirdTarballs();
// Empty when a server of the version can run here; otherwise why not, naming the missing path.
QString serverUnavailable(FbVersion version);
// Whether the version's release tarball is absent (never for Debian's 3.0).
bool tarballMissing(FbVersion version);

// The servers a test process's shop runs on: RECEBE_FBCOMPAT=<central>/<pdv> (versions as versionFromName reads them,
// "5.0.4/2.5.9"); Debian's 3.0 for both without it. The compatibility table runs the shop's tests once per pair.
FbVersion centralVersion();
FbVersion pdvVersion();

// One Firebird server on loopback. Built, it runs (V30: the system's server, which it neither starts nor stops); the
// destructor stops it, and so does the script's watcher when the test process dies first. Its SYSDBA password is the
// one of Credentials, so that every server of a shop takes the same login, as the program's single ISC_PASSWORD needs.
class FirebirdServer final {
public:
    struct Options {
        QStringList config; // lines appended to the server's firebird.conf ("WireCrypt = Disabled")
    };

    explicit FirebirdServer(FbVersion version, const Options& options);
    explicit FirebirdServer(FbVersion version)
        : FirebirdServer(version, Options{})
    {
    }
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // One server per version for the whole test process, started on first use: the cases of a process share it.
    static FirebirdServer& shared(FbVersion version);
    // Stops them; the tests' main calls it before the application object goes.
    static void stopShared();

    FbVersion version() const { return m_version; }
    quint16 port() const { return m_port; }
    // What stands before the ':' of a database string: "127.0.0.1" on port 3050, "127.0.0.1/<port>" otherwise.
    QString hostString() const;
    QString databaseString(const QString& path) const { return hostString() + u':' + path; }
    fb::ConnectParams params(const QString& path, const QString& charset = QStringLiteral("UTF8")) const;
    // The server's own folder (bin/ with its isql and gfix); empty for V30.
    const QString& root() const { return m_root; }

    // Stops the server process and starts it again on the same port (V30: not allowed).
    void stop();
    void start();
    bool running() const { return m_pid > 0; }

    // The script, for the shop network and for tests that run it themselves.
    static QString scriptPath();

private:
    FbVersion m_version;
    Options m_options;
    QString m_dir;
    QString m_root;
    quint16 m_port = 3050;
    qint64 m_pid = 0;
};

} // namespace testsupport
