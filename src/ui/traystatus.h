#pragma once

#include "pdvstate.h"
#include "sync/cycle/syncpause.h"

#include <QIcon>
#include <QList>
#include <QString>

namespace recebe {

// What the tray icon says without the window: how many PDVs are fine, failing, off line or in alert, which ones are
// not fine, whether the sync is held off; its picture is the program's icon with the worst state's picture on it.
class TrayStatus final {
public:
    struct Pdv {
        QString nome;
        PdvState::Kind state; // of its last visit, an open alert outweighing it
    };

    TrayStatus(const QList<Pdv>& pdvs, const SyncPause& pause);

    // Paused while the sync is held off; else the worst of the PDVs' states (Alert worst, Synced best); NotVisited
    // without PDVs.
    PdvState::Kind worst() const { return m_worst; }
    int synced() const { return m_synced; }
    int failing() const { return m_failing; }
    int offline() const { return m_offline; }
    int alerted() const { return m_alerted; }

    QString toolTip() const;
    // The program's icon with the worst state's picture in its lower right corner.
    QIcon icon(const QIcon& programIcon) const;

    // How bad a state is, for the worst one: higher is worse.
    static int severity(PdvState::Kind kind);

private:
    QList<Pdv> m_pdvs;
    SyncPause m_pause;
    PdvState::Kind m_worst = PdvState::Kind::NotVisited;
    int m_synced = 0;
    int m_failing = 0;
    int m_offline = 0;
    int m_alerted = 0;
    int m_unchecked = 0;
};

} // namespace recebe
