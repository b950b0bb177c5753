// The Corvix output: the blocks each call sends, the tables, and what the box's readback measures.
#include <cmath>

#include "corvix_test_support.h"

namespace {

using corvix_test::CorvixFixture;

// Each test starts with a connected box, so the log can be cleared and compared call by call.
class CorvixOutput : public CorvixFixture {
protected:
    void SetUp() override {
        CorvixFixture::SetUp();
        Connected();
    }
};

// Compares the exact blocks and their order. Setting a level also sends full amplitude (E6 FF),
// while setting a frequency also sends the start (C3). A waveform sends table, frequency,
// amplitude and start in that order.
TEST_F(CorvixOutput, CallsSendTheirBlocks) {
    struct Case {
        const char* name;
        int32_t (*call)(CorvixInterface&);
        // An empty list means nothing may be sent. The table 8 case turns the expected error 606
        // into 0, so the loop can check all results alike.
        std::vector<std::string> blocks;
    } cases[] = {
        {"1000 Hz",
         [](CorvixInterface& d) { return d.SetOutputFrequency(1000); },
         {"E5 02 8F 5C 28 00 00 00 00 00", "C3 00 00 00 00 00 00 00 00 00"}},
        {"level 0",
         [](CorvixInterface& d) { return d.SetOutputLevel(0.0); },
         {"D4 80 00 00 00 00 00 00 00 00", "E6 FF 00 00 00 00 00 00 00 00"}},
        {"level 5",
         [](CorvixInterface& d) { return d.SetOutputLevel(5.0); },
         {"D4 00 00 00 00 00 00 00 00 00", "E6 FF 00 00 00 00 00 00 00 00"}},
        {"level -5",
         [](CorvixInterface& d) { return d.SetOutputLevel(-5.0); },
         {"D4 FF FF 00 00 00 00 00 00 00", "E6 FF 00 00 00 00 00 00 00 00"}},
        {"amplitude 2",
         [](CorvixInterface& d) { return d.SetOutputAmplitude(2.0); },
         {"E6 66 00 00 00 00 00 00 00 00"}},
        {"stop", [](CorvixInterface& d) { return d.StopOutput(); }, {"C4 00 00 00 00 00 00 00 00 00"}},
        {"sine",
         [](CorvixInterface& d) { return d.SetOutputWaveform(0, 1000, 5.0); },
         {"E4 00 00 00 00 00 00 00 00 00", "E5 02 8F 5C 28 00 00 00 00 00", "E6 FF 00 00 00 00 00 00 00 00",
          "C3 00 00 00 00 00 00 00 00 00"}},
        {"no table 8", [](CorvixInterface& d) { return d.SetOutputWaveform(8, 1000, 5.0) == 606 ? 0 : -1; }, {}},
    };
    for (const Case& c : cases) {
        target->ClearLog();
        EXPECT_EQ(c.call(*driver), 0) << c.name;
        EXPECT_EQ(Log(), c.blocks) << c.name;
    }
    // The refused table 8 sent nothing, so the box still holds the sine from the case before.
    const std::vector<uint8_t> table = target->Table();
    EXPECT_EQ(table[0], 128);
    EXPECT_EQ(table[1023], 254);
    EXPECT_EQ(table[2048], 127);
}

// The scale is cut to a whole number, 2.9 to 2, so a level of 10 goes out as 5, code 0x0000.
// Values below 1 and NaN become 1, which keeps the division defined.
TEST_F(CorvixOutput, TheScaleDividesAndNeverReachesZero) {
    driver->SetOutputScale(2.9);
    EXPECT_EQ(driver->OutputScale(), 2);
    target->ClearLog();
    driver->SetOutputLevel(10.0);
    EXPECT_EQ(Log()[0], "D4 00 00 00 00 00 00 00 00 00");
    for (double f : {0.5, 0.0, -3.0, std::nan("")}) {
        EXPECT_EQ(driver->SetOutputScale(f), 0);
        EXPECT_EQ(driver->OutputScale(), 1) << f;
    }
}

TEST_F(CorvixOutput, TheReadbackMeasuresTheOutput) {
    ASSERT_EQ(driver->EnableSignalOutput(1, 0), 0);  // id 0, host index 100
    ASSERT_EQ(driver->SetOutputLevel(-2.5), 0);
    SampleRecord r{};
    ASSERT_EQ(driver->ReadValue(-6, &r), 0);
    // One code step is about 0.00015 V, so truncation stays well inside this tolerance.
    EXPECT_NEAR(r.values[0], -2.5, 0.001);

    // A square wave of 1 V at 10 Hz, then a run that samples the readback every 10 ms.
    ASSERT_EQ(driver->SetOutputWaveform(1, 10, 1.0), 0);
    driver->SetSampleRate(100);
    ASSERT_EQ(driver->StartSampling(), 0);
    // Ten steps of 10 ms plus the sample at time 0 give 11 values. At 10 Hz a period lasts 100 ms,
    // so sample 1 (10 ms) lies in the high half and sample 7 (70 ms) in the low half.
    for (int i = 0; i < 10; ++i) {
        clock.Advance(10);
        ASSERT_EQ(driver->ProcessData(), 0);
    }
    const auto readback = services.Of(100);
    ASSERT_EQ(readback.size(), 11u);
    EXPECT_NEAR(readback[1].v, 1.0, 0.01);
    EXPECT_NEAR(readback[7].v, -1.0, 0.01);
    // The host's closing level 0 stops the waveform: the output rests at 0 V.
    ASSERT_EQ(driver->SetOutputLevel(0.0), 0);
    clock.Advance(30);
    ASSERT_EQ(driver->ReadValue(-6, &r), 0);
    EXPECT_NEAR(r.values[0], 0.0, 0.001);
    driver->StopSampling();

    // Comes last because every output call fails once the box is gone.
    scsi.Detach(0, 0, 3);
    EXPECT_EQ(driver->SetOutputLevel(1.0), corvix::kOutputFailed);
    EXPECT_EQ(driver->SetOutputFrequency(1.0), corvix::kOutputFailed);
    EXPECT_EQ(driver->StopOutput(), corvix::kOutputFailed);
}

}  // namespace
