#pragma once

#include <string>
#include <sys/types.h>

namespace tide::test {

// A private X server on a display number of its own (Xvfb -displayfd), and
// optionally a window manager on it, for tests that need real windows: focus,
// full screen and key events behave as on a desktop only with one. Both die
// with the test process, even when it is killed for hanging.
class XvfbServer {
public:
    struct Options {
        bool windowManager = false;
        std::string screen = "1920x1200x24";
    };

    XvfbServer() : XvfbServer(Options{}) {}
    explicit XvfbServer(Options options);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    void startWindowManager();

    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
};

} // namespace tide::test
