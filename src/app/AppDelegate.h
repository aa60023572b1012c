#pragma once

#include "settings/VMSettings.h"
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
    bool terminationReplied() const { return terminationReplied_; }
    // The program's exit status: 1 when the machine's last state is the
    // error state, so an unattended run never reads a failure as success.
    int exitStatus() const;

    // Ends the program once the quit is answered; the event loop's exit by default.
    std::function<void()> exitApplication;

private:
    void installApplicationIcon();
    void finishTermination();
    void writeSettingsReport(const VMSettings& settings);
    void unpackOrStart(const VMSettings& settings);
    void armQuitTimer(const VMSettings& settings);

    std::vector<std::string> arguments_;
    MachineBackend backend_;
    std::optional<VMSettings> settings_;
    std::unique_ptr<VMController> controller_;
    bool terminationDeferred_ = false;
    bool terminationReplied_ = false;
};

} // namespace tide
