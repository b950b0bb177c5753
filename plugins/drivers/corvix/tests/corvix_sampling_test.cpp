// Corvix runs: the timing and lists StartSampling derives, the blocks it sends, the fetch with its
// trailer and limits, the records with byte strings, and single readings against the simulated box.
#include <cstring>
#include <deque>

#include "corvix_test_support.h"

namespace {

using corvix_test::CorvixFixture;

class CorvixSampling : public CorvixFixture {
protected:
    // The blocks of a log from the first one starting with `from`.
    std::vector<std::string> LogFrom(const std::string& from) {
        // One call to Log() gives a single copy to scan. The latch below stays on after the first
        // match, so later blocks are kept whatever they start with, and a prefix that never occurs
        // gives an empty list.
        std::vector<std::string> log = Log(), out;
        bool on = false;
        for (const std::string& l : log) {
            // rfind with position 0 can only match at the start of the line, which makes it a
            // prefix test.
            on = on || l.rfind(from, 0) == 0;
            if (on) out.push_back(l);
        }
        return out;
    }
};

// The sample period is p × s microseconds, and a case fixes how it is split. 1000 a second is 1000
// × 1 with analog channels alone but 100 × 10 once a timer joins. A negative rate counts seconds
// per sample: -5 gives 1000000 × 5 µs = 5 s, and -2 on a counter gives 100 × 20000 µs = 2 s.
TEST_F(CorvixSampling, TimingFollowsRateAndPlugs) {
    struct Case {
        const char* name;
        void (*setup)(CorvixInterface&);
        double rate;
        uint32_t p, s;
    } cases[] = {
        {"A and B", [](CorvixInterface& d) { d.AddAnalogSensor(0, 1, nullptr), d.AddAnalogSensor(1, 1, nullptr); },
         1000, 1000, 1},
        {"A, B and a timer",
         [](CorvixInterface& d) {
             d.AddAnalogSensor(0, 1, nullptr), d.AddAnalogSensor(1, 1, nullptr), d.AddTimerSensor(0, nullptr);
         },
         1000, 100, 10},
        {"slow analog", [](CorvixInterface& d) { d.AddAnalogSensor(2, 1, nullptr); }, -5, 1000000, 5},
        {"nothing", [](CorvixInterface&) {}, 10, 0, 0},
        {"timer only", [](CorvixInterface& d) { d.AddTimerSensor(3, nullptr); }, 10, 100, 0},
        {"slow counter", [](CorvixInterface& d) { d.AddDigitalSensor(1, nullptr); }, -2, 100, 20000},
        {"below one per second", [](CorvixInterface& d) { d.AddAnalogSensor(0, 1, nullptr); }, 0.25, 1000000, 4},
        {"fastest", [](CorvixInterface& d) { d.AddAnalogSensor(0, 1, nullptr); }, 100000, 10, 1},
    };
    for (const Case& c : cases) {
        // A new driver for each case keeps one row's sensors and rate out of the next. It is never
        // connected, so PrepareRun has to work from the sensors and the rate alone.
        CorvixInterface d;
        c.setup(d);
        d.SetSampleRate(c.rate);
        d.PrepareRun();
        EXPECT_EQ(d.RunP(), c.p) << c.name;
        EXPECT_EQ(d.RunS(), c.s) << c.name;
        // This holds for the rows with s = 0 as well: a timer alone has p = 100 but a period of 0,
        // as nothing is sampled at a fixed interval.
        EXPECT_DOUBLE_EQ(d.RunPeriod(), c.p * c.s * 1e-6) << c.name;
    }
}

// The shortest period grows with what is in use: 10 µs with no sensor, 20 with two analog
// channels, 50 once the output is on too. The order of the calls matters, as each reading builds
// on the sensors added before it.
TEST_F(CorvixSampling, FactsOfTheModel) {
    uint32_t us = 0;
    driver->GetMinSamplePeriod(&us);
    EXPECT_EQ(us, 10u);
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->AddAnalogSensor(1, 1, nullptr);
    driver->GetMinSamplePeriod(&us);
    EXPECT_EQ(us, 20u);
    driver->EnableSignalOutput(1, 0);
    driver->GetMinSamplePeriod(&us);
    EXPECT_EQ(us, 50u);
    driver->GetMaxSamplePeriod(&us);
    EXPECT_EQ(us, 100000u);
    int32_t g[3] = {};
    for (int c = 0; c < 3; ++c) driver->GetMaxGain(c, &g[c]);
    EXPECT_EQ(g[0], 100);
    EXPECT_EQ(g[1], 100);
    EXPECT_EQ(g[2], 1);
    // Both start at -1, so an answer left unwritten beside a zero would show in the sum.
    int32_t a = -1, b = -1;
    EXPECT_EQ(driver->GetTriggerSupport(&a, &b), 0);
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(driver->SetTrigger(0, 0, 1.0, 0), 3);
    // Analog channels run from 0 to 2, so 3 is the first index refused. The echo sensor is refused
    // on plug index 3 for another reason: it also needs the following plug, and the last one has
    // none.
    EXPECT_EQ(driver->AddAnalogSensor(3, 1, nullptr), 606);
    EXPECT_EQ(driver->AddRateSensor(3, 10, nullptr), 606);
    EXPECT_EQ(driver->RemoveAnalogChannel(2), -1);
}

// Records are numbered in the order they are created, and the output takes one like a sensor does:
// 0 is channel B, 1 the output, 2 the echo, 3 the dual plug. Changing the order of these four
// calls changes the indices used below.
TEST_F(CorvixSampling, TheChannelRecordsCarryTheirTexts) {
    ASSERT_EQ(driver->AddAnalogSensor(1, 10, nullptr), 0);
    ASSERT_EQ(driver->EnableSignalOutput(1, 0), 0);
    ASSERT_EQ(driver->AddRateSensor(0, 500, nullptr), 0);
    ASSERT_EQ(driver->AddDualPlugSensor(2, 1, nullptr), 0);
    ChannelSensorInfo info{};
    ChannelMeasurementInfo x{}, y{};
    ASSERT_EQ(driver->GetMeasurementInfo(0, &info), 0);
    EXPECT_EQ(std::u16string(info.name), u"Channel B");
    driver->GetMeasurementAxes(0, &x, &y);
    // The 10 V range divided by the gain of 10 leaves 1 V.
    EXPECT_DOUBLE_EQ(y.upperLimit, 1.0);
    EXPECT_DOUBLE_EQ(y.resolution, 0.0005);
    EXPECT_EQ(x.kind, 1);
    ASSERT_EQ(driver->GetMeasurementInfo(1, &info), 0);
    EXPECT_EQ(std::u16string(info.name), u"Output voltage");
    EXPECT_EQ(std::u16string(info.variableName), u"outVoltage");
    EXPECT_EQ(info.sourceKey, 99);
    EXPECT_EQ(info.enabled, 1);
    EXPECT_EQ(info.dimensionCount, 0);
    driver->GetMeasurementAxes(2, &x, &y);
    EXPECT_EQ(x.kind, 0);  // the echo's time axis
    // The echo's limit is in seconds, the unit its samples arrive in.
    EXPECT_DOUBLE_EQ(y.upperLimit, 0.05);
    ASSERT_EQ(driver->GetMeasurementInfo(3, &info), 0);
    EXPECT_EQ(info.enabled, 0);
    driver->GetMeasurementAxes(3, &x, &y);
    // A dual plug reports a difference of two counts, so its range reaches below zero.
    EXPECT_DOUBLE_EQ(y.lowerLimit, -32000);
    // Removing plug 2 frees the dual-plug record and both its plugs.
    EXPECT_EQ(driver->RemoveDigitalChannel(2), 0);
    EXPECT_EQ(driver->GetMeasurementInfo(3, &info), -1);
    // The host knows a record by 100 plus its id, so record 3 is removed as 103.
    EXPECT_EQ(services.calls.back(), "Remove 103");
    // The output off frees its record.
    EXPECT_EQ(driver->EnableSignalOutput(0, 0), 0);
    EXPECT_EQ(driver->GetMeasurementInfo(1, &info), -1);
}

// The whole log is compared, so an added, missing or reordered block fails the test. In E2 the
// gains 10 and 1 appear as 0A and 01. In E1 the first four bytes are p (03 E8 = 1000) and the next
// four s (1), high byte first. C1 comes last, after the set-up it depends on.
TEST_F(CorvixSampling, StartSendsTheSetUp) {
    Connected();
    driver->AddAnalogSensor(0, 10, nullptr);
    driver->AddAnalogSensor(1, 1, nullptr);
    driver->SetSampleRate(1000);
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"D3 00 0F 00 00 00 00 00 00 00", "E9 03 00 00 00 00 00 00 00 00",
                                               "E2 0A 01 00 00 00 00 00 00 00", "E1 00 00 03 E8 00 00 00 01 01",
                                               "C1 00 00 00 00 00 00 00 00 00"}));
    target->ClearLog();
    // What the box holds once stopped is read before the echo timing is cleared.
    ASSERT_EQ(driver->StopSampling(), 0);
    // D1 carries the number of bytes wanted in its second and third bytes: 01 00 asks for 256.
    EXPECT_EQ(Log(), (std::vector<std::string>{"C2 00 00 00 00 00 00 00 00 00", "D1 01 00 00 00 00 00 00 00 00",
                                               "E7 00 00 00 00 00 00 00 00 00"}));
    // The flag is shared by the module, and the record parser looks at it to end a pass early.
    EXPECT_EQ(driver_module::StopFlag().load(), 1);
}

TEST_F(CorvixSampling, EchoAndDualPlugSetUp) {
    Connected();
    driver->AddRateSensor(0, 1, nullptr);  // echo rate 1 is held to 5 by the set-up
    driver->AddDualPlugSensor(1, 0, nullptr);
    ASSERT_EQ(driver->StartSampling(), 0);
    // Only the blocks from EA onwards are compared. No rate was set, and E1 carries p = 0x64 = 100
    // and s = 0x3E8 = 1000, a period of 0.1 s.
    EXPECT_EQ(LogFrom("EA"),
              (std::vector<std::string>{"EA 06 01 00 00 00 00 00 00 00", "E7 00 01 FF 89 00 00 00 00 00",
                                        "D5 01 00 00 00 00 00 00 00 00", "E9 00 03 01 06 07 00 00 00 00",
                                        "E1 00 00 00 64 00 00 03 E8 01", "C1 00 00 00 00 00 00 00 00 00"}));
    // One call sends two blocks: E7 with the first argument alone, then D5 with both.
    EXPECT_EQ(driver->SendModelCommand2(0x04, 0x81), 0);
    EXPECT_EQ(Log().back(), "D5 04 81 00 00 00 00 00 00 00");
    EXPECT_EQ(Log()[Log().size() - 2], "E7 04 00 00 00 00 00 00 00 00");
}

// A box whose D1 answers come from a script of byte strings (data, then the trailer's fields).
class ScriptedBox : public platform::devices::ScsiTargetModel {
public:
    // valid counts the usable bytes of this answer and held those still waiting in the box, which
    // sizes the driver's next request. These two and overflow form the five-byte trailer.
    struct Answer {
        std::vector<uint8_t> data;
        uint16_t valid, held;
        uint8_t overflow;
    };
    std::deque<Answer> answers;
    std::vector<uint16_t> requests;
    std::vector<uint8_t> Inquiry() override {
        // The standard INQUIRY layout: vendor in bytes 8 to 15, product in 16 to 31, padded with
        // spaces. Seven characters of the product text are copied and the R goes into the field's
        // last byte. Connect has to accept this identity before a fetch can be tested.
        std::vector<uint8_t> q(36, ' ');
        std::memcpy(&q[8], "VEDOVoza", 8);
        std::memcpy(&q[16], "QX-1180 R", 7);
        q[31] = 'R';
        return q;
    }
    uint8_t Execute(platform::devices::ScsiCommand& c) override {
        if (c.cdb[0] == 0x12) return ScsiTargetModel::Execute(c);
        // Other blocks succeed without effect and leave no trace in requests.
        if (c.cdb[0] != 0xD1) return 0;
        const uint16_t n = uint16_t(c.cdb[1] << 8 | c.cdb[2]);
        // Noted before the checks below, so a refused request is counted too.
        requests.push_back(n);
        // Status 2 is CHECK CONDITION. It is given when the script has run out, or when the
        // transfer has no room for exactly the data asked for plus the five trailer bytes.
        if (answers.empty() || c.dataLength != n + 5u) return 2;
        Answer a = answers.front();
        answers.pop_front();
        std::memset(c.data, 0xEE, c.dataLength);  // stale bytes beyond what is valid
        // The length is capped at n so that a long script entry cannot run into the trailer, which
        // sits after the bytes requested, not after the valid ones.
        std::memcpy(c.data, a.data.data(), std::min<size_t>(a.data.size(), n));
        const uint8_t t[5] = {uint8_t(a.valid >> 8), uint8_t(a.valid), uint8_t(a.held >> 8), uint8_t(a.held),
                              a.overflow};
        std::memcpy(c.data + n, t, 5);
        c.transferred = c.dataLength;
        return 0;
    }
};

// The driver is connected to the scripted box and prepared, but StartSampling is not called, so
// parsing begins from the state a new driver has. The order of the sensors fixes their ids and
// with them the host indices the tests ask for.
class CorvixFetch : public CorvixFixture {
protected:
    void SetUp() override {
        CorvixFixture::SetUp();
        box = std::make_shared<ScriptedBox>();
        scsi.Attach(0, 0, 3, box);
        ASSERT_EQ(driver->Connect(1, 0), 0);
        driver->AddAnalogSensor(0, 1, nullptr);  // id 0, host index 100
        driver->AddDigitalSensor(2, nullptr);    // id 1, 101
        driver->AddTimerSensor(1, nullptr);      // id 2, 102
        driver->AddRateSensor(0, 10, nullptr);   // id 3, 103
        driver->SetSampleRate(100);
        driver->PrepareRun();
    }
    std::shared_ptr<ScriptedBox> box;
};

TEST_F(CorvixFetch, RecordsBecomeSamples) {
    // One head byte, two bytes for channel A and two for the counter. The timer and the echo have
    // records of their own and add nothing here.
    ASSERT_EQ(driver->RecordLength(), 5);
    // The head's high four bits choose the record. In a 0x2 record the low four are the plug
    // levels, bit 1 being plug index 1, and the four bytes after it are a time in 100 µs steps:
    // 0x14 = 20 gives 2 ms.
    const std::vector<uint8_t> records = {
        0x10, 0x40, 0x00, 0x00, 0x07,  // A = 16384 counts, plug 3 count 7 (time 0: not sent)
        0x20, 0x00, 0x00, 0x00, 0x0A,  // levels low at 1 ms
        0x22, 0x00, 0x00, 0x00, 0x14,  // plug 1 (the echo's second plug) high at 2 ms
        0x30, 0x9C, 0x40,              // echo 40000 µs: unsigned
        0x40,                          // filler
        0x10, 0xC0, 0x00, 0xFF, 0xFF,  // A = -16384, count 65535
        0x20, 0x00, 0x00, 0x00, 0x1E,  // plug 1 low at 3 ms
        0x30, 0x00, 0x10,              // echo with no plug armed: dropped
        0x10, 0x00,                    // a record cut by the end of the data
    };
    // The first answer ends on the head byte of the second 0x10 record, so the driver has to join
    // the two answers before parsing. The second holds 14 scripted bytes but calls 16 valid. Two
    // 0xEE bytes therefore follow the last 0x10 0x00, which makes four bytes of a five-byte
    // record, still incomplete.
    box->answers.push_back({std::vector<uint8_t>(records.begin(), records.begin() + 20), 20, 16, 0});
    box->answers.push_back({std::vector<uint8_t>(records.begin() + 20, records.end()), 16, 0, 0});
    ASSERT_EQ(driver->ProcessData(), 0);
    // The first request is a fixed 256 and the second asks for just the 16 bytes reported as held.
    // A held count of 0 ends the poll.
    EXPECT_EQ(box->requests, (std::vector<uint16_t>{256, 16}));
    const auto a = services.Of(100), counts = services.Of(101), timer = services.Of(102), echo = services.Of(103);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_DOUBLE_EQ(a[0].t, 0);
    EXPECT_DOUBLE_EQ(a[0].v, 16384 * 10.0 / 32767);
    EXPECT_DOUBLE_EQ(a[1].t, driver->RunPeriod());
    EXPECT_DOUBLE_EQ(a[1].v, -16384 * 10.0 / 32767);
    ASSERT_EQ(counts.size(), 1u);
    // Counts are unsigned and sent as they are, while the same two-byte width is signed for
    // channel A.
    EXPECT_DOUBLE_EQ(counts[0].v, 65535);
    // Without StartSampling the last levels are those of creation (all high): the first record changes plug 1.
    ASSERT_EQ(timer.size(), 3u);
    EXPECT_DOUBLE_EQ(timer[0].t, 0.001);
    EXPECT_DOUBLE_EQ(timer[0].v, 0.0);
    EXPECT_DOUBLE_EQ(timer[1].t, 0.002);
    EXPECT_DOUBLE_EQ(timer[1].v, 5.0);
    EXPECT_DOUBLE_EQ(timer[2].t, 0.003);
    EXPECT_DOUBLE_EQ(timer[2].v, 0.0);
    ASSERT_EQ(echo.size(), 1u);
    // An echo record has no time of its own: the sample takes the 2 ms at which plug index 1 went
    // high.
    EXPECT_DOUBLE_EQ(echo[0].t, 0.002);
    EXPECT_DOUBLE_EQ(echo[0].v, 0.04);
}

// Only the unknown record puts a message before the user; the other failures are told by the
// result alone. A valid count of 257 is refused because 256 were asked for.
TEST_F(CorvixFetch, FailuresOfAPoll) {
    struct Case {
        const char* name;
        std::vector<ScriptedBox::Answer> answers;
        int result;
        size_t messages;
    } cases[] = {
        {"overflow", {{{0x40}, 1, 0, 1}}, corvix::kOverflow, 0},
        {"no answer", {}, corvix::kNoData, 0},
        {"more valid than asked", {{{0x40}, 257, 0, 0}}, corvix::kNoData, 0},
        {"unknown record", {{{0x40, 0x50}, 2, 0, 0}}, corvix::kNoData, 1},
        {"more than the area", {{{}, 0, 0, 0}}, 0, 0},
    };
    // 256 bytes, then transfers of 2048 while the box holds 20000: the poll gives up before a request
    // that would pass the 20000-byte area.
    cases[4].answers.assign(10, {std::vector<uint8_t>(2048, 0x40), 2048, 20000, 0});
    cases[4].answers[0] = {std::vector<uint8_t>(256, 0x40), 256, 20000, 0};
    cases[4].result = corvix::kTooMuchData;
    for (const Case& c : cases) {
        box->answers.assign(c.answers.begin(), c.answers.end());
        box->requests.clear();
        services.messages.clear();
        EXPECT_EQ(driver->ProcessData(), c.result) << c.name;
        EXPECT_EQ(services.messages.size(), c.messages) << c.name;
        if (c.result == corvix::kTooMuchData) {
            // 256 + 9 × 2048 = 18688 bytes fit in the area. One more transfer would make 20736, so
            // the eleventh request is not sent.
            EXPECT_EQ(box->requests.size(), 10u);
        }
    }
    EXPECT_EQ(services.messages.empty() ? u"" : services.messages.back(), u"");
    // The loop's last case cleared the messages and added none, so the unknown record is played
    // again to check its text.
    box->answers.assign({{{0x40, 0x50}, 2, 0, 0}});
    driver->ProcessData();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0], u"The Corvix interface sent data the driver does not understand. Sampling stops.");
    EXPECT_EQ(services.calls.back(), "Message 3");
}

TEST_F(CorvixFetch, AStopFromInsideAddSampleEndsThePass) {
    // Channel A's sample at time 0 raises the flag. Without the stop, the second record would add
    // one more sample for A and one for the counter. An early end is not a failure, so the result
    // stays 0.
    services.onSample = [] { driver_module::StopFlag() = 1; };
    const std::vector<uint8_t> records = {0x10, 0x40, 0x00, 0x00, 0x07, 0x10, 0x40, 0x00, 0x00, 0x07};
    EXPECT_EQ(driver->ParseRecords(records.data(), int(records.size())), 0);
    EXPECT_EQ(services.samples.size(), 1u);
}

TEST_F(CorvixSampling, ADualPlugSendsTheDifference) {
    CorvixInterface& d = *driver;
    d.AddDualPlugSensor(0, 1, nullptr);  // id 0
    d.AddDigitalSensor(3, nullptr);      // id 1
    d.SetSampleRate(10);
    d.PrepareRun();
    ASSERT_EQ(d.RecordLength(), 7);
    // The dual plug's value is the second plug's count minus the first's: 2 - 5 = -3, then 5 - 2 =
    // 3. The plain counter's 9 at time 0 is held back, so only its 1 is sent, one period later at
    // 0.1 s.
    const std::vector<uint8_t> records = {0x10, 0x00, 0x05, 0x00, 0x02, 0x00, 0x09,
                                          0x10, 0x00, 0x02, 0x00, 0x05, 0x00, 0x01};
    ASSERT_EQ(d.ParseRecords(records.data(), int(records.size())), 0);
    const auto dual = services.Of(100), plug = services.Of(101);
    ASSERT_EQ(dual.size(), 2u);
    EXPECT_DOUBLE_EQ(dual[0].v, -3);  // sent also at time 0
    EXPECT_DOUBLE_EQ(dual[1].v, 3);
    ASSERT_EQ(plug.size(), 1u);
    EXPECT_DOUBLE_EQ(plug[0].t, 0.1);
}

TEST_F(CorvixSampling, ARunOnTheBoxDeliversSamples) {
    devicesim::CorvixTarget::Config config;
    config.analog[0] = {devicesim::ValueGenerator::Kind::Const, 1000, 0, {}};
    config.analog[1] = {devicesim::ValueGenerator::Kind::Const, 6553, 0, {}};
    Connected(config);
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->AddAnalogSensor(1, 2, nullptr);
    driver->SetSampleRate(1000);
    ASSERT_EQ(driver->StartSampling(), 0);
    for (int i = 0; i < 100; ++i) {
        clock.Advance(10);
        ASSERT_EQ(driver->ProcessData(), 0);
    }
    driver->StopSampling();
    const auto a = services.Of(100), b = services.Of(101);
    // 100 polls of 10 ms cover one second: 1000 samples, and one more at time 0.
    ASSERT_EQ(a.size(), 1001u);
    ASSERT_EQ(b.size(), 1001u);
    EXPECT_NEAR(a[1000].t, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(a[5].v, 1000 * 10.0 / 32767);
    // The box delivers the same count whatever the gain, and the driver divides by it.
    EXPECT_DOUBLE_EQ(b[5].v, 6553 * 10.0 / 32767 / 2);
}

TEST_F(CorvixSampling, SingleReadings) {
    devicesim::CorvixTarget::Config config;
    // The box delivers whole counts and 3276.7 is cut to 3276, not rounded up.
    config.analog[2] = {devicesim::ValueGenerator::Kind::Const, 3276.7, 0, {}};
    // 50000 does not fit a signed 16-bit number, so a signed reading of the echo would come out
    // negative.
    config.echoUs = 50000;  // beyond 32.767 ms
    Connected(config);
    driver->AddAnalogSensor(2, 1, nullptr);  // id 0
    driver->AddRateSensor(1, 10, nullptr);   // id 1
    driver->AddTimerSensor(0, nullptr);      // id 2
    SampleRecord r{};
    ASSERT_EQ(driver->ReadValue(0, &r), 0);
    EXPECT_EQ(r.valueCount, 1);
    EXPECT_DOUBLE_EQ(r.values[0], 3276 * 10.0 / 32767);
    EXPECT_EQ(Log(), (std::vector<std::string>{"E2 01 01 00 00 00 00 00 00 00", "D3 04 00 00 00 00 00 00 00 00"}));

    driver->SetOutputLevel(2.0);
    // Negative arguments choose readings that belong to no sensor: -6 the output's level, -2 the
    // four plugs together.
    ASSERT_EQ(driver->ReadValue(-6, &r), 0);
    EXPECT_NEAR(r.values[0], 2.0, 0.001);

    target->AddPlugLevels(0, 0);
    ASSERT_EQ(driver->ReadValue(-2, &r), 0);
    EXPECT_EQ(r.valueCount, 4);

    target->ClearLog();
    const uint32_t before = clock.TickCount();
    ASSERT_EQ(driver->ReadValue(1, &r), 0);
    // An echo reading is a short run of its own, set up, started, stopped and fetched as the log
    // below shows, and it takes 350 ms of the simulated clock.
    EXPECT_EQ(clock.TickCount() - before, 350u);
    EXPECT_DOUBLE_EQ(r.values[0], 0.05);
    EXPECT_EQ(Log(), (std::vector<std::string>{"E9 00 04 01 00 04 00 00 00 00", "E1 00 00 00 64 00 00 00 01 00",
                                               "E7 00 02 FF 89 00 00 00 00 00", "D5 02 00 00 00 00 00 00 00 00",
                                               "C1 01 00 00 00 00 00 00 00 00", "C2 00 00 00 00 00 00 00 00 00",
                                               "D1 01 00 00 00 00 00 00 00 00"}));

    EXPECT_EQ(driver->ReadValue(2, &r), 0);  // a timer has no single reading
    // The 0.05 of the echo reading was still in the record, so the zero has to be written.
    EXPECT_DOUBLE_EQ(r.values[0], 0.0);
    EXPECT_EQ(driver->ReadValue(40, &r), -1);
    EXPECT_EQ(driver->ReadValue(64, &r), -1);

    // A box that stops answering: the reading's failure, and no value left from it.
    scsi.Detach(0, 0, 3);
    r.values[0] = 7;
    EXPECT_EQ(driver->ReadValue(0, &r), corvix::kNoData);
    EXPECT_DOUBLE_EQ(r.values[0], 0.0);
    EXPECT_EQ(driver->ReadValue(-2, &r), corvix::kNoData);
    // The count of values is filled in even when the reading fails.
    EXPECT_EQ(r.valueCount, 4);
    EXPECT_EQ(driver->ReadValue(-6, &r), corvix::kNoData);
    EXPECT_EQ(driver->ReadValue(1, &r), corvix::kNoData);
}

}  // namespace
