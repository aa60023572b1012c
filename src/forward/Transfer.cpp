#include "forward/Transfer.h"

#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tide {

namespace {

// What splice answers where it cannot serve these descriptors (or a sandbox
// forbids it); everything else is a real failure of the connection.
bool refusesSplice(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The socket ends take their blocking mode from the sockets themselves
// (non-blocking); the flag covers the pipe's end.
constexpr unsigned spliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;

// splice has no MSG_NOSIGNAL: into a connection whose peer is gone it raises
// SIGPIPE, which would end the whole program where a failed side is meant.
// Ignored, the call fails with EPIPE instead. Children start with the default
// again (QEMU sets its own).
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace

Transfer::Transfer(int source, int target, std::shared_ptr<PipePool> pipes)
    : source_(source)
    , target_(target)
    , pipes_(std::move(pipes))
{
    ignoreBrokenPipes();
    pipes_->join();
}

Transfer::~Transfer()
{
    if (pipe_ && held_ == 0)
        pipes_->giveBack(*pipe_);
    else if (pipe_)
        PipePool::discard(*pipe_);
    pipes_->leave();
}

Transfer::Outcome Transfer::run()
{
    for (int chunks = 0;;) {
        while (held_ > 0) {
            switch (passOn()) {
            case Step::moved:
                break;
            case Step::wouldBlock:
                return Outcome::targetFull;
            case Step::refused:
                if (!switchToCopying())
                    return Outcome::targetFailed;
                break;
            default:
                return Outcome::targetFailed;
            }
        }
        // A small take almost always emptied the source, so asking again
        // would only hear "try again". The wait that follows reports at once
        // whatever is there, so a small message costs one call less.
        if (lastTakeSmall_) {
            lastTakeSmall_ = false;
            return Outcome::sourceDrained;
        }
        if (chunks == chunksPerRun)
            return Outcome::yielded;
        switch (take()) {
        case Step::moved:
            ++chunks;
            break;
        case Step::wouldBlock:
            return Outcome::sourceDrained;
        case Step::end:
            return Outcome::ended;
        case Step::refused:
            spliceRefused_ = true; // and take again, into the buffer
            break;
        case Step::failed:
            return Outcome::sourceFailed;
        }
    }
}

Transfer::Step Transfer::take()
{
    if (!spliceRefused_) {
        if (!pipe_)
            pipe_ = pipes_->borrow();
        if (pipe_)
            return takeIntoPipe();
    }
    return takeIntoBuffer();
}

Transfer::Step Transfer::takeIntoPipe()
{
    const ssize_t n = ::splice(source_, nullptr, pipe_->writeEnd, nullptr, chunkSize, spliceFlags);
    if (n > 0) {
        held_ = static_cast<std::size_t>(n);
        lastTakeSmall_ = held_ < smallTake;
        return Step::moved;
    }
    // Nothing was taken, so the pipe is empty: no need to hold it meanwhile.
    const int error = errno;
    pipes_->giveBack(*pipe_);
    pipe_.reset();
    if (n == 0)
        return Step::end;
    if (error == EINTR)
        return Step::moved;
    if (wouldBlock(error))
        return Step::wouldBlock;
    return refusesSplice(error) ? Step::refused : Step::failed;
}

Transfer::Step Transfer::takeIntoBuffer()
{
    if (!buffer_)
        buffer_ = std::make_unique_for_overwrite<char[]>(chunkSize);
    const ssize_t n = ::recv(source_, buffer_.get(), chunkSize, MSG_DONTWAIT);
    if (n > 0) {
        held_ = static_cast<std::size_t>(n);
        sent_ = 0;
        lastTakeSmall_ = held_ < smallTake;
        return Step::moved;
    }
    const int error = errno;
    buffer_.reset(); // an idle direction holds no buffer
    if (n == 0)
        return Step::end;
    if (error == EINTR)
        return Step::moved;
    return wouldBlock(error) ? Step::wouldBlock : Step::failed;
}

Transfer::Step Transfer::passOn()
{
    ssize_t n;
    if (pipe_) {
        n = ::splice(pipe_->readEnd, nullptr, target_, nullptr, held_, spliceFlags);
    } else {
        n = ::send(target_, buffer_.get() + sent_, held_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent_ += static_cast<std::size_t>(n);
    }
    if (n > 0) {
        held_ -= static_cast<std::size_t>(n);
        return Step::moved;
    }
    if (n < 0 && errno == EINTR)
        return Step::moved;
    if (n < 0 && wouldBlock(errno))
        return Step::wouldBlock;
    return n < 0 && pipe_ && refusesSplice(errno) ? Step::refused : Step::failed;
}

// The target refuses what the pipe holds: take it out into a buffer and send it from there.
bool Transfer::switchToCopying()
{
    spliceRefused_ = true;
    buffer_ = std::make_unique_for_overwrite<char[]>(chunkSize);
    std::size_t got = 0;
    while (got < held_) {
        const ssize_t n = ::read(pipe_->readEnd, buffer_.get() + got, held_ - got);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break;
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    PipePool::discard(*pipe_);
    pipe_.reset();
    const bool whole = got == held_;
    held_ = got;
    sent_ = 0;
    return whole;
}

} // namespace tide
