// The Brovix driver in-process: its channel records and texts, the run's timing, the picture's
// connectors, and the firmware download watched byte by byte through a box model on a pty.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "brovix_test_support.h"
#include "platform/devices/usb_link.h"
#include "usb_block_device.h"
#include "platform/clock.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests on this fixture never connect: they set up sensors, timing and placement on the driver and
// read the results straight back from it.
class BrovixCore : public brovix_test::BrovixFixture {};

TEST_F(BrovixCore, ChannelsFillTheirRecordsAndTexts) {
    ASSERT_EQ(driver->AddAnalogSensor(0, 10, nullptr), 0);
    EXPECT_EQ(driver->AddAnalogSensor(3, 1, nullptr), DriverResult::OutOfRange);
    ChannelSensorInfo info{};
    ChannelMeasurementInfo x{}, y{};
    ASSERT_EQ(driver->GetMeasurementInfo(0, &info), 0);
    ASSERT_EQ(driver->GetMeasurementAxes(0, &x, &y), 0);
    EXPECT_EQ(std::u16string(info.name), u"Channel A");
    EXPECT_EQ(std::u16string(x.name), u"Time");
    EXPECT_EQ(std::u16string(y.units), u"V");
    // The upper limit follows the gain as 10 V divided by it: gain 10 gives 1.0 here, and gain 1
    // gives 10.0 further down.
    EXPECT_DOUBLE_EQ(y.upperLimit, 1.0);
    EXPECT_DOUBLE_EQ(y.resolution, 0.0005);
    // Adding a sensor on a channel that already has one keeps its measurement index, so index 0
    // still answers, now with the new gain's range.
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);  // known: updated
    driver->GetMeasurementAxes(0, &x, &y);
    EXPECT_DOUBLE_EQ(y.upperLimit, 10.0);
    EXPECT_EQ(services.calls.back(), "Update 100");

    // Measurement indexes follow the order of adding: analog 0, timer 1, dual-plug 2 and rate 3.
    // The checks after the removal rely on these numbers.
    ASSERT_EQ(driver->AddTimerSensor(1, nullptr), 0);
    driver->GetMeasurementInfo(1, &info);
    EXPECT_EQ(std::u16string(info.variableName), u"1");
    driver->GetMeasurementAxes(1, &x, &y);
    EXPECT_EQ(y.kind, 4);
    EXPECT_DOUBLE_EQ(y.upperLimit, 5);
    ASSERT_EQ(driver->AddDualPlugSensor(0, 0, nullptr), 0);
    driver->GetMeasurementInfo(2, &info);
    EXPECT_EQ(info.enabled, 0);
    EXPECT_EQ(driver->AddDualPlugSensor(1, 0, nullptr), DriverResult::OutOfRange);

    ASSERT_EQ(driver->AddRateSensor(0, 500, nullptr), 0);
    EXPECT_EQ(driver->EchoPeriod(), 83);
    // A second rate sensor on plug 0 replaces the first one's rate, so the echo period changes
    // from 83 to 10000 instead of the call failing.
    driver->AddRateSensor(0, 0.2, nullptr);
    EXPECT_EQ(driver->EchoPeriod(), 10000);
    EXPECT_EQ(driver->AddRateSensor(1, 10, nullptr), DriverResult::OutOfRange);

    // Removing a plug takes the echo and dual-plug sensors with it.
    ASSERT_EQ(driver->RemoveDigitalChannel(1), 0);
    EXPECT_NE(driver->GetMeasurementInfo(1, &info), 0);
    EXPECT_NE(driver->GetMeasurementInfo(2, &info), 0);
    EXPECT_NE(driver->GetMeasurementInfo(3, &info), 0);
    // The analog sensor has no tie to the plugs, so it keeps index 0, while the echo period falls
    // back to 0 with its sensor gone.
    EXPECT_EQ(driver->GetMeasurementInfo(0, &info), 0);
    EXPECT_EQ(driver->EchoPeriod(), 0);
}

TEST_F(BrovixCore, ModelFactsGainsAndPeriods) {
    // The -7 is a marker that shows whether a failing call wrote its output. Channel 2 is refused
    // but still sets the gain to 1, while channel 3 is refused and leaves the marker alone.
    int32_t v = -7;
    EXPECT_EQ(driver->GetMaxGain(0, &v), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(driver->GetMaxGain(2, &v), DriverResult::OutOfRange);
    EXPECT_EQ(v, 1);
    v = -7;
    EXPECT_EQ(driver->GetMaxGain(3, &v), DriverResult::OutOfRange);
    EXPECT_EQ(v, -7);
    uint32_t us = 0;
    driver->GetMinSamplePeriod(&us);
    EXPECT_EQ(us, 50u);
    // The shortest period depends on the number of analog channels in use: 50 µs before a sensor
    // is added, 100 µs with two.
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->AddAnalogSensor(1, 1, nullptr);
    driver->GetMinSamplePeriod(&us);
    EXPECT_EQ(us, 100u);
    driver->GetMaxSamplePeriod(&us);
    // One hour in microseconds. It fits an unsigned 32-bit value but would overflow a signed one.
    EXPECT_EQ(us, 3600000000u);
    driver->SupportsRemoteLogging(&v);
    EXPECT_EQ(v, 1);
    driver->GetRemoteSetupSize(&v);
    EXPECT_EQ(v, 3072);
    int32_t a = 0, b = 0;
    driver->GetTriggerSupport(&a, &b);
    EXPECT_EQ(a + b, 2);
    char16_t description[384] = {};
    ASSERT_EQ(driver->GetDescription(description), 0);
    EXPECT_EQ(std::u16string(description), u"Brovix");
}

TEST_F(BrovixCore, RunTimingFollowsTheRateAndTheTick) {
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->SetSampleRate(100);
    driver->PrepareRun(false);
    // Period count times prescale is the sample period in microseconds: 100 Hz gives 10000 x 1,
    // which is the 0.01 s that the layout reports.
    EXPECT_EQ(driver->RunTiming().periodCount, 10000u);
    EXPECT_EQ(driver->RunTiming().prescale, 1u);
    EXPECT_DOUBLE_EQ(driver->Layout().period, 0.01);
    // A negative rate is a period in seconds, so -5 means one sample every 5 s, or 5000000 µs.
    driver->SetSampleRate(-5);
    driver->PrepareRun(false);
    EXPECT_EQ(driver->RunTiming().periodCount, 5000000u);
    driver->SetSampleRate(0.5);  // a slow rate is a period of two seconds, not a rate of none
    driver->PrepareRun(false);
    EXPECT_EQ(driver->RunTiming().periodCount, 2000000u);
    driver->SetSampleRate(100);
    // A timer sensor splits the same period differently: 100 ticks with a prescale of 100 still
    // make 10000 µs, so the layout's period must stay at 0.01 s.
    driver->AddTimerSensor(0, nullptr);
    driver->PrepareRun(false);
    EXPECT_EQ(driver->RunTiming().periodCount, 100u);
    EXPECT_EQ(driver->RunTiming().prescale, 100u);
    EXPECT_DOUBLE_EQ(driver->Layout().period, 0.01);
}

TEST_F(BrovixCore, PlacementFindsConnectors) {
    driver->SetDigitalChannelShared(0, 1);
    driver->BeginDigitalPlacement();
    EXPECT_EQ(driver->Candidate(), 1);
    EXPECT_EQ(driver->TrackPlacement(50, 50), brovix::kRedraw);
    // Tracking asks for a redraw only when something changed, so the same point a second time
    // returns 0.
    EXPECT_EQ(driver->TrackPlacement(50, 50), 0);
    platform::Point p{50, 50}, second{};
    int32_t plug = -1;
    ASSERT_EQ(driver->HitTestDigitalChannel(&p, &second, &plug), 0);
    EXPECT_EQ(plug, 0);
    EXPECT_EQ(second.x, 75);
    driver->EndPlacement();
    p = {0, 0};
    EXPECT_EQ(driver->HitTestDigitalChannel(&p, &second, &plug), brovix::kNoConnector);
    // With a sensor on channel 0, the placement offers channel 1 as its candidate.
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->BeginAnalogPlacement();
    EXPECT_EQ(driver->Candidate(), 1);
    int32_t channel = -1;
    p = {0, 0};
    ASSERT_EQ(driver->HitTestAnalogChannel(&p, &channel), 0);
    EXPECT_EQ(channel, 1);
    // The hit test writes through the point it is given: the caller's (0, 0) comes back with the
    // connector's x. Reset the point before using it again, as the lines above do.
    EXPECT_EQ(p.x, 146);
    EXPECT_EQ(driver->GetDigitalChannelPosition(2, &p), DriverResult::OutOfRange);
    EXPECT_EQ(driver->BeginOutputPlacement(), brovix::kNoConnector);
}

// ---------------------------------------------------------------- firmware

class BrovixFirmware : public brovix_test::BrovixFixture {
protected:
    // The base set-up must come first, as it prepares the driver used here. The driver's serial
    // line is then opened directly on the pty, so no search runs and the box hears only what a
    // test causes. The program folder is set on the class, not on this driver, so each test points
    // it at its own temporary folder.
    void SetUp() override {
        BrovixFixture::SetUp();
        ASSERT_TRUE(box.IsOpen());
        ASSERT_EQ(driver->Line().Serial().OpenDevice(box.SlavePath()), platform::devices::CommError::None);
        platform::devices::CommTimeouts t;
        t.readInterval = platform::devices::kMaxDword;
        driver->Line().Serial().SetTimeouts(t);
        BrovixInterface::SetProgramFolderForTests(folder.path().u16string());
    }
    // Binary mode keeps the CR LF pairs exactly as given. The temporary stream closes at the end
    // of the statement, so the file is complete before the driver opens it.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder.path() / name, std::ios::binary) << text;
    }
    // What the box heard once the driver is done: everything the driver wrote, read and answered.
    Bytes Heard(size_t atLeast) {
        // Idle alone is not enough, because the box is also idle before the first byte reaches it;
        // the minimum size closes that gap. The bytes accumulate over a test and are not cleared
        // by reading, so later calls compare against the whole history. A time-out fails the test
        // but still returns what came, so check the size before indexing.
        EXPECT_TRUE(testsupport::WaitFor(std::to_string(atLeast) + " bytes heard by the box and answered",
                                         [&] { return box.Idle() && box.Heard().size() >= atLeast; }));
        return box.Heard();
    }
    static std::string Line(const std::string& record) { return record + "\r\n"; }

    testsupport::TempFolder folder{"brovix-fw"};
    brovix_test::PtyBrovixBox box;
    testsupport::InstalledClock clock;
};

// A box that needs only the RAM program, heard cleanly and then through a framing error (a box at
// another speed): the damaged answer asks for the patch too.
TEST_F(BrovixFirmware, AFramingErrorOnTheIdentityNeedsThePatch) {
    std::string error;
    box.WithBox([&](devicesim::BrovixBox& b) { ASSERT_TRUE(b.SetOption("version", "2.10", &error)); });
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        if (damaged) box.DamageNextIdentity();
        std::string model, version;
        // Starting at -1 makes an output that the driver leaves unset fail the checks, since both
        // expected values are 0 or 1.
        int needsRam = -1, needsPatch = -1, spare = -1;
        EXPECT_EQ(driver->Identify(model, version, &needsRam, &needsPatch, &spare), 1);
        EXPECT_EQ(needsRam, 1);
        EXPECT_EQ(needsPatch, damaged ? 1 : 0);
    }
}

TEST_F(BrovixFirmware, RecordsWithoutDataAreNotSent) {
    // The S2 record's count of 5 covers the three address bytes, the byte 42 and the checksum B6.
    // Neither it nor the S0 and S8 records put anything on the line, so the box hears just the
    // closing 0x03.
    Write("BrovixPAT.S28", Line("S00C000042726F76697850415494") +
                               Line("S205000200"
                                    "42B6") +
                               "S804000000FB");
    EXPECT_EQ(driver->DownloadPatch(3), 0);
    EXPECT_EQ(Heard(1), (Bytes{0x03}));
    EXPECT_EQ(services.messages.front(), u"Loading the Brovix patch...");
}

TEST_F(BrovixFirmware, OtherRecordTypesAndBadChecksumsSendNothing) {
    // An S1 record, an S3 record, and the good S2 record with its checksum raised by one from D7
    // to D8.
    for (const char* bad :
         {"S1130000285F245F2212226A000424290008237C2A", "S30D000002004252565841544A", "S20C0002208630B719102B3900D8"}) {
        Write("BrovixPAT.S28", Line("S20C0002208630B719102B3900D7") + Line(bad) + "S804000000FB");
        EXPECT_EQ(driver->DownloadPatch(0), -1) << bad;
    }
    EXPECT_EQ(Heard(0), Bytes{});
    EXPECT_NE(services.messages.back().find(u"line 2"), std::u16string::npos);
}

TEST_F(BrovixFirmware, AFileOfTheLargestSizeIsReadWholeAndALargerOneRefused) {
    const std::string record = "S20C0002208630B719102B3900D7";
    std::string text;
    while (text.size() + 200 + record.size() < 51200) text += "S0" + std::string(196, '0') + "\n";
    // Fills the file to exactly 51200 bytes. The loop stops after 257 lines of 199 bytes, 51143 in
    // all; 26 zeros with S0 and the newline add 29, and the record's 28 complete it. The S0 lines
    // carry no valid checksum, so this also shows that they are skipped unchecked. The data record
    // stands last, without a line end, so it is sent only if the file is read to its final byte.
    text += "S0" + std::string(51200 - text.size() - record.size() - 3, '0') + "\n";
    text += record;
    ASSERT_EQ(text.size(), 51200u);
    Write("BrovixPAT.S28", text);
    EXPECT_EQ(driver->DownloadPatch(3), 0);
    // A record goes out as 0x02, its count byte, then that many bytes. The file's 0x19 is sent as
    // 0x03, equal to the argument of DownloadPatch, while the checksum stays the file's D7.
    const Bytes expected{0x02, 12, 0x00, 0x02, 0x20, 0x86, 0x30, 0xB7, 0x03, 0x10, 0x2B, 0x39, 0x00, 0xD7, 0x03};
    EXPECT_EQ(Heard(expected.size()), expected);

    // Two more bytes give 51202, and the first line still begins with S0, so size is the only
    // reason to refuse the file.
    Write("BrovixPAT.S28", "S0" + text);
    EXPECT_EQ(driver->DownloadPatch(3), -1);
    EXPECT_EQ(Heard(0).size(), expected.size());
    EXPECT_NE(services.messages.back().find(u"larger than 51200 bytes"), std::u16string::npos);
}

TEST_F(BrovixFirmware, TheBuiltInRamProgramIsAcknowledgedRecordByRecord) {
    // The test's program folder is empty, so the records can only come from the driver itself.
    EXPECT_EQ(driver->DownloadRamProgram(), 0);
    EXPECT_TRUE(driver->RamLoaded());
    box.WithBox([](devicesim::BrovixBox& b) { EXPECT_TRUE(b.RamRunning()); });
    EXPECT_EQ(services.messages.front(), u"Loading the Brovix program...");
}

TEST_F(BrovixFirmware, ARefusedRecordStopsTheRamProgram) {
    std::string error;
    box.WithBox([&](devicesim::BrovixBox& b) { b.Command({"refuse-program"}, 0, &error); });
    EXPECT_EQ(driver->DownloadRamProgram(), -1);
    EXPECT_FALSE(driver->RamLoaded());
    const Bytes heard = Heard(1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], 0x02);
    // The second byte counts what follows it, so one record is that count plus two: a count of 12
    // makes 14 bytes.
    EXPECT_EQ(heard.size(), size_t(heard[1]) + 2);  // nothing after the first record
}

}  // namespace

// ---------------------------------------------------------------- polls

namespace {

class BrovixPoll : public BrovixFirmware {
protected:
    // ProcessData until its bytes have come (the pty delivers them at once, the poll may be early).
    int Poll(int wantSamples) {
        // The wanted number is the total since the test began, not the new samples. The first
        // nonzero result ends the loop at once. Running out of time returns 0 as success does, so
        // callers also check the number of samples.
        int r = 0;
        testsupport::HangBound hang;
        while (services.samples.size() < size_t(wantSamples) && !hang.Passed()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if ((r = driver->ProcessData()) != 0) return r;
        }
        return r;
    }
};

TEST_F(BrovixPoll, ACutRecordCompletesAtTheNextPoll) {
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->SetSampleRate(10);
    driver->PrepareRun(false);
    // One whole record, 0x10 with the value 0x0010, then only the first byte of the next. The
    // driver has to keep that byte until 0x00 0x20 arrives, which makes the value 32 at the second
    // sample time, 0.1 s at 10 Hz.
    box.Inject({0x10, 0x00, 0x10, 0x10});
    EXPECT_EQ(Poll(1), 0);
    EXPECT_EQ(services.samples.size(), 1u);
    box.Inject({0x00, 0x20});
    EXPECT_EQ(Poll(2), 0);
    ASSERT_EQ(services.samples.size(), 2u);
    EXPECT_DOUBLE_EQ(services.samples[1].t, 0.1);
    EXPECT_DOUBLE_EQ(services.samples[1].v, 32 * 10.0 / 32767);
}

TEST_F(BrovixPoll, AnUnknownRecordIsReportedOnce) {
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->PrepareRun(false);
    // 0x30 starts no known record. The well-formed record behind it, 0x10 0x00 0x01, is thrown
    // away with it, which the empty sample list confirms at the end.
    box.Inject({0x30, 0x10, 0x00, 0x01});
    int r = 0;
    EXPECT_TRUE(testsupport::WaitForStepping(
        "a result of the poll", [&] { return r != 0; },
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            r = driver->ProcessData();
        }));
    EXPECT_EQ(r, brovix::kInvalidData);
    EXPECT_EQ(services.messages.back(), u"Invalid data received from the Brovix interface.");
    EXPECT_EQ(services.calls.back(), "Message 5");
    EXPECT_EQ(driver->ProcessData(), 0);  // nothing kept
    EXPECT_TRUE(services.samples.empty());
}

TEST_F(BrovixPoll, SilenceSendsTheKeepAliveAtThreeSecondsAndIsALossAtFourAndAHalf) {
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->PrepareRun(false);
    EXPECT_EQ(driver->ProcessData(), 0);
    // Both limits are exclusive. At 3000 ms nothing is sent and at 3001 the keep-alive goes out;
    // at 4501 the line still counts as alive and at 4502 it is lost. Time moves here by the
    // installed clock, so the steps are exact.
    clock.Advance(3000);
    EXPECT_EQ(driver->ProcessData(), 0);
    EXPECT_EQ(Heard(0), Bytes{});
    clock.Advance(1);
    EXPECT_EQ(driver->ProcessData(), 0);
    EXPECT_EQ(Heard(1), (Bytes{0x2A}));
    clock.Advance(1500);
    EXPECT_EQ(driver->ProcessData(), 0);
    clock.Advance(1);
    EXPECT_EQ(driver->ProcessData(), brovix::kNoData);
}

// Two runs logged alone (1000 bytes) uploaded in blocks: the driver asks for bytes 0..0x200, then
// 0x200..1000, then says it is done (0x25); each run ends with 716.
TEST_F(BrovixPoll, AnUploadFetchesTheLogInBlocksAndEndsEachRun) {
    ASSERT_EQ(driver->DownloadRamProgram(), 0);
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    driver->SetSampleRate(10);
    // The box set to log A at 10 Hz alone (as StartRemoteLogging leaves it; the link tests cover that).
    std::string error;
    box.WithBox([&](devicesim::BrovixBox& b) {
        const Bytes start = {0x11, 0x01, 0x00, 0x12, 0, 0, 0x27, 0x10, 0, 0, 0, 1, 0, 0, 0, 0x2B};
        b.Receive(start, 0);
        // The two runs hold 165 and 166 values, which together are the 331 samples expected after
        // the upload.
        ASSERT_TRUE(b.Command({"log", "165", "edge"}, 0, &error)) << error;
        ASSERT_TRUE(b.Command({"log", "166"}, 0, &error)) << error;
    });
    // The program's last answers are in before the upload starts (this clock's waits take no time): the
    // box has answered all it heard, so the flush takes them.
    const size_t before = Heard(0).size();
    driver->Line().FlushInput();

    ASSERT_EQ(driver->UploadRemoteData(), 0);
    int runs = 0;
    EXPECT_TRUE(testsupport::WaitForStepping(
        "two runs uploaded", [&] { return runs == 2; },
        [&] {
            const int r = driver->ProcessData();
            if (r == brovix::kRestarted)
                ++runs;
            else
                ASSERT_EQ(r, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(services.Of(100).size(), 331u);
    // The history also holds the RAM program's download, so the upload's 12 bytes are cut out from
    // where it began.
    const Bytes heard = Heard(before + 12);
    const Bytes upload(heard.begin() + std::ptrdiff_t(before), heard.end());
    // 0x26 opens the upload. Each 0x2D carries a start and an end offset, high byte first: 0x0000
    // to 0x0200, then 0x0200 to 0x03E8, which is 1000.
    EXPECT_EQ(upload, (Bytes{0x26, 0x2D, 0x00, 0x00, 0x02, 0x00, 0x2D, 0x02, 0x00, 0x03, 0xE8, 0x25}));
}

// Behind the adapter, a block its receive queue had no room for is dropped whole: the next poll ends
// the run with 705 rather than parse a stream with a hole in it.
class BrovixAdapterQueue : public brovix_test::BrovixFixture {
protected:
    // The model backend is in place before the base set-up runs, and it is removed only after the
    // base tear-down, so the driver never outlasts it in use. Clearing the pointer matters because
    // the backend is a member that dies with the fixture.
    void SetUp() override {
        platform::devices::SetUsbLinkBackend(&backend);
        BrovixFixture::SetUp();
    }
    void TearDown() override {
        BrovixFixture::TearDown();
        platform::devices::SetUsbLinkBackend(nullptr);
    }
    platform::devices::UsbLinkModelBackend backend;
};

TEST_F(BrovixAdapterQueue, ADroppedBlockEndsThePollWithTheOverflow) {
    std::deque<uint32_t> blocks(31, 2048);  // 63488 bytes held; 2038 more would pass the queue's margin
    // This block would bring the total to 65526 bytes. It is refused as a whole, and the 63488
    // bytes already queued stay.
    blocks.push_back(2038);
    auto device = std::make_shared<driver_test::BlockDevice>(blocks);
    backend.Plug(0, device);
    driver->Line().SetUsb(std::make_unique<UsbSerialPort>(true));
    ASSERT_EQ(driver->Line().Usb()->Open(0), 1);
    // The port reads in the background, so a drained device does not yet mean that the error is
    // recorded. Polling before both hold could see ordinary data instead of the overflow.
    EXPECT_TRUE(testsupport::WaitFor("the device drained and the read error recorded",
                                     [&] { return device->Drained() && driver->Line().Usb()->ReadError() != 0; }));
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    EXPECT_EQ(driver->ProcessData(), brovix::kOverflow);
}

}  // namespace
