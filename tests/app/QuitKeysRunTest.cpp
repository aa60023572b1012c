// Quitting the program from its window, as people do: build/TIDEmakersVM
// with the real QEMU and the test image, its window on a private X server
// with a window manager, keys and the window manager's close sent by
// xdotool. Boots take tens of seconds under TCG; the limits bound a hang and
// measure nothing.
#include "RunningProgram.h"

#include "support/GuestImage.h"
#include "support/ProcessRun.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace tide::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto bootLimit = 300s;

struct WindowedRun {
    XvfbServer x{{.windowManager = true}};
    TempDir home{"tm-quit-keys"};
    std::unique_ptr<RunningProgram> program;

    void start()
    {
        ASSERT_FALSE(x.display().empty());
        const fs::path image = copyGuestImage("tidemakers-test.img", home.path());
        ASSERT_FALSE(image.empty());
        // A fixed resolution keeps the window out of full screen; the quit
        // delay only ends a run that hangs.
        program = std::make_unique<RunningProgram>(
            home,
            std::vector<std::string>{"--image", image.string(), "--efi-vars", (home / "efi.fd").string(),
                                     "--log", (home / "serial.log").string(), "--share", "none",
                                     "--forward", "no", "--resolution", "1024x768", "--quit-after", "600"},
            std::map<std::string, std::string>{{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
        ASSERT_TRUE(program->waitForLine("TIDEmakersVM: state running", bootLimit)) << program->errors();
        // The guest's shell has the keyboard once it is up.
        ASSERT_TRUE(program->waitForLine("Screen: shell ready", bootLimit)) << program->errors();
        // The window manager gives the new window the focus, and the window
        // gives it to the machine view.
        bool shown = false;
        for (int i = 0; i < 300 && !(shown = xdotool({"search", "--onlyvisible", "--name", "^TIDEmakers VM$"})); ++i)
            std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(shown);
    }

    bool xdotool(const std::vector<std::string>& arguments) const
    {
        return runProcess("xdotool", arguments, {{"DISPLAY", x.display()}}).exitCode == 0;
    }

    // The machine stopped before the program ended, which it did by itself
    // with status 0.
    void expectOrderlyEnd()
    {
        ASSERT_TRUE(program->waitForExit(30s)) << program->errors();
        const auto reports = program->reports();
        const auto running = std::find(reports.begin(), reports.end(), "TIDEmakersVM: state running");
        EXPECT_NE(std::find(running, reports.end(), "TIDEmakersVM: state stopped"), reports.end())
            << program->errors();
        EXPECT_FALSE(program->crashed());
        EXPECT_EQ(program->exitCode(), 0) << program->errors();
    }
};

} // namespace

TEST(QuitFromTheWindow, ctrlAltQWhileTheGuestHasTheKeyboardStopsTheMachineAndEnds)
{
    WindowedRun run;
    run.start();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(run.xdotool({"key", "ctrl+alt+q"}));
    run.expectOrderlyEnd();
}

TEST(QuitFromTheWindow, closingTheWindowTakesTheSamePath)
{
    WindowedRun run;
    run.start();
    if (HasFatalFailure())
        return;
    // openbox closes the focused window on Alt+F4, asking it as any close does.
    ASSERT_TRUE(run.xdotool({"key", "alt+F4"}));
    run.expectOrderlyEnd();
}
