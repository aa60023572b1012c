#pragma once

#include "capture/SoundTimeline.h"

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tide {

class VideoWriter;

// A recording's sound track as the guest's WAV stream arrives: its samples
// where they were played, silence in between. One thread uses it, the one
// that owns the writer.
class SoundTrack {
public:
    explicit SoundTrack(SoundFormat format) : format_(format), wav_(format), timeline_(format.rate) {}

    // Adds what one read of the stream brought, which arrived at `at`.
    // Returns why the stream is unusable, once; the track goes on silent.
    std::string add(VideoWriter& writer, std::span<const std::byte> bytes, std::chrono::nanoseconds at);
    // Silence up to `until`: the muxer waits for every track, so a quiet one
    // must not fall behind.
    void silenceUntil(VideoWriter& writer, std::chrono::nanoseconds until);

private:
    SoundFormat format_;
    WavStream wav_;
    SoundTimeline timeline_;
    bool told_ = false;
};

} // namespace tide
