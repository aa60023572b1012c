#pragma once

#include <string>

#include <sys/types.h>

namespace tide::test {

// A private X server for window tests, started before Qt connects to a
// display and stopped with the object. It dies with the test process, even
// when the test is killed for hanging.
class XvfbServer {
public:
    explicit XvfbServer(int width = 1920, int height = 1200);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// openbox on that server, for tests of what a desktop's window manager does:
// full screen, moving and resizing, activation.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

} // namespace tide::test
