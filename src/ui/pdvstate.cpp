/*
 * Turns a PDV's last outcome, its alert flag and the hold on the sync into what the window shows.
 * The state and the row colour are worked out separately: of() ranks alert, then pause, then
 * outcome, and gives the kind that word() and icon() take, while background() takes no pause, so a
 * held-off row reads PARADO and keeps its colour. textOn() picks black or white from the contrast
 * with the background it is given. Only the drawn icons are kept between calls.
 */
#include "pdvstate.h"

#include "sync/cycle/pdvoutcome.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace recebe {

namespace {

using Kind = PdvState::Kind;

// The same four kinds that of() maps to DatabaseRefused; change both together, or the purple row
// and the words BANCO RECUSOU part ways.
bool refused(const PdvOutcome& outcome)
{
    using K = PdvOutcome::Kind;
    return outcome.kind == K::PortUnreachable || outcome.kind == K::LoginRefused || outcome.kind == K::DatabaseNotFound
        || outcome.kind == K::ServerError;
}

// Relative luminance by WCAG 2, from 0 for black to 1 for white: each sRGB channel is made linear,
// then weighted. Pure red gives 0.2126.
double luminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// Drawn on a white disc with a dark rim, so that the shape stands out on every row colour; the alert is a triangle.
QPixmap drawIcon(Kind kind, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // Half a pixel in from each edge, so that the 1-pixel rim is not cut off: at size 16 the disc
    // runs from 0.5 to 15.5.
    const QRectF disc(0.5, 0.5, s - 1, s - 1);
    const QColor rim(40, 40, 40);
    if (kind == Kind::Alert) {
        QPainterPath triangle;
        triangle.moveTo(s / 2, 0.5);
        triangle.lineTo(s - 0.5, s - 0.5);
        triangle.lineTo(0.5, s - 0.5);
        triangle.closeSubpath();
        p.setPen(QPen(rim, 1));
        p.setBrush(QColor(255, 204, 0));
        p.drawPath(triangle);
        p.setPen(QPen(Qt::black, s / 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.35), QPointF(s / 2, s * 0.65));
        p.drawPoint(QPointF(s / 2, s * 0.82));
        return pixmap;
    }
    p.setPen(QPen(rim, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(disc);
    const double w = std::max(1.5, s / 7);
    switch (kind) {
    case Kind::Synced:
        p.setPen(QPen(QColor(0, 128, 0), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(
            QPolygonF({QPointF(s * 0.27, s * 0.52), QPointF(s * 0.44, s * 0.70), QPointF(s * 0.74, s * 0.32)}));
        break;
    case Kind::DatabaseRefused:
        p.setPen(QPen(QColor(200, 0, 0), w, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.3, s * 0.3), QPointF(s * 0.7, s * 0.7));
        p.drawLine(QPointF(s * 0.7, s * 0.3), QPointF(s * 0.3, s * 0.7));
        break;
    case Kind::WithFailures:
        p.setPen(QPen(QColor(170, 80, 0), w, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.25), QPointF(s / 2, s * 0.58));
        p.drawPoint(QPointF(s / 2, s * 0.76));
        break;
    case Kind::OffLine:
        p.setPen(QPen(QColor(80, 80, 80), w, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.28, s / 2), QPointF(s * 0.72, s / 2));
        break;
    case Kind::Paused:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRect(QRectF(s * 0.32, s * 0.28, s * 0.12, s * 0.44));
        p.drawRect(QRectF(s * 0.56, s * 0.28, s * 0.12, s * 0.44));
        break;
    case Kind::InvalidAddress: {
        QFont font;
        font.setBold(true);
        font.setPixelSize(std::max(6, int(s * 0.75)));
        p.setFont(font);
        p.setPen(QColor(0, 0, 200));
        p.drawText(disc, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Kind::NotVisited:
        p.setPen(QPen(QColor(120, 120, 120), std::max(1.0, s / 10)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.34, s * 0.34, s * 0.32, s * 0.32));
        break;
    // Drawn and returned above; the case is here so that the switch names every Kind.
    case Kind::Alert:
        break;
    }
    return pixmap;
}

} // namespace

PdvState::Kind PdvState::of(const PdvOutcome* outcome, bool alerted, bool paused)
{
    using K = PdvOutcome::Kind;
    if (alerted)
        return Kind::Alert;
    if (paused)
        return Kind::Paused;
    if (!outcome)
        return Kind::NotVisited;
    switch (outcome->kind) {
    case K::NotVisited:
        return Kind::NotVisited;
    case K::Synced:
        // A turn that ended as Synced still reads COM FALHAS when even one row failed.
        return outcome->rowsFailed > 0 ? Kind::WithFailures : Kind::Synced;
    case K::NoAddress:
    case K::NoEchoReply:
        return Kind::OffLine;
    case K::InvalidAddress:
        return Kind::InvalidAddress;
    case K::PortUnreachable:
    case K::LoginRefused:
    case K::DatabaseNotFound:
    case K::ServerError:
        return Kind::DatabaseRefused;
    case K::TurnFailed:
        return Kind::WithFailures;
    // A visit that was stopped reads PARADO even when the sync is no longer held off, until
    // another outcome takes its place.
    case K::Stopped:
        return Kind::Paused;
    }
    return Kind::NotVisited;
}

QString PdvState::word(Kind kind)
{
    switch (kind) {
    case Kind::NotVisited:
        return QStringLiteral("NÃO VERIFICADO");
    case Kind::Synced:
        return QStringLiteral("SINCRONIZADO");
    case Kind::WithFailures:
        return QStringLiteral("COM FALHAS");
    case Kind::OffLine:
        return QStringLiteral("OFF LINE");
    case Kind::DatabaseRefused:
        return QStringLiteral("BANCO RECUSOU");
    case Kind::InvalidAddress:
        return QStringLiteral("ENDEREÇO INVÁLIDO");
    case Kind::Alert:
        return QStringLiteral("ALERTA");
    case Kind::Paused:
        return QStringLiteral("PARADO");
    }
    return QString();
}

QIcon PdvState::icon(Kind kind)
{
    // Each kind is drawn once, at four sizes, and then kept. The hash has no lock and QPixmap
    // belongs to the GUI thread, so this must be called from there.
    static QHash<int, QIcon> icons;
    auto it = icons.find(int(kind));
    if (it == icons.end()) {
        QIcon icon;
        for (int size : {12, 16, 24, 32})
            icon.addPixmap(drawIcon(kind, size));
        it = icons.insert(int(kind), icon);
    }
    return it.value();
}

QColor PdvState::background(const PdvOutcome* outcome, bool alerted, bool online)
{
    // An alert outweighs ONLINE: the PDV needs looking at, whether it answers or not.
    if (alerted)
        return kAlertColour;
    if (outcome && refused(*outcome))
        return kRefusedColour;
    return online ? kGreen : kRed;
}

double PdvState::contrast(const QColor& a, const QColor& b)
{
    // The 0.05 keeps the divisor above zero and sets the range: white on black is 1.05 / 0.05 =
    // 21, equal colours give 1.
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

QColor PdvState::textOn(const QColor& background)
{
    // On kRed black wins, 0.2626 / 0.05 = 5.25 against white's 1.05 / 0.2626 = 4.0; on kGreen
    // white wins, about 5.1 to 4.1. A tie goes to white.
    return contrast(Qt::white, background) >= contrast(Qt::black, background) ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace recebe
