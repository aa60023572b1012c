#pragma once

#include "support/PrivateSettings.h"
#include "support/TempDir.h"
#include "ui/kit/Look.h"
#include "ui/window/CameraChooser.h"
#include "ui/window/CommandButtons.h"
#include "ui/window/FolderCommands.h"
#include "ui/window/MainWindowController.h"
#include "ui/window/PhoneAccess.h"
#include "ui/window/StatusChips.h"
#include "vm/ControllerHarness.h"
#include "vm/FakeMachine.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tide::test {

// A window around a controller on fake machines, with its own user defaults
// and a clock the test moves by hand.
struct WindowHarness {
    PrivateSettings defaults;
    TempDir dir{"tm-window"};
    FakeBackend fakes;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    std::unique_ptr<VMController> controller;
    std::unique_ptr<MainWindowController> window;

    explicit WindowHarness(const std::function<void(VMSettings&)>& adjust = {}, bool imageExists = true,
                           MainWindowController::Showing showing = MainWindowController::Showing::later,
                           MainWindowController::FirstLook firstLook = MainWindowController::FirstLook::stopped)
    {
        // As the program does at launch.
        Look::setApplicationPalette();
        controller = std::make_unique<VMController>(harnessSettings(dir.path(), imageExists, adjust), fakes.backend());
        window = std::make_unique<MainWindowController>(*controller, [this] { return now; }, nullptr, showing,
                                                        firstLook);
    }

    FakeMachine& machine() { return fakes.last(); }

    // Starts a machine and lets it report running.
    void run()
    {
        controller->start();
        machine().finishStart();
    }
};

} // namespace tide::test
