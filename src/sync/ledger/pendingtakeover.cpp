/*
 * Moves what the four old journal files hold into the central ledger, once per run of the program.
 * run() goes through the files one after another under a lock shared by concurrent turns.
 * takeOver() handles one file: it reads the entries, checks them against the central database,
 * records the confirmed ones by PDV, commits, and only then deletes the file. That order lets an
 * interrupted takeover be repeated, since the file outlives the commit and entries already in the
 * ledger are skipped on the next pass.
 */
#include "sync/ledger/pendingtakeover.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "sync/cycle/enginesettings.h"
#include "sync/cycle/pdvturn.h"
#include "sync/ledger/ledger.h"
#include "sync/ledger/pendingjournal.h"
#include "sync/panes/logformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace recebe {

namespace {

// The array follows the order of PendingTakeover::Kind: CashBook is 2 and gives MOV_LIVROCAIXA. A
// kind added or moved there needs its table at the same place here.
QString tableOf(int kind)
{
    static const QString tables[] = {QStringLiteral("MOV_VENDAS"), QStringLiteral("MOV_RECEBER"),
                                     QStringLiteral("MOV_LIVROCAIXA"), QStringLiteral("MOV_NFE_INUTILIZADAS")};
    return tables[kind];
}

} // namespace

PendingTakeover::PendingTakeover(const EngineSettings& settings)
    : m_sales(settings.pendingSalesJournal())
    , m_receivables(settings.pendingReceivablesJournal())
    , m_cashBook(settings.pendingCashBookJournal())
    , m_voidedRanges(settings.pendingVoidedRangesJournal())
{
}

void PendingTakeover::run(PdvTurn& turn)
{
    // Turns side by side wait here while the first takes the files over: none may look a row up in the ledger before
    // the files' rows are recorded there.
    const std::lock_guard lock(m_lock);
    if (m_done)
        return;
    takeOver(turn, m_sales, Kind::Sales);
    takeOver(turn, m_receivables, Kind::Receivables);
    takeOver(turn, m_cashBook, Kind::CashBook);
    takeOver(turn, m_voidedRanges, Kind::VoidedRanges);
    // Reached also when takeOver() reported a file and left it in place, so such a file waits for
    // the next run of the program. An exception skips this line, and the next turn goes through
    // all four again; those already removed return at once.
    m_done = true;
}

void PendingTakeover::takeOver(PdvTurn& turn, const QString& path, Kind kind)
{
    const QString shown = QDir::toNativeSeparators(path);
    QList<pendingjournal::Entry> entries;
    try {
        // exists() follows a symbolic link and is false for a broken one; the second test lets
        // that case through to read(), which fails and gets it reported instead of passing as no
        // file.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return;
        entries = pendingjournal::read(path);
    } catch (const std::exception& e) {
        turn.logNow(Pane::RichEventos,
                    QStringLiteral(" - ARQUIVO DE PENDÊNCIAS NÃO LIDO, O SINCRONISMO SEGUE: ")
                        + QString::fromUtf8(e.what()));
        return;
    }

    const QString table = tableOf(int(kind));
    const QString centralRow = kind == Kind::Sales
        ? QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS WHERE COD_VENDA = ?")
        : QStringLiteral("SELECT CODIGO FROM %1 WHERE CODIGO = ?").arg(table);
    fb::Connection& central = turn.central();
    int recorded = 0;
    int dropped = 0;
    try {
        fb::Transaction unit(central);
        // Grouped by PDV because the ledger is searched and written for one PDV at a time.
        QMap<int, QList<Ledger::Entry>> byPdv;
        for (const pendingjournal::Entry& entry : std::as_const(entries)) {
            // IDENTIFICA for a sale, CODIGO for the others.
            const auto row = central.execute(centralRow, {entry.centralKey}).rowAs<QVariant>();
            // A central key another row took is no proof: a sale is told apart by IDENTIFICA, the PDV sale number.
            const bool stored
                = row && (kind != Kind::Sales || std::get<0>(*row).toString() == displayText(entry.identity.value(0)));
            if (!stored) {
                ++dropped;
                continue;
            }
            QList<Ledger::Entry>& ledger = byPdv[entry.pdv.toInt()];
            if (kind == Kind::Sales) {
                ledger.append(
                    {Ledger::saleKey(entry.identity.value(0), entry.identity.value(1), entry.identity.value(2)),
                     entry.centralKey});
                // The file names these rows only by their PDV table and key, so they are recorded
                // with no central key.
                for (const Mark& m : entry.marks.value_or(QList<Mark>{}))
                    ledger.append({Ledger::rowKey(m.table, m.key), std::nullopt});
            } else {
                // A range entry stands for every company's range of its CODIGO.
                ledger.append({Ledger::rowKey(table, entry.identity.value(0)), entry.centralKey});
            }
        }
        for (auto pdv = byPdv.cbegin(); pdv != byPdv.cend(); ++pdv) {
            QList<Ledger::Key> keys;
            for (const Ledger::Entry& e : pdv.value())
                keys.append(e.key);
            // A run stopped after recording them and before removing the file has left some in the ledger already.
            const Ledger::Found already = Ledger::find(central, pdv.key(), keys);
            QList<Ledger::Entry> missing;
            for (const Ledger::Entry& e : pdv.value()) {
                // An entry with an empty PDV key is left out here, and counts neither as recorded
                // nor as dropped.
                if (!already.contains(e.key) && !e.key.pdvKey.isEmpty())
                    missing.append(e);
            }
            Ledger::record(central, pdv.key(), missing, turn.now());
            // Counts ledger entries, not lines of the file: a new sale with three marks adds 4,
            // while a sale missing from the central database adds 1 to dropped whatever its marks.
            recorded += int(missing.size());
        }
        unit.commit();
    } catch (const fb::Refusal& e) {
        turn.logNow(Pane::RichEventos,
                    QStringLiteral(" - ARQUIVO DE PENDÊNCIAS MANTIDO, NOVA TENTATIVA NA PRÓXIMA "
                                   "EXECUÇÃO: ")
                        + shown + QStringLiteral(" - ") + fb::explained(e));
        return;
    }
    // Only after the commit: removed earlier, a refused commit would lose the entries. If the
    // removal fails, the next run reads the file again and finds its entries in the ledger.
    if (!QFile::remove(path)) {
        turn.logNow(Pane::RichEventos,
                    QStringLiteral(" - ARQUIVO DE PENDÊNCIAS PASSADO AO BANCO CENTRAL MAS NÃO "
                                   "REMOVIDO: ")
                        + shown);
        return;
    }
    turn.logNow(Pane::RichEventos,
                QStringLiteral(" - ARQUIVO DE PENDÊNCIAS PASSADO À TABELA SINC_RECEBIDOS E REMOVIDO: ") + shown
                    + QStringLiteral(" (%1 REGISTRO(S) REGISTRADO(S), %2 DESCARTADO(S))").arg(recorded).arg(dropped));
}

} // namespace recebe
