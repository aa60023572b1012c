#pragma once

#include "ui/kit/DrawnImage.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QPainter;
class QWidget;

namespace tide {

// The program's visual vocabulary: one fixed dark palette, the mark and the
// application icon. Every control takes its colours from here and nowhere else.
class Look {
public:
    Look() = delete;

    static const QColor bar;      // top bar and main window background
    static const QColor ground;   // start screen, dot pills, icon plate
    static const QColor raised;   // symbol button under the mouse
    static const QColor line;     // pill borders, icon rim
    static const QColor text;     // titles and top bar text
    static const QColor muted;    // dot pill text, ordinary symbol buttons
    static const QColor faint;    // unlit plain pills, secondary text
    static const QColor accent;   // mark plate, lit pills, accent button, states
    static const QColor onAccent; // strokes on the accent colour
    static const QColor good;     // default pill dot
    static const QColor danger;   // danger buttons, problems, error state
    // Outside the palette: QR codes stay dark on white, which every scanner
    // reads, whatever the palette around them.
    static const QColor codeDark;
    static const QColor codeLight;

    // The opaque sRGB colour of three 8-bit components.
    static QColor rgb(int red, int green, int blue);

    // The palette of everything the window shows, its menus and tooltips too:
    // dark whatever the desktop's theme.
    static QPalette palette();
    // Makes it the application's palette and its tooltips'; once, at launch.
    static void setApplicationPalette();
    // Gives a widget's text (a label's, say) this colour.
    static void colourText(QWidget& widget, const QColor& colour);

    // The desktop's UI font (the application font) at a size in points, set
    // from its outlines without hinting.
    static QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);

    // The mark, a size × size drawing: head, antenna and eyes on an amber
    // rounded square.
    static DrawnImage mark(qreal size);
    // The 512 × 512 application icon: a dark plate with a rim around the mark.
    static DrawnImage appIcon();

    // The two drawing routines behind mark() and appIcon(), for any rectangle.
    static void paintMark(QPainter& painter, const QRectF& square);
    static void paintAppIcon(QPainter& painter, const QRectF& square);

    // Mark geometry, on its 24-unit grid.
    static constexpr qreal markGrid = 24.0;
    static constexpr qreal markCornerRatio = 0.27;
    static constexpr qreal markLineWidth = 2.2;
    // Icon geometry, on its 512-point canvas.
    static constexpr qreal iconCanvas = 512.0;
    static constexpr qreal iconPlateInset = 50.0;
    static constexpr qreal iconPlateRadius = 92.0;
    static constexpr qreal iconRimWidth = 4.0;
    static constexpr qreal iconMarkSize = 250.0;
};

} // namespace tide
