#include "forward/PipePool.h"

#include <fcntl.h>
#include <unistd.h>

namespace tide {

namespace {

// Enough for the connections that move bytes at the same moment; a burst
// beyond it makes pipes that are closed again when they come back.
constexpr std::size_t idleLimit = 8;

} // namespace

PipePool::~PipePool()
{
    for (const Pipe& pipe : idle_)
        discard(pipe);
}

std::optional<PipePool::Pipe> PipePool::borrow()
{
    if (!idle_.empty()) {
        const Pipe pipe = idle_.back();
        idle_.pop_back();
        return pipe;
    }
    int ends[2];
    // Close-on-exec like every descriptor of the forwarder: QEMU is started
    // while connections are open.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    ::fcntl(ends[1], F_SETPIPE_SZ, capacity); // a refusal leaves the default
    return Pipe{ends[0], ends[1]};
}

void PipePool::giveBack(Pipe pipe)
{
    if (idle_.size() < idleLimit)
        idle_.push_back(pipe);
    else
        discard(pipe);
}

void PipePool::leave()
{
    if (--users_ > 0)
        return;
    for (const Pipe& pipe : idle_)
        discard(pipe);
    idle_.clear();
}

void PipePool::discard(Pipe pipe)
{
    ::close(pipe.readEnd);
    ::close(pipe.writeEnd);
}

} // namespace tide
