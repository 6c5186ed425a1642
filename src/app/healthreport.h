#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace recebe {

// What the shop's monitoring makes of status.json, read once for all of them: --check (Nagios, Icinga), the Zabbix
// items and the Prometheus textfile give the same figures and the same level.
//
// Levels, by the Nagios plugin convention (also --check's exit status):
// - CRITICAL: the program ended (the sync's state ENCERRADO), stuck or stopped (status.json not rewritten, or no
//   cycle ended, for kStuckAfterSeconds while the sync is not held off), or a PDV's server was reached and refused or
//   failed (SERVIDOR_NAO_ATENDE, LOGIN_RECUSADO, BANCO_NAO_ENCONTRADO, ERRO_DO_SERVIDOR, INTERROMPIDO);
// - WARNING: a PDV off line, without a usable address, synced with rows left behind, stopped in its turn, or in a
//   state this reader does not know; an open alert; the sync held off (the state PARADO: PARAR, the unlock command,
//   the register being edited); no cycle since the program started;
// - UNKNOWN: no status.json that can be read as the program's;
// - OK: otherwise (a PDV not checked yet is no problem).
class HealthReport final {
public:
    enum class Level { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
    static constexpr int kStuckAfterSeconds = 300;

    // One PDV of the register as status.json had it.
    struct Pdv {
        QString codigo;
        QString nome;
        QString estado;
        Level level = Level::Ok;
        QString problem; // what makes the level, for the line
        int pendingSales = 0;
        std::optional<qint64> oldestPendingAgeSeconds;
        QDateTime lastSync;
        int openAlerts = 0;
    };

    // status.json read at `now`.
    static HealthReport of(const QJsonObject& status, const QDateTime& now);
    // Nothing to read: UNKNOWN with the reason.
    static HealthReport unreadable(const QString& why);
    // The program-wide figures and problems with only the PDV of that CODIGO (UNKNOWN when the register lacks it).
    HealthReport forPdv(const QString& codigo) const;

    Level level() const;
    static QString levelName(Level level); // OK, WARNING, CRITICAL, UNKNOWN, as Nagios names them

    const QList<Pdv>& pdvs() const { return m_pdvs; }
    int pdvsSynced() const;
    int pdvsFailing() const;
    int pdvsOffline() const;
    qint64 pendingSales() const;
    std::optional<qint64> oldestPendingAgeSeconds() const;
    std::optional<qint64> lastCycleAgeSeconds() const { return m_lastCycleAge; }
    int openAlerts() const;
    bool paused() const { return m_paused; }

    // One line: "SINCRONIZADOR-RECEBE <LEVEL> - <what> | <performance data>".
    QString nagiosLine() const;
    // The same figures as one JSON object, for a Zabbix master item.
    QJsonObject json() const;
    // Zabbix low-level discovery of the PDVs: [{"{#PDV.CODIGO}": "1", "{#PDV.NOME}": "CAIXA 01"}, ...].
    QByteArray zabbixDiscovery() const;
    // The Prometheus text exposition of the same figures, each series labelled with the root folder; times also as
    // timestamps, so that a rule can tell a textfile that stopped changing.
    QByteArray prometheusText(const QString& root) const;

private:
    QList<Pdv> m_pdvs;
    QStringList m_critical; // program-wide problems, worst first
    QStringList m_warnings;
    QString m_unknown; // why nothing could be read
    std::optional<qint64> m_lastCycleAge;
    QDateTime m_writtenAt;
    QDateTime m_lastCycleEnd;
    bool m_paused = false;
};

} // namespace recebe
