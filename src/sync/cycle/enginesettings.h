#pragma once

#include <QString>
#include <QStringList>

namespace recebe {

// When the stale alerts open (01.INI, SINCRONIZADOR/ALERTA_*); 0 switches that alert off.
struct AlertThresholds {
    int noSyncMinutes = 30; // a registered PDV without a sync for this long
    int stuckSaleMinutes = 15; // a ready sale on a reachable PDV not moved for this long
    int failingCycles = 3; // a row that failed in this many turns in a row
    int pdvClockMinutes = 10; // a PDV server whose clock is this far from the engine's
};

// What the engine is told at start: the root folder, the two database strings, credentials and character sets, and
// the files and folders built from the root.
struct EngineSettings {
    QString root; // the folder that stands for C:\VELTRIXSYS
    QString centralDatabase; // central database string (01.INI, GENERAL/DATABASE)
    QString pdvDatabasePath; // database path on each PDV's server (01.INI, SINCRONIZADOR/PDV_DATABASE)
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString role; // the SQL role the central connection asks for; none when empty
    // The PDV connections' own login; empty: the central's (user, password and role).
    QString pdvUser;
    QString pdvPassword;
    QString pdvRole;
    const QString& pdvLogin() const { return pdvUser.isEmpty() ? user : pdvUser; }
    QString credentialsSource; // where the logins came from, in words, for --security-check
    QString centralCharset = QStringLiteral("ISO8859_1");
    QString pdvCharset = QStringLiteral("NONE"); // the PDV database's own: text passes byte for byte
    int connectTimeoutMs = 5000;
    int lockTimeoutSeconds = 10;
    // How long the ledger keeps the record of a row whose PDV row is marked (01.INI, SINCRONIZADOR/DIAS_RECEBIDOS).
    int ledgerKeepDays = 400;
    // How many days, today included, the reconciliation of each PDV covers (01.INI,
    // SINCRONIZADOR/CONFERENCIA_DIAS).
    int reconciliationDays = 7;
    // How many PDVs' turns run at once (01.INI, SINCRONIZADOR/PDVS_SIMULTANEOS): 1 serves them one after the other in
    // the register's order, as on a single thread; more let a slow or silent PDV hold up only its own turn.
    int simultaneousTurns = kDefaultSimultaneousTurns;
    static constexpr int kDefaultSimultaneousTurns = 8;
    static constexpr int kMostSimultaneousTurns = 32;
    AlertThresholds alerts;
    // Where the Prometheus textfile goes (01.INI, SINCRONIZADOR/PROMETHEUS_PASTA): beside status.json unless set, for
    // instance to the textfile folder of node_exporter.
    QString prometheusFolder;
    // Links as safe as each server allows (01.INI, SINCRONIZADOR/EXIGIR_CRIPTOGRAFIA and LEGACY_AUTH): a 3.0 or newer
    // server must encrypt the link; Legacy_Auth is offered to a 2.5 server, and to a newer one only for the PDVs (by
    // CAD_PDV code) or the central database listed.
    bool requireWireCrypt = true;
    QStringList legacyAuthPdvs;
    bool legacyAuthCentral = false;

    QString lastErrorSql1() const { return root + QLatin1String("/LastErrorSql1.Txt"); }
    QString lastErrorSql2() const { return root + QLatin1String("/LastErrorSql2.Txt"); }
    QString failureJournal() const { return root + QLatin1String("/ErrosSql.log"); }
    QString sqlPdvFolder() const { return root + QLatin1String("/SQL_PDV"); }
    QString exportFolder() const { return root + QLatin1String("/PDV/EXPORT"); }
    QString pendingSalesJournal() const { return root + QLatin1String("/VendasPendentes.journal"); }
    QString pendingReceivablesJournal() const { return root + QLatin1String("/ReceberPendentes.journal"); }
    QString pendingCashBookJournal() const { return root + QLatin1String("/CaixaPendentes.journal"); }
    QString pendingVoidedRangesJournal() const { return root + QLatin1String("/InutilizadasPendentes.journal"); }
    // What the shop's monitoring tools read after every cycle, and the hourly history of each PDV.
    QString statusFile() const { return root + QLatin1String("/status.json"); }
    QString historyDatabase() const { return root + QLatin1String("/historico.sqlite"); }
    // What this copy names itself at each attach (the server shows it as MON$REMOTE_PROCESS): another copy on the
    // same central database tells it from its own by the root folder.
    // A run that is no copy at work (--security-check) names itself otherwise (attachAs).
    static QString attachNamePrefix() { return QStringLiteral("sincronizador-recebe --root "); }
    QString attachName() const { return attachAs.isEmpty() ? attachNamePrefix() + root : attachAs; }
    QString attachAs;
    QString prometheusFile() const
    {
        return (prometheusFolder.isEmpty() ? root : prometheusFolder) + QLatin1String("/sincronizador_recebe.prom");
    }
};

} // namespace recebe
