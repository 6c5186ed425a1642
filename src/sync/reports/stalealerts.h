#pragma once

#include "sync/cycle/enginesettings.h"
#include "sync/cycle/pdvoutcome.h"
#include "sync/cycle/platform.h"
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
        PdvClock, // the PDV server's clock too far from the engine's: its sales are dated on the wrong time
        Renumbered, // the PDV numbered new rows with keys of rows received before (its database made anew)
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
//
// Every span is measured on the monotonic clock: the wall clock set back or forward neither silences an episode nor
// opens one, and no age is ever negative. What the monotonic times were counted from (`monotonicEpoch`, the boot)
// goes into status.json too: a restart in the same boot goes on with the very same spans; after a reboot each time
// counts from its wall time, or from the restart when that lies ahead of the clock.
class StaleAlerts final {
public:
    explicit StaleAlerts(AlertThresholds thresholds, QString monotonicEpoch = QString());

    const AlertThresholds& thresholds() const { return m_thresholds; }

    // A PDV's turn as the cycle recorded it.
    void observe(const QString& codigo, const PdvOutcome& outcome);
    // Whether the sync is held off: a no-sync alert that opens meanwhile gives that as its reason.
    void setPause(const SyncPause& pause) { m_pause = pause; }
    // The alerts of every registered PDV weighed now, in register order; a PDV that left the register takes its
    // episodes with it (each ends with its own event).
    QList<AlertEvent> evaluate(const Moment& now, const QList<RegisteredPdv>& registered);

    // The open episodes of the PDV, in the order they opened.
    QList<StaleAlert> openAlerts(const QString& codigo) const;
    // The PDVs watched, in register order.
    const QList<RegisteredPdv>& registered() const { return m_registered; }

    // One object per PDV for status.json: its state and reason, last sync, pending sales and the age of the oldest,
    // the rows failing in a row, the open alerts, and what the episodes are counted from.
    QJsonArray toJson(const Moment& now) const;
    // What toJson wrote, read back at `now`; entries it cannot read are skipped.
    void restore(const QJsonArray& pdvs, const Moment& now);

    // The alert's kind as status.json names it: SEM_SINCRONISMO, VENDA_PARADA, FALHAS_SEGUIDAS, RELOGIO_PDV,
    // NUMERACAO_REINICIADA.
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

    // What the alerts keep of one PDV. A time without a wall time is none.
    struct Watch {
        QString nome;
        Moment watchedSince; // first seen in the register: the no-sync episode of a PDV never synced counts from it
        PdvOutcome::Kind lastKind = PdvOutcome::Kind::NotVisited;
        bool lastClean = false;
        QDateTime lastSeen;
        QString reason;
        QDateTime lastFailureAt; // the last turn that did not end clean, and why: kept whatever the panes trim
        QString lastFailure;
        Moment lastSync; // the last turn that ran to its end
        int pendingSales = 0;
        QDateTime oldestPending; // DATA and HORA of the oldest ready sale, on the PDV's clock, as shown
        // Since when that sale waits on the monotonic clock: its own time on the engine's clock (the PDV clock's
        // difference taken out), or the turn that first saw it when that is later (a sale dated ahead).
        qint64 oldestPendingMs = 0;
        Moment pendingSince; // the first turn of the streak that left ready sales behind
        std::optional<qint64> pdvClockOffset; // seconds, as the last turn that read it found
        QDateTime pdvClockReadAt;
        Moment renumberedAt; // the last turn that stored rows under keys held for others
        int renumberedRows = 0; // since the episode opened
        QList<FailingRow> failing;
        QList<StaleAlert> open;
        fb::ServerInfo server; // as the last attach found it
    };

    // Opens or ends the episode of the kind as the condition says; the texts are built only when needed.
    void settle(Watch& watch, const QString& codigo, StaleAlert::Kind kind, bool condition, const Moment& now,
                const std::function<QString()>& openText, const std::function<QString()>& endText,
                QList<AlertEvent>& events);
    bool enabled(StaleAlert::Kind kind) const;
    QList<FailingRow> failingTooLong(const Watch& watch) const;
    QString noSyncText(const Watch& watch, const Moment& now) const;
    QString stuckSalesText(const Watch& watch) const;
    QString failingRowsText(const Watch& watch) const;
    QString pdvClockText(const Watch& watch) const;

    AlertThresholds m_thresholds;
    QString m_monotonicEpoch;
    SyncPause m_pause;
    QHash<QString, Watch> m_watches; // by CODIGO
    QList<RegisteredPdv> m_registered;
};

} // namespace recebe

Q_DECLARE_METATYPE(recebe::AlertEvent)
Q_DECLARE_METATYPE(recebe::RegisteredPdv)
