#pragma once

#include "channels/SerialLog.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tide {

class LineScanner;
class PipeReader;

// The host end of the guest's console. Everything the guest writes into the
// pipe goes unchanged to standard output and to the serial log, and is
// scanned for the lines with which the guest announces its events.
//
// The callbacks are raised on the console's reading thread; set them before
// the machine starts writing.
class SerialConsole {
public:
    // Starts a fresh (empty) log at logURL. Never fails: when the log cannot
    // be written (it names a file of `keep`, another program holds it, it
    // cannot be opened) the console says so once on standard error and
    // writes to standard output only.
    explicit SerialConsole(std::filesystem::path logURL, std::vector<KeptFile> keep = {});
    ~SerialConsole(); // stops the reading thread, closes the log

    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;

    // Write end of the console pipe; the machine gives it to the guest's console port.
    int guestOutput() const { return writeEnd_; }

    std::function<void(std::string)> onHello;   // seconds to the greeting, "%.2f"
    std::function<void(std::string)> onAddress; // IPv4 address, dotted
    std::function<void(bool)> onMicrophone;     // true: a guest program records

private:
    void received(const std::uint8_t* bytes, std::size_t size);

    int readEnd_ = -1;
    int writeEnd_ = -1;
    UniqueFd logFile_;
    std::unique_ptr<LineScanner> scanner_; // the reading thread's alone
    std::unique_ptr<PipeReader> reader_;
};

} // namespace tide
