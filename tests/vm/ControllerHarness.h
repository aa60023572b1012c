#pragma once

#include "FakeMachine.h"
#include "support/TempDir.h"
#include "vm/VMController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tide::test {

// Runs what was posted to the main thread, including late deletions.
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Runs the event loop until `done` holds or `limit` passed; true when done.
template <class Done>
bool runUntil(Done done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

inline void runFor(std::chrono::milliseconds span)
{
    runUntil([] { return false; }, span);
}

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// A controller on fake machines, with what it tells its listener recorded as
// one timeline: "state Running", "error <text>", "created", "then".
// Settings for a controller on fake machines, with its files in dir; the
// image exists unless told otherwise.
inline VMSettings harnessSettings(const std::filesystem::path& dir, bool imageExists,
                                  const std::function<void(VMSettings&)>& adjust)
{
    VMSettings settings(dir / "os.img", dir / "serial.log", dir / "vm/efi.fd", dir / "shot.png");
    settings.forward = false;
    settings.resolution = PixelSize{1280, 800};
    if (adjust)
        adjust(settings);
    if (imageExists)
        writeFile(settings.imageURL, "disk");
    return settings;
}

struct ControllerHarness {
    TempDir dir{"tm-controller"};
    FakeBackend fakes;
    std::vector<std::string> timeline;
    std::unique_ptr<VMController> controller;

    explicit ControllerHarness(bool imageExists = true, const std::function<void(VMSettings&)>& adjust = {})
    {
        controller = std::make_unique<VMController>(harnessSettings(dir.path(), imageExists, adjust), fakes.backend());
        controller->onStateChange = [this](VMState s) { timeline.push_back("state " + std::string(rawValue(s))); };
        controller->onError = [this](const VMError& e) { timeline.push_back("error " + errorDescription(e)); };
        controller->onMachineCreated = [this](VirtualMachine&) { timeline.push_back("created"); };
    }

    std::function<void()> recordThen()
    {
        return [this] { timeline.push_back("then"); };
    }
    FakeMachine& machine() { return fakes.last(); }
};

// Standard output while a test step runs, as lines.
class StdoutCapture {
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture()
    {
        if (!taken_)
            testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> lines()
    {
        taken_ = true;
        return linesOf(testing::internal::GetCapturedStdout());
    }

private:
    bool taken_ = false;
};

} // namespace tide::test
