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
    QString error; // a command-line mistake, for standard error
};

// sincronizador-recebe [--root DIR] [--headless] [--once] [--help] [--version]
// sincronizador-recebe --conferencia [--dias N] [--csv FILE] [--root DIR]
// sincronizador-recebe --status [--root DIR]
// sincronizador-recebe --reenviar PDV TABELA CHAVE [--root DIR]
AppOptions parseCommandLine(const QStringList& arguments);
QString usage();

// The exit status of a command-line mistake.
constexpr int kUsageErrorStatus = 64;
// The exit status of a start refused because another copy holds the root folder.
constexpr int kFolderInUseStatus = 3;
// The exit status of --status when the root folder's status.json is missing or cannot be read.
constexpr int kNoStatusFileStatus = 4;

// The folder that stands for C:\VELTRIXSYS: --root, else VELTRIXSYS_ROOT, else ~/VELTRIXSYS.
QString resolveRoot(const QString& fromCommandLine);

inline const QString kDefaultCentralDatabase = QStringLiteral("127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB");
inline const QString kDefaultPdvDatabase = QStringLiteral("C:\\VELTRIXSYS\\DADOS\\PDV.FDB");
inline const QString kDefaultPdvCharset = QStringLiteral("NONE");

// Builds the engine's settings: 01.INI under the root (GENERAL/DATABASE, SINCRONIZADOR/PDV_DATABASE and
// SINCRONIZADOR/PDV_CHARSET), credentials from ISC_USER / ISC_PASSWORD (user SYSDBA when unset). When notes is
// given, it receives one sentence per problem found in the file (a missing file or key, an unknown section or key,
// an unusable PDV value), each naming the file and what is used instead.
EngineSettings loadSettings(const QString& root, QStringList* notes = nullptr);
QString iniPath(const QString& root);

// The connection character sets PDV_CHARSET may name.
const QStringList& knownCharsets();

} // namespace recebe
