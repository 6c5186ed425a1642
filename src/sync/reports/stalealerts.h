#pragma once

#include "sync/cycle/enginesettings.h"
#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/syncpause.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>

namespace recebe {

// A PDV of the register (CAD_PDV) as the alerts know it.
struct RegisteredPdv {
    QString codigo;
    QString nome;

    friend bool operator==(const RegisteredPdv&, const RegisteredPdv&) = default;
};

class PdvRegister;

// The register's PDVs, in its order.
QList<RegisteredPdv> registeredPdvs(const PdvRegister& pdvs);

// One open episode of a PDV: what it is about, since when, and the line that opened it.
struct StaleAlert {
    enum class Kind {
        NoSync, // registered, and no turn ran to its end for too long
        StuckSales, // ready sales a reachable PDV keeps for too long
        FailingRows, // rows that failed in too many turns in a row
    };

    Kind kind = Kind::NoSync;
    QDateTime openedAt;
    QString text;
};

// An episode opened or ended: one tray notification, one Eventos line, the PDV's grid row.
struct AlertEvent {
    QString codigo;
    QString nome;
    StaleAlert::Kind kind = StaleAlert::Kind::NoSync;
    bool opened = true;
    QDateTime at;
    QString text; // without the time stamp of a pane line
};

// The stale alerts: what each PDV's turns told (StaleAlerts::observe) is weighed against the thresholds at the end of
// each cycle (evaluate), by the engine's clock. Each episode opens once and ends once; the open episodes and what
// they are counted from go into status.json and come back from it at the next start (toJson, restore), so that a
// restart neither forgets an episode nor opens it a second time.
class StaleAlerts final {
public:
    explicit StaleAlerts(AlertThresholds thresholds);

    const AlertThresholds& thresholds() const { return m_thresholds; }

    // A PDV's turn as the cycle recorded it.
    void observe(const QString& codigo, const PdvOutcome& outcome);
    // Whether the sync is held off: a no-sync alert that opens meanwhile gives that as its reason.
    void setPause(const SyncPause& pause) { m_pause = pause; }
    // The alerts of every registered PDV weighed now, in register order; a PDV that left the register takes its
    // episodes with it (each ends with its own event).
    QList<AlertEvent> evaluate(const QDateTime& now, const QList<RegisteredPdv>& registered);

    // The open episodes of the PDV, in the order they opened.
    QList<StaleAlert> openAlerts(const QString& codigo) const;
    // The PDVs watched, in register order.
    const QList<RegisteredPdv>& registered() const { return m_registered; }

    // One object per PDV for status.json: its state and reason, last sync, pending sales and the age of the oldest,
    // the rows failing in a row, the open alerts, and what the episodes are counted from.
    QJsonArray toJson(const QDateTime& now) const;
    // What toJson wrote; entries it cannot read are skipped.
    void restore(const QJsonArray& pdvs);

    // The alert's kind as status.json names it: SEM_SINCRONISMO, VENDA_PARADA, FALHAS_SEGUIDAS.
    static QString kindName(StaleAlert::Kind kind);
    // A time as status.json writes it: ISO 8601 with the offset from UTC.
    static QString isoText(const QDateTime& at);
    // The event as a line of the Eventos pane: the pane's time stamp, then its text.
    static QString lineOf(const AlertEvent& event);

private:
    struct FailingRow {
        QString table;
        QString key;
        QString message;
        int turns = 0; // turns in a row in which it failed
    };

    // What the alerts keep of one PDV.
    struct Watch {
        QString nome;
        QDateTime watchedSince; // first seen in the register: the no-sync episode of a PDV never synced counts from it
        PdvOutcome::Kind lastKind = PdvOutcome::Kind::NotVisited;
        bool lastClean = false;
        QDateTime lastSeen;
        QString reason;
        QDateTime lastFailureAt; // the last turn that did not end clean, and why: kept whatever the panes trim
        QString lastFailure;
        QDateTime lastSync; // the last turn that ran to its end
        int pendingSales = 0;
        QDateTime oldestPending;
        QDateTime pendingSince; // the first turn of the streak that left ready sales behind
        QList<FailingRow> failing;
        QList<StaleAlert> open;
        fb::ServerInfo server; // as the last attach found it
    };

    // Opens or ends the episode of the kind as the condition says; the texts are built only when needed.
    void settle(Watch& watch, const QString& codigo, StaleAlert::Kind kind, bool condition, const QDateTime& now,
                const std::function<QString()>& openText, const std::function<QString()>& endText,
                QList<AlertEvent>& events);
    bool enabled(StaleAlert::Kind kind) const;
    QList<FailingRow> failingTooLong(const Watch& watch) const;
    QString noSyncText(const Watch& watch, const QDateTime& now) const;
    QString stuckSalesText(const Watch& watch) const;
    QString failingRowsText(const Watch& watch) const;

    AlertThresholds m_thresholds;
    QHash<QString, Watch> m_watches; // by CODIGO
    QList<RegisteredPdv> m_registered;
    SyncPause m_pause;
};

} // namespace recebe

Q_DECLARE_METATYPE(recebe::AlertEvent)
Q_DECLARE_METATYPE(recebe::RegisteredPdv)
