#include "sync/ledger/ledgerpruning.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "sync/cycle/pdvturn.h"
#include "sync/ledger/ledger.h"

#include <QSet>

namespace recebe {

namespace {

// How each table's rows are found on the PDV by the ledger's key, and what else tells them apart.
struct PdvTable {
    QString table;
    QString keyColumn;
    QStringList complementColumns; // a sale's SERIE and ORDEM, a range's EMPRESA
};

const QList<PdvTable>& pdvTables()
{
    static const QList<PdvTable> tables{
        {QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA"), {QStringLiteral("SERIE"), QStringLiteral("ORDEM")}},
        {QStringLiteral("MOV_SUBTVENDAS"), QStringLiteral("COD_SUBVENDA"), {}},
        {QStringLiteral("MOV_RECEBER"), QStringLiteral("CODIGO"), {}},
        {QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("CODIGO"), {}},
        {QStringLiteral("MOV_CHEQUES"), QStringLiteral("CODIGO"), {}},
        {QStringLiteral("MOV_LIVROCAIXA"), QStringLiteral("CODIGO"), {}},
        {QStringLiteral("MOV_NFE_INUTILIZADAS"), QStringLiteral("CODIGO"), {QStringLiteral("EMPRESA")}},
    };
    return tables;
}

constexpr int kKeysPerQuery = 50;

// The keys among `keys` (all of `table`) whose PDV rows are still unmarked.
QSet<Ledger::Key> stillUnmarked(PdvTurn& turn, const PdvTable& table, const QList<Ledger::Key>& keys)
{
    QStringList markers;
    for (int i = 0; i < kKeysPerQuery; ++i)
        markers.append(QStringLiteral("?"));
    const QStringList columns = QStringList{table.keyColumn} + table.complementColumns;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4) AND (SINCRONIZADO IS NULL OR SINCRONIZADO "
                                       "<> 1)")
                            .arg(columns.join(QStringLiteral(", ")), table.table, table.keyColumn,
                                 markers.join(QStringLiteral(", ")));
    QSet<Ledger::Key> unmarked;
    for (qsizetype at = 0; at < keys.size(); at += kKeysPerQuery) {
        QVariantList params;
        for (qsizetype i = at; i < at + kKeysPerQuery; ++i)
            params.append(i < keys.size() ? QVariant(keys[i].pdvKey) : QVariant());
        for (const QVariantList& row : turn.pdv().execute(sql, params).rows()) {
            if (table.table == QLatin1String("MOV_VENDAS")) {
                unmarked.insert(Ledger::saleKey(row.value(0), row.value(1), row.value(2)));
            } else if (table.table == QLatin1String("MOV_NFE_INUTILIZADAS")) {
                unmarked.insert(Ledger::rangeKey(row.value(0), row.value(1)));
                unmarked.insert(Ledger::rowKey(table.table, row.value(0))); // taken over from a pending file
            } else {
                unmarked.insert(Ledger::rowKey(table.table, row.value(0)));
            }
        }
    }
    return unmarked;
}

} // namespace

LedgerPruning::LedgerPruning(int keepDays)
    : m_keepDays(keepDays)
{
}

void LedgerPruning::run(PdvTurn& turn)
{
    const QDate today = turn.today();
    const QString& codigo = turn.row().codigo;
    {
        // Turns side by side prune their own PDVs' entries; only this record of the days is theirs in common.
        const std::lock_guard lock(m_lastRunLock);
        if (m_lastRun.value(codigo) == today)
            return;
        m_lastRun.insert(codigo, today);
    }

    const QDateTime cutoff(today.addDays(-m_keepDays), QTime(0, 0));
    fb::Connection& central = turn.central();
    const int pdv = codigo.toInt();
    int forgotten = 0;
    try {
        for (int batch = 0; batch < kBatchesPerDay && !turn.stopRequested(); ++batch) {
            fb::Transaction unit(central);
            const QList<Ledger::Entry> old = Ledger::recordedBefore(central, pdv, cutoff, kBatch);
            QList<Ledger::Key> forget;
            for (const PdvTable& table : pdvTables()) {
                QList<Ledger::Key> keys;
                for (const Ledger::Entry& e : old) {
                    if (e.key.table == table.table)
                        keys.append(e.key);
                }
                if (keys.isEmpty())
                    continue;
                const QSet<Ledger::Key> unmarked = stillUnmarked(turn, table, keys);
                for (const Ledger::Key& key : std::as_const(keys)) {
                    if (!unmarked.contains(key))
                        forget.append(key);
                }
            }
            Ledger::forget(central, pdv, forget);
            unit.commit();
            forgotten += int(forget.size());
            // What is left of the old entries belongs to rows still unmarked: they stay, and so would the batch.
            if (old.size() < kBatch || forget.isEmpty())
                break;
        }
    } catch (const fb::ConnectionLost&) {
        throw;
    } catch (const fb::DbError& e) {
        turn.logNow(Pane::RichEventos,
                    QStringLiteral(" - LIMPEZA DA TABELA SINC_RECEBIDOS NÃO CONCLUÍDA, NOVA "
                                   "TENTATIVA AMANHÃ - ")
                        + turn.row().nome + QStringLiteral(" - ") + fb::explained(e));
        return;
    }
    if (forgotten > 0)
        turn.logNow(Pane::RichEventos,
                    QStringLiteral(" - SINC_RECEBIDOS: %1 REGISTRO(S) COM MAIS DE %2 DIAS APAGADO(S) - ")
                            .arg(forgotten)
                            .arg(m_keepDays)
                        + turn.row().nome);
}

} // namespace recebe
