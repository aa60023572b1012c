#pragma once

#include "capture/Screenshot.h"

#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <optional>

namespace tide {

// The picture as PNG (8-bit RGB, or RGBA when it has an alpha channel);
// nothing when it cannot be encoded (an empty picture, for one).
std::optional<QByteArray> encodePng(const QImage& picture);

// Writes `bytes` to `to`: creates the folder with its parents, writes a
// temporary file beside the target and renames it over the target, so `to`
// holds either its old contents or all of the new ones. Safe to call from
// several threads for different targets.
std::optional<Screenshot::FileError> writeReplacing(const std::filesystem::path& to, const QByteArray& bytes);

} // namespace tide
