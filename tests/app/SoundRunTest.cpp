// Sound end to end: the real program, the real QEMU, the real guest image
// and a PulseAudio server of the test's own. Boots take tens of seconds under
// TCG; the limits are generous on purpose and are no speed goals.
#include "RunningProgram.h"
#include "support/GuestImage.h"
#include "support/PrivatePulseServer.h"
#include "support/SoundAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace tide;
using namespace tide::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto bootLimit = 300s;
constexpr double kTone = 440;
constexpr double kNearTone = 8;    // Hz: QEMU resamples the host's rate to the guest's
constexpr double kAudible = 0.05;  // RMS; the null sink's silence is exact zeros

// The test image with a shared folder whose autorun.sh the guest runs.
struct SoundGuest {
    TempDir home{"tm-sound"};
    fs::path image = copyGuestImage("tidemakers-test.img", home.path());
    fs::path shared = home / "shared";

    std::vector<std::string> arguments(bool microphone) const
    {
        return {"--image", image.string(), "--efi-vars", (home / "efi.fd").string(),
                "--log", (home / "serial.log").string(), "--forward", "no", "--resolution", "1280x800",
                "--share", shared.string(), "--microphone", microphone ? "yes" : "no", "--quit-after", "600"};
    }
};

// The guest waits for the host's word (a file in the shared folder) before it
// plays, so the host records from the start of the tone.
const char* kToneWhenTold = "while [ ! -e play-now ]; do sleep 0.2; done\n"
                            "tone 2 440\n";

std::string qemuCommandLine(RunningProgram& program)
{
    for (int child : program.children()) {
        std::ifstream in("/proc/" + std::to_string(child) + "/cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.rfind("qemu-system", 0) == 0 || line.find("/qemu-system") != std::string::npos) {
            std::replace(line.begin(), line.end(), '\0', ' ');
            return line;
        }
    }
    return {};
}

// What the program printed, for failure messages.
std::string output(RunningProgram& program)
{
    std::string text;
    for (const auto& line : program.lines())
        text += line + "\n";
    return text + program.errors();
}

bool holdsTheTone(const Window& w) { return w.rms > kAudible && std::abs(w.hertz - kTone) <= kNearTone; }

// Lets the guest play and records the speakers meanwhile; the seconds of
// 0.1 s windows that carry the tone.
double secondsOfGuestTone(PrivatePulseServer& server, SoundGuest& guest, RunningProgram& program,
                          std::string& heard)
{
    if (!server.startRecording())
        return 0;
    std::this_thread::sleep_for(500ms); // the recorder is connected
    writeFile(guest.shared / "play-now", "");
    const bool ended = program.waitForLine("Autorun: autorun.sh ended with status 0", 120s);
    std::this_thread::sleep_for(500ms); // what is still on its way through the server
    const Sound sound = fromPcm16(server.stopRecording(), PrivatePulseServer::kRate);
    const auto parts = windows(sound, 0.1);
    heard = describe(parts) + (ended ? "" : " (the guest's autorun did not end well)");
    return 0.1 * static_cast<double>(std::count_if(parts.begin(), parts.end(), holdsTheTone));
}

} // namespace

TEST(SoundRun, theGuestRecordsTheHostsToneThroughoutAndTheHostHearsTheGuestsTone)
{
    SoundGuest guest;
    ASSERT_FALSE(guest.image.empty());
    // The session's own server: $XDG_RUNTIME_DIR/pulse/native, with its pid file.
    PrivatePulseServer server(guest.home / "runtime");
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.playSine(static_cast<int>(kTone)));
    writeFile(guest.shared / "autorun.sh", std::string("microphone 3 recording.wav\n") + kToneWhenTold);

    RunningProgram program(guest.home, guest.arguments(true));
    ASSERT_TRUE(program.waitForLine("TIDEmakersVM: state running", bootLimit)) << program.errors();
    EXPECT_NE(qemuCommandLine(program).find("pa,id=sound0,server=unix:" + (guest.home / "runtime/pulse/native").string()),
              std::string::npos)
        << qemuCommandLine(program);
    ASSERT_TRUE(program.waitForLine("Sound: the microphone stopped", bootLimit)) << output(program);
    // Its last line comes once the file is complete.
    ASSERT_TRUE(program.waitForLine("microphone: 3.0 s at ", 60s)) << output(program);

    // Every half second of the guest's recording carries the host's tone.
    const std::optional<Sound> recording = readWav(guest.shared / "recording.wav");
    ASSERT_TRUE(recording) << "no WAV from the guest";
    EXPECT_GE(recording->seconds(), 2.9);
    const auto halves = windows(*recording, 0.5);
    ASSERT_EQ(halves.size(), 6u) << describe(halves);
    for (const Window& w : halves)
        EXPECT_TRUE(holdsTheTone(w)) << describe(halves);

    // The host's tone stops; the guest's own is heard on the speakers.
    ASSERT_EQ(::system(("PULSE_SERVER=" + server.address() + " pactl unload-module module-sine").c_str()), 0);
    std::string heard;
    EXPECT_GE(secondsOfGuestTone(server, guest, program, heard), 1.5) << heard;
    EXPECT_EQ(program.errors().find("without sound"), std::string::npos) << program.errors();
}

TEST(SoundRun, aServerKnownOnlyByPulseServerIsTheOneQemuUses)
{
    SoundGuest guest;
    ASSERT_FALSE(guest.image.empty());
    PrivatePulseServer server; // its socket outside the runtime folder, no pid file
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_FALSE(fs::exists(guest.home / "runtime/pulse"));
    writeFile(guest.shared / "autorun.sh", kToneWhenTold);

    RunningProgram program(guest.home, guest.arguments(false), {{"PULSE_SERVER", server.address()}});
    ASSERT_TRUE(program.waitForLine("TIDEmakersVM: state running", bootLimit)) << program.errors();
    EXPECT_NE(qemuCommandLine(program).find("pa,id=sound0,server=" + server.address()), std::string::npos)
        << qemuCommandLine(program);
    ASSERT_TRUE(program.waitForLine("Autorun: running autorun.sh", bootLimit)) << output(program);
    std::string heard;
    EXPECT_GE(secondsOfGuestTone(server, guest, program, heard), 1.5) << heard;
    EXPECT_EQ(program.errors().find("without sound"), std::string::npos) << program.errors();
}

TEST(SoundRun, withoutAServerTheMachineRunsSilentlyAndSaysWhyOnce)
{
    SoundGuest guest;
    ASSERT_FALSE(guest.image.empty());
    RunningProgram program(guest.home, guest.arguments(true));
    ASSERT_TRUE(program.waitForLine("TIDEmakersVM: state running", bootLimit)) << program.errors();
    const std::string qemu = qemuCommandLine(program);

    // A host with sound devices of its own plays through ALSA instead.
    bool alsa = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/snd", ec))
        alsa = alsa || entry.path().filename().string().rfind("pcmC", 0) == 0;
    if (alsa && qemu.find("alsa,id=sound0") != std::string::npos) {
        EXPECT_EQ(program.errors().find("without sound"), std::string::npos) << program.errors();
        return;
    }
    EXPECT_NE(qemu.find("none,id=sound0"), std::string::npos) << qemu;
    const std::string line = "TIDEmakersVM: the machine runs without sound: no PulseAudio server answers at unix:" +
                             (guest.home / "runtime/pulse/native").string();
    ASSERT_TRUE(program.waitForError(line, 30s)) << program.errors();
    const std::string errors = program.errors();
    EXPECT_EQ(errors.find("without sound", errors.find(line) + line.size()), std::string::npos) << "once";
    EXPECT_EQ(errors.find("error:"), std::string::npos) << errors;
}
