#pragma once

#include "support/TempDir.h"

#include <QProcess>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tide::test {

// A PulseAudio server of the test's own, in a temporary folder, never a
// desktop's: a null sink "speakers" is the default sink, and its monitor the
// default source, so what is played into the speakers is what a recording
// client hears, and what a client plays can be recorded from the monitor.
class PrivatePulseServer {
public:
    // runtimeDirectory: where the server keeps pulse/native and pulse/pid, as
    // a session's XDG_RUNTIME_DIR; empty: a socket of its own elsewhere, so
    // only PULSE_SERVER leads to it.
    explicit PrivatePulseServer(const std::filesystem::path& runtimeDirectory = {});
    ~PrivatePulseServer(); // ends the server and its clients started here

    bool running() const { return running_; }
    std::string address() const { return "unix:" + socket_.string(); } // PULSE_SERVER's form
    std::string log() const;

    // A steady sine into the speakers until the server ends.
    bool playSine(int hz);
    // pactl's short listing ("sink-inputs", "source-outputs", "clients").
    std::string list(const std::string& what) const;

    // Records the speakers' monitor, mono 16-bit at kRate, until stopRecording.
    bool startRecording();
    std::vector<std::int16_t> stopRecording();

    static constexpr int kRate = 48000;

private:
    std::map<std::string, std::string> clientEnvironment() const;

    TempDir dir_{"tm-pulse"};
    std::filesystem::path socket_;
    QProcess server_;
    std::unique_ptr<QProcess> recorder_;
    bool running_ = false;
};

} // namespace tide::test
