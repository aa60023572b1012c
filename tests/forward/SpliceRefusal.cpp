#include "forward/SpliceRefusal.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tide::test {

namespace {

#if defined(__x86_64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned thisArchitecture = 0;
#endif

// Whether splice now fails with EINVAL where it would otherwise only find
// nothing to move.
bool spliceIsRefused()
{
    int from[2], to[2];
    if (::pipe2(from, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (::pipe2(to, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(from[0]);
        ::close(from[1]);
        return false;
    }
    const bool refused = ::splice(from[0], nullptr, to[1], nullptr, 1, SPLICE_F_NONBLOCK) < 0 && errno == EINVAL;
    for (int fd : {from[0], from[1], to[0], to[1]})
        ::close(fd);
    return refused;
}

// Splice fails with EINVAL from now on, on this thread and the threads it
// starts: every call, or with a target only the calls into it. Each test
// jumps over the "allow" that follows it when it holds.
bool installRefusal(std::optional<int> target)
{
    if (thisArchitecture == 0)
        return false;
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
        allow,
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_splice, 1, 0),
        allow,
    };
    if (target) {
        // splice(fd_in, off_in, fd_out, ...): the third argument's low half
        // (a descriptor is small) on a little-endian machine.
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(*target), 1, 0));
        filter.push_back(allow);
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

bool refuseSpliceOnThisThread()
{
    return installRefusal(std::nullopt) && spliceIsRefused();
}

bool refuseSpliceIntoOnThisThread(int target)
{
    return installRefusal(target);
}

} // namespace tide::test
