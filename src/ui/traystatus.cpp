/*
 * Condenses the states of the listed PDVs and the sync's pause into what a tray icon can show. The
 * constructor counts the states in one pass and picks the worst by severity(), which a pause then
 * overrides. toolTip() turns the counts and the kept list into lines of text; icon() paints the
 * worst state's picture over the program's icon. Nothing is counted again later, so a change of
 * state needs a new object.
 */
#include "traystatus.h"

#include "sync/panes/logformat.h"

#include <QPainter>
#include <QPixmap>

namespace recebe {

namespace {

using Kind = PdvState::Kind;

// With seven PDVs not synced, five get a line of their own and the last line reads "... E MAIS 2".
constexpr int kNamedAtMost = 5;

} // namespace

int TrayStatus::severity(Kind kind)
{
    switch (kind) {
    case Kind::Synced:
        return 0;
    case Kind::NotVisited:
        return 1;
    case Kind::OffLine:
        return 2;
    case Kind::InvalidAddress:
        return 3;
    case Kind::WithFailures:
        return 4;
    case Kind::DatabaseRefused:
        return 5;
    case Kind::Paused:
        return 6;
    case Kind::Alert:
        return 7;
    }
    // A value that no case names ranks with Synced, so it never displaces a worse state.
    return 0;
}

TrayStatus::TrayStatus(const QList<Pdv>& pdvs, const SyncPause& pause)
    : m_pdvs(pdvs)
    , m_pause(pause)
{
    bool first = true;
    for (const Pdv& pdv : pdvs) {
        switch (pdv.state) {
        case Kind::Synced:
            ++m_synced;
            break;
        case Kind::OffLine:
            ++m_offline;
            break;
        case Kind::Alert:
            ++m_alerted;
            break;
        case Kind::NotVisited:
        case Kind::Paused:
            ++m_unchecked;
            break;
        case Kind::WithFailures:
        case Kind::DatabaseRefused:
        case Kind::InvalidAddress:
            ++m_failing;
            break;
        }
        // The first PDV is taken whatever its rank: m_worst starts as NotVisited (1), which would
        // otherwise outrank a list where all are Synced (0).
        if (first || severity(pdv.state) > severity(m_worst))
            m_worst = pdv.state;
        first = false;
    }
    // Assigned after the loop, not compared: by severity() an Alert (7) would beat Paused (6).
    if (pause.paused())
        m_worst = Kind::Paused;
}

QString TrayStatus::toolTip() const
{
    QStringList lines{QStringLiteral("Sincronizador de Dados Veltrix - Recebe")};
    if (m_pause.paused())
        lines.append(m_pause.banner());
    if (m_pdvs.isEmpty()) {
        lines.append(QStringLiteral("NENHUM PDV NA LISTA."));
        return lines.join(u'\n');
    }
    QStringList counts{plural(m_synced, QStringLiteral("SINCRONIZADO"), QStringLiteral("SINCRONIZADOS")),
                       QStringLiteral("%1 COM FALHA").arg(m_failing), QStringLiteral("%1 OFF LINE").arg(m_offline),
                       QStringLiteral("%1 EM ALERTA").arg(m_alerted)};
    if (m_unchecked > 0)
        counts.append(plural(m_unchecked, QStringLiteral("NÃO VERIFICADO"), QStringLiteral("NÃO VERIFICADOS")));
    lines.append(plural(m_pdvs.size(), QStringLiteral("PDV"), QStringLiteral("PDVS")) + QStringLiteral(": ")
                 + counts.join(QStringLiteral(", ")));
    int named = 0;
    int more = 0;
    for (const Pdv& pdv : m_pdvs) {
        if (pdv.state == Kind::Synced)
            continue;
        // The names follow the list's order, not the severity; past the limit the loop only
        // counts.
        if (named == kNamedAtMost) {
            ++more;
            continue;
        }
        lines.append(QStringLiteral("%1: %2").arg(pdv.nome, PdvState::word(pdv.state)));
        ++named;
    }
    if (more > 0)
        lines.append(QStringLiteral("... E MAIS %1").arg(more));
    return lines.join(u'\n');
}

QIcon TrayStatus::icon(const QIcon& programIcon) const
{
    // A pause is still shown on the icon when the list is empty.
    if (m_pdvs.isEmpty() && !m_pause.paused())
        return programIcon;
    const QIcon badge = PdvState::icon(m_worst);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = programIcon.pixmap(size, size);
        QPainter p(&pixmap);
        // Five eighths of the size in whole pixels: 10 of 16, 13 of 22, 40 of 64.
        const int side = std::max(8, size * 5 / 8);
        badge.paint(&p, QRect(size - side, size - side, side, side));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace recebe
