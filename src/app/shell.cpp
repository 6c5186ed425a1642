#include "shell.h"

#include "db/dberror.h"
#include "failurereason.h"
#include "sync/logformat.h"
#include "sync/transfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace recebe {

const QString Shell::kDesignCaption = QStringLiteral("Sincronismo entre PDVs - Recebe [Quillon] 06/11/2020");
const QString Shell::kVersionSuffix = QStringLiteral(" Versão Quillon Alfa 1.0.0.5");
const QString Shell::kLblConexaoWaiting = QStringLiteral("AGUARDANDO CONECTAR NO BANCO DE DADOS LOCAL...");
const QString Shell::kHeldLine
    = QStringLiteral(" - SINCRONISMO EM ESPERA: HÁ UM PDV EM EDIÇÃO NA LISTA. GRAVE (BOTÃO GRAVA) OU CANCELE (ESC) O "
                     "REGISTRO PARA O SINCRONISMO CONTINUAR.");

Shell::Shell(EngineSettings settings, Platform platform, ShellView& view, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_engine(std::make_unique<Engine>(std::move(settings), platform))
    , m_cycle(*m_engine)
    , m_transfers(std::make_unique<Transfers>(m_engine->settings()))
{
    m_cycle.setSteps(m_transfers->steps());
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &Shell::resumeWatchdog);
}

Shell::~Shell()
{
    // The engine closes a PDV connection left open (the unlock command leaves one) after this shell's members
    // and its view are gone: the caption hooks must not run then.
    m_engine->ZConnection_OUT().setAfterConnect({});
    m_engine->ZConnection_OUT().setAfterDisconnect({});
    m_engine->TimerBanco().stop();
    m_engine->TIMER_BUSCA().stop();
    m_engine->Timerstatustimer().stop();
}

QString Shell::textoateocorrer(const QString& text, const QString& delimiter)
{
    if (delimiter.isEmpty())
        return QString();
    const qsizetype at = text.indexOf(delimiter);
    return at < 0 ? QString() : text.left(at);
}

void Shell::FormCreate()
{
    Engine& e = *m_engine;
    m_versionText = kDesignCaption + kVersionSuffix;
    e.ZConnectionIN().close();
    e.ZConnection_OUT().close();
    QDir().mkpath(e.settings().sqlPdvFolder());
    // The statement lists exist from construction on, empty.
    m_view.setLblBancoGen(QStringLiteral("BANCO DE DADOS GENERAL: ") + e.settings().centralDatabase
                          + QStringLiteral(" [")
                          + QDir::toNativeSeparators(e.settings().root + QLatin1String("/01.INI")) + u']');
    for (const QString& note : std::as_const(m_startupNotes))
        e.log(Pane::RichEventos, QStringLiteral(" - ") + note);
    e.ZConnection_OUT().setAfterConnect([this] { ZConnection_OUTAfterConnect(); });
    e.ZConnection_OUT().setAfterDisconnect([this] { ZConnection_OUTAfterDisconnect(); });

    const QString host = textoateocorrer(e.settings().centralDatabase, QStringLiteral(":"));
    if (!e.platform().probe.ping(host)) {
        e.TimerBanco().stop();
        m_view.verifique(QStringLiteral("NÃO CONSEGUI ENCONTRAR O COMPUTADOR: ") + host
                             + QStringLiteral(" NA REDE. IMPOSSÍVEL ATIVAR A CONEXÃO."),
                         true, 5000, 0);
        e.TimerBanco().start();
    }
}

void Shell::startTimers()
{
    Engine& e = *m_engine;
    connect(&e.TimerBanco(), &QTimer::timeout, this, &Shell::TimerBancoTimer);
    connect(&e.TIMER_BUSCA(), &QTimer::timeout, this, &Shell::TIMER_BUSCATimer);
    connect(&e.Timerstatustimer(), &QTimer::timeout, this, &Shell::TimerstatustimerTimer);
    if (!e.TimerBanco().isActive())
        e.TimerBanco().start();
    e.Timerstatustimer().start();
}

void Shell::TimerBancoTimer()
{
    Engine& e = *m_engine;
    // A watchdog check would reopen the register under a running cycle; the cycle switches the watchdog on again
    // when it ends.
    if (e.cycleRunning() || m_watchdogRunning)
        return;
    m_watchdogRunning = true;
    e.log(Pane::RichEventos, QStringLiteral(" -   VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
    e.TimerBanco().setInterval(30000);
    try {
        if (!e.ZConnectionIN().isOpen()) {
            e.ZConnectionIN().close();
            e.ZConnectionIN().open(e.centralParams());
            e.log(Pane::RichEventos, QStringLiteral(" -  OK - CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
            m_centralLost = false;
            // Everything opened on the previous attachment is gone with it.
            e.TBL_IN_VENDAS().close();
            e.TBL_IN_SUBTVENDAS().close();
            e.TBL_IN_MOV_RECEBER().close();
            e.TBL_IN_MOV_LIQCRECEBER().close();
            e.TBL_IN_MOV_CAIXA().close();
            e.QueryEmpresa().close();
            e.QueryEmpresa2().close();
            e.TBLPDV().close();
            e.QueryEmpresa().setSql({QStringLiteral("SELECT * FROM EMPRESA")});
            e.QueryEmpresa().open(e.ZConnectionIN());
            e.QueryEmpresa2().setSql({QStringLiteral("SELECT * FROM EMPRESA_2")});
            e.QueryEmpresa2().open(e.ZConnectionIN());
            e.TBLPDV().open(e.ZConnectionIN());
            makeExportFolders();
            m_view.setLblConexao(QStringLiteral("CONECTADO NO BANCO DE DADOS LOCAL."), ShellView::Color::Blue);
            e.processEvents();
        }
        // Not under the hands of an operator who is typing a PDV row: the sync waits until the row is saved.
        if (!e.TIMER_BUSCA().isActive() && !registerBeingTyped())
            e.TIMER_BUSCA().start();
        e.ZConnectionIN().commit();
        m_lastWatchdogError.clear();
    } catch (const std::exception& ex) {
        m_lastWatchdogError = SyncCycle::messageOf(ex);
        e.log(Pane::RichEventos, QStringLiteral(" -   ERRO - VERIFICANDO CONEXÃO COM BANCO DE DADOS. [TIMER BANCO]"));
        e.log(Pane::RichEventos,
              QStringLiteral(" -   ") + centralFailureReason(ex, e.settings().centralDatabase, e.settings().user));
    }
    m_watchdogRunning = false;
}

bool Shell::registerBeingTyped()
{
    const auto state = m_engine->TBLPDV().state();
    return state == PdvRegister::State::Edit || state == PdvRegister::State::Insert;
}

void Shell::TIMER_BUSCATimer()
{
    Engine& e = *m_engine;
    // A tick from a message point of the running cycle: the cycle refuses it and nothing else is to be said.
    if (e.cycleRunning())
        return;
    const bool held = registerBeingTyped();
    if (held && !m_holdReported)
        e.log(Pane::RichEventos, kHeldLine);
    m_holdReported = held;
    m_cycle.TIMER_BUSCATimer();
    if (m_cycle.lastOutcome() == SyncCycle::Outcome::Aborted && !e.stopRequested())
        afterInterruptedCycle();
}

QString Shell::clockTextIn(int ms) const
{
    return m_engine->platform().clock.now().addMSecs(ms).toString(QStringLiteral("HH:mm:ss"));
}

void Shell::afterInterruptedCycle()
{
    Engine& e = *m_engine;
    if (!e.ZConnectionIN().isOpen()) {
        // Nobody may be there to press CONTINUAR: the watchdog reconnects at its next tick and starts the sync.
        m_centralLost = true;
        e.TimerBanco().start();
        e.log(Pane::RichEventos,
              QStringLiteral(" - CONEXÃO COM O BANCO DE DADOS PERDIDA. NOVA TENTATIVA ÀS %1. "
                             "[TIMER BANCO]")
                  .arg(clockTextIn(e.TimerBanco().interval())));
        TimerstatustimerTimer();
        return;
    }
    if (m_resumeAfterMs <= 0)
        return;
    m_resumeTimer.start(m_resumeAfterMs);
    e.log(Pane::RichEventos,
          QStringLiteral(" - SINCRONISMO INTERROMPIDO. O TIMER BANCO VOLTA ÀS %1. [TIMER BANCO]")
              .arg(clockTextIn(m_resumeAfterMs)));
}

void Shell::resumeWatchdog()
{
    Engine& e = *m_engine;
    if (e.stopRequested() || e.cycleRunning())
        return;
    // Only a program without an operator resumes by itself: a register row still in edit is what the interrupted
    // cycle left, not a row someone is typing, and would hold every later cycle back.
    if (registerBeingTyped())
        e.TBLPDV().cancel();
    e.TimerBanco().start();
    TimerBancoTimer();
}

void Shell::requestStop(const QString& reason)
{
    Engine& e = *m_engine;
    if (e.stopRequested())
        return;
    e.requestStop();
    m_resumeTimer.stop();
    e.log(Pane::RichEventos,
          QStringLiteral(" - PEDIDO DE PARADA (%1): O PROGRAMA SERÁ ENCERRADO%2.")
              .arg(reason, e.cycleRunning() ? QStringLiteral(" AO FIM DO PASSO EM ANDAMENTO") : QString()));
    // Ends the event loop once the running handler (or the cycle it interrupted) has returned.
    QCoreApplication::exit(0);
}

void Shell::closeForExit()
{
    Engine& e = *m_engine;
    e.TimerBanco().stop();
    e.TIMER_BUSCA().stop();
    m_resumeTimer.stop();
    const bool wasOpen = e.ZConnectionIN().isOpen() || e.ZConnection_OUT().isOpen();
    e.ZConnection_OUT().close();
    e.ZConnectionIN().close();
    if (wasOpen)
        e.log(Pane::RichEventos, QStringLiteral(" - CONEXÕES COM OS BANCOS DE DADOS FECHADAS."));
}

bool Shell::isSafeFolderName(const QString& name)
{
    // A separator, a drive or a parent reference would lead out of the export folder.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':') || name.contains(QLatin1String(".."))
        || name.contains(QChar(0)))
        return false;
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String(".");
}

void Shell::makeExportFolders()
{
    Engine& e = *m_engine;
    PdvRegister& pdv = e.TBLPDV();
    const QString base = QDir::cleanPath(e.settings().exportFolder());
    for (int row = 0; row < pdv.recordCount(); ++row) {
        const QString nome = pdv.textAt(row, QStringLiteral("NOME"));
        // Blanks and control characters at either end do not make a name.
        QStringView core(nome);
        while (!core.isEmpty() && core.front().unicode() < 33)
            core = core.mid(1);
        while (!core.isEmpty() && core.back().unicode() < 33)
            core.chop(1);
        if (core.isEmpty())
            continue;
        const QString folder = base + u'/' + nome + QLatin1String("/SQL_ERROR");
        if (!isSafeFolderName(nome) || !QDir::cleanPath(folder).startsWith(base + u'/')) {
            e.log(Pane::RichEventos,
                  QStringLiteral(" - PASTA DE EXPORTAÇÃO NÃO CRIADA: NOME DE PDV INVÁLIDO PARA PASTA: ") + nome);
            continue;
        }
        QDir().mkpath(folder);
    }
}

void Shell::TimerstatustimerTimer()
{
    // While a lost central connection waits for the watchdog's next tick, its panel does not show green.
    m_view.setStatusPanels(m_engine->TimerBanco().isActive() && !m_centralLost, m_engine->TIMER_BUSCA().isActive());
}

void Shell::pararTimers()
{
    m_engine->TimerBanco().stop();
    m_engine->TIMER_BUSCA().stop();
}

void Shell::continuarTimers()
{
    m_engine->TimerBanco().start();
    m_engine->TIMER_BUSCA().start();
}

void Shell::ZConnection_OUTAfterConnect()
{
    m_view.setCaption(m_versionText + QStringLiteral(" - CONECTADO COM: ") + m_engine->ZConnection_OUT().database());
}

void Shell::ZConnection_OUTAfterDisconnect()
{
    m_view.setCaption(m_versionText + QStringLiteral(" - DESCONECTADO"));
}

} // namespace recebe
