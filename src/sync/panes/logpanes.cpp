/*
 * Turns messages into stamped, escaped lines, keeps them per pane and tells the listeners of each
 * change. log() and appendBottom() make their lines with static helpers and hand them to
 * insertMade() and appendMade(), which also take lines made elsewhere with the same helpers.
 * Writing, clearing and listener changes are checked against m_owner. Another thread can only
 * queue a line under m_waitingLock, and the next write shows that queue first.
 */
#include "sync/panes/logpanes.h"

#include "sync/panes/logformat.h"

#include <algorithm>

namespace recebe {

QString paneName(Pane pane)
{
    switch (pane) {
    case Pane::RichEventos:
        return QStringLiteral("RichEventos");
    case Pane::RichVendas:
        return QStringLiteral("RichVendas");
    case Pane::RichItens:
        return QStringLiteral("RichItens");
    case Pane::RichCaixa:
        return QStringLiteral("RichCaixa");
    case Pane::RichContasReceber:
        return QStringLiteral("RichContasReceber");
    case Pane::RichContasRecebidas:
        return QStringLiteral("RichContasRecebidas");
    case Pane::RichInutilizadas:
        return QStringLiteral("RichInutilizadas");
    }
    return QString();
}

QString paneCaption(Pane pane)
{
    switch (pane) {
    case Pane::RichEventos:
        return QStringLiteral("Eventos");
    case Pane::RichVendas:
        return QStringLiteral("Vendas");
    case Pane::RichItens:
        return QStringLiteral("Itens de Vendas");
    case Pane::RichCaixa:
        return QStringLiteral("Caixa");
    case Pane::RichContasReceber:
        return QStringLiteral("Contas a Receber");
    case Pane::RichContasRecebidas:
        return QStringLiteral("Contas Recebidas");
    case Pane::RichInutilizadas:
        return QStringLiteral("NFC-e(S) Inutilizada(s)");
    }
    return QString();
}

LogPanes::LogPanes(const Clock& clock)
    : m_clock(clock)
{
}

QString LogPanes::timestamp() const
{
    return stampOf(m_clock.now());
}

QString LogPanes::stampOf(const QDateTime& at)
{
    return at.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1String(" - ") + at.toString(QStringLiteral("HH:mm:ss"));
}

QString LogPanes::win1252Shown(const QString& line)
{
    // WIN1252 at 0x80..0x9F; 0 where the code page defines no character.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    QString out = line;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // U+0093 gives index 19 and becomes U+201C; U+0081 gives index 1, finds 0 and stays as it
        // is.
        if (u >= 0x80 && u <= 0x9F && kHigh[u - 0x80] != 0)
            c = QChar(kHigh[u - 0x80]);
    }
    return out;
}

QString LogPanes::shownIn(const QString& charset, const QString& text)
{
    // An empty set, "NONE" or any other name leaves the text as read.
    if (charset.compare(QLatin1String("WIN1252"), Qt::CaseInsensitive) == 0)
        return win1252Shown(text);
    return text;
}

QString LogPanes::madeLine(const QString& charset, const QString& stampedMessage)
{
    // The conversion has to come before the escaping: once U+0080 is written as an escape, it can
    // no longer become the euro sign.
    return escapeControls(shownIn(charset, stampedMessage));
}

QStringList LogPanes::madeLines(const QString& charset, const QString& text)
{
    // The server's own line breaks stay; any other control character is escaped.
    QStringList lines = shownIn(charset, text).split(u'\n');
    // Empty parts are kept, so a text ending in a line break gives an empty last line, and "\r\n"
    // leaves a "\r" here to be escaped.
    for (QString& line : lines)
        line = escapeControls(line);
    return lines;
}

void LogPanes::insert(Pane pane, const QString& line)
{
    // The line is stored before the listeners hear of it, so one that reads lines() in its
    // callback finds it at index 0. A callback must not add or remove listeners, because that
    // would upset the loop over m_listeners.
    m_lines[size_t(pane)].prepend(line);
    for (LogListener* l : m_listeners)
        l->lineInserted(pane, line);
}

void LogPanes::log(Pane pane, const QString& message)
{
    insertMade(pane, madeLine(m_displayCharset, timestamp() + message));
}

void LogPanes::appendBottom(Pane pane, const QString& text)
{
    appendMade(pane, madeLines(m_displayCharset, text));
}

void LogPanes::insertMade(Pane pane, const QString& line)
{
    m_owner.check(Q_FUNC_INFO);
    // Lines already waiting go in first and so end up beneath this one.
    showLinesFromOtherThreads();
    insert(pane, line);
}

void LogPanes::appendMade(Pane pane, const QStringList& lines)
{
    m_owner.check(Q_FUNC_INFO);
    showLinesFromOtherThreads();
    m_lines[size_t(pane)].append(lines);
    for (LogListener* l : m_listeners)
        l->linesAppended(pane, lines);
}

void LogPanes::logFromAnyThread(Pane pane, const QString& message)
{
    // m_displayCharset is not read here: no lock guards it, and the engine's thread may be
    // changing it.
    const QString line = escapeControls(timestamp() + message);
    const std::lock_guard lock(m_waitingLock);
    m_waiting.push_back({pane, line});
}

void LogPanes::showLinesFromOtherThreads()
{
    m_owner.check(Q_FUNC_INFO);
    std::vector<Waiting> waiting;
    {
        const std::lock_guard lock(m_waitingLock);
        // Swapping the queue out keeps the lock short and leaves it free while listeners run, so a
        // callback may itself call logFromAnyThread() without a deadlock.
        waiting.swap(m_waiting);
    }
    for (const Waiting& w : waiting)
        insert(w.pane, w.line);
}

void LogPanes::clear(Pane pane)
{
    m_owner.check(Q_FUNC_INFO);
    // Lines still waiting from other threads are not dropped; they appear at the next write.
    m_lines[size_t(pane)].clear();
    for (LogListener* l : m_listeners)
        l->paneCleared(pane);
}

void LogPanes::trim()
{
    for (Pane pane : {Pane::RichEventos, Pane::RichVendas, Pane::RichItens, Pane::RichCaixa, Pane::RichContasReceber,
                      Pane::RichContasRecebidas}) {
        if (lineCount(pane) > kTrimAbove)
            clear(pane);
    }
}

void LogPanes::addListener(LogListener* listener)
{
    m_owner.check(Q_FUNC_INFO);
    // The pointer is not owned: a listener must be removed before it is destroyed. It is not told
    // of lines already in the panes.
    m_listeners.push_back(listener);
}

void LogPanes::removeListener(LogListener* listener)
{
    m_owner.check(Q_FUNC_INFO);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

} // namespace recebe
