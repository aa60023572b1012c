#pragma once

#include "platform/VirtualMachine.h"

#include <QJsonObject>

#include <filesystem>
#include <string>
#include <vector>

namespace tide {

enum class Accelerator { kvm, tcg };
enum class AudioBackend { pulseAudio, alsa, none };
const char* audioDriverName(AudioBackend audio); // QEMU's name: "pa", "alsa", "none"
enum class FolderSharing { none, virtiofs, ninep };

// What the host offers, resolved before a launch: the inputs of the command
// line besides the machine description.
struct QemuHost {
    std::filesystem::path qemuBinary;
    Accelerator accelerator = Accelerator::tcg;
    std::filesystem::path firmwareCode;      // read-only OVMF code image
    std::filesystem::path privateDirectory;  // the machine's sockets live here
    FolderSharing sharing = FolderSharing::none;
    AudioBackend audio = AudioBackend::none;
    std::string audioServer; // pa: the server that was probed (PULSE_SERVER's form); empty: QEMU's own default

    friend bool operator==(const QemuHost&, const QemuHost&) = default;
};

// The sockets of one machine, all inside its private directory.
std::filesystem::path qmpSocketPath(const std::filesystem::path& privateDirectory);
std::filesystem::path vncSocketPath(const std::filesystem::path& privateDirectory);
std::filesystem::path virtiofsSocketPath(const std::filesystem::path& privateDirectory);

// A QMP command sent while the machine is still paused.
struct QmpCommand {
    std::string execute;
    QJsonObject arguments;
    friend bool operator==(const QmpCommand&, const QmpCommand&) = default;
};

struct QemuLaunch {
    std::string program;
    std::vector<std::string> arguments;
    // QEMU 7.2 cannot read a file chardev's input from its command line, so
    // the camera channel is added over QMP before the guest runs.
    std::vector<QmpCommand> whilePaused;
    // Descriptors the child keeps, under the same numbers.
    std::vector<int> inheritedDescriptors;
};

// QemuOpts splits option values at ",", and ",," stands for one comma: a path
// escaped this way cannot add options of its own.
std::string escapeOptionValue(const std::string& value);

// The program, its arguments and the paused-time commands for one machine.
QemuLaunch qemuCommandLine(const MachineDescription& description, const QemuHost& host);

// The virtiofsd invocation serving directory on socket. An ordinary user runs
// it inside an unprivileged user namespace, where it may set up its sandbox;
// /var gets a private tmpfs there because the daemon writes its pid file under
// /var/run.
struct ProgramCall {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const ProgramCall&, const ProgramCall&) = default;
};
ProgramCall virtiofsdCommand(const std::filesystem::path& virtiofsd, const std::filesystem::path& socket,
                             const std::filesystem::path& directory, bool inUserNamespace);

} // namespace tide
