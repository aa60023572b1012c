#pragma once

#include "platform/VirtualMachine.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tide {

// Why `bytes` are no EFI variable store the firmware can start from, or
// nothing when they are one. The firmware hangs on a damaged store rather
// than saying so, so a store is checked before it is reused: the size of the
// firmware's template, a firmware volume header (signature, header length,
// checksum) and the variable store header after it (GUID, format, state).
// The store header matters most: on a damaged store the firmware rewrites the
// volume header but leaves the store header erased.
std::optional<std::string> variableStoreFault(std::string_view bytes, std::uint64_t expectedSize);

struct VariableStoreCondition {
    bool inUse = false;               // another machine holds it; not read
    std::optional<std::string> fault; // why it is damaged
};

// Reads the store at path (never writes it) and checks it. A store another
// machine holds is left to that machine's lock to report, as a running
// firmware may be rewriting it. Errors: the store cannot be read.
std::variant<VariableStoreCondition, MachineError> inspectVariableStore(const std::filesystem::path& path,
                                                                        std::uint64_t expectedSize);

} // namespace tide
