#pragma once

#include "platform/VirtualMachine.h"
#include "platform/camera/CameraDevice.h"
#include "settings/VMSettings.h"
#include "vm/MachineBackend.h"
#include "vm/QemuBackend.h"
#include "vm/VMSetupError.h"
#include "vm/VMState.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tide {

class CameraFeed;
class PortForwarder;
class SerialConsole;

// Owns the one machine of the program and the companions that live as long
// as the program, keeps the machine's state and passes every event on to the
// user interface. Main thread only.
class VMController : public QObject {
    Q_OBJECT
public:
    using State = VMState;

    explicit VMController(VMSettings settings, MachineBackend backend = qemuBackend(), QObject* parent = nullptr);
    ~VMController() override;

    const VMSettings settings;

    State state() const { return state_; }
    // The current machine, replaced by every start that gets past the
    // configuration; null before the first.
    VirtualMachine* machine() const { return machine_.get(); }
    // The machine gets the camera and clipboard channel.
    bool hasLink() const;
    // Guest ports are forwarded (the settings asked for it).
    bool hasForwarder() const { return forwarder_ != nullptr; }

    std::function<void(State)> onStateChange;
    std::function<void(const VMError&)> onError;
    std::function<void(bool)> onCameraWatched;
    std::function<void(bool)> onMicrophone;
    std::function<void(bool)> onClipboard;
    std::function<void(std::optional<std::string> lanAddress, PortMap)> onPorts;
    std::function<void(VirtualMachine&)> onMachineCreated;

    // Builds and starts a new machine from stopped or failed; otherwise nothing.
    void start();
    // Forced stop; `then` runs when it completed, or at once when there is
    // nothing to stop.
    void stop(std::function<void()> then = {});
    void restart();
    // Hands the chosen camera to the camera feed; nothing without one.
    void useCamera(const CameraDevice& device);

private:
    void bindCompanions();
    void setState(State state);
    void fail(VMError error);
    void adopt(std::unique_ptr<VirtualMachine> machine);

    MachineBackend backend_;
    std::unique_ptr<SerialConsole> console_;
    std::unique_ptr<CameraFeed> cameraFeed_;
    std::shared_ptr<PortForwarder> forwarder_;
    State state_ = State::stopped;
    // Declared last: the machine goes first, while the pipes it uses are open.
    std::unique_ptr<VirtualMachine> machine_;
};

} // namespace tide
