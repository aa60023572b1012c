#pragma once

#include <chrono>

namespace tide {

// Lets at most one event through per interval, the first at once: progress
// from a busy worker thread reaches the main thread a few times a second,
// not once per piece of work.
class RateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimit(Clock::duration interval) : interval_(interval) {}

    // True when an event may pass now; then the interval starts again.
    bool due(Clock::time_point now = Clock::now())
    {
        if (passed_ && now - last_ < interval_)
            return false;
        passed_ = true;
        last_ = now;
        return true;
    }

private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool passed_ = false;
};

} // namespace tide
