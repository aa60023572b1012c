#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tide::test {

// Mono samples in [-1, 1) at a rate.
struct Sound {
    int rate = 0;
    std::vector<float> samples;
    double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0; }
};

Sound fromPcm16(const std::vector<std::int16_t>& samples, int rate);
// A 16-bit PCM WAV file's first channel; nothing when it is not one.
std::optional<Sound> readWav(const std::filesystem::path& path);

// One stretch of a sound: how loud, and its strongest frequency (0 when it
// is silent).
struct Window {
    double rms = 0;
    double hertz = 0;
};
Window analyse(const float* samples, std::size_t count, int rate);
// Consecutive windows of the given length; a shorter rest is left out.
std::vector<Window> windows(const Sound& sound, double seconds);
std::string describe(const std::vector<Window>& windows); // "0.35@440 0.00@0 ..." for failure messages

} // namespace tide::test
