#pragma once

#include "platform/VirtualMachine.h"

#include <filesystem>
#include <memory>
#include <variant>

namespace tide {

// A directory only this user can enter (0700) for one machine's sockets, under
// $XDG_RUNTIME_DIR or else the temporary folder; removed with its contents when
// the object goes away, whatever QEMU left in it.
//
// While it exists the program holds a lock on its file "lock". A program that
// was killed cannot remove its folder, but its lock goes with it: creating a
// folder first removes this user's folders whose lock nobody holds.
class PrivateDirectory {
public:
    static std::variant<std::unique_ptr<PrivateDirectory>, MachineError> create();
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Where create() makes its folders.
    static std::filesystem::path base();
    // Removes the folders in base that belong to this user and to no running
    // program; gives how many it removed.
    static int removeLeftovers(const std::filesystem::path& base);

private:
    PrivateDirectory(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}
    std::filesystem::path path_;
    int lock_ = -1;
};

} // namespace tide
