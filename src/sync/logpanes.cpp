/*
 * Keeps the lines of the log panes in memory and tells the registered listeners of changes. log()
 * puts a stamped line at the top, appendBottom() puts plain text at the end, and trim() empties
 * panes that have grown too long. The lines are changed before the listeners are called, so a
 * listener that reads the pane sees the new state.
 */
#include "logpanes.h"

#include <algorithm>

namespace recebe {

QString paneName(Pane pane)
{
    // Without a default case, a compiler that checks enum switches can point out a new pane that
    // has no name here or in paneCaption().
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
    // Read once, so that date and time belong to the same instant; two reads around midnight could
    // join the old day to the new hour.
    const QDateTime now = m_clock.now();
    return now.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1String(" - ") + now.toString(QStringLiteral("HH:mm:ss"));
}

void LogPanes::log(Pane pane, const QString& message)
{
    // No separator is added: the message brings its own, as the " - " at the start of the ledger
    // messages shows.
    const QString line = timestamp() + message;
    m_lines[size_t(pane)].prepend(line);
    // A listener must not add or remove listeners from its callback, since this loop is walking
    // the same list.
    for (LogListener* l : m_listeners)
        l->lineInserted(pane, line);
}

void LogPanes::appendBottom(Pane pane, const QString& text)
{
    // Empty pieces are kept: "a\n\nb" gives three lines, and an empty text gives one empty line.
    const QStringList lines = text.split(u'\n');
    m_lines[size_t(pane)].append(lines);
    for (LogListener* l : m_listeners)
        l->linesAppended(pane, lines);
}

void LogPanes::clear(Pane pane)
{
    m_lines[size_t(pane)].clear();
    for (LogListener* l : m_listeners)
        l->paneCleared(pane);
}

void LogPanes::trim()
{
    for (Pane pane : {Pane::RichEventos, Pane::RichVendas, Pane::RichItens, Pane::RichCaixa, Pane::RichContasReceber,
                      Pane::RichContasRecebidas}) {
        // A pane with exactly kTrimAbove lines stays; one line more and it is emptied whole,
        // through clear() so that listeners hear of it.
        if (lineCount(pane) > kTrimAbove)
            clear(pane);
    }
}

void LogPanes::addListener(LogListener* listener)
{
    // The pointer is kept as it is, so the listener must be removed before it is destroyed. One
    // added twice is called twice, and a single removal drops both.
    m_listeners.push_back(listener);
}

void LogPanes::removeListener(LogListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

} // namespace recebe
