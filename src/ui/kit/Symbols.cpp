#include "ui/kit/Symbols.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace tide::Symbols {

namespace {

// Medium weight: strokes a little heavier than the text beside them.
constexpr qreal strokeWidth = 1.6;

QPainterPath stroked(const QPainterPath& path, qreal width = strokeWidth)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    return path;
}

QPainterPath play()
{
    // A filled triangle with rounded corners, nudged right so it looks centred.
    QPainterPath triangle = polyline({{5.6, 3.4}, {15.2, 9.0}, {5.6, 14.6}});
    triangle.closeSubpath();
    return triangle.united(stroked(triangle, 1.4)).simplified();
}

QPainterPath stop()
{
    QPainterPath square;
    square.addRoundedRect(QRectF(3, 3, 12, 12), 2.5, 2.5);
    return square;
}

QPainterPath clockwise()
{
    // An open circle whose gap sits upper right, with the head at the top
    // pointing the way the hands of a clock turn.
    const QRectF circle(9 - 6.2, 9.8 - 6.2, 12.4, 12.4);
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    arc.arcTo(circle, 90, 295);
    QPainterPath head = polyline({{12.4, 3.6}, {8.4, 0.9}, {8.4, 6.3}});
    head.closeSubpath();
    return stroked(arc).united(head).simplified();
}

// Outlines 1.5 wide sit on quarter units so that their outer edges fall on
// whole pixels at 14 pt.
QPainterPath folder()
{
    QPainterPath outline;
    outline.moveTo(1.75, 13.25);
    outline.lineTo(1.75, 4.75);
    outline.quadTo(1.75, 3.25, 3.25, 3.25);
    outline.lineTo(6.5, 3.25);
    outline.lineTo(8.25, 5.0);
    outline.lineTo(14.75, 5.0);
    outline.quadTo(16.25, 5.0, 16.25, 6.5);
    outline.lineTo(16.25, 13.25);
    outline.quadTo(16.25, 14.75, 14.75, 14.75);
    outline.lineTo(3.25, 14.75);
    outline.quadTo(1.75, 14.75, 1.75, 13.25);
    outline.closeSubpath();
    QPainterPath shelf = polyline({{1.75, 7.25}, {16.25, 7.25}});
    return stroked(outline, 1.5).united(stroked(shelf, 1.5)).simplified();
}

QPainterPath viewfinder()
{
    // Four corner brackets around a small camera whose lens is cut out.
    QPainterPath corners;
    corners.addPath(polyline({{1.75, 5.75}, {1.75, 1.75}, {5.75, 1.75}}));
    corners.addPath(polyline({{12.25, 1.75}, {16.25, 1.75}, {16.25, 5.75}}));
    corners.addPath(polyline({{16.25, 12.25}, {16.25, 16.25}, {12.25, 16.25}}));
    corners.addPath(polyline({{5.75, 16.25}, {1.75, 16.25}, {1.75, 12.25}}));
    QPainterPath body;
    body.addRoundedRect(QRectF(4.5, 7, 9, 6), 1.5, 1.5);
    QPainterPath hump;
    hump.addRoundedRect(QRectF(6.5, 5.75, 5, 2), 0.5, 0.5);
    const QPainterPath camera = body.united(hump);
    QPainterPath lens;
    lens.addEllipse(QPointF(9.0, 10.0), 2.0, 2.0);
    return stroked(corners, 1.5).united(camera.subtracted(lens)).simplified();
}

QPainterPath expand()
{
    // Two arrows pointing out of the top-left and bottom-right corners.
    QPainterPath arrows;
    arrows.addPath(polyline({{7.6, 7.6}, {2.8, 2.8}}));
    arrows.addPath(polyline({{2.8, 8.0}, {2.8, 2.8}, {8.0, 2.8}}));
    arrows.addPath(polyline({{10.4, 10.4}, {15.2, 15.2}}));
    arrows.addPath(polyline({{15.2, 10.0}, {15.2, 15.2}, {10.0, 15.2}}));
    return stroked(arrows).simplified();
}

} // namespace

QString name(Symbol symbol)
{
    switch (symbol) {
    case Symbol::play:
        return QStringLiteral("play.fill");
    case Symbol::restart:
        return QStringLiteral("arrow.clockwise");
    case Symbol::stop:
        return QStringLiteral("stop.fill");
    case Symbol::folder:
        return QStringLiteral("folder");
    case Symbol::screenshot:
        return QStringLiteral("camera.viewfinder");
    case Symbol::fullScreen:
        return QStringLiteral("arrow.up.left.and.arrow.down.right");
    }
    return {};
}

QStringList names()
{
    QStringList result;
    for (Symbol symbol : all)
        result << name(symbol);
    return result;
}

std::optional<Symbol> named(const QString& wanted)
{
    for (Symbol symbol : all)
        if (name(symbol) == wanted)
            return symbol;
    return std::nullopt;
}

namespace {

// Each outline's union is worked out once, when the glyph is first drawn:
// buttons hidden at launch (folder, screenshot) cost nothing before the
// first paint.
template <QPainterPath (*draw)()>
const QPainterPath& once()
{
    static const QPainterPath path = draw();
    return path;
}

} // namespace

QPainterPath glyph(Symbol symbol)
{
    switch (symbol) {
    case Symbol::play:
        return once<play>();
    case Symbol::restart:
        return once<clockwise>();
    case Symbol::stop:
        return once<stop>();
    case Symbol::folder:
        return once<folder>();
    case Symbol::screenshot:
        return once<viewfinder>();
    case Symbol::fullScreen:
        return once<expand>();
    }
    return {};
}

qreal side(qreal pointSize)
{
    return pointSize * grid / gridAtFourteenPoints;
}

DrawnImage image(Symbol symbol, qreal pointSize, const QColor& tint)
{
    const qreal length = side(pointSize);
    return DrawnImage(QSizeF(length, length), [symbol, tint](QPainter& painter, const QRectF& square) {
        painter.translate(square.topLeft());
        painter.scale(square.width() / grid, square.height() / grid);
        painter.fillPath(glyph(symbol), tint);
    });
}

} // namespace tide::Symbols
