#pragma once

#include <optional>
#include <vector>

namespace tide {

// The pipes through which the kernel moves relayed bytes from one socket to
// the other (splice). A direction borrows one only while it holds bytes, so
// idle connections hold none and cost no descriptors beyond their sockets;
// emptied pipes are kept for the next borrower, up to a few, and only while
// some connection is relayed at all.
//
// Not thread-safe: it belongs to the forwarder's thread.
class PipePool {
public:
    struct Pipe {
        int readEnd = -1;
        int writeEnd = -1;
    };

    // What a pipe holds (where the user's pipe allowance leaves room; else
    // the system's default, and splice moves less at a time). Four times the
    // default: a relay then wakes a quarter as often, and a connection moves
    // about a tenth more per second. Larger pipes moved no more, and each
    // counts against the allowance (fs.pipe-user-pages-soft) that the
    // program's other pipes share.
    static constexpr int capacity = 256 * 1024;

    PipePool() = default;
    ~PipePool();
    PipePool(const PipePool&) = delete;
    PipePool& operator=(const PipePool&) = delete;

    // An empty pipe; nullopt when none can be made (out of descriptors).
    std::optional<Pipe> borrow();
    // An empty pipe back; one that may still hold bytes must be discarded instead.
    void giveBack(Pipe pipe);
    static void discard(Pipe pipe);

    // The directions that may borrow; when the last one goes, so do the kept pipes.
    void join() { ++users_; }
    void leave();

    std::size_t idle() const { return idle_.size(); }

private:
    std::vector<Pipe> idle_;
    std::size_t users_ = 0;
};

} // namespace tide
