#include "capture/Screenshot.h"

#include "base/MainThread.h"
#include "base/SerialQueue.h"
#include "capture/PictureCrop.h"
#include "capture/PngFile.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace tide::Screenshot {

namespace fs = std::filesystem;

std::string description(Failure failure)
{
    switch (failure) {
    case Failure::windowNotFound:
        return "the VM window is not on screen";
    case Failure::encodingFailed:
        return "the image could not be encoded as PNG";
    }
    return {};
}

std::string errorDescription(const Error& error)
{
    if (const auto* failure = std::get_if<Failure>(&error))
        return description(*failure);
    const auto& file = std::get<FileError>(error);
    return file.path.string() + ": " + file.code.message();
}

namespace {

// The encoding and writing thread. It belongs to the application object, so
// it is joined while the application still exists and a completion that is
// still on its way is dropped rather than posted into a program being torn
// down.
class Worker : public QObject {
public:
    using QObject::QObject;
    SerialQueue queue{"TIDEmakersVM.screenshot"};
};

Worker& worker()
{
    static QPointer<Worker> instance;
    if (!instance)
        instance = new Worker(QCoreApplication::instance());
    return *instance;
}

void finish(Worker& home, Completion done, std::optional<Error> error)
{
    postToMain(&home, [done = std::move(done), error = std::move(error)] {
        if (done)
            done(error);
    });
}

// Minimised, hidden or never shown: there is nothing on screen to take.
bool isOnScreen(const QWidget& window)
{
    return window.isVisible() && !window.window()->isMinimized();
}

QImage render(QWidget& window, std::optional<QRectF> crop)
{
    const double ratio = window.devicePixelRatioF();
    const PictureCrop part = pictureCrop(window.rect(), crop, ratio);
    if (part.kept.isEmpty())
        return {};
    if (part.rendered.isEmpty()) {
        QImage black(part.kept.size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    const QImage rendered = window.grab(part.rendered).toImage();
    // Whole-window pictures at whole-number ratios need no copy.
    return part.kept == QRect(QPoint(0, 0), rendered.size()) ? rendered : rendered.copy(part.kept);
}

std::optional<Error> encodeAndWrite(const QImage& picture, const fs::path& to)
{
    const std::optional<QByteArray> png = encodePng(picture);
    if (!png)
        return Failure::encodingFailed;
    if (auto failed = writeReplacing(to, *png))
        return *failed;
    return std::nullopt;
}

} // namespace

void save(QWidget& window, fs::path to, std::optional<QRectF> crop, Completion done)
{
    Worker& home = worker();
    if (!isOnScreen(window)) {
        finish(home, std::move(done), Failure::windowNotFound);
        return;
    }
    // Rendering touches widgets, so it happens here on the main thread; the
    // picture is an independent copy the worker may own.
    QImage picture = render(window, crop);
    home.queue.post([&home, picture = std::move(picture), to = std::move(to), done = std::move(done)]() mutable {
        std::optional<Error> error = encodeAndWrite(picture, to);
        picture = QImage(); // the pixels are not needed while the completion waits
        finish(home, std::move(done), std::move(error));
    });
}

} // namespace tide::Screenshot
