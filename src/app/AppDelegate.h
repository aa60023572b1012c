#pragma once

#include "settings/VMSettings.h"
#include "ui/MainWindowController.h"
#include "vm/MachineBackend.h"
#include "vm/QemuBackend.h"
#include "vm/VMController.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tide {

// Owns what lives as long as the program and runs the launch handler and the
// quit handling on the main thread.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };

    // The installed desktop entry and icon name, without ".desktop".
    static constexpr const char* desktopFileName = "tidemakers-vm";

    // How long a quit waits for the machine to stop.
    static constexpr std::chrono::milliseconds quitTimeout{3000};

    explicit AppDelegate(std::vector<std::string> arguments, MachineBackend backend = qemuBackend(),
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    static std::vector<std::string> argumentsOf(int argc, char** argv);

    // The launch handler, called once when the event loop runs.
    void applicationDidFinishLaunching();

    // Every quit request (quit timer, menu, last window closed) comes here.
    void terminate();
    TerminateReply applicationShouldTerminate();

    const std::optional<VMSettings>& settings() const { return settings_; }
    VMController* controller() const { return controller_.get(); }
    MainWindowController* windowController() const { return windowController_.get(); }
    bool terminationReplied() const { return terminationReplied_; }

    // Ends the program once the quit is answered; the event loop's exit by default.
    std::function<void()> exitApplication;

private:
    void installApplicationIcon();
    void finishTermination();
    void writeSettingsReport(const VMSettings& settings);
    void createWindow();
    void setWindowTitle(const QString& title);
    void unpackOrStart(const VMSettings& settings);
    void armQuitTimer(const VMSettings& settings);

    std::vector<std::string> arguments_;
    MachineBackend backend_;
    std::optional<VMSettings> settings_;
    std::unique_ptr<VMController> controller_;
    // After the controller: the window goes first, while what it shows exists.
    std::unique_ptr<MainWindowController> windowController_;
    bool terminationDeferred_ = false;
    bool terminationReplied_ = false;
};

} // namespace tide
