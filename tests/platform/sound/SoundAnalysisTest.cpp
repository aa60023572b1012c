// The sound tests' own measuring stick: it must find a tone where one is,
// also with the gaps a busy machine leaves, and none in silence.
#include "support/SoundAnalysis.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tide::test;

namespace {

Sound tone(double hertz, double seconds, int rate = 48000, double amplitude = 0.5)
{
    Sound s{rate, {}};
    for (int i = 0; i < static_cast<int>(seconds * rate); ++i)
        s.samples.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * hertz * i / rate)));
    return s;
}

} // namespace

TEST(SoundAnalysis, findsTheToneAlsoAcrossGapsAndNoneInSilence)
{
    struct Case {
        const char* name;
        Sound sound;
        double hertz; // 0: silence
        double within;
    };
    Sound gappy = tone(440, 0.1);
    for (std::size_t i = 1000; i < 2600; ++i) // a third of the window lost, as in an underrun
        gappy.samples[i] = 0;
    Sound jumpy = tone(440, 0.05);
    const Sound later = tone(440, 0.05);
    jumpy.samples.insert(jumpy.samples.end(), later.samples.begin() + 37, later.samples.end());
    const std::vector<Case> cases = {
        {"440 Hz", tone(440, 0.1), 440, 1},
        {"1 kHz at 44.1 kHz", tone(1000, 0.1, 44100), 1000, 1},
        {"a low hum", tone(60, 0.5), 60, 1},
        {"a gap", gappy, 440, 2},
        // A jump of a third of a cycle splits the peak of a 0.1 s window a
        // few hertz apart: the sound tests allow 8 Hz for it.
        {"a jump in phase", jumpy, 440, 8},
        {"silence", Sound{48000, std::vector<float>(4800, 0.0f)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window w = analyse(c.sound.samples.data(), c.sound.samples.size(), c.sound.rate);
        if (c.hertz == 0) {
            EXPECT_EQ(w.hertz, 0);
            EXPECT_LT(w.rms, 1e-4);
        } else {
            EXPECT_NEAR(w.hertz, c.hertz, c.within);
            EXPECT_GT(w.rms, 0.1);
        }
    }
}

TEST(SoundAnalysis, readsTheFirstChannelOfAWavAndCutsWholeWindows)
{
    TempDir dir("tm-wav");
    const int rate = 48000;
    const Sound left = tone(440, 1.25, rate);
    std::string data;
    for (float v : left.samples) {
        const auto l = static_cast<std::int16_t>(std::lround(v * 32767));
        const std::int16_t r = 0; // the second channel is silent and must not count
        data.append(reinterpret_cast<const char*>(&l), 2).append(reinterpret_cast<const char*>(&r), 2);
    }
    auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string wav = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + le32(16) +
                            le16(1) + le16(2) + le32(rate) + le32(rate * 4) + le16(4) + le16(16) + "data" +
                            le32(static_cast<std::uint32_t>(data.size())) + data;
    writeFile(dir / "two.wav", wav);

    const auto sound = readWav(dir / "two.wav");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->rate, rate);
    EXPECT_NEAR(sound->seconds(), 1.25, 1e-6);
    const auto parts = windows(*sound, 0.5);
    ASSERT_EQ(parts.size(), 2u) << "the last quarter second is no whole window";
    for (const Window& w : parts)
        EXPECT_NEAR(w.hertz, 440, 1.0) << describe(parts);

    writeFile(dir / "not.wav", "RIFF....WAVEjunk");
    EXPECT_FALSE(readWav(dir / "not.wav"));
}
