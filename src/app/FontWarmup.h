#pragma once

#include <thread>

namespace tide {

// Reads the desktop's font configuration on a thread of its own while the
// main thread connects to the window system. The first text the window
// measures needs that configuration, and reading it (tens of XML files) is
// the largest single cost before the first paint.
//
// wait() must come before anything measures text: two first users of the
// font system would each read the whole configuration.
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup();

    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    void wait();

private:
    std::thread thread_;
};

// The next step, once a QGuiApplication exists and the configuration has been
// read: fills Qt's font database (every family the desktop has) and finds the
// fallbacks of the application's font, while the main thread starts its
// event loop and builds the controller. Both live in Qt's one font database,
// which locks itself, so the main thread's first text waits for them instead
// of doing them again. (The fonts themselves are loaded per thread by Qt, so
// they are not loaded here.)
//
// Ends before the QGuiApplication does: declare it after the application.
class FontDatabaseWarmup {
public:
    FontDatabaseWarmup();
    ~FontDatabaseWarmup();

    FontDatabaseWarmup(const FontDatabaseWarmup&) = delete;
    FontDatabaseWarmup& operator=(const FontDatabaseWarmup&) = delete;

private:
    std::thread thread_;
};

} // namespace tide
