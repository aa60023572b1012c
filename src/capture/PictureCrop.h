#pragma once

#include <QRect>
#include <QRectF>

#include <optional>

namespace tide {

// Which part of a window a screenshot renders and which of its pixels it
// keeps. Screenshots measure in points (logical pixels); the picture has
// points x device pixel ratio pixels, truncated.
struct PictureCrop {
    // The whole points to render, inside the window; empty when the crop
    // lies wholly outside it.
    QRect rendered;
    // The pixels to keep, relative to the rendered picture's top-left
    // pixel; parts outside the rendered picture stay black.
    QRect kept;
};

// `window`: the window's rectangle in points (origin 0, 0); `crop`: absent
// for the whole window.
PictureCrop pictureCrop(QRect window, std::optional<QRectF> crop, double devicePixelRatio);

} // namespace tide
