#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tide::bench {

// A person at an X display, reduced to what the input benchmark needs: keys
// pressed and the pointer moved through XTest (as the X server's own devices
// would), and the screen's pixels read back.
class XSession {
public:
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The managed top-level windows of a process (by _NET_WM_PID).
    std::vector<std::uint32_t> windowsOf(qint64 pid);
    // Where a window lies on the screen.
    QRect frameOf(std::uint32_t window);

    // Presses and releases the key that makes this keysym, at once. The key
    // is looked up once per keysym, so that a timed tap asks the server
    // nothing but the press and the release.
    bool tap(std::uint32_t keysym);
    void movePointer(QPoint to);

    // The screen's pixels in this area, as the X server has them.
    QImage grab(const QRect& area);
    // The same, as raw bytes: the cheapest way to tell whether they changed.
    std::vector<std::uint8_t> grabBytes(const QRect& area);

private:
    std::optional<std::uint8_t> keycodeOf(std::uint32_t keysym);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::map<std::uint32_t, std::uint8_t> keycodes_; // found so far, by keysym
};

} // namespace tide::bench
