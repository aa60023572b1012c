#include "vm/VMConfigurationBuilder.h"

#include "platform/qemu/HostProbe.h"
#include "platform/qemu/VariableStore.h"
#include "platform/qemu/VariableStoreCheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tide::VMConfigurationBuilder {

namespace fs = std::filesystem;

namespace {

bool somethingExistsAt(const fs::path& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A store that exists is reused as it is, but only when the firmware can
// start from it; a damaged one is left for the person to delete, since it may
// hold what they want to keep.
std::optional<VMError> checkExistingStore(const fs::path& store)
{
    const auto firmware = findFirmware();
    std::error_code ec;
    const auto templateSize = firmware ? fs::file_size(firmware->variablesTemplate, ec) : 0;
    if (!firmware || ec)
        return std::nullopt; // without firmware the machine's own check says so
    auto inspected = inspectVariableStore(store, templateSize);
    if (auto* error = std::get_if<MachineError>(&inspected))
        return *error;
    if (std::get<VariableStoreCondition>(inspected).fault)
        return VMSetupError::damagedVariableStore(store);
    return std::nullopt;
}

// The store the firmware keeps its variables in: reused when it exists (never
// reset), otherwise made from the firmware's template.
std::optional<VMError> variableStore(const fs::path& store)
{
    if (somethingExistsAt(store))
        return checkExistingStore(store);
    try {
        fs::create_directories(store.parent_path());
        createVariableStore(store);
    } catch (const std::exception& error) {
        return MachineError{error.what()};
    }
    return std::nullopt;
}

bool isEmpty(int fd, const struct stat& info)
{
    if (!S_ISBLK(info.st_mode))
        return info.st_size == 0;
    std::uint64_t size = 0;
    return ::ioctl(fd, BLKGETSIZE64, &size) == 0 && size == 0;
}

// QEMU opens the image only when it starts; trying it here lets an unusable
// image fail the build before the shared folder is made, and with a word
// about the image instead of a start that never ends.
std::optional<VMError> checkImageOpens(const fs::path& image)
{
    // stat() first: opening a FIFO would wait for a writer.
    struct stat info{};
    if (::stat(image.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
        return VMSetupError::imageNotADisk(image);
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return MachineError{"Could not open '" + image.string() + "': " + std::strerror(errno)};
    struct stat opened{};
    const bool empty = ::fstat(fd, &opened) == 0 && isEmpty(fd, opened);
    ::close(fd);
    if (empty)
        return VMSetupError::emptyImage(image);
    return std::nullopt;
}

} // namespace

Result make(const VMSettings& settings, int serialOutput, std::optional<int> cameraInput,
            std::optional<int> cameraOutput, const Validator& validate)
{
    if (!somethingExistsAt(settings.imageURL))
        return VMSetupError::missingImage(settings.imageURL);

    MachineDescription description;
    description.cpuCount = settings.cpuCount;
    description.memorySize = settings.memorySize;

    if (auto error = variableStore(settings.efiVariablesURL))
        return *error;
    description.variableStore = settings.efiVariablesURL;

    if (auto error = checkImageOpens(settings.imageURL))
        return *error;
    description.diskImage = settings.imageURL;

    const PixelSize screen = settings.screenPixels();
    description.displayWidth = screen.width;
    description.displayHeight = screen.height;

    description.consoleOutput = serialOutput;
    if (cameraInput) {
        description.channelInput = cameraInput;
        description.channelOutput = cameraOutput;
    }

    description.microphone = settings.microphone;

    if (settings.sharedFolderURL) {
        try {
            fs::create_directories(*settings.sharedFolderURL);
        } catch (const fs::filesystem_error& error) {
            return MachineError{error.what()};
        }
        description.sharedFolder = settings.sharedFolderURL;
    }

    if (settings.forward)
        description.forwardedGuestPorts = forwardedGuestPorts;

    if (auto error = validate(description))
        return VMSetupError::invalidConfiguration(*error);
    return description;
}

Result make(const VMSettings& settings, int serialOutput, std::optional<int> cameraInput,
            std::optional<int> cameraOutput)
{
    return make(settings, serialOutput, cameraInput, cameraOutput, validateMachine);
}

} // namespace tide::VMConfigurationBuilder
