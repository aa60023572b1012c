#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tide {

// Where a PulseAudio client of this session finds its server, in the form
// PULSE_SERVER and QEMU's "server=" take ("unix:/run/user/1000/pulse/native",
// "tcp:host:4713", or a list of them): PULSE_SERVER when it is set, else the
// session's socket under XDG_RUNTIME_DIR (/run/user/UID without it). PipeWire
// serves the same socket.
std::string pulseServerAddress(std::string_view pulseServerVariable, std::string_view runtimeDirectory,
                               unsigned userId);
std::string pulseServerAddress(); // from this process's environment

// Whether a PulseAudio server completes the client handshake at address
// within limit. A socket that accepts but never answers counts as no server:
// QEMU would wait for it forever.
bool pulseServerAnswers(const std::string& address, std::chrono::milliseconds limit);

} // namespace tide
