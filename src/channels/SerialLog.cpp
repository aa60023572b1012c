#include "channels/SerialLog.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tide {

namespace fs = std::filesystem;

namespace {

// The same path once symbolic links and dots are gone, so a file that does
// not exist yet is still recognised under another spelling.
fs::path comparable(const fs::path& path)
{
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : resolved;
}

const KeptFile* keptByPath(const fs::path& log, const std::vector<KeptFile>& keep)
{
    const fs::path wanted = comparable(log);
    for (const KeptFile& file : keep)
        if (!file.path.empty() && comparable(file.path) == wanted)
            return &file;
    return nullptr;
}

const KeptFile* keptByInode(const struct stat& log, const std::vector<KeptFile>& keep)
{
    for (const KeptFile& file : keep) {
        struct stat kept{};
        if (!file.path.empty() && ::stat(file.path.c_str(), &kept) == 0 && kept.st_dev == log.st_dev &&
            kept.st_ino == log.st_ino)
            return &file;
    }
    return nullptr;
}

// Whether a live program holds a lock on the file: our own kind (flock, taken
// by the next step) or a record lock such as the one QEMU holds on its disk.
bool recordLockedByOthers(int fd)
{
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0; // the whole file
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace

std::variant<UniqueFd, std::string> openSerialLog(const fs::path& log, const std::vector<KeptFile>& keep)
{
    // Before anything is created: a log named like a file that is still to
    // be made (the image before its unpack, a new variable store) must not
    // take its place.
    if (const KeptFile* kept = keptByPath(log, keep))
        return log.string() + " is " + kept->role;

    std::error_code ignored;
    fs::create_directories(log.parent_path(), ignored);

    // Not truncated on opening: only once it is known to be ours to empty.
    // Non-blocking, so a FIFO without a reader fails instead of hanging.
    UniqueFd fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd)
        return "cannot open " + log.string() + ": " + std::strerror(errno);

    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0)
        return "cannot open " + log.string() + ": " + std::strerror(errno);
    if (const KeptFile* kept = keptByInode(opened, keep))
        return log.string() + " is " + kept->role;

    if (S_ISREG(opened.st_mode)) {
        if (recordLockedByOthers(fd.get()))
            return log.string() + " is in use by another program";
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return log.string() + " is in use by another program";
            return "cannot lock " + log.string() + ": " + std::strerror(errno);
        }
        // Each run of the program starts a fresh log.
        if (::ftruncate(fd.get(), 0) != 0)
            return "cannot empty " + log.string() + ": " + std::strerror(errno);
    }

    // Writes wait for a slow reader (a FIFO someone reads) like any file.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace tide
