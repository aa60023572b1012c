#pragma once

#include "capture/Screenshot.h"

namespace tide {

// Saves like Screenshot::save and tells the outcome in one report line:
// "screenshot saved to <path>" or "screenshot failed: <description>".
void saveScreenshotReporting(QWidget& window, const std::filesystem::path& to, std::optional<QRectF> crop);

} // namespace tide
