#pragma once

#include "platform/VirtualMachine.h"
#include "platform/qemu/QemuCommandLine.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tide {

// --- Choices, as pure functions of what was probed ---

// The "flags" lines of /proc/cpuinfo name vmx (Intel) or svm (AMD).
bool cpuOffersVirtualization(std::string_view cpuinfo);

// forced is TIDEMAKERS_ACCEL's value ("kvm", "tcg"; anything else is ignored).
Accelerator chooseAccelerator(std::string_view cpuinfo, bool kvmWorks, std::string_view forced);

// What was found out about sound on this host.
struct AudioFacts {
    std::string pulseServer;       // where a PulseAudio client looks (PULSE_SERVER or the session's socket)
    bool pulseAnswers = false;     // a server completed the handshake there
    bool pulseInstalled = true;    // QEMU has its "pa" back end
    bool alsaHasDevices = false;
    bool alsaInstalled = true;
};

// The back end for the machine: PulseAudio (on the server that answered),
// then ALSA, then none. With none, why: the text a person reads after "the
// machine runs without sound: ".
struct AudioChoice {
    AudioBackend audio = AudioBackend::none;
    std::string server;
    std::string withoutSoundBecause;
    friend bool operator==(const AudioChoice&, const AudioChoice&) = default;
};
AudioChoice chooseAudio(const AudioFacts& facts);

// QEMU's audio drivers are loadable modules on most distributions
// ("audio-pa.so", from Debian's qemu-system-gui). moduleFiles are the file
// names in QEMU's module folders; where they hold no audio module at all the
// drivers are built in and every back end counts as installed.
bool audioDriverInstalled(AudioBackend audio, const std::vector<std::string>& moduleFiles);

// After QEMU ended before its machine ran: the host to try once more, when a
// host choice rather than the machine caused it (an audio back end that did
// not start, an accelerator that faulted).
std::optional<QemuHost> hostToRetry(const QemuHost& tried, const std::string& errorOutput,
                                    bool acceleratorForced);

struct HostLimits {
    std::optional<std::filesystem::path> qemuBinary;
    bool firmwareFound = false;
    std::int64_t maxCpus = 0;
    std::uint64_t memoryBytes = 0;
};
std::optional<MachineError> validateAgainst(const MachineDescription& description, const HostLimits& host);

// --- Probes of this host ---

struct Firmware {
    std::filesystem::path code;
    std::filesystem::path variablesTemplate;
};
struct FirmwareCandidate {
    std::filesystem::path code;
    std::filesystem::path variablesTemplate;
};
std::optional<Firmware> findFirmware(const std::vector<FirmwareCandidate>& candidates);
std::optional<Firmware> findFirmware(); // the usual OVMF installations

std::optional<std::filesystem::path> findQemuBinary();
std::optional<std::filesystem::path> findVirtiofsd();

Accelerator probeAccelerator();    // also honours TIDEMAKERS_ACCEL and an earlier KVM fault
bool acceleratorForced();
void rememberKvmFault();           // later machines of this program use TCG
AudioChoice probeAudio(); // only back ends whose QEMU module is installed

// Why QEMU could not start its audio back end, in QEMU's (and its sound
// library's) words, from what it printed before it ended.
std::string audioFailureReason(const std::string& errorOutput);

std::optional<MachineError> validateMachine(const MachineDescription& description);

// Texts for people.
MachineError missingQemuError();
MachineError missingFirmwareError();

} // namespace tide
