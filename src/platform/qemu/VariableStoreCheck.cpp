#include "platform/qemu/VariableStoreCheck.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tide {

namespace {

// The layout of EDK II's firmware volume header and of the variable store
// header that follows it, as OVMF writes them (all numbers little-endian).
constexpr std::size_t signatureOffset = 40;    // "_FVH"
constexpr std::size_t headerLengthOffset = 48; // u16
constexpr std::size_t blockMapOffset = 56;     // (count, length) pairs up to a zero pair
constexpr std::size_t blockMapEntry = 8;
constexpr std::size_t storeHeaderSize = 28;    // GUID, u32 size, format, state, reserved
constexpr std::size_t storeFormatOffset = 20;
constexpr std::size_t storeStateOffset = 21;
constexpr std::uint8_t formatted = 0x5A;
constexpr std::uint8_t healthy = 0xFE;

using Guid = std::array<std::uint8_t, 16>;
// EFI_AUTHENTICATED_VARIABLE_GUID aaf32c78-947b-439a-a180-2e144ec37792 and
// EFI_VARIABLE_GUID ddcf3616-3275-4164-98b6-fe85707ffe7d, in their byte order.
constexpr std::array<Guid, 2> storeGuids{{
    {0x78, 0x2c, 0xf3, 0xaa, 0x7b, 0x94, 0x9a, 0x43, 0xa1, 0x80, 0x2e, 0x14, 0x4e, 0xc3, 0x77, 0x92},
    {0x16, 0x36, 0xcf, 0xdd, 0x75, 0x32, 0x64, 0x41, 0x98, 0xb6, 0xfe, 0x85, 0x70, 0x7f, 0xfe, 0x7d},
}};

std::uint16_t u16At(std::string_view bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                      static_cast<std::uint8_t>(bytes[offset + 1]) << 8);
}

bool isStoreGuid(std::string_view bytes)
{
    for (const Guid& guid : storeGuids)
        if (std::memcmp(bytes.data(), guid.data(), guid.size()) == 0)
            return true;
    return false;
}

std::string sizeFault(std::uint64_t size, std::uint64_t expectedSize)
{
    return "its size is " + std::to_string(size) + " bytes, not " + std::to_string(expectedSize);
}

// Closes the store when the inspection ends, however it ends.
struct OpenStore {
    int fd;
    ~OpenStore()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string systemError(const std::string& what, const std::filesystem::path& path)
{
    return "Could not read the EFI variable store " + path.string() + ": " + what;
}

} // namespace

std::optional<std::string> variableStoreFault(std::string_view bytes, std::uint64_t expectedSize)
{
    if (bytes.size() != expectedSize)
        return sizeFault(bytes.size(), expectedSize);
    if (bytes.size() < blockMapOffset + blockMapEntry + storeHeaderSize)
        return "it is too small for its headers";

    if (bytes.substr(signatureOffset, 4) != "_FVH")
        return "the firmware volume signature is missing";
    const std::size_t headerLength = u16At(bytes, headerLengthOffset);
    if (headerLength < blockMapOffset + blockMapEntry || headerLength % 2 != 0 ||
        headerLength + storeHeaderSize > bytes.size())
        return "the firmware volume header length " + std::to_string(headerLength) + " is impossible";
    std::uint16_t sum = 0;
    for (std::size_t offset = 0; offset < headerLength; offset += 2)
        sum = static_cast<std::uint16_t>(sum + u16At(bytes, offset));
    if (sum != 0)
        return "the firmware volume header checksum is wrong";

    const std::string_view store = bytes.substr(headerLength, storeHeaderSize);
    if (!isStoreGuid(store))
        return "the variable store header has no variable store GUID";
    if (static_cast<std::uint8_t>(store[storeFormatOffset]) != formatted)
        return "the variable store is not formatted";
    if (static_cast<std::uint8_t>(store[storeStateOffset]) != healthy)
        return "the variable store is not healthy";
    return std::nullopt;
}

std::variant<VariableStoreCondition, MachineError> inspectVariableStore(const std::filesystem::path& path,
                                                                        std::uint64_t expectedSize)
{
    // Non-blocking: a FIFO in the store's place must not hang the start.
    const OpenStore store{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (store.fd < 0)
        return MachineError{systemError(std::strerror(errno), path)};
    struct stat info{};
    if (::fstat(store.fd, &info) != 0)
        return MachineError{systemError(std::strerror(errno), path)};
    if (!S_ISREG(info.st_mode))
        return VariableStoreCondition{false, "it is not a regular file"};
    // Shared, so it never keeps a machine from taking the store; refused
    // exactly while a machine holds it.
    if (::flock(store.fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return VariableStoreCondition{true, std::nullopt};
        return MachineError{systemError(std::strerror(errno), path)};
    }
    // Known wrong without reading it, whatever its size.
    if (static_cast<std::uint64_t>(info.st_size) != expectedSize)
        return VariableStoreCondition{false, sizeFault(static_cast<std::uint64_t>(info.st_size), expectedSize)};
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(store.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return MachineError{systemError(std::strerror(errno), path)};
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return VariableStoreCondition{false, variableStoreFault(bytes, expectedSize)};
}

} // namespace tide
