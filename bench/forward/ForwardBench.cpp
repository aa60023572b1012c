// Throughput and round-trip latency through the port forwarder, against a
// direct loopback connection (the floor) and against socat relaying the same
// way (a relay process between client and service), in one run; and the CPU
// time spent on each, which load from elsewhere on the machine disturbs less
// than the times themselves: the forwarder's thread alone, and the whole path
// (client, relay and service) beside the direct one. Where the path's threads
// need more processors than are free, throughput follows the whole path's
// CPU time per byte.
#include "forward/LoopbackSockets.h"
#include "forward/PortForwarder.h"
#include "forward/ReadyReports.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace tide;
using namespace tide::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t bulkBytes = std::size_t{256} << 20;
constexpr int repetitions = 5;
constexpr int roundTrips = 5000;
// Round trips are taken in blocks that alternate between the paths, so that a
// spell of load from elsewhere falls on all of them alike.
constexpr int roundTripBlocks = 10;
constexpr std::size_t messageBytes = 64;
constexpr int connections = 500;

// The service: the first byte of a connection chooses what it does.
//   'U' read until the end, then answer the byte count (8 bytes)
//   'D' send bulkBytes, then end
//   'E' echo
void serve(Socket connection)
{
    char mode = 0;
    if (::recv(connection.fd(), &mode, 1, MSG_WAITALL) != 1)
        return;
    std::vector<char> buffer(1 << 16);
    if (mode == 'U') {
        std::uint64_t total = 0;
        for (ssize_t n; (n = ::recv(connection.fd(), buffer.data(), buffer.size(), 0)) > 0;)
            total += static_cast<std::uint64_t>(n);
        ::send(connection.fd(), &total, sizeof total, MSG_NOSIGNAL);
    } else if (mode == 'D') {
        for (std::size_t sent = 0; sent < bulkBytes;) {
            const ssize_t n = ::send(connection.fd(), buffer.data(), std::min(buffer.size(), bulkBytes - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    } else if (mode == 'E') {
        echo(std::move(connection));
    }
}

pid_t startService(Socket listener)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
        const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread([fd] { serve(Socket(fd)); }).detach();
    }
}

pid_t startSocat(std::uint16_t listenPort, std::uint16_t servicePort)
{
    const std::string from = "TCP4-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string to = "TCP4:127.0.0.1:" + std::to_string(servicePort);
    std::vector<char*> argv = {const_cast<char*>("socat"), const_cast<char*>(from.c_str()),
                               const_cast<char*>(to.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    for (int i = 0; i < 500 && !isListening(listenPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double uploadMiBps(std::uint16_t port)
{
    Socket c = connectTo("127.0.0.1", port);
    const std::string chunk(1 << 16, 'u');
    const auto start = Clock::now();
    c.sendAll("U");
    for (std::size_t sent = 0; sent < bulkBytes; sent += chunk.size())
        c.sendAll(chunk);
    c.shutdownSending();
    std::uint64_t total = 0;
    const std::string answer = c.receiveExactly(sizeof total);
    std::memcpy(&total, answer.data(), std::min(answer.size(), sizeof total));
    const double s = seconds(Clock::now() - start);
    if (total != bulkBytes)
        std::printf("  upload lost bytes: %llu of %zu\n", static_cast<unsigned long long>(total), bulkBytes);
    return bulkBytes / s / (1 << 20);
}

double downloadMiBps(std::uint16_t port)
{
    Socket c = connectTo("127.0.0.1", port);
    std::vector<char> buffer(1 << 16);
    const auto start = Clock::now();
    c.sendAll("D");
    std::size_t total = 0;
    for (ssize_t n; (n = ::recv(c.fd(), buffer.data(), buffer.size(), 0)) > 0;)
        total += static_cast<std::size_t>(n);
    const double s = seconds(Clock::now() - start);
    if (total != bulkBytes)
        std::printf("  download lost bytes: %zu of %zu\n", total, bulkBytes);
    return bulkBytes / s / (1 << 20);
}

// Round trips of one small message on one connection; microseconds each.
std::vector<double> roundTripsMicros(std::uint16_t port, int count)
{
    Socket c = connectTo("127.0.0.1", port);
    c.sendAll("E");
    const std::string message(messageBytes, 'm');
    // Untimed: a new connection starts with its own acknowledgement pattern,
    // and a relay that was idle while the other paths ran is cold.
    for (int i = 0; i < 50; ++i) {
        c.sendAll(message);
        c.receiveExactly(message.size());
    }
    std::vector<double> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        c.sendAll(message);
        c.receiveExactly(message.size());
        result.push_back(seconds(Clock::now() - start) * 1e6);
    }
    return result;
}

// A new connection and its first small exchange, as a phone's request would have.
std::vector<double> connectionMicros(std::uint16_t port)
{
    std::vector<double> result;
    const std::string message = "E" + std::string(messageBytes - 1, 'c');
    for (int i = 0; i < connections; ++i) {
        const auto start = Clock::now();
        Socket c = connectTo("127.0.0.1", port);
        c.sendAll(message);
        c.receiveExactly(message.size() - 1);
        result.push_back(seconds(Clock::now() - start) * 1e6);
    }
    return result;
}

// The CPU time of one of our threads, found by name, from the scheduler's counters.
class ThreadClock {
public:
    explicit ThreadClock(const std::string& name)
    {
        if (const std::filesystem::path task = threadDirectory(name); !task.empty())
            schedstat_ = task / "schedstat";
    }
    bool found() const { return !schedstat_.empty(); }
    double seconds() const
    {
        std::ifstream in(schedstat_);
        double nanoseconds = 0;
        in >> nanoseconds;
        return nanoseconds / 1e9;
    }

private:
    std::filesystem::path schedstat_;
};

// CPU seconds so far on a CPU-time clock (this thread's, or another process's
// from clock_getcpuclockid); 0 when it cannot be read.
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Path {
    const char* name = "";
    std::uint16_t port = 0;
    std::vector<double> upload, download, roundTrip, connect;
    // The forwarder thread's CPU seconds: per 256 MiB and per round trip.
    std::vector<double> uploadCpu, downloadCpu, roundTripCpu;
    // The client's, the relay's and the service's CPU seconds together, per 256 MiB.
    std::vector<double> uploadPathCpu, downloadPathCpu;
};

void append(std::vector<double>& to, const std::vector<double>& more) { to.insert(to.end(), more.begin(), more.end()); }

} // namespace

int main()
{
    Socket listener = listenOn("127.0.0.1", 0);
    const std::uint16_t servicePort = localPort(listener);
    const pid_t service = startService(std::move(listener));

    const std::uint16_t guestPort = freePortWithFreeFallback();
    ReadyReports reports;
    PortForwarder forwarder({guestPort});
    reports.attachTo(forwarder);
    forwarder.setRoute({{guestPort, servicePort}});
    forwarder.guestAddressKnown("127.0.0.2");
    const auto ready = reports.waitFor(1);
    const std::uint16_t socatPort = freePort();
    const pid_t socat = startSocat(socatPort, servicePort);
    if (ready.empty() || socat < 0) {
        std::printf("setup failed (forwarder ready: %d, socat started: %d)\n", !ready.empty(), socat >= 0);
        kill(service, SIGKILL);
        return 1;
    }

    std::vector<Path> paths(3);
    paths[0].name = "direct";
    paths[0].port = servicePort;
    paths[1].name = "forwarder";
    paths[1].port = ready[0].ports.at(guestPort);
    paths[2].name = "socat";
    paths[2].port = socatPort;
    const ThreadClock forwarderThread("forward");
    const auto timed = [&](std::vector<double>& cpu, double perUnit, const auto& work) {
        const double before = forwarderThread.seconds();
        auto result = work();
        cpu.push_back((forwarderThread.seconds() - before) / perUnit);
        return result;
    };
    // socat's relay is a child it starts per connection, gone before it could
    // be read; so the whole path is measured for the direct one and ours.
    clockid_t serviceClock = CLOCK_MONOTONIC;
    const bool serviceClockFound = clock_getcpuclockid(service, &serviceClock) == 0;
    const auto pathCpu = [&](const Path& p) {
        double total = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) + cpuSeconds(serviceClock);
        if (&p == &paths[1])
            total += forwarderThread.seconds();
        return total;
    };
    const auto pathTimed = [&](const Path& p, std::vector<double>& cpu, const auto& work) {
        const double before = pathCpu(p);
        auto result = work();
        cpu.push_back(pathCpu(p) - before);
        return result;
    };
    // Interleaved, so load from other work on the machine falls on all three alike.
    for (int r = 0; r < repetitions; ++r) {
        for (Path& p : paths) {
            p.upload.push_back(pathTimed(p, p.uploadPathCpu, [&] {
                return timed(p.uploadCpu, 1, [&] { return uploadMiBps(p.port); });
            }));
            p.download.push_back(pathTimed(p, p.downloadPathCpu, [&] {
                return timed(p.downloadCpu, 1, [&] { return downloadMiBps(p.port); });
            }));
            append(p.connect, connectionMicros(p.port));
        }
        for (int block = 0; block < roundTripBlocks; ++block) {
            for (Path& p : paths) {
                constexpr int count = roundTrips / roundTripBlocks;
                append(p.roundTrip, timed(p.roundTripCpu, count, [&] { return roundTripsMicros(p.port, count); }));
            }
        }
    }

    const Path& direct = paths[0];
    const Path& forward = paths[1];
    const Path& relay = paths[2];
    std::printf("port forwarder vs direct loopback vs socat (%d runs interleaved; socat with its defaults)\n", repetitions);
    std::printf("%-34s %12s %12s %12s %12s %12s\n", "", "direct", "forwarder", "socat", "fwd/direct", "fwd/socat");
    auto row = [](const char* what, double d, double f, double s) {
        std::printf("%-34s %12.1f %12.1f %12.1f %12.2f %12.2f\n", what, d, f, s, f / d, f / s);
    };
    row("upload 256 MiB, MiB/s (median)", median(direct.upload), median(forward.upload), median(relay.upload));
    row("download 256 MiB, MiB/s (median)", median(direct.download), median(forward.download), median(relay.download));
    row("round trip 64 B, us (median)", median(direct.roundTrip), median(forward.roundTrip), median(relay.roundTrip));
    row("connect + round trip, us (median)", median(direct.connect), median(forward.connect), median(relay.connect));
    std::printf("(throughput: higher is better; times: lower is better)\n");
    // Direct loopback's own rate moves by a quarter from run to run here; a
    // forwarder run beside a direct one shares the machine's passing state.
    const auto withinRuns = [](const std::vector<double>& f, const std::vector<double>& d) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(f.size(), d.size()); ++i)
            ratios.push_back(f[i] / d[i]);
        return ratios;
    };
    const std::vector<double> up = withinRuns(forward.upload, direct.upload);
    const std::vector<double> down = withinRuns(forward.download, direct.download);
    std::printf("forwarder / direct within each run: upload median %.2f (%.2f to %.2f), download median %.2f "
                "(%.2f to %.2f)\n",
                median(up), *std::min_element(up.begin(), up.end()), *std::max_element(up.begin(), up.end()),
                median(down), *std::min_element(down.begin(), down.end()),
                *std::max_element(down.begin(), down.end()));
    if (forwarderThread.found()) {
        std::printf("forwarder thread CPU (median): upload %.0f ms per 256 MiB, download %.0f ms per 256 MiB, "
                    "%.2f us per round trip\n",
                    median(forward.uploadCpu) * 1e3, median(forward.downloadCpu) * 1e3, median(forward.roundTripCpu) * 1e6);
    }
    if (serviceClockFound && forwarderThread.found()) {
        std::printf("%-34s %12s %12s %12s %12s\n", "whole path CPU (client+relay+service)", "direct", "forwarder", "",
                    "fwd/direct");
        auto cpuRow = [](const char* what, double d, double f) {
            std::printf("%-34s %12.0f %12.0f %12s %12.2f\n", what, d * 1e3, f * 1e3, "", f / d);
        };
        cpuRow("upload, ms per 256 MiB (median)", median(direct.uploadPathCpu), median(forward.uploadPathCpu));
        cpuRow("download, ms per 256 MiB (median)", median(direct.downloadPathCpu), median(forward.downloadPathCpu));
        std::printf("(CPU: lower is better)\n");
    }
    double load[3] = {};
    std::printf("%u processors, load average %.2f (getloadavg)\n", std::thread::hardware_concurrency(),
                getloadavg(load, 3) > 0 ? load[0] : -1.0);

    kill(socat, SIGTERM);
    waitpid(socat, nullptr, 0);
    kill(service, SIGKILL);
    waitpid(service, nullptr, 0);
    return 0;
}
