#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace recebe {

// Whether the sync is held off, why and since when: PARAR, the unlock command (both leave the timers off until
// CONTINUAR), the PDV list being edited (until Grava), or a stop of the program asked for. The window's banner, the
// tray, status.json, --status and the reason of an alert that opens meanwhile all say it.
struct SyncPause {
    enum class Cause {
        None, // the sync runs, or waits for the watchdog by itself
        Operator, // PARAR
        Unlock, // the unlock command left both timers off
        Editing, // "Editar Dados" or "Novo PDV": the sync waits for Grava
        Stop, // the program is ending
    };

    Cause cause = Cause::None;
    QDateTime since;
    QString stopReason; // for Stop: who asked (SIGTERM, OPERADOR)

    bool paused() const { return cause != Cause::None; }
    // The window's banner: what happened and what to do ("SINCRONISMO PARADO - CLIQUE EM CONTINUAR"), and its
    // second line: by what and since when.
    QString banner() const;
    QString bannerDetail() const;
    // Why, with the time: the second line of the banner, the reason of an alert, status.json's "motivo".
    QString reason() const;
    // status.json's "estado" of the sync: ATIVO, PARADO, ENCERRADO.
    QString stateName() const;

    friend bool operator==(const SyncPause&, const SyncPause&) = default;
};

} // namespace recebe

Q_DECLARE_METATYPE(recebe::SyncPause)
