#pragma once

#include "platform/qemu/QemuCommandLine.h"

#include <QObject>
#include <QProcess>

#include <optional>
#include <string>
#include <vector>

namespace tide {

// How a child process ended.
struct ProcessEnd {
    bool started = true;          // false: it could not be run at all
    std::optional<int> exitCode;  // absent when a signal ended it
    std::string errorOutput;      // the end of what it wrote on standard error
};

// A program run without a shell, keeping chosen descriptors of ours under the
// same numbers. Our descriptors stay close-on-exec; only the child's copies
// are opened up, so no other program inherits them. The child is sent SIGTERM
// if this program dies, so no machine outlives it, and runs in a process group
// of its own, so a terminal's Ctrl+C reaches only this program. Main thread only.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);
    ~ChildProcess() override; // a child still running is killed and reaped

    void start(const ProgramCall& call, std::vector<int> inheritedDescriptors = {});
    bool isRunning() const;
    qint64 processId() const;
    void terminate();
    void kill();
    // Asks the child to end (SIGTERM), waits up to graceMs, then kills it;
    // blocks, for teardown when no event loop will run for us any more.
    void endNow(int graceMs);
    const std::string& errorOutput() const { return errorOutput_; }

signals:
    void ended(tide::ProcessEnd end); // exactly once after start

private:
    void readErrorOutput();

    QProcess process_;
    std::string errorOutput_;
    bool ended_ = false;
};

} // namespace tide
