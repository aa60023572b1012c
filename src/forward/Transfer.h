#pragma once

#include "forward/PipePool.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace tide {

// One direction of a relayed connection: moves bytes from one non-blocking
// stream socket to another, a chunk at a time. The kernel moves them through
// a borrowed pipe (splice), without a copy through this process; where splice
// is refused for these sockets, or no pipe can be had, a buffer of ours
// carries them instead.
//
// A chunk is taken only after the one before has been passed on whole, so a
// slow receiver slows the sender and a direction holds at most one chunk.
// Neither the pipe nor the buffer is held between chunks.
class Transfer {
public:
    // At most this much is taken from the source at a time: what a pipe holds.
    static constexpr std::size_t chunkSize = PipePool::capacity;
    // Chunks one run moves at most (a mebibyte), so that a fast pair cannot
    // keep the thread from the other connections.
    static constexpr int chunksPerRun = 4;
    // A take smaller than this most likely emptied the source. Well below a
    // chunk: a take of bulk data is cut short only by the source running dry,
    // not by the pipe, whose slots then hold a page or more each. Many tiny
    // pieces can fill the slots first, and then the wait wakes us at once.
    static constexpr std::size_t smallTake = 16 * 1024;

    enum class Outcome {
        yielded,        // moved its share while both sides were ready: run again after the others
        sourceDrained,  // nothing (most likely) to take now: run again once the source is
                        // readable; the wait must report what is readable when it starts
        targetFull,     // bytes held: run again once the target is writable
        ended,          // the source ended in order and everything was passed on
        sourceFailed,   // receiving failed
        targetFailed,   // sending failed
    };

    Transfer(int source, int target, std::shared_ptr<PipePool> pipes);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Moves what it can without blocking.
    Outcome run();

    // Whether this direction has given up on splice and copies instead.
    bool copies() const { return spliceRefused_; }

private:
    enum class Step { moved, wouldBlock, end, refused, failed };

    Step take();
    Step takeIntoPipe();
    Step takeIntoBuffer();
    Step passOn();
    bool switchToCopying();

    const int source_;
    const int target_;
    std::shared_ptr<PipePool> pipes_;
    std::optional<PipePool::Pipe> pipe_;
    std::unique_ptr<char[]> buffer_;
    std::size_t sent_ = 0; // of the buffer's bytes
    std::size_t held_ = 0; // taken, not yet passed on
    bool lastTakeSmall_ = false; // the source is most likely empty
    bool spliceRefused_ = false;
};

} // namespace tide
