#pragma once

#include "db/connection.h"
#include "db/dataset.h"
#include "db/insertonlytable.h"
#include "db/toolkit.h"
#include "logpanes.h"
#include "pdvregister.h"
#include "pdvturn.h"
#include "platform.h"

#include <QTimer>
#include <optional>

namespace recebe {

struct EngineSettings {
    QString root; // the folder that stands for C:\VELTRIXSYS
    QString centralDatabase; // central database string (01.INI, GENERAL/DATABASE)
    QString pdvDatabasePath; // database path on each PDV's server (01.INI, SINCRONIZADOR/PDV_DATABASE)
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString centralCharset = QStringLiteral("ISO8859_1");
    QString pdvCharset = QStringLiteral("NONE"); // the PDV database's own: text passes byte for byte
    int connectTimeoutMs = 5000;
    int lockTimeoutSeconds = 10;

    QString lastErrorSql1() const { return root + QLatin1String("/LastErrorSql1.Txt"); }
    QString lastErrorSql2() const { return root + QLatin1String("/LastErrorSql2.Txt"); }
    QString failureJournal() const { return root + QLatin1String("/ErrosSql.log"); }
    QString sqlPdvFolder() const { return root + QLatin1String("/SQL_PDV"); }
    QString exportFolder() const { return root + QLatin1String("/PDV/EXPORT"); }
    QString pendingSalesJournal() const { return root + QLatin1String("/VendasPendentes.journal"); }
    QString pendingReceivablesJournal() const { return root + QLatin1String("/ReceberPendentes.journal"); }
    QString pendingCashBookJournal() const { return root + QLatin1String("/CaixaPendentes.journal"); }
    QString pendingVoidedRangesJournal() const { return root + QLatin1String("/InutilizadasPendentes.journal"); }
};

// Every component the program keeps for its whole life: the two connections, the datasets on them, the PDV
// register, the insert-only central tables, the toolkit, the timers and the log panes. The behaviours live in their
// own classes (the sync cycle, each transfer, the watchdog) and work on these components.
class Engine final {
public:
    Engine(EngineSettings settings, Platform platform);
    ~Engine();

    const EngineSettings& settings() const { return m_settings; }
    Platform& platform() { return m_platform; }
    LogPanes& panes() { return m_panes; }
    void log(Pane pane, const QString& message) { m_panes.log(pane, message); }
    void processEvents() { m_platform.pump.processEvents(); }

    fb::Connection& ZConnectionIN() { return m_in; }
    fb::Connection& ZConnection_OUT() { return m_out; }
    fb::ConnectParams centralParams() const;
    fb::ConnectParams pdvParams(const QString& database) const;
    // The IP text exactly as stored, ":" and the PDV database path.
    QString pdvDatabaseString(const QString& ip) const { return ip + u':' + m_settings.pdvDatabasePath; }

    PdvRegister& TBLPDV() { return m_pdv; }
    fb::Dataset& QueryEmpresa() { return m_queryEmpresa; }
    fb::Dataset& QueryEmpresa2() { return m_queryEmpresa2; }

    // PDV side, for the PDV commands (the transfers read the PDV through datasets of their own)
    fb::Dataset& SQLOUT() { return m_sqlOut; }
    fb::Dataset& TBLOUT_VENDAS() { return m_outVendas; }

    // Central side
    fb::InsertOnlyTable& TBL_IN_VENDAS() { return m_inVendas; }
    fb::InsertOnlyTable& TBL_IN_SUBTVENDAS() { return m_inSubtvendas; }
    fb::InsertOnlyTable& TBL_IN_MOV_RECEBER() { return m_inReceber; }
    fb::InsertOnlyTable& TBL_IN_MOV_LIQCRECEBER() { return m_inLiqcreceber; }
    fb::InsertOnlyTable& TBL_IN_MOV_CAIXA() { return m_inCaixa; }
    fb::Toolkit& toolkit() { return m_toolkit; }
    CentralTables centralTables();
    void closeCentralTables();

    // What the transfers of one PDV's turn work with.
    PdvTurn turnFor(PdvRow row);

    QTimer& TimerBanco() { return m_timerBanco; }
    QTimer& TIMER_BUSCA() { return m_timerBusca; }
    QTimer& Timerstatustimer() { return m_timerStatus; }

    // True while a sync cycle runs (including at its message points).
    bool cycleRunning() const { return m_cycleRunning; }
    void setCycleRunning(bool running) { m_cycleRunning = running; }

    // Asked to stop (a signal, the window closing): a running cycle ends after the sale or entry in hand.
    void requestStop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }

    // Rows moved into the central database in the current PDV turn, counted as the transfers commit them.
    void countRowsMoved(int rows) { m_rowsMoved += rows; }
    int rowsMoved() const { return m_rowsMoved; }
    void resetRowsMoved() { m_rowsMoved = 0; }

private:
    EngineSettings m_settings;
    Platform m_platform;
    LogPanes m_panes;
    fb::Connection m_in;
    fb::Connection m_out;
    PdvRegister m_pdv;
    fb::Dataset m_queryEmpresa{QStringLiteral("QueryEmpresa")};
    fb::Dataset m_queryEmpresa2{QStringLiteral("QueryEmpresa2")};
    fb::Dataset m_sqlOut{QStringLiteral("SQLOUT")};
    fb::Dataset m_outVendas{QStringLiteral("TBLOUT_VENDAS")};
    fb::InsertOnlyTable m_inVendas;
    fb::InsertOnlyTable m_inSubtvendas;
    fb::InsertOnlyTable m_inReceber;
    fb::InsertOnlyTable m_inLiqcreceber;
    fb::InsertOnlyTable m_inCaixa;
    fb::Toolkit m_toolkit;
    QTimer m_timerBanco;
    QTimer m_timerBusca;
    QTimer m_timerStatus;
    bool m_cycleRunning = false;
    bool m_stopRequested = false;
    int m_rowsMoved = 0;
};

} // namespace recebe
