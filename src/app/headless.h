#pragma once

#include "enginethread.h"
#include "sync/ledger/resend.h"

#include <QTextStream>
#include <memory>
#include <mutex>

namespace recebe {

// The program without a window: the same engine on its own thread, the same timers and behaviour; every log line
// goes to standard output as "[<pane>] <line>", a statement runner's box becomes "[Mensagem] <text>" and never
// waits, and each cycle that walked the register ends with one "[Resumo]" line. The lines are printed on the
// engine's thread as they are written, so none is lost at the end. A stale alert opened or ended is one "[Alerta]"
// line, printed on the monitor's thread.
class HeadlessRunner final {
public:
    static constexpr int kResumeAfterInterruptionMs = 60000;

    explicit HeadlessRunner(EngineSettings settings);

    // Runs until the process is told to stop (EngineThread::requestStop). Returns the exit status.
    int run();
    // Connects once, runs one cycle, returns Shell::runOnce's status (the reason of a 2 goes to standard error).
    int runOnce();
    // --conferencia: connects once, reconciles every PDV of the register over the last `days` days (0: the
    // settings' own), prints the table and, when csvPath is not empty, writes it there as CSV. Returns 0 when every
    // PDV agrees or has rows only pending, 1 on a difference, a PDV that could not be checked or a CSV that could not
    // be written, 2 as runOnce.
    int runReconciliation(int days, const QString& csvPath);
    // --reenviar PDV TABELA CHAVE: connects once, prints what the re-send would do and asks; on "S" from `answers`
    // re-sends it and prints its line. Returns 0 when re-sent, 1 when refused or not confirmed, 2 as runOnce.
    int runResend(const Resend::Request& request, QTextStream& answers);

    // --security-check: the local findings, then the links' as SecurityCheck reads them on the engine's thread, and
    // the notes of the settings that concern the credentials. Returns 0 (nothing weak), 1 (something weak) or 2 (no
    // connection to the central database; what could be told without it is printed).
    int runSecurityCheck(const QStringList& notes);

    EngineThread& engine() { return *m_engine; }

private:
    // On the journal's stream (JOURNAL_STREAM) each line starts with its syslog priority, "<3>", and leaves out the
    // date and time the journal keeps itself.
    void print(const QString& tag, const QString& text, bool failure = false);
    // Why the central database could not be used, on standard error.
    void reportNoCentral(const Shell::OnceResult& result);

    std::mutex m_outLock; // the engine's and the monitor's threads both print
    QTextStream m_out;
    bool m_journal = false;
    std::unique_ptr<EngineThread> m_engine;
};

} // namespace recebe
