#pragma once

namespace tide::test {

// From now on splice(2) fails with EINVAL on the calling thread and on the
// threads it starts afterwards, as the kernel answers for descriptors it
// cannot splice (a seccomp filter; other threads are untouched). False where
// such a filter cannot be had.
bool refuseSpliceOnThisThread();

// The same for splices into one descriptor only: taking out of it, and
// splicing anywhere else, still works.
bool refuseSpliceIntoOnThisThread(int target);

} // namespace tide::test
