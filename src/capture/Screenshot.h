#pragma once

#include <QRectF>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

class QWidget;

namespace tide::Screenshot {

// The two failures of our own; the file system's pass through as FileError.
enum class Failure { windowNotFound, encodingFailed };

// "the VM window is not on screen", "the image could not be encoded as PNG".
std::string description(Failure failure);

// Creating the folder or writing the file failed: the system's own text for
// `code`, naming `path`.
struct FileError {
    std::filesystem::path path;
    std::error_code code;
    friend bool operator==(const FileError&, const FileError&) = default;
};

using Error = std::variant<Failure, FileError>;

// The text people read: the failure's description, or "<path>: <system text>".
std::string errorDescription(const Error& error);

// Runs on the main thread when the save has ended: no error means the file
// is there.
using Completion = std::function<void(std::optional<Error> error)>;

// Saves `window` as it shows on screen, or only `crop` of it (points from the
// window's top-left corner, y down), as a PNG of points x device pixel ratio
// (truncated) pixels at `to`, creating its folder with the parents and
// replacing a file that is there. Call on the main thread: the window is
// rendered there at once, the encoding and writing happen on the
// "TIDEmakersVM.screenshot" thread, and `done` runs on the main thread
// afterwards, also for a failure found at once. Calls may overlap; each
// writes only its own file, and never leaves a half-written one under `to`.
void save(QWidget& window, std::filesystem::path to, std::optional<QRectF> crop, Completion done);

} // namespace tide::Screenshot
