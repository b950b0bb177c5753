// The microphone through the running program: the sound card chosen in the setup window, a run started
// from the menu, and what ALSA captured in it. There is no sound card: the journey's own ALSA configuration
// makes the capture PCM a file PCM reading a pipe the journey writes a 1 kHz tone into.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/sources/AudioInput.h"
#include "acquisition/sources/Microphone.h"
#include "journey_fixture.h"
#include "testsupport/TempFolder.h"

namespace journeys {
namespace {

constexpr uint32_t kBlockFrames = AudioInput::kBufferSize / 2;  // one captured block, mono 16-bit
constexpr uint32_t kChunkFrames = 882;                          // what the back end reads at a time
constexpr uint32_t kBlocks = 30;                                // 2 s of sound

// The tone's sample at frame k, as the microphone scales it.
int16_t Tone(uint64_t k) {
    return static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * 1000.0 * k / 44100.0)));
}

class JourneyMicrophone : public SetupJourney {
protected:
    void SetUp() override {
        SetupJourney::SetUp();
        const std::string fifo = (driver.Scratch() / "tone.raw").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Read and write, not blocking: opening never waits, a chunk goes in whole or not at all (it is
        // smaller than the pipe's atomic size), and the pipe stays open for the PCM until the journey ends.
        pipe_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(pipe_, 0);
        const std::string conf = (driver.Scratch() / "asound.conf").string();
        std::ofstream(conf) << "pcm.vxtone {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
                               "  infile \""
                            << fifo << "\"\n  format \"raw\"\n}\n";
        // The program picks its recording device when it starts: the variables are set before.
        config_ = std::make_unique<testsupport::ScopedEnv>("ALSA_CONFIG_PATH", conf.c_str());
        pcm_ = std::make_unique<testsupport::ScopedEnv>("VX_ALSA_PCM", "vxtone");
    }
    void TearDown() override {
        unpaced_ = true;  // a capture still running ends without waiting on a dry pipe
        driver.End();
        StopFeeding();
        if (pipe_ >= 0) ::close(pipe_);
        pcm_.reset();
        config_.reset();
    }
    // The tone plays into the pipe from now on, as a microphone hears it. The file PCM reads as fast as the
    // pipe fills, so the feeder is the card's clock: one chunk each chunk's time after the last one went in,
    // never a burst to catch up (a burst fills the program's buffers faster than a card would, and a busy
    // machine only makes the sound come later). Once the journey lets go (`unpaced_`), as fast as the pipe takes.
    void StartFeeding() {
        feeder_ = std::thread([this] {
            std::vector<int16_t> chunk(kChunkFrames);
            uint64_t frame = 0;
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                const auto now = std::chrono::steady_clock::now();
                for (uint32_t i = 0; i < kChunkFrames; ++i) chunk[i] = Tone(frame + i);
                if ((unpaced_ || now >= next) &&
                    ::write(pipe_, chunk.data(), chunk.size() * 2) == ssize_t(chunk.size() * 2)) {
                    frame += kChunkFrames;
                    next = now + std::chrono::microseconds(1000000ull * kChunkFrames / 44100);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // not yet, or the pipe full
                }
            }
        });
    }
    void StopFeeding() {
        stop_ = true;
        if (feeder_.joinable()) feeder_.join();
    }

    int pipe_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> unpaced_{false};
    std::thread feeder_;
    std::unique_ptr<testsupport::ScopedEnv> config_, pcm_;
};

// Setup › Choose Interface › the sound card (its Tonesmith and Tonelens windows open by themselves and are
// closed); Experiment › Start while the tone plays; Stop once the last block came in. The run holds every block the
// card filled, whole, each at its own place on one time axis, and after them what the card had captured into
// its next buffer when it was stopped.
TEST_F(JourneyMicrophone, ARunRecordsTheToneTheCardCaptured) {
    ASSERT_TRUE(StartPlain());
    auto* mic = dynamic_cast<CMicrophone*>(driver.Dm()->GetMicrophone());
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(ShowSetup());
    ChooseInterface(ChooseIfaceDlg::kSoundCard);
    ASSERT_TRUE(driver.WaitUntil([&] { return mic->IsConnected() && mic->GetMeasurement(mic->MeasurementIndex(0)); }))
        << Shown();
    EXPECT_TRUE(mic->IsPresent());
    Publisher* sound = mic->GetMeasurement(mic->MeasurementIndex(0));
    // The microphone opened its default displays by itself, the sound display and Tonelens; closed, the run
    // below holds what the card captured alone.
    ASSERT_TRUE(driver.WaitUntil([&] {
        return WindowTitled(driver.Frame(), "Tonesmith") && WindowTitled(driver.Frame(), "Tonelens");
    })) << Shown();
    for (const char* name : {"Tonesmith", "Tonelens"}) CloseWindow(WindowTitled(driver.Frame(), name));
    for (const char* name : {"Tonesmith", "Tonelens"}) ASSERT_EQ(WindowTitled(driver.Frame(), name), nullptr) << name;

    ASSERT_TRUE(driver.Menu(cmd::kStart));
    ASSERT_TRUE(mic->IsSampling()) << Shown();
    StartFeeding();
    EXPECT_TRUE(driver.WaitUntil([&] { return mic->LastDelivered() >= kBlocks - 1; }))
        << "last block " << mic->LastDelivered() << "; " << Shown();
    unpaced_ = true;  // the card goes on while the program stops
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_FALSE(mic->IsSampling());
    StopFeeding();

    // Every block the card filled is in the run, whole, each at its own place on the time axis, and the part
    // of a block it had filled at the stop last: every frame from the first on, none left out, none twice.
    // Together they hold the tone's samples in order. Where the card ran ahead of the feeder (a busy machine)
    // it recorded silence, which the run holds as the card gave it.
    const std::vector<double> samples = SamplesOf(sound->GetCurrentDataSet());
    ASSERT_GE(samples.size(), 2u * 5 * kBlockFrames) << Shown();
    uint64_t next = 0;  // the tone's next frame
    for (size_t at = 0; at < samples.size(); at += 2) {
        const double frame = samples[at] * 44100.0;
        const auto k = uint64_t(std::llround(frame));
        ASSERT_NEAR(frame, double(k), 1e-6) << at;
        ASSERT_EQ(k, at / 2) << "frame " << at / 2 << " of the run";
        if (at % (2 * kBlockFrames) == 0) ASSERT_EQ(k % kBlockFrames, 0u) << "a block starts at a block's first frame";
        const double value = samples[at + 1];
        if (value == Tone(next) / 32768.0) {
            // The tone passes through 0 where a feeder's chunk begins, as silence does: a 0 is the tone's
            // only when the sample after it is the tone's next one.
            const bool last = at + 3 >= samples.size();
            if (value != 0.0 || last || samples[at + 3] == Tone(next + 1) / 32768.0) {
                ++next;
                continue;
            }
        }
        ASSERT_EQ(value, 0.0) << "frame " << k << " holds neither the tone's frame " << next << " nor silence";
    }
    EXPECT_GE(next, uint64_t(5) * kBlockFrames);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
