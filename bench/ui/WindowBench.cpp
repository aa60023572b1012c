// The window's costs, each beside a baseline in the same run, on a private
// Xvfb with openbox:
//  1. launch to the window's first paint: the program's launch (settings,
//     controller, window; the machine starts after the paint) against a bare
//     Qt program that shows one empty window of the same size; medians of
//     alternating runs; once more with a sound server that accepts and never
//     answers (the machine's start asks it);
//  2. the program's memory (RSS, QEMU excluded) and CPU while the guest's
//     screen is idle, against remote-viewer (virt-viewer) showing the same
//     QEMU display socket through a loopback bridge.
#include "ProcessCpu.h"
#include "ProgramUnderTest.h"

#include "app/AppDelegate.h"
#include "app/FontWarmup.h"
#include "support/SilentSocket.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using namespace tide::bench;

const QString self = QStringLiteral(TM_BUILD_DIR "/bench/bench_window");
// Launches vary by several milliseconds from one to the next; the medians
// need this many to settle.
constexpr int rounds = 15;
constexpr int idleSeconds = 20;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Prints the moment the first paint of a window has been handled (of the
// window itself or of its first view: a window covered by opaque views gets
// no paint of its own), then ends the process the way it ends anyway.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> end) : end_(std::move(end)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!seen_ && event->type() == QEvent::Paint && widget && widget->window()->isVisible()) {
            seen_ = true;
            // After this paint event is handled, not before.
            QTimer::singleShot(0, [this] {
                std::printf("painted %lld\n", monotonicNs());
                std::fflush(stdout);
                end_();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
    std::function<void()> end_;
};

int bareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaint paint([] { QCoreApplication::exit(0); });
    app.installEventFilter(&paint);
    QWidget window;
    window.resize(1280, 852);
    window.show();
    return app.exec();
}

// The program's own entry (main.cpp), with the first paint reported.
int programWindow(int argc, char** argv, std::vector<std::string> arguments)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    tide::FontWarmup fonts;
    QApplication app(argc, argv);
    QApplication::setOrganizationName("TIDEmakers");
    QApplication::setApplicationName("TIDEmakersVM");
    tide::AppDelegate delegate(arguments);
    FirstPaint paint([&delegate] { delegate.terminate(); });
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        // Last installed, first asked: the paint is noted before the work
        // the program itself puts after it.
        app.installEventFilter(&paint);
    });
    fonts.wait();
    const tide::FontDatabaseWarmup fontDatabase;
    return app.exec();
}

// Milliseconds from starting the process to its first paint.
std::optional<double> launchToPaint(const QStringList& arguments, const QString& home,
                                    const QString& soundServer = {})
{
    QProcess child;
    QProcessEnvironment env = environment(home);
    if (!soundServer.isEmpty())
        env.insert("PULSE_SERVER", soundServer);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const long long started = monotonicNs();
    child.start(self, arguments);
    QByteArray out;
    while (!out.contains("painted ") || out.indexOf('\n', out.indexOf("painted ")) < 0) {
        if (!child.waitForReadyRead(60000))
            break;
        out += child.readAllStandardOutput();
    }
    child.waitForFinished(15000);
    const int at = out.indexOf("painted ");
    if (at < 0)
        return std::nullopt;
    const long long painted = out.mid(at + 8, out.indexOf('\n', at) - at - 8).toLongLong();
    return (painted - started) / 1e6;
}

void launchCost(const QString& dir)
{
    const tide::test::SilentSocket silent((dir + "/silent-sound").toStdString());
    const QString silentServer = silent.ok() ? "unix:" + dir + "/silent-sound" : QString();
    std::vector<double> withProgram, withSilentSound, bare, roundRatio;
    for (int i = 0; i < rounds; ++i) {
        QStringList args{"--program"};
        args += programArguments(dir);
        const auto program = launchToPaint(args, dir);
        const auto alone = launchToPaint({"--bare"}, dir);
        if (program)
            withProgram.push_back(*program);
        if (alone)
            bare.push_back(*alone);
        if (program && alone)
            roundRatio.push_back(*program / *alone);
        if (auto ms = silentServer.isEmpty() ? std::nullopt : launchToPaint(args, dir, silentServer))
            withSilentSound.push_back(*ms);
    }
    const double p = median(withProgram), s = median(withSilentSound), b = median(bare);
    std::printf("launch to first window paint, medians of %zu, %zu and %zu runs:\n", withProgram.size(),
                withSilentSound.size(), bare.size());
    std::printf("  TIDEmakers VM (window and controller):             %.1f ms\n", p);
    std::printf("  the same with a sound server that never answers:  %.1f ms\n", s);
    std::printf("  bare Qt window of the same size:                   %.1f ms\n", b);
    std::printf("  ratios program / bare: %.2f, with the silent sound server %.2f\n", b > 0 ? p / b : 0.0,
                b > 0 ? s / b : 0.0);
    // Launches side by side share the machine's passing state, which moves
    // the medians of whole series by more than the difference measured.
    std::printf("  program / bare within each round (launched one after the other): median %.2f\n",
                median(roundRatio));
}

using tide::bench::cpuSeconds;

// A process's resident memory.
double rssMiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Idle {
    double cpuPercent;
    double rss;
};

Idle idleOver(qint64 pid, int seconds)
{
    const double before = cpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double spent = cpuSeconds(pid) - before;
    return {100.0 * spent / (clock.elapsed() / 1000.0), rssMiB(pid)};
}

void idleCost(const QString& dir)
{
    QProcess vm;
    vm.setProcessEnvironment(environment(dir));
    vm.start(programPath(), programArguments(dir) + QStringList{"--quit-after", "600"});
    if (!waitForShell(vm, 600000)) {
        std::printf("idle cost: the guest did not reach its shell\n");
        return;
    }
    QTimer settle;
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    vm.readAllStandardOutput();
    const Idle ours = idleOver(vm.processId(), idleSeconds);

    const QString socket = displaySocketOf(vm.processId());
    const quint16 port = freeLoopbackPort();
    QProcess bridge, viewer;
    bridge.start("socat", {QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                           "UNIX-CONNECT:" + socket});
    bridge.waitForStarted();
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    viewer.setProcessEnvironment(environment(dir));
    viewer.start("remote-viewer", {QString("vnc://127.0.0.1:%1").arg(port)});
    viewer.waitForStarted();
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();
    const Idle theirs = viewer.state() == QProcess::Running ? idleOver(viewer.processId(), idleSeconds) : Idle{0, 0};

    std::printf("guest shell idle at 1280x800, %d s each, program alone first:\n", idleSeconds);
    std::printf("  TIDEmakers VM (QEMU excluded): %.2f %% CPU, %.1f MiB RSS\n", ours.cpuPercent, ours.rss);
    std::printf("  remote-viewer on the same display: %.2f %% CPU, %.1f MiB RSS\n", theirs.cpuPercent, theirs.rss);
    if (theirs.rss > 0)
        std::printf("  ratios program / remote-viewer: memory %.2f, CPU %.2f\n", ours.rss / theirs.rss,
                    theirs.cpuPercent > 0 ? ours.cpuPercent / theirs.cpuPercent : 0.0);
    else
        std::printf("  remote-viewer did not run (is virt-viewer installed?)\n");
    viewer.terminate();
    viewer.waitForFinished(5000);
    bridge.terminate();
    bridge.waitForFinished(5000);
    vm.terminate(); // the ordinary quit: the machine is stopped first
    vm.waitForFinished(15000);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() > 1 && args[1] == "--bare")
        return bareWindow(argc, argv);
    if (args.size() > 1 && args[1] == "--program") {
        std::vector<std::string> programArgs{args[0]};
        programArgs.insert(programArgs.end(), args.begin() + 2, args.end());
        return programWindow(argc, argv, programArgs);
    }

    tide::test::XvfbServer::Options desktop;
    desktop.windowManager = true;
    tide::test::XvfbServer xvfb(desktop);
    if (xvfb.display().empty()) {
        std::printf("window bench: could not start Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!copyImage(dir.path())) {
        std::printf("window bench: no guest image %s (make image)\n", qPrintable(guestImagePath()));
        return 1;
    }
    launchCost(dir.path());
    // "--launch" alone: the quick check while working on the start.
    if (args.size() < 2 || args[1] != "--launch")
        idleCost(dir.path());
    return 0;
}
