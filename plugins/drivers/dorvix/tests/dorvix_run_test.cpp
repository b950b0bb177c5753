// The Dorvix driver's channel table, output, set-up, stream and single readings in-process: a scripted
// box on an in-process USB link records every command and its data, answers readings and feeds the
// stream; host services record measurements and samples.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "devicesim/device_record.h"
#include "devicesim/dorvix_box.h"
#include "dorvix_test_support.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

// The box on USB: vendor requests are recorded with their data; op 08/0x20 answers `reading` (nothing
// at all when `loseReading`); after op 02 the stream pipe hands out `stream` and ends when `endStream`.
class ScriptedDorvix : public dev::UsbDeviceModel {
public:
    struct Request {
        // One recorded write. `value` and `index` are the request's two 16-bit fields, which also
        // carry the parameters of the short commands; `data` is filled only by commands that send
        // a block.
        uint8_t op;
        uint16_t value, index;
        Bytes data;
    };
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        // One lock covers the command log, the canned answer and the stream queue, so a pipe read
        // and a vendor request cannot interleave while they change `streaming` or `stream`.
        std::lock_guard lock(mutex);
        *returned = 0;
        switch (code) {
            case dev::kIoctlGetDescriptor: {
                const uint8_t d[18] = {18, 1, 0x10, 1, 0xFF, 0, 0, 64, 0x45, 0x09, 0x01, 0x01, 0, 1, 1, 2, 0, 1};
                // Copies no more than the caller's buffer holds, so a short descriptor query gets
                // the leading bytes and a matching count.
                const size_t n = std::min(out.size(), sizeof d);
                std::copy_n(d, n, out.begin());
                *returned = uint32_t(n);
                return 0;
            }
            case dev::kIoctlPipeQuery:
                platform::StoreLe32(out.data(), 1);
                *returned = 4;
                return 0;
            case dev::kIoctlResetPipe: return 0;
            case dev::kIoctlReadStream: {
                // Outside a run the pipe fails instead of returning zero bytes; inside a run, an
                // empty read is a normal answer.
                if (!streaming) return dev::kUsbErrorGenFailure;
                size_t n = 0;
                while (n < out.size() && !stream.empty()) {
                    out[n++] = stream.front();
                    stream.pop_front();
                }
                *returned = uint32_t(n);
                // The end is reported only once a read finds the queue empty, so bytes fed earlier
                // are handed out first. Clearing `streaming` makes later reads fail too.
                if (n == 0 && endStream) {
                    streaming = false;
                    return dev::kUsbErrorDeviceNotConnected;
                }
                return 0;
            }
            case dev::kIoctlVendorRequest: {
                // Bytes 6-7 and 8-9 are little-endian, so parameter bytes 80 01 arrive as value
                // 0x0180. Tests that compare command bytes must take the low byte first.
                Request r{in[4], platform::LoadLe16(&in[6]), platform::LoadLe16(&in[8]), {}};
                // A 1 here marks a request that reads from the box. Such requests are not put in
                // `requests`; the reading is counted in `readings`, and any other read fails.
                if (in[0] == 1) {
                    if (r.op == 0x08 && r.value == 0x20) {
                        ++readings;
                        // A lost answer is a successful call with zero bytes returned, not an
                        // error code, so the driver has to notice the missing length itself. It
                        // has already been counted.
                        if (loseReading) return 0;
                        // Clears the whole buffer first: an answer shorter than the request is
                        // padded with zeros and still reported at full length.
                        std::fill(out.begin(), out.end(), 0);
                        std::copy_n(reading.begin(), std::min(reading.size(), out.size()), out.begin());
                        *returned = uint32_t(out.size());
                        return 0;
                    }
                    return dev::kUsbErrorGenFailure;
                }
                // On a write the `out` buffer carries the data towards the box, so its contents
                // are saved as the request's block.
                r.data.assign(out.begin(), out.end());
                if (r.op == 0x02) streaming = true;
                if (r.op == 0x05) streaming = false;
                requests.push_back(r);
                return 0;
            }
            default: return dev::kUsbErrorInvalidFunction;
        }
    }
    // Returns copies taken under the lock, in the order sent, so the result stays valid while
    // further commands are recorded.
    std::vector<Request> Of(uint8_t op) {
        std::lock_guard lock(mutex);
        std::vector<Request> got;
        for (const Request& r : requests)
            if (r.op == op) got.push_back(r);
        return got;
    }
    // Appends to what is still unread. Bytes fed before op 02 wait here, because the pipe refuses
    // reads until then.
    void Feed(const Bytes& bytes) {
        std::lock_guard lock(mutex);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }

    std::mutex mutex;
    std::vector<Request> requests;
    Bytes reading = {0x10, 0, 0};
    bool loseReading = false;
    int readings = 0;
    std::deque<uint8_t> stream;
    bool streaming = false;
    bool endStream = false;
};

class DorvixRun : public dorvix_test::DorvixFixture {
protected:
    void SetUp() override {
        // The backend and the plugged box must be in place before ConnectUsb looks for port 0.
        dev::SetUsbLinkBackend(&backend);
        backend.Plug(0, box);
        DorvixFixture::SetUp();
        ASSERT_EQ(driver->ConnectUsb(0, 0), 0);
    }
    void TearDown() override {
        // The base fixture is taken down while the backend is still installed; only then is the
        // global backend pointer cleared, before the `backend` member it points to is destroyed.
        DorvixFixture::TearDown();
        dev::SetUsbLinkBackend(nullptr);
    }
    ChannelSensorInfo info{};
    dev::UsbLinkModelBackend backend;
    std::shared_ptr<ScriptedDorvix> box = std::make_shared<ScriptedDorvix>();
};

std::u16string Name(const ChannelRecord& r) { return r.info.name; }

TEST_F(DorvixRun, ChannelTableRecordsAndSettings) {
    ASSERT_EQ(driver->AddAnalogSensor(1, 10, &info), 0);
    // Held by reference on purpose: the second AddAnalogSensor below must change this same record,
    // and the reference shows it.
    const ChannelRecord& r0 = driver->Table().records[0];
    EXPECT_EQ(r0.kind, 1);
    EXPECT_EQ(r0.channel, 1);
    EXPECT_EQ(Name(r0), u"Channel B");
    // The range is 10 V divided by the gain: gain 10 gives ±1.0 and gain 100, further down, gives
    // ±0.1.
    EXPECT_DOUBLE_EQ(r0.axis2.upperLimit, 1.0);
    EXPECT_DOUBLE_EQ(r0.axis2.lowerLimit, -1.0);
    EXPECT_DOUBLE_EQ(r0.axis2.resolution, 0.0005);
    EXPECT_EQ(std::u16string(r0.axis1.name), u"Time");
    EXPECT_EQ(r0.axis1.kind, 1);
    // The mask has one bit per channel, so channel 1 alone gives 1 << 1 = 2.
    EXPECT_EQ(driver->Setup().analogMask, 2);
    // Again: the same record re-described, the host told to update it.
    ASSERT_EQ(driver->AddAnalogSensor(1, 100, &info), 0);
    EXPECT_DOUBLE_EQ(r0.axis2.upperLimit, 0.1);
    // The host is told "Add" with the table's record number, 0, and later "Update" with the host's
    // own index, 100. Samples and removals elsewhere in these tests use that host index.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"Add 0", "Update 100"}));
    ASSERT_EQ(driver->RemoveAnalogChannel(1), 0);
    // Two different refusals: -1 for a valid channel with no sensor, 606 for a channel number out
    // of range. Adding out of range answers -1 instead.
    EXPECT_EQ(driver->RemoveAnalogChannel(2), -1);
    EXPECT_EQ(driver->Setup().analogMask, 0);
    EXPECT_EQ(driver->RemoveAnalogChannel(3), 606);
    EXPECT_EQ(driver->AddAnalogSensor(3, 1, &info), -1);

    // The trigger period counts 200 µs steps and is held between 41 and 5000. 200 Hz would need
    // 5000 / 200 = 25 steps and is raised to 41; 0.5 Hz would need 10000 and is cut to 5000. A
    // null info pointer is accepted.
    EXPECT_EQ(driver->AddRateSensor(0, 200.0, nullptr), 0);
    EXPECT_EQ(driver->Setup().echoTriggerPeriod, 41);
    EXPECT_EQ(driver->AddRateSensor(0, 0.5, nullptr), 0);
    EXPECT_EQ(driver->Setup().echoTriggerPeriod, 5000);
    EXPECT_EQ(driver->AddDualPlugSensor(1, 7, &info), 0);
    // A dual-plug sensor on plug 1 also takes plug 2: bits 1 and 2 make 6. Removing it by its
    // first plug frees both, and plug 3 is refused because no plug follows it.
    EXPECT_EQ(driver->Setup().counterMask, 6);
    EXPECT_EQ(driver->RemoveDigitalChannel(1), 0);
    EXPECT_EQ(driver->Setup().counterMask, 0);
    EXPECT_EQ(driver->AddDualPlugSensor(3, 7, &info), 606);

    services.calls.clear();
    EXPECT_EQ(driver->AddTimerSensor(2, &info), 0);
    // A second timer on the same plug is refused, unlike a repeated analog sensor, which is
    // re-described. Neither refusal reaches the host, so a single call is recorded.
    EXPECT_EQ(driver->AddTimerSensor(2, &info), -1);
    EXPECT_EQ(driver->AddTimerSensor(4, &info), 606);
    EXPECT_EQ(services.calls.size(), 1u);
    ChannelSensorInfo got{};
    // The record number is looked up because it depends on which slots the earlier sensors took.
    // The display name counts from one, so channel 2 is "State 3".
    const int id = driver->Table().Find(DriverChannelKind::Timer, 2);
    ASSERT_EQ(driver->GetMeasurementInfo(id, &got), 0);
    EXPECT_EQ(std::u16string(got.variableName), u"2");
    EXPECT_EQ(std::u16string(got.name), u"State 3");
    EXPECT_EQ(driver->GetMeasurementInfo(63, &got), -1);

    // A gain of 7 is accepted without an error, yet the stored gain is 1; callers cannot learn of
    // it from the result.
    EXPECT_EQ(driver->SetGain(0, 7), 0);
    EXPECT_EQ(driver->Setup().gains[0], 1);
    EXPECT_EQ(driver->SetGain(0, 100), 0);
    EXPECT_EQ(driver->Setup().gains[0], 100);
    EXPECT_EQ(driver->SetGain(5, 10), 606);

    uint32_t period = 0;
    driver->GetMinSamplePeriod(&period);
    EXPECT_EQ(period, 4u);
    // The shortest period depends on what is switched on: 4 with no analog channel, 10 with three,
    // 20 once the voltage readback joins them.
    for (int c = 0; c < 3; ++c) driver->AddAnalogSensor(c, 1, &info);
    driver->GetMinSamplePeriod(&period);
    EXPECT_EQ(period, 10u);
    driver->EnableSignalOutput(1, 1);
    driver->GetMinSamplePeriod(&period);
    EXPECT_EQ(period, 20u);

    char16_t description[kDriverDescriptionChars] = {};
    EXPECT_EQ(driver->GetDescription(description), 0);
    EXPECT_EQ(std::u16string(description), u"Dorvix");
    // The buffer holds two strings, the second starting 128 characters in.
    EXPECT_FALSE(std::u16string(description + 128).empty());
    int32_t size = -1;
    EXPECT_EQ(driver->GetRemoteSetupSize(&size), 3);
    EXPECT_EQ(size, 0);
}

TEST_F(DorvixRun, OutputCommandsAndReadbackRecords) {
    // Expected blocks are the op and four parameter bytes, high byte first. A level is divided by
    // the scale, limited to ±5 V, sign-flipped and truncated at 32767 per 5 V: 4.0 / 2.0 = 2 V
    // gives -13106, or CC CE; 12 V is held at 5 V, giving 80 01. A negative amplitude becomes 0,
    // and 12.3456 Hz is sent as 12345 mHz, or 30 39.
    struct Case {
        std::function<int()> call;
        Bytes block;
    } cases[] = {
        {[&] {
             driver->SetOutputScale(2.0);
             return driver->SetOutputLevel(4.0);
         },
         {0x11, 0xCC, 0xCE, 0, 0}},
        {[&] {
             driver->SetOutputScale(1.0);
             return driver->SetOutputLevel(12.0);
         },
         {0x11, 0x80, 0x01, 0, 0}},
        {[&] {
             driver->SetOutputScale(0.5);
             return driver->SetOutputLevel(-5.0);
         },
         {0x11, 0x7F, 0xFF, 0, 0}},
        {[&] { return driver->SetOutputAmplitude(-1.0); }, {0x0E, 0, 0, 0, 0}},
        {[&] { return driver->SetOutputFrequency(12.3456); }, {0x0D, 0x00, 0x00, 0x30, 0x39}},
        {[&] { return driver->StopOutput(); }, {0x10, 0, 0, 0, 0}},
        {[&] { return driver->SendModelCommand2(3, 4); }, {0x15, 3, 4, 0, 0}},
        {[&] { return driver->SendModelCommand1(9); }, {0x16, 9, 0, 0, 0}},
        {[&] { return driver->SendModelCommand0(); }, {0x13, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        box->requests.clear();
        ASSERT_EQ(c.call(), 0);
        ASSERT_EQ(box->requests.size(), 1u);
        const auto& r = box->requests[0];
        // Rebuilds the byte order on the wire from the little-endian fields: for the frequency,
        // index 0x3930 gives back 30 39.
        EXPECT_EQ((Bytes{r.op, uint8_t(r.value), uint8_t(r.value >> 8), uint8_t(r.index), uint8_t(r.index >> 8)}),
                  c.block);
    }
    box->requests.clear();
    ASSERT_EQ(driver->SetOutputWaveform(2, 50.0, 2.5), 0);
    ASSERT_EQ(box->requests.size(), 3u);
    // Amplitude and frequency go out before the waveform command, so both are set by the time the
    // box receives it.
    EXPECT_EQ(box->requests[0].op, 0x0E);
    EXPECT_EQ(box->requests[1].op, 0x0D);
    EXPECT_EQ(box->requests[2].op, 0x0F);
    EXPECT_EQ(box->requests[2].value, 2);

    ASSERT_EQ(driver->EnableSignalOutput(1, 0), 0);
    // Switching the readback on twice must not add a second measurement; the host sees one "Add".
    ASSERT_EQ(driver->EnableSignalOutput(1, 0), 0);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"Add 0"}));
    ChannelSensorInfo got{};
    ASSERT_EQ(driver->GetMeasurementInfo(0, &got), 0);
    EXPECT_EQ(std::u16string(got.variableName), u"outVoltage");
    EXPECT_EQ(got.sourceKey, 99);
    EXPECT_EQ(got.enabled, 1);
    EXPECT_EQ(got.dimensionCount, 0);
    EXPECT_EQ(driver->Setup().voltageReadback, 1);
    ASSERT_EQ(driver->EnableSignalOutput(0, 0), 0);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"Add 0", "Remove 100"}));
    EXPECT_EQ(driver->Setup().voltageReadback, 0);
    int32_t a = 0, b = 0;
    EXPECT_EQ(driver->GetOutputCapabilities(&a, &b), 0);
    EXPECT_EQ(a + b, 2);
}

TEST_F(DorvixRun, StartSendsTheSetupBlockAfterReadingThePlugs) {
    testsupport::InstalledClock clock;
    driver->AddAnalogSensor(0, 10, &info);
    driver->AddAnalogSensor(2, 100, &info);
    driver->EnableSignalOutput(1, 1);
    driver->SetSampleRate(100);
    // The low four bits of a status byte are the plug levels, so 0x13 reports plugs 0 and 1 high.
    box->reading = {0x13, 0, 0};
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_TRUE(driver->Sampling());
    const auto writes = box->Of(0x0A);
    ASSERT_EQ(writes.size(), 2u);  // the reading's set-up, then the run's
    EXPECT_EQ(writes[1].value, 0x0080);
    EXPECT_EQ(writes[1].index, 0x2000);
    // Bytes 8 and 9 hold 0x2710 = 10000, the sample period in µs at 100 Hz. Zeros pad the block to
    // 31 bytes, and the last byte brings the sum of all 32 to 0xFF: the others add up to 0x78, and
    // 0xFF - 0x78 = 0x87.
    Bytes want = {0x0B, 0x10, 0x04, 0x21, 0x00, 0x00, 0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x00, 0x01};
    want.resize(31, 0);
    want.push_back(0x87);
    EXPECT_EQ(writes[1].data, want);
    EXPECT_EQ(box->Of(0x02).size(), 1u);
    ASSERT_EQ(driver->StopSampling(), 0);
    EXPECT_FALSE(driver->Sampling());

    // Trigger on B at gain 10: the trigger position is B's place among the frame's words.
    driver->AddAnalogSensor(1, 10, &info);
    driver->SetTrigger(1, 1, 0.5, 0xCC);
    ASSERT_EQ(driver->StartSampling(), 0);
    // Each start writes op 0A twice, first for the plug reading, so the last one is the run's
    // block.
    const Bytes block = box->Of(0x0A).back().data;
    // At gain 10 full scale is 1.0 V, so a 0.5 V threshold is 0.5 x 32767, truncated to 0x3FFF. A
    // threshold of 1.5 V lies beyond the range and is held at 0x7FFF.
    EXPECT_EQ(Bytes(block.begin() + 17, block.begin() + 21), (Bytes{0x02, 0xCC, 0x3F, 0xFF}));
    driver->SetTrigger(1, 1, 1.5, 0xCC);
    ASSERT_EQ(driver->StartSampling(), 0);
    const Bytes held = box->Of(0x0A).back().data;
    EXPECT_EQ(Bytes(held.begin() + 17, held.begin() + 21), (Bytes{0x02, 0xCC, 0x7F, 0xFF}));
}

TEST_F(DorvixRun, StreamBecomesSamplesAndAStopInsideTheFirstSampleEndsDelivery) {
    testsupport::InstalledClock clock;
    driver->AddAnalogSensor(0, 1, &info);
    driver->AddDigitalSensor(0, &info);
    driver->SetSampleRate(100);
    ASSERT_EQ(driver->StartSampling(), 0);
    // Two whole five-byte frames (status, A's word, the counter's word, high byte first) and the
    // first two bytes of a third. The first frame's count, 5, is not delivered, so two A samples
    // and one count make three. 0x8001 is -32767, hence -10.0.
    box->Feed({0x10, 0x7F, 0xFF, 0x00, 0x05, 0x10, 0x80, 0x01, 0x00, 0x07, 0x10, 0x00});
    ASSERT_TRUE(testsupport::WaitFor("12 bytes queued", [&] { return driver->Usb()->QueuedBytes() == 12; }));
    ASSERT_EQ(driver->ProcessData(), 0);
    ASSERT_EQ(services.samples.size(), 3u);
    EXPECT_EQ(services.Of(100).size(), 2u);
    EXPECT_DOUBLE_EQ(services.Of(100)[1].v, -10.0);
    EXPECT_DOUBLE_EQ(services.Of(101)[0].v, 7.0);
    EXPECT_DOUBLE_EQ(services.Of(101)[0].t, 0.01);

    // The host stops the run from inside the next sample: nothing more is delivered.
    services.samples.clear();
    services.onSample = [&] { driver->StopSampling(); };
    // The first three bytes finish the frame left open above, and a full frame follows. Without
    // the stop, that would give four samples.
    box->Feed({0x01, 0x00, 0x02, 0x10, 0x00, 0x03, 0x00, 0x04});
    box->streaming = true;
    ASSERT_TRUE(testsupport::WaitFor("8 bytes queued", [&] { return driver->Usb()->QueuedBytes() == 8; }));
    driver->ProcessData();
    EXPECT_EQ(services.samples.size(), 1u);
    EXPECT_FALSE(driver->Sampling());
}

TEST_F(DorvixRun, UnknownBytesEndTheRunWithTheMessageAndAnEndedStreamGivesMinusOne) {
    testsupport::InstalledClock clock;
    driver->AddAnalogSensor(0, 1, &info);
    driver->SetSampleRate(100);
    ASSERT_EQ(driver->StartSampling(), 0);
    // With only A sampled a frame is three bytes. The first is complete and delivers its sample;
    // 0x40 then stands where a status byte belongs and ends the poll with 711.
    box->Feed({0x10, 0x00, 0x01, 0x40});
    ASSERT_TRUE(testsupport::WaitFor("4 bytes queued", [&] { return driver->Usb()->QueuedBytes() == 4; }));
    EXPECT_EQ(driver->ProcessData(), 711);
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(services.calls.back(), "Message 3");
    EXPECT_EQ(services.samples.size(), 1u);

    box->endStream = true;
    // The end is found by the link's own reading of the pipe, so the test waits for it before
    // polling again.
    ASSERT_TRUE(testsupport::WaitFor("the stream ended", [&] { return !driver->Usb()->Streaming(); }));
    EXPECT_EQ(driver->ProcessData(), -1);
}

TEST_F(DorvixRun, SingleReadings) {
    driver->AddAnalogSensor(0, 10, &info);
    driver->AddRateSensor(1, 50, &info);
    driver->AddDigitalSensor(2, &info);
    SampleRecord s{};
    box->reading = {0x10, 0x7F, 0xFF};
    ASSERT_EQ(driver->ReadValue(0, &s), 0);
    EXPECT_DOUBLE_EQ(s.values[0], 1.0);
    const Bytes setup = box->Of(0x0A).back().data;
    EXPECT_EQ(Bytes(setup.begin(), setup.begin() + 14), (Bytes{0, 0, 1, 1, 0, 0, 0, 0, 0x27, 0x10, 0, 0, 0, 1}));

    // An echo answer has status 0x50 and a time in microseconds: 0x03E8 is 1000, or 0.001 s. Its
    // set-up names plug 1 as bit value 2 and the 50 Hz trigger as 20 ms / 200 µs = 100.
    box->reading = {0x50, 0x03, 0xE8};
    ASSERT_EQ(driver->ReadValue(1, &s), 0);
    EXPECT_DOUBLE_EQ(s.values[0], 0.001);
    EXPECT_EQ(box->Of(0x0A).back().data[5], 2);
    EXPECT_EQ(box->Of(0x0A).back().data[15], 100);

    // Index -2 reads the four plug levels at once: the low bits of 0x1A are 1010, so plugs 1 and 3
    // are high. valueCount stays 1 although four values are filled.
    box->reading = {0x1A, 0, 0};
    ASSERT_EQ(driver->ReadValue(-2, &s), 0);
    EXPECT_EQ(s.valueCount, 1);
    EXPECT_EQ((std::vector<double>{s.values[0], s.values[1], s.values[2], s.values[3]}),
              (std::vector<double>{0, 1, 0, 1}));

    // A wrong status, a lost answer: 711 and 0.0, never the last reading.
    box->reading = {0x50, 0x7F, 0xFF};
    EXPECT_EQ(driver->ReadValue(0, &s), 711);
    EXPECT_DOUBLE_EQ(s.values[0], 0.0);
    // A good reading comes first so that a nonzero value is there to be cleared; otherwise the 0.0
    // after the lost answer would prove nothing.
    box->reading = {0x10, 0x7F, 0xFF};
    ASSERT_EQ(driver->ReadValue(0, &s), 0);
    box->loseReading = true;
    EXPECT_EQ(driver->ReadValue(0, &s), 711);
    EXPECT_DOUBLE_EQ(s.values[0], 0.0);

    const int readings = box->readings;
    EXPECT_EQ(driver->ReadValue(2, &s), 0);  // a counter: no reading
    EXPECT_EQ(driver->ReadValue(40, &s), -1);
    EXPECT_EQ(box->readings, readings);
}

TEST_F(DorvixRun, PlacementAndHitTests) {
    driver->AddAnalogSensor(0, 1, &info);
    driver->AddAnalogSensor(1, 1, &info);
    ASSERT_EQ(driver->BeginAnalogPlacement(), 0);
    // A and B are taken, so the first free channel, 2, is proposed.
    EXPECT_EQ(driver->Candidate(), 2);
    platform::Point p{260, 60};
    int32_t channel = -1;
    ASSERT_EQ(driver->HitTestAnalogChannel(&p, &channel), 0);
    // Channel 3 is no analog input but the output connector, whose x of 276 the point is moved to.
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(p.x, 276);
    EXPECT_EQ(p.y, 60);
    p = {160, 60};  // on the edge: the candidate
    ASSERT_EQ(driver->HitTestAnalogChannel(&p, &channel), 0);
    EXPECT_EQ(channel, 2);
    // 700 tells the caller that the candidate changed; the same position again changes nothing and
    // answers 0.
    EXPECT_EQ(driver->TrackPlacement(170, 60), 700);
    EXPECT_EQ(driver->Candidate(), 0);
    EXPECT_EQ(driver->TrackPlacement(170, 60), 0);

    driver->AddAnalogSensor(2, 1, &info);
    driver->BeginAnalogPlacement();
    EXPECT_EQ(driver->Candidate(), -1);
    p = {0, 0};
    // With all three channels in use there is no candidate to fall back on, so a point that hits
    // nothing answers 701.
    EXPECT_EQ(driver->HitTestAnalogChannel(&p, &channel), 701);

    driver->SetDigitalChannelShared(0, 1);
    driver->BeginDigitalPlacement();
    EXPECT_EQ(driver->Candidate(), 1);
    p = {130, 60};
    platform::Point second{-5, -5};
    ASSERT_EQ(driver->HitTestDigitalChannel(&p, &second, &channel), 0);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(p.x, 133);
    // Plug 3 is the last, so the second point is left as the caller set it; a hit on plug 0 fills
    // it in.
    EXPECT_EQ(second.x, -5);
    p = {60, 60};
    ASSERT_EQ(driver->HitTestDigitalChannel(&p, &second, &channel), 0);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(second.x, 82);

    int32_t kind = 0;
    ASSERT_EQ(driver->GetOutputConnector(&p, &kind), 0);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(p.x, 276);
    EXPECT_EQ(driver->PlacementMode(), 0);
    EXPECT_EQ(driver->GetAnalogChannelPosition(3, &p), -1);
    EXPECT_EQ(driver->GetDigitalChannelPosition(4, &p), 606);
    ASSERT_EQ(driver->GetDigitalChannelPosition(1, &p), 0);
    EXPECT_EQ(p.y, 66);
}

// The run against devicesim's Dorvix model on the in-process USB link: its frames at the programmed
// timing become samples; the output level it was told to hold comes back on the voltage readback.
class DorvixSimRun : public dorvix_test::DorvixUsbModelFixture {
protected:
    void SetUp() override { ConnectToModel(1); }
    // Polls as the host does (every 10 ms) until `index` has n samples; a failed poll ends the wait.
    ::testing::AssertionResult RunUntil(int32_t index, size_t n) {
        const std::string what = std::to_string(n) + " samples of measurement " + std::to_string(index);
        // Any nonzero poll result also ends the wait, so a run that fails early is reported at
        // once instead of at the time limit.
        int polled = 0;
        ::testing::AssertionResult waited = testsupport::WaitForStepping(
            what, [&] { return services.Of(index).size() >= n || polled != 0; },
            [&] {
                polled = driver->ProcessData();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
        // The wait can succeed merely because a poll failed; the sample count is checked again to
        // tell that apart from real success.
        if (!waited || services.Of(index).size() >= n) return waited;
        return ::testing::AssertionFailure() << "waiting for " << what << ", the poll answered " << polled << " with "
                                             << services.Of(index).size() << " there";
    }
    ChannelSensorInfo info{};
};

// A's samples are the box's 1 Hz sine where it was when the run began, as the box's record says.
TEST_F(DorvixSimRun, ChannelAAndACounterAt100HzFor2Seconds) {
    devicesim::DeviceRecord record;
    // The record is attached before the run starts, so it holds the stream from its first word.
    machine->Sampler().SetRecord({&record, "dorvix"});
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, &info), 0);
    ASSERT_EQ(driver->AddDigitalSensor(1, &info), 0);
    driver->SetSampleRate(100);
    ASSERT_EQ(driver->StartSampling(), 0);
    // One set-up for the plug reading and one for the run.
    EXPECT_EQ(machine->Sampler().Setups(), 2);
    // One sample more than the 200 compared, because the counter delivers nothing for the first
    // frame: 201 frames give 200 counts.
    ASSERT_TRUE(RunUntil(100, 201));
    ASSERT_EQ(driver->StopSampling(), 0);
    const auto a = services.Of(100), counter = services.Of(101);
    ASSERT_GE(counter.size(), 200u);
    testsupport::DevicesimRecord sent;
    ASSERT_TRUE(testsupport::DevicesimRecord::Parse(record.Text(), &sent));
    const auto words = sent.LatestStream("dorvix/A");
    ASSERT_GE(words.size(), 200u);
    for (size_t i = 0; i < 200; ++i) {
        EXPECT_NEAR(a[i].t, 0.01 * double(i), 1e-9);
        EXPECT_NEAR(a[i].v, words[i].value, 1e-9);
        EXPECT_NEAR(double(words[i].timeUs - words[0].timeUs), 10000.0 * double(i), 1e-6);
        // Counter sample i belongs to frame i + 1, which shifts both its time and its value by one
        // against channel A.
        EXPECT_NEAR(counter[i].t, 0.01 * double(i + 1), 1e-9);
        EXPECT_DOUBLE_EQ(counter[i].v, double(i + 1));
    }
}

TEST_F(DorvixSimRun, TheVoltageReadbackReportsTheLevelHeld) {
    ASSERT_EQ(driver->EnableSignalOutput(1, 0), 0);
    ASSERT_EQ(driver->SetOutputLevel(2.0), 0);
    driver->SetSampleRate(50);
    ASSERT_EQ(driver->StartSampling(), 0);
    ASSERT_TRUE(RunUntil(100, 5));
    driver->StopSampling();
    // The tolerance covers the truncated output word: 13106 x 5 / 32767 is about 1.9999 V.
    for (const auto& s : services.Of(100)) EXPECT_NEAR(s.v, 2.0, 0.001);
    ASSERT_FALSE(machine->Sampler().OutputLog().empty());
    EXPECT_EQ(machine->Sampler().OutputLog()[0], "11 CC CE 00 00 00");
}

TEST_F(DorvixSimRun, UnpluggingTheBoxEndsTheRunAndKeepsTheData) {
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, &info), 0);
    driver->SetSampleRate(100);
    ASSERT_EQ(driver->StartSampling(), 0);
    ASSERT_TRUE(RunUntil(100, 10));
    backend.Unplug(1);
    int r = 0;
    // Polls right after the unplugging may still answer 0, so the test goes on polling until a
    // result appears.
    EXPECT_TRUE(testsupport::WaitForStepping(
        "a result of the poll", [&] { return r != 0; },
        [&] {
            r = driver->ProcessData();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }));
    EXPECT_EQ(r, -1);
    EXPECT_GE(services.Of(100).size(), 10u);
}

}  // namespace
