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

// How each table's rows are found on the PDV by the ledger's key.
struct PdvTable {
    QString table;
    QString keyColumn;
};

const QList<PdvTable>& pdvTables()
{
    static const QList<PdvTable> tables{
        {QStringLiteral("MOV_VENDAS"), QStringLiteral("COD_VENDA")},
        {QStringLiteral("MOV_SUBTVENDAS"), QStringLiteral("COD_SUBVENDA")},
        {QStringLiteral("MOV_RECEBER"), QStringLiteral("CODIGO")},
        {QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("CODIGO")},
        {QStringLiteral("MOV_CHEQUES"), QStringLiteral("CODIGO")},
        {QStringLiteral("MOV_LIVROCAIXA"), QStringLiteral("CODIGO")},
        {QStringLiteral("MOV_NFE_INUTILIZADAS"), QStringLiteral("CODIGO")},
    };
    return tables;
}

// Entries per block of deletes: each DELETE names one entry by its whole primary key, so the server finds it by the key
// whatever the ledger's size (a key list beside the PDV and table would not be used for the key); unused places are
// null and delete nothing.
constexpr int kEntriesPerBlock = 100;

// The next day that holds old entries, from `from` on (the index IX_SINC_RECEBIDOS_PDV_EM finds it).
const QString kOldestFrom = QStringLiteral(
    "SELECT MIN(RECEBIDO_EM) FROM SINC_RECEBIDOS WHERE PDV = ? AND RECEBIDO_EM >= ? AND RECEBIDO_EM < ?");
const QString kOfADay = QStringLiteral("SELECT TABELA, CHAVE_PDV, COMPLEMENTO FROM SINC_RECEBIDOS WHERE PDV = ? AND "
                                       "RECEBIDO_EM >= ? AND RECEBIDO_EM < ?");

const QString& deleteBlock()
{
    static const QString sql = [] {
        QStringList params{QStringLiteral("P INTEGER = ?")};
        QString body;
        for (int i = 0; i < kEntriesPerBlock; ++i) {
            params << QStringLiteral("T%1 VARCHAR(31) CHARACTER SET ISO8859_1 = ?").arg(i)
                   << QStringLiteral("K%1 VARCHAR(40) CHARACTER SET ISO8859_1 = ?").arg(i)
                   << QStringLiteral("C%1 VARCHAR(40) CHARACTER SET ISO8859_1 = ?").arg(i);
            body += QStringLiteral("DELETE FROM SINC_RECEBIDOS WHERE PDV = :P AND TABELA = :T%1 AND CHAVE_PDV = :K%1 "
                                   "AND COMPLEMENTO = :C%1; N = N + ROW_COUNT; ")
                        .arg(i);
        }
        return QStringLiteral("EXECUTE BLOCK (") + params.join(QStringLiteral(", "))
            + QStringLiteral(") RETURNS (N INTEGER) AS BEGIN N = 0; ") + body + QStringLiteral("SUSPEND; END");
    }();
    return sql;
}

// The PDV keys of every row still unmarked, by table: one query per table. Every entry under such a key stays,
// whatever its complement.
QHash<QString, QSet<QString>> unmarkedKeys(PdvTurn& turn)
{
    QHash<QString, QSet<QString>> keys;
    for (const PdvTable& t : pdvTables()) {
        QSet<QString>& set = keys[t.table];
        const QString sql = QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE SINCRONIZADO IS DISTINCT FROM 1")
                                .arg(t.keyColumn, t.table);
        // The key column's type is the shop's schema's (an INTEGER here, a NUMERIC there).
        for (const auto& [key] : turn.pdv().execute(sql).rowsAs<std::optional<QVariant>>()) {
            if (key)
                set.insert(Ledger::keyText(*key));
        }
    }
    return keys;
}

// Deletes the PDV's entries recorded in [from, to) whose keys name no unmarked row; gives how many went.
int forgetDay(fb::Connection& central, int pdv, const QDateTime& from, const QDateTime& to,
              const QHash<QString, QSet<QString>>& unmarked)
{
    using Entry = std::tuple<QString, QString, QString>; // TABELA, CHAVE_PDV, COMPLEMENTO
    QList<Entry> entries;
    for (const Entry& entry : central.execute(kOfADay, {pdv, from, to}).rowsAs<QString, QString, QString>()) {
        const auto& [table, pdvKey, complement] = entry;
        if (!unmarked.value(table).contains(pdvKey))
            entries.append(entry);
    }
    int forgotten = 0;
    for (qsizetype at = 0; at < entries.size(); at += kEntriesPerBlock) {
        QVariantList params{pdv};
        for (qsizetype i = at; i < at + kEntriesPerBlock; ++i) {
            if (i < entries.size()) {
                const auto& [table, pdvKey, complement] = entries[i];
                params << table << pdvKey << complement;
            } else {
                params << QVariant() << QVariant() << QVariant();
            }
        }
        forgotten += central.execute(deleteBlock(), params).scalarAs<qint32>();
    }
    return forgotten;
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
    // Turns side by side prune their own PDVs' entries; only this record of the days is theirs in common.
    const auto prunedToday = [&] {
        const std::lock_guard lock(m_lastRunLock);
        m_lastRun.insert(codigo, today);
    };
    {
        const std::lock_guard lock(m_lastRunLock);
        if (m_lastRun.value(codigo) == today)
            return;
    }

    const QDateTime cutoff(today.addDays(-m_keepDays), QTime(0, 0));
    fb::Connection& central = turn.central();
    const int pdv = codigo.toInt();
    int forgotten = 0;
    try {
        QHash<QString, QSet<QString>> unmarked;
        bool unmarkedRead = false;
        QDateTime from(QDate(1900, 1, 1), QTime(0, 0));
        while (!turn.stopRequested()) {
            fb::Transaction unit(central);
            const auto oldest = central.execute(kOldestFrom, {pdv, from, cutoff}).scalarAs<std::optional<QDateTime>>();
            if (!oldest) {
                unit.commit();
                break;
            }
            // Only when there is something old to weigh does the PDV get asked which of its rows are unmarked.
            if (!unmarkedRead) {
                unmarked = unmarkedKeys(turn);
                unmarkedRead = true;
            }
            const QDateTime dayStart(oldest->date(), QTime(0, 0));
            const QDateTime dayEnd = std::min(dayStart.addDays(1), cutoff);
            forgotten += forgetDay(central, pdv, dayStart, dayEnd, unmarked);
            unit.commit();
            from = dayEnd;
        }
    } catch (const fb::Refusal& e) {
        turn.logNow(Pane::RichEventos,
                    QStringLiteral(" - LIMPEZA DA TABELA SINC_RECEBIDOS NÃO CONCLUÍDA, NOVA "
                                   "TENTATIVA AMANHÃ - ")
                        + turn.row().nome + QStringLiteral(" - ") + fb::explained(e));
        prunedToday();
        return;
    }
    // A stop in the middle leaves the rest for the next turn of the day.
    if (!turn.stopRequested())
        prunedToday();
    if (forgotten > 0)
        turn.logNow(Pane::RichEventos,
                    QStringLiteral(" - SINC_RECEBIDOS: %1 REGISTRO(S) COM MAIS DE %2 DIAS APAGADO(S) - ")
                            .arg(QString::number(forgotten), QString::number(m_keepDays))
                        + turn.row().nome);
}

} // namespace recebe
