#include "sync/cycle/pdvturn.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "sync/cycle/sharedrows.h"

#include <algorithm>

namespace recebe {

PdvTurn::PdvTurn(fb::Connection& central, fb::Connection& pdv, CentralWriting writing, CentralTables tables,
                 PaneWriter& panes, Platform platform, PdvRow row, std::function<bool()> stopRequested)
    : m_central(central)
    , m_pdv(pdv)
    , m_writing(writing)
    , m_tables(tables)
    , m_panes(panes)
    , m_platform(platform)
    , m_row(std::move(row))
    , m_stopRequested(std::move(stopRequested))
    , m_sharedRows(writing.sharedRows.stock(), std::defer_lock)
{
}

PdvTurn::~PdvTurn() = default;

void PdvTurn::enterSharedRows()
{
    if (!m_sharedRows.owns_lock())
        m_sharedRows.lock();
}

void PdvTurn::leaveSharedRows()
{
    if (m_sharedRows.owns_lock())
        m_sharedRows.unlock();
}

void PdvTurn::log(Pane pane, const QString& message)
{
    if (m_holding)
        m_held.append({false, pane, message});
    else
        m_panes.log(pane, message);
}

void PdvTurn::trimPanes()
{
    // Trimming is queued as an entry of its own, so that on release it happens between the same
    // lines as it was asked for; the pane in it is not used.
    if (m_holding)
        m_held.append({true, Pane::RichEventos, QString()});
    else
        m_panes.trim();
}

void PdvTurn::holdLines()
{
    m_holding = true;
}

void PdvTurn::dropHeldLinesSince(qsizetype mark)
{
    if (mark < m_held.size())
        m_held.resize(mark);
}

void PdvTurn::dropHeldLines(qsizetype from, qsizetype to)
{
    m_held.remove(from, std::min(to, m_held.size()) - from);
}

void PdvTurn::dropHeldLines()
{
    m_held.clear();
    m_holding = false;
}

void PdvTurn::releaseHeldLines()
{
    m_holding = false;
    // The queue is emptied and the flag cleared before writing, so a line logged meanwhile goes
    // straight to the panes and not into the list being walked.
    const QList<HeldLine> held = std::exchange(m_held, {});
    for (const HeldLine& line : held) {
        if (line.trim)
            m_panes.trim();
        else
            m_panes.log(line.pane, line.message);
    }
}

bool PdvTurn::moveRow(const QString& table, const QString& pdvKey, const std::function<void()>& move)
{
    try {
        move();
        return true;
    } catch (const fb::Refusal& e) {
        rowFailed(table, pdvKey, fb::explained(e));
        return false;
    }
}

void PdvTurn::leaveSaleBehind(const QVariant& pdvSaleNumber)
{
    // A null number names no sale, so it is neither stored nor found. Keys are compared as 64-bit
    // integers, whatever integer type the value came in.
    if (!pdvSaleNumber.isNull())
        m_salesLeftBehind.insert(pdvSaleNumber.toLongLong());
}

bool PdvTurn::saleLeftBehind(const QVariant& pdvSaleNumber) const
{
    return !pdvSaleNumber.isNull() && m_salesLeftBehind.contains(pdvSaleNumber.toLongLong());
}

void PdvTurn::readPdvClock()
{
    // 'NOW' rather than CURRENT_TIMESTAMP: the server's local time without a time zone on every version.
    static const QString kServerTime = QStringLiteral("SELECT CAST('NOW' AS TIMESTAMP) FROM RDB$DATABASE");
    const Moment before = m_platform.clock.moment();
    QDateTime server;
    try {
        server = m_platform.clock.fromServer(m_pdv.execute(kServerTime).scalar().toDateTime());
    } catch (const fb::Refusal&) {
        return;
    }
    if (!server.isValid())
        return;
    // The server read its clock half way through the round trip.
    const QDateTime middle = before.wall.addMSecs(m_platform.clock.moment().msecsSince(before) / 2);
    m_pdvClockOffset = (middle.msecsTo(server) + (middle.msecsTo(server) >= 0 ? 500 : -500)) / 1000;
}

void PdvTurn::saleMoved(const QDateTime& soldAt, const QDateTime& committedAt)
{
    ++m_salesMoved;
    if (!soldAt.isValid())
        return;
    // A sale dated ahead of its own commit was dated by a clock that runs ahead: it waited no time.
    const qint64 lag = soldAt.addSecs(-m_pdvClockOffset.value_or(0)).secsTo(committedAt);
    if (lag < 0)
        ++m_salesDatedAhead;
    m_lagSeconds.append(std::max<qint64>(0, lag));
}

// Built by concatenation: keys and messages come from the databases and may hold anything, "%1" included.
QString PdvTurn::rowText(const QString& table, const QString& pdvKey) const
{
    return u'[' + table + u']' + m_row.nome + QStringLiteral(" CHAVE NO PDV:") + pdvKey;
}

void PdvTurn::rowFailed(const QString& table, const QString& pdvKey, const QString& message)
{
    // Written with logNow(), so dropping the unit's held lines does not take the failure line with
    // them.
    m_failedRows.append({table, pdvKey, message});
    logNow(Pane::RichEventos,
           QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - ") + rowText(table, pdvKey)
               + QStringLiteral(" - ") + message);
}

void PdvTurn::markPending(const QString& table, const QString& pdvKey, qint32 centralKey, const QString& message)
{
    // Counted as failed although the row is stored centrally, so the turn does not pass as clean
    // while the mark is missing.
    m_failedRows.append({table, pdvKey, message});
    logNow(Pane::RichEventos,
           QStringLiteral(" - GRAVADO NO SERVIDOR, BAIXA NO PDV PENDENTE - ") + rowText(table, pdvKey)
               + QStringLiteral(" CÓDIGO NO SERVIDOR:") + QString::number(centralKey) + QStringLiteral(" - ")
               + message);
}

void PdvTurn::takenElsewhere(const QString& table, const QString& pdvKey)
{
    // Adds nothing to the failed rows: a row received by another program does not keep this turn
    // from being clean.
    logNow(Pane::RichEventos, QStringLiteral(" - JÁ RECEBIDO POR OUTRO SINCRONIZADOR - ") + rowText(table, pdvKey));
}

void PdvTurn::pendingKept(const QString& table, const QString& pdvKey, qint32 centralKey, const QString& message)
{
    m_failedRows.append({table, pdvKey, message});
    logNow(Pane::RichEventos,
           QStringLiteral(" - PENDÊNCIA MANTIDA PARA O PRÓXIMO CICLO - ") + rowText(table, pdvKey)
               + QStringLiteral(" CÓDIGO NO SERVIDOR:") + QString::number(centralKey) + QStringLiteral(" - ")
               + message);
}

void PdvTurn::unitUndone(const QString& table, const QStringList& pdvKeys)
{
    // One entry per key but a single line: three keys add 3 to rowsFailed() and appear together,
    // separated by commas.
    for (const QString& key : pdvKeys)
        m_failedRows.append({table, key, QStringLiteral("desfeito no servidor")});
    logNow(Pane::RichEventos,
           QStringLiteral(" - DESFEITO NO SERVIDOR, NOVA TENTATIVA NO PRÓXIMO CICLO - ")
               + rowText(table, pdvKeys.join(QStringLiteral(", "))));
}

void PdvTurn::commitInDoubt(const QString& table, const QStringList& pdvKeys)
{
    // Counted per key as in unitUndone(), but the text claims neither success nor undoing, because
    // the result of the commit is unknown at this point.
    for (const QString& key : pdvKeys)
        m_failedRows.append({table, key, QStringLiteral("gravação no servidor sem confirmação")});
    logNow(Pane::RichEventos,
           QStringLiteral(" - GRAVAÇÃO NO SERVIDOR SEM CONFIRMAÇÃO, CONFERIDA NO PRÓXIMO CICLO - ")
               + rowText(table, pdvKeys.join(QStringLiteral(", "))));
}

void PdvTurn::renumbered(const QList<std::pair<QString, QStringList>>& keysByTable)
{
    QString keys;
    for (const auto& [table, pdvKeys] : keysByTable) {
        keys += QStringLiteral(" - [") + table + u']' + pdvKeys.join(QStringLiteral(", "));
        m_renumberedRows += int(pdvKeys.size());
    }
    log(Pane::RichEventos,
        QStringLiteral(" - PDV ") + m_row.nome
            + QStringLiteral(" COM NUMERAÇÃO REINICIADA: CHAVE(S) DO PDV JÁ RECEBIDA(S) DE OUTRO REGISTRO, GRAVADO(S) "
                             "COMO NOVO(S)")
            + keys);
}

} // namespace recebe
