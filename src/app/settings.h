#pragma once

#include "sync/syncparts.h"

#include <QString>
#include <QStringList>

namespace recebe {

// What the command line, the environment and 01.INI say.
struct AppOptions {
    QString root;
    bool headless = false;
    bool once = false;
    bool help = false;
    bool version = false;
    bool reconcile = false; // --conferencia: reconcile every PDV once, print the table and exit
    int reconcileDays = 0; // --dias N; 0: CONFERENCIA_DIAS from 01.INI
    QString reconcileCsv; // --csv FILE: the same as CSV, written there
    bool status = false; // --status: print the root folder's status.json and exit
    // --reenviar PDV TABELA CHAVE: send a row again that is marked on the PDV and absent centrally, on confirmation
    bool resend = false;
    QString resendPdv;
    QString resendTable;
    QString resendKey;
    bool check = false; // --check: one line and the Nagios plugin's exit status, from status.json
    QString checkPdv; // --pdv CODIGO: the check of that PDV alone
    bool checkJson = false; // --json: the check's figures as one JSON object
    bool checkDiscovery = false; // --descoberta: the PDVs as a Zabbix low-level discovery
    bool securityCheck = false; // --security-check: what is weak in the credentials and the links
    QString error; // a command-line mistake, for standard error
};

// sincronizador-recebe [--root DIR] [--headless] [--once] [--help] [--version]
// sincronizador-recebe --conferencia [--dias N] [--csv FILE] [--root DIR]
// sincronizador-recebe --status [--root DIR]
// sincronizador-recebe --reenviar PDV TABELA CHAVE [--root DIR]
// sincronizador-recebe --check [--pdv CODIGO | --json | --descoberta] [--root DIR]
// sincronizador-recebe --security-check [--root DIR]
AppOptions parseCommandLine(const QStringList& arguments);
QString usage();

// The exit status of a command-line mistake.
constexpr int kUsageErrorStatus = 64;
// The exit status of a start refused because another copy holds the root folder.
constexpr int kFolderInUseStatus = 3;
// The exit status of --status when the root folder's status.json is missing or cannot be read.
constexpr int kNoStatusFileStatus = 4;
// The exit status of --status when status.json holds an open alert or is old (the program may have stopped).
constexpr int kStatusNeedsAttention = 1;
// --once: the cycle ran, but a PDV was not synced or a row was not received.
constexpr int kPartialSyncStatus = 5;
// --once: the cycle ran, and no PDV of the register could be reached (none had its database opened).
constexpr int kNothingReachedStatus = 6;

// The root folder of the packaged service (its unit's --root and StateDirectory).
inline const QString kServiceRoot = QStringLiteral("/var/lib/sincronizador-recebe");

// The folder that stands for C:\VELTRIXSYS: --root, else VELTRIXSYS_ROOT, else ~/VELTRIXSYS.
QString resolveRoot(const QString& fromCommandLine);
// The folder whose status.json --status and --check read: as resolveRoot, but without --root or VELTRIXSYS_ROOT a
// ~/VELTRIXSYS that holds no status.json gives way to the packaged service's root, when that exists.
QString resolveMonitoredRoot(const QString& fromCommandLine);

inline const QString kDefaultCentralDatabase = QStringLiteral("127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB");
inline const QString kDefaultPdvDatabase = QStringLiteral("C:\\VELTRIXSYS\\DADOS\\PDV.FDB");
inline const QString kDefaultPdvCharset = QStringLiteral("NONE");

// Builds the engine's settings: 01.INI under the root (GENERAL/DATABASE, SINCRONIZADOR/PDV_DATABASE and
// SINCRONIZADOR/PDV_CHARSET), the logins as Credentials::load finds them (user SYSDBA when none). When notes is
// given, it receives one sentence per problem found in the file (a missing file or key, an unknown section or key,
// an unusable PDV value), each naming the file and what is used instead.
EngineSettings loadSettings(const QString& root, QStringList* notes = nullptr);
QString iniPath(const QString& root);

// Every key 01.INI knows, as "SECTION/KEY".
QStringList iniKeys();

// The connection character sets PDV_CHARSET may name.
const QStringList& knownCharsets();

} // namespace recebe
