#include "platform/sound/SoundPipe.h"
#include "support/KernelSetting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace tide;
using namespace std::chrono_literals;

namespace {

// What the pipe's thread handed over, for the test's thread to wait on.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::byte> bytes;
    std::thread::id reader;

    SoundPipe::Bytes sink()
    {
        return [this](std::vector<std::byte> piece, SoundPipe::Arrival) {
            std::lock_guard lock(mutex);
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            reader = std::this_thread::get_id();
            arrived.notify_all();
        };
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 10s, [&] { return bytes.size() >= count; });
    }
};

} // namespace

TEST(SoundPipe, aWriterOpensAtOnceAndWhatItWritesArrivesOnThePipesThread)
{
    Received received;
    std::string error;
    auto pipe = SoundPipe::open(received.sink(), error);
    ASSERT_TRUE(pipe) << error;
    struct stat info {};
    ASSERT_EQ(::stat(pipe->path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // As large as the system lets a user make it, up to a mebibyte.
    EXPECT_EQ(pipe->capacity(), std::min(1 << 20, std::max(test::kernelSetting("/proc/sys/fs/pipe-max-size", 0), 65536)));

    // The reader is there: a writer's blocking open returns at once.
    const int writer = ::open(pipe->path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::vector<char> sent(100000);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7);
    ASSERT_EQ(::write(writer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ASSERT_TRUE(received.waitFor(sent.size()));
    ::close(writer); // the writer lets go: the pipe waits quietly for its end
    {
        std::lock_guard lock(received.mutex);
        ASSERT_EQ(received.bytes.size(), sent.size());
        EXPECT_EQ(std::memcmp(received.bytes.data(), sent.data(), sent.size()), 0);
        EXPECT_NE(received.reader, std::this_thread::get_id());
    }
    const std::filesystem::path folder = pipe->path().parent_path();
    pipe.reset();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "its private folder goes with it";
}

TEST(SoundPipe, endsAtOnceWhetherNoWriterCameOrOneStillHoldsIt)
{
    for (const bool withWriter : {false, true}) {
        Received received;
        std::string error;
        auto pipe = SoundPipe::open(received.sink(), error);
        ASSERT_TRUE(pipe) << error;
        const int writer = withWriter ? ::open(pipe->path().c_str(), O_WRONLY | O_CLOEXEC) : -1;
        pipe.reset(); // returns: the thread was woken, not left waiting for a writer
        if (writer >= 0) {
            // The reader is gone: the writer learns so instead of waiting.
            ::signal(SIGPIPE, SIG_IGN);
            EXPECT_EQ(::write(writer, "x", 1), -1);
            EXPECT_EQ(errno, EPIPE);
            ::close(writer);
        }
    }
}
