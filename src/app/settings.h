#pragma once

#include "sync/engine.h"

#include <QString>
#include <QStringList>

namespace recebe {

// What the command line, the environment and 01.INI say.
struct AppOptions {
    QString root;
    bool headless = false;
    bool once = false;
    bool help = false;
    QString error; // a command-line mistake, for standard error
};

// sincronizador-recebe [--root DIR] [--headless] [--once]
AppOptions parseCommandLine(const QStringList& arguments);
QString usage();

// The folder that stands for C:\VELTRIXSYS: --root, else VELTRIXSYS_ROOT, else ~/VELTRIXSYS.
QString resolveRoot(const QString& fromCommandLine);

inline const QString kDefaultCentralDatabase = QStringLiteral("127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB");
inline const QString kDefaultPdvDatabase = QStringLiteral("C:\\VELTRIXSYS\\DADOS\\PDV.FDB");

// Builds the engine's settings: 01.INI under the root (GENERAL/DATABASE, SINCRONIZADOR/PDV_DATABASE and
// SINCRONIZADOR/PDV_CHARSET), credentials from ISC_USER / ISC_PASSWORD (user SYSDBA when unset).
EngineSettings loadSettings(const QString& root);
QString iniPath(const QString& root);

} // namespace recebe
