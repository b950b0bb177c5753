// The microphone through the real ALSA back end, with no sound card: the test's own ALSA configuration
// makes the capture PCM a file PCM that reads a pipe this test writes a 1 kHz tone into, so the test
// also sets the pace (one buffer at a time).
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "datamodel/curvefit/FrequencyAnalysis.h"
#include "microphone_support.h"

namespace dev = platform::devices;
using namespace mictest;

namespace {

constexpr uint32_t kAlsaFrames = 2940;
constexpr size_t kChunk = 882 * 2;  // what the back end reads at a time: whole chunks, never torn

class MicrophoneAlsa : public MicrophoneFixture {
protected:
    void SetUp() override {
        MicrophoneFixture::SetUp();
        const std::string fifo = (dir_ / "tone.raw").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Read and write: opening never blocks, and closing it ends the pipe for the PCM.
        pipe_ = ::open(fifo.c_str(), O_RDWR);
        ASSERT_GE(pipe_, 0);
        const std::string conf = (dir_ / "asound.conf").string();
        std::ofstream(conf) << "pcm.vxtone {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
                               "  infile \""
                            << fifo << "\"\n  format \"raw\"\n}\n";
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        ::setenv("VX_ALSA_PCM", "vxtone", 1);
        alsa_ = dev::MakeAlsaBackend();
        dev::SetSoundBackend(alsa_.get());
    }
    void TearDown() override {
        if (pipe_ >= 0) ::close(pipe_);
        dm.SetDataSources(nullptr, nullptr, nullptr);
        delete mic_;
        dev::SetSoundBackend(nullptr);
        alsa_.reset();
        ::unsetenv("VX_ALSA_PCM");
        ::unsetenv("ALSA_CONFIG_PATH");
        MicrophoneFixture::TearDown();
    }
    // Writes whole chunks of the tone until at least `bytes` were written in all.
    void WriteTone(size_t bytes) {
        while (written_ < bytes) {
            int16_t chunk[kChunk / 2];
            for (int16_t& s : chunk) {
                s = static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * 1000.0 * frame_ / 44100.0)));
                ++frame_;
            }
            ASSERT_EQ(::write(pipe_, chunk, sizeof chunk), static_cast<ssize_t>(sizeof chunk));
            written_ += sizeof chunk;
        }
    }

    int pipe_ = -1;
    std::unique_ptr<dev::SoundBackend> alsa_;
    CMicrophone* mic_ = nullptr;
    size_t written_ = 0;
    uint64_t frame_ = 0;
};

TEST_F(MicrophoneAlsa, CapturesAToneBlockByBlockOnAContinuousTimeAxis) {
    mic_ = Connected();
    ASSERT_TRUE(mic_->IsPresent());
    BeginRun(mic_);
    mic_->StartSampling();
    ASSERT_EQ(mic_->LastStartResult(), 0);
    constexpr int kBlocks = 30;
    for (int b = 0; b < kBlocks; ++b) {
        WriteTone(kAlsaFrames * 2 * static_cast<size_t>(b + 1));
        ASSERT_TRUE(WaitForReturns(mic_->Input(), static_cast<uint64_t>(b) + 1)) << "block " << b;
        ASSERT_EQ(mic_->ProcessData(), 0);
        ASSERT_EQ(mic_->LastDelivered(), b);
    }
    ::close(pipe_);
    pipe_ = -1;
    mic_->StopSampling();
    EXPECT_EQ(mic_->Input().LiveBuffers(), 0);
    EXPECT_FALSE(mic_->Input().HasCaptureThread());

    // The run holds every block delivered and, after them, whatever the device captured up to the stop (the
    // file PCM goes on after the pipe has ended).
    const auto samples = Samples(mic_);
    ASSERT_GE(samples.size(), kBlocks * kAlsaFrames);
    for (size_t k = 1; k < samples.size(); ++k)
        ASSERT_NEAR(samples[k].values[0] - samples[k - 1].values[0], 1 / 44100.0, 1e-9) << k;
    // The samples are the tone as written, in order.
    for (size_t k = 0; k < kBlocks * kAlsaFrames; k += 997)
        ASSERT_NEAR(samples[k].values[1], std::lround(16000.0 * std::sin(2 * M_PI * 1000.0 * k / 44100.0)) / 32768.0,
                    1e-12)
            << k;

    Publisher* p = mic_->GetMeasurement(mic_->MeasurementIndex(0));
    FrequencyAnalysis analysis(p->GetCurrentDataSet());
    ASSERT_EQ(analysis.GetStatus(), 0);
    double f = 0.0, a = 0.0;
    analysis.FindPeaks(&f, &a, 1);
    // The analysis reads 8192 samples: its bins lie 44100 / 8192 = 5.4 Hz apart.
    const double bin = 1.0 / (analysis.GetSize() * analysis.GetMeanInterval());
    EXPECT_NEAR(f, 1000.0, bin / 2);
}

}  // namespace
