// One direction of a relay on real loopback connections, with the kernel
// splicing and with splice refused (the copying fallback).
#include "forward/LoopbackSockets.h"
#include "forward/SpliceRefusal.h"
#include "forward/Transfer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

using namespace tide;
using namespace tide::test;

namespace {

enum class Mechanism { splice, spliceRefused };

// Both ends of one loopback connection.
struct Connection {
    Socket outer; // the client's or the guest's end
    Socket inner; // the end the transfer works on
};

// peerReceiveBuffer > 0 shrinks the buffers between the inner end and the outer one.
Connection connection(int peerReceiveBuffer = 0)
{
    Socket listener = listenOn("127.0.0.1", 0);
    Socket outer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (peerReceiveBuffer > 0)
        ::setsockopt(outer.fd(), SOL_SOCKET, SO_RCVBUF, &peerReceiveBuffer, sizeof peerReceiveBuffer);
    sockaddr_in where{};
    socklen_t length = sizeof where;
    ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&where), &length);
    if (::connect(outer.fd(), reinterpret_cast<sockaddr*>(&where), length) != 0)
        return {};
    Socket inner(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peerReceiveBuffer > 0)
        ::setsockopt(inner.fd(), SOL_SOCKET, SO_SNDBUF, &peerReceiveBuffer, sizeof peerReceiveBuffer);
    return {std::move(outer), std::move(inner)};
}

int queued(int fd, unsigned long request)
{
    int bytes = -1;
    ::ioctl(fd, request, &bytes);
    return bytes;
}

// Runs the transfer until it reaches an outcome in `until`, waiting for its
// sockets as it asks; the last outcome.
Transfer::Outcome runUntil(Transfer& transfer, int source, int target, std::initializer_list<Transfer::Outcome> until)
{
    for (;;) {
        const Transfer::Outcome outcome = transfer.run();
        if (std::find(until.begin(), until.end(), outcome) != until.end())
            return outcome;
        if (outcome == Transfer::Outcome::sourceDrained || outcome == Transfer::Outcome::targetFull) {
            pollfd wait{outcome == Transfer::Outcome::sourceDrained ? source : target,
                        static_cast<short>(outcome == Transfer::Outcome::sourceDrained ? POLLIN : POLLOUT), 0};
            if (::poll(&wait, 1, 60000) != 1)
                return outcome; // a guard: a transfer that never gets going fails the test
        } else if (outcome != Transfer::Outcome::yielded) {
            return outcome;
        }
    }
}

class Transferring : public testing::TestWithParam<Mechanism> {
protected:
    // Runs the test's body on a thread of its own, where splice is refused
    // when the case asks for it.
    void onTransferThread(const std::function<void()>& body)
    {
        bool refused = false;
        std::thread([&] {
            if (GetParam() == Mechanism::spliceRefused && !(refused = refuseSpliceOnThisThread()))
                return;
            body();
        }).join();
        if (GetParam() == Mechanism::spliceRefused && !refused)
            GTEST_SKIP() << "this system does not let a test refuse splice (no seccomp filters)";
    }

    bool copies() const { return GetParam() == Mechanism::spliceRefused; }
    std::shared_ptr<PipePool> pipes = std::make_shared<PipePool>();
};

TEST_P(Transferring, passesEveryByteOnInOrderAndThenTheEnd)
{
    Connection client = connection(), guest = connection();
    const std::string payload = randomBytes(5 << 20, 3);
    std::future<std::optional<std::string>> received =
        std::async(std::launch::async, [&] { return guest.outer.receiveAll(); });
    std::thread sender([&] {
        client.outer.sendAll(payload);
        client.outer.shutdownSending();
    });

    onTransferThread([&] {
        Transfer transfer(client.inner.fd(), guest.inner.fd(), pipes);
        EXPECT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), {Transfer::Outcome::ended}),
                  Transfer::Outcome::ended);
        EXPECT_EQ(transfer.copies(), copies());
        // Nothing is held once the transfer is over: the pipe it borrowed is
        // back, and goes with the last transfer.
        EXPECT_EQ(pipes->idle(), 1u);
        guest.inner.shutdownSending();
    });
    EXPECT_EQ(pipes->idle(), 0u);
    sender.join();
    const auto got = received.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == payload) << "received " << got->size() << " of " << payload.size() << " bytes";
}

TEST_P(Transferring, holdsAtMostOneChunkWhileTheReceiverDoesNotRead)
{
    Connection client = connection(), guest = connection(16 * 1024);
    // As much as the client's connection takes without anyone reading.
    ASSERT_EQ(::fcntl(client.outer.fd(), F_SETFL, O_NONBLOCK), 0);
    const std::string block = randomBytes(64 * 1024, 4);
    std::string sent;
    for (ssize_t n; (n = ::send(client.outer.fd(), block.data(), block.size(), MSG_NOSIGNAL)) > 0;)
        sent.append(block, 0, static_cast<std::size_t>(n));

    onTransferThread([&] {
        Transfer transfer(client.inner.fd(), guest.inner.fd(), pipes);
        ASSERT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), {Transfer::Outcome::targetFull}),
                  Transfer::Outcome::targetFull);
        // Still on its way from the client, and already on its way to the guest.
        const int unread = queued(client.inner.fd(), SIOCINQ) + queued(client.outer.fd(), SIOCOUTQNSD);
        const int delivered = queued(guest.outer.fd(), SIOCINQ) + queued(guest.inner.fd(), SIOCOUTQNSD);
        const long long taken = static_cast<long long>(sent.size()) - unread;
        EXPECT_GT(taken, 0);
        EXPECT_LE(taken - delivered, static_cast<long long>(Transfer::chunkSize));

        // Once the guest reads, everything follows.
        std::future<std::string> received = std::async(std::launch::async, [&] {
            return guest.outer.receiveExactly(sent.size());
        });
        EXPECT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), {Transfer::Outcome::sourceDrained}),
                  Transfer::Outcome::sourceDrained);
        EXPECT_TRUE(received.get() == sent);
    });
}

TEST_P(Transferring, reportsWhichSideFailed)
{
    enum class Failure { sourceResets, targetResets, targetClosesThenRefuses };
    const struct {
        const char* name;
        Failure failure;
        Transfer::Outcome expected;
    } cases[] = {
        {"the source resets", Failure::sourceResets, Transfer::Outcome::sourceFailed},
        {"the target resets", Failure::targetResets, Transfer::Outcome::targetFailed},
        // A peer that closed in order answers what still comes with a reset;
        // the write after that is a broken pipe, not the end of the program.
        {"the target closes, then refuses", Failure::targetClosesThenRefuses, Transfer::Outcome::targetFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection client = connection(), guest = connection();
        client.outer.sendAll("hello");
        onTransferThread([&] {
            Transfer transfer(client.inner.fd(), guest.inner.fd(), pipes);
            ASSERT_EQ(transfer.run(), Transfer::Outcome::sourceDrained);
            ASSERT_EQ(guest.outer.receiveExactly(5), "hello");
            switch (c.failure) {
            case Failure::sourceResets:
                client.outer.resetAndClose();
                break;
            case Failure::targetResets:
                guest.outer.resetAndClose();
                client.outer.sendAll(std::string(20000, 'x'));
                break;
            case Failure::targetClosesThenRefuses:
                guest.outer = Socket();
                // The first piece still goes out and is answered with the
                // reset; the one after it meets the broken pipe.
                client.outer.sendAll(std::string(1000, 'x'));
                ASSERT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), {Transfer::Outcome::sourceDrained}),
                          Transfer::Outcome::sourceDrained);
                client.outer.sendAll(std::string(1000, 'y'));
                break;
            }
            const auto ends = {Transfer::Outcome::sourceFailed, Transfer::Outcome::targetFailed,
                               Transfer::Outcome::ended};
            EXPECT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), ends), c.expected);
        });
    }
}

// Each message is answered before the next comes, as in a conversation: a run
// that stopped after a small message must take the next one when it comes.
TEST_P(Transferring, takesEachMessageOfAConversationOnTheRunAfterIt)
{
    Connection client = connection(), guest = connection();
    onTransferThread([&] {
        Transfer transfer(client.inner.fd(), guest.inner.fd(), pipes);
        const std::string messages[] = {"a", "hello", randomBytes(Transfer::smallTake - 1, 5),
                                        randomBytes(Transfer::smallTake, 6), randomBytes(20000, 7), "z"};
        for (const std::string& message : messages) {
            SCOPED_TRACE(message.size());
            client.outer.sendAll(message);
            ASSERT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), {Transfer::Outcome::sourceDrained}),
                      Transfer::Outcome::sourceDrained);
            ASSERT_TRUE(guest.outer.receiveExactly(message.size()) == message);
        }
        client.outer.shutdownSending();
        EXPECT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), {Transfer::Outcome::ended}),
                  Transfer::Outcome::ended);
    });
}

// The target refuses splice only once a chunk has been taken into the pipe:
// what the pipe holds is copied out and sent, and the rest follows by copying.
TEST(TransferFallback, bytesHeldInThePipeWhenTheTargetRefusesSpliceArriveInOrder)
{
    Connection client = connection(), guest = connection();
    const std::string payload = randomBytes(3 * Transfer::chunkSize + 12345, 8);
    std::future<std::optional<std::string>> received =
        std::async(std::launch::async, [&] { return guest.outer.receiveAll(); });
    std::thread sender([&] {
        client.outer.sendAll(payload);
        client.outer.shutdownSending();
    });
    const auto pipes = std::make_shared<PipePool>();
    bool refused = false;
    std::thread([&] {
        if (!(refused = refuseSpliceIntoOnThisThread(guest.inner.fd())))
            return;
        Transfer transfer(client.inner.fd(), guest.inner.fd(), pipes);
        EXPECT_EQ(runUntil(transfer, client.inner.fd(), guest.inner.fd(), {Transfer::Outcome::ended}),
                  Transfer::Outcome::ended);
        EXPECT_TRUE(transfer.copies());
        guest.inner.shutdownSending();
    }).join();
    sender.join();
    if (!refused) {
        guest.inner.shutdownSending();
        received.wait();
        GTEST_SKIP() << "this system does not let a test refuse splice (no seccomp filters)";
    }
    const auto got = received.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == payload) << "received " << got->size() << " of " << payload.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, Transferring, testing::Values(Mechanism::splice, Mechanism::spliceRefused),
                         [](const auto& info) { return info.param == Mechanism::splice ? "splice" : "spliceRefused"; });

} // namespace
