#pragma once

#include "platform/VirtualMachine.h"

#include <filesystem>
#include <string>
#include <variant>

namespace tide {

// What can keep the machine description from being built, with the text the
// user reads.
class VMSetupError {
public:
    struct MissingImage {
        std::filesystem::path image;
        friend bool operator==(const MissingImage&, const MissingImage&) = default;
    };
    struct InvalidConfiguration {
        MachineError error;
        friend bool operator==(const InvalidConfiguration&, const InvalidConfiguration&) = default;
    };
    // Something is at the image's path, but QEMU could never use it as a disk
    // (a FIFO would even leave it waiting for a writer).
    struct ImageNotADisk {
        std::filesystem::path image;
        friend bool operator==(const ImageNotADisk&, const ImageNotADisk&) = default;
    };
    // The firmware would find nothing to boot and say nothing.
    struct EmptyImage {
        std::filesystem::path image;
        friend bool operator==(const EmptyImage&, const EmptyImage&) = default;
    };
    // The firmware would hang on it, at this start and every later one.
    struct DamagedVariableStore {
        std::filesystem::path store;
        friend bool operator==(const DamagedVariableStore&, const DamagedVariableStore&) = default;
    };
    using Reason = std::variant<MissingImage, InvalidConfiguration, ImageNotADisk, EmptyImage, DamagedVariableStore>;

    static VMSetupError missingImage(std::filesystem::path image) { return VMSetupError(MissingImage{std::move(image)}); }
    static VMSetupError invalidConfiguration(MachineError error) { return VMSetupError(InvalidConfiguration{std::move(error)}); }
    static VMSetupError imageNotADisk(std::filesystem::path image) { return VMSetupError(ImageNotADisk{std::move(image)}); }
    static VMSetupError emptyImage(std::filesystem::path image) { return VMSetupError(EmptyImage{std::move(image)}); }
    static VMSetupError damagedVariableStore(std::filesystem::path store)
    {
        return VMSetupError(DamagedVariableStore{std::move(store)});
    }

    const Reason& reason() const { return reason_; }
    std::string errorDescription() const;

    friend bool operator==(const VMSetupError&, const VMSetupError&) = default;

private:
    explicit VMSetupError(Reason reason) : reason_(std::move(reason)) {}
    Reason reason_;
};

// Every error the controller passes on: its own setup errors, or the machine
// layer's and the file system's errors unchanged.
using VMError = std::variant<VMSetupError, MachineError>;

std::string errorDescription(const VMError& error);

} // namespace tide
