#pragma once

#include "shellview.h"
#include "sync/cycle.h"
#include "sync/engine.h"

#include <QObject>
#include <memory>

namespace recebe {

class Transfers;

// The program's timers and what they drive: start-up (FormCreate), the central database watchdog (TimerBanco), the
// sync cycle (TIMER_BUSCA) and the status panels (Timerstatustimer). Qt Core only: the window and the headless
// runner both sit on top of it.
class Shell final : public QObject {
public:
    static const QString kDesignCaption;
    static const QString kVersionSuffix;
    static const QString kLblConexaoWaiting;

    Shell(EngineSettings settings, Platform platform, ShellView& view, QObject* parent = nullptr);
    ~Shell() override;

    Engine& engine() { return *m_engine; }
    SyncCycle& cycle() { return m_cycle; }
    const QString& versionText() const { return m_versionText; }

    // The create handler's work, in its order, apart from what only the window does (first tab, grid mode).
    void FormCreate();
    // Connects the timers to their handlers and starts TimerBanco and Timerstatustimer.
    void startTimers();

    void TimerBancoTimer();
    void TIMER_BUSCATimer() { m_cycle.TIMER_BUSCATimer(); }
    void TimerstatustimerTimer();

    // "PARAR" and "CONTINUAR".
    void pararTimers();
    void continuarTimers();

    // The last watchdog failure's message (the pane shows only the fixed ERRO line).
    const QString& lastWatchdogError() const { return m_lastWatchdogError; }

    static QString textoateocorrer(const QString& text, const QString& delimiter);
    // Whether a PDV name may name a folder directly under the export folder.
    static bool isSafeFolderName(const QString& name);

private:
    void makeExportFolders();
    void ZConnection_OUTAfterConnect();
    void ZConnection_OUTAfterDisconnect();

    ShellView& m_view;
    std::unique_ptr<Engine> m_engine;
    SyncCycle m_cycle;
    std::unique_ptr<Transfers> m_transfers;
    QString m_versionText;
    QString m_lastWatchdogError;
    bool m_watchdogRunning = false;
};

} // namespace recebe
