// The sensor-port links against a devicesim process: the firmware's table on the simulator's link host,
// with every request on its way to the link recorded byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "ostro/sensor_links.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace fw {
namespace {

using Bytes = std::vector<uint8_t>;

struct Request {
    int link;
    bool in;
    uint8_t request;
    uint16_t value, index;
    Bytes data;  // out: the data sent; in: the length asked, as its size
    bool operator==(const Request&) const = default;
};

// Passes everything to the host's links and keeps what went out.
class RecordingLinks : public SensorLinkTransport {
public:
    explicit RecordingLinks(SensorLinkTransport& links) : links_(links) {}
    bool IsOpen(int link) override { return links_.IsOpen(link); }
    uint16_t ProductId(int link) override { return links_.ProductId(link); }
    bool VendorIn(int link, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint32_t length,
                  uint32_t* received) override {
        requests.push_back({link, true, request, value, index, Bytes(length)});
        return links_.VendorIn(link, request, value, index, data, length, received);
    }
    bool VendorOut(int link, uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                   uint32_t length) override {
        requests.push_back({link, false, request, value, index, Bytes(data, data + length)});
        return links_.VendorOut(link, request, value, index, data, length);
    }
    int32_t FrameNumber(int link) override { return links_.FrameNumber(link); }
    bool StartStreaming(int link, const uint16_t* frames, int count) override {
        starts.push_back({link, std::vector<uint16_t>(frames, frames + 3)});
        return links_.StartStreaming(link, frames, count);
    }
    bool StopStreaming(int link, int channel, uint16_t frame) override {
        stops.push_back({link, channel, frame});
        return links_.StopStreaming(link, channel, frame);
    }
    bool ReadChannelData(int link, int channel, uint8_t* buffer, uint32_t length, uint32_t* received) override {
        return links_.ReadChannelData(link, channel, buffer, length, received);
    }

    struct Start {
        int link;
        std::vector<uint16_t> frames;
        bool operator==(const Start&) const = default;
    };
    struct Stop {
        int link, channel;
        uint16_t frame;
        bool operator==(const Stop&) const = default;
    };
    std::vector<Request> requests;
    std::vector<Start> starts;
    std::vector<Stop> stops;

private:
    SensorLinkTransport& links_;
};

class LinkHost : public FirmwareHost {
public:
    SensorLinkTransport* links = nullptr;
    SensorLinkTransport* SensorLinks() override { return links; }
};

class FwPortLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        std::string error;
        ASSERT_TRUE(sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder_ / "usb"), &error)) << error;
        host_.links = &recorder_;
        SetHost(&host_);
    }
    void TearDown() override {
        SetHost(nullptr);
        for (int slot = 0; slot < ostro::SensorLinks::kSlots; ++slot) links_.Detach(slot);
        sim_.Stop();
        ResetLinkStateForTests();
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // A datasheet sensor of the staged set on a port of a plugged link.
    void Sensor(int slot, int port, const char* sheet = "Force.sds") {
        Control("sensor " + std::to_string(slot) + " " + std::to_string(port) + " image=" + VX_DATASHEET_DIR + "/" +
                sheet + " size=2 period=10");
    }
    PortLinkTable& table() { return PortLinks(); }

    testsupport::TempFolder folder_{"fwports"};
    testsupport::DevicesimLauncher sim_;
    ostro::SensorLinks links_;
    RecordingLinks recorder_{links_};
    LinkHost host_;
};

TEST_F(FwPortLinks, TwoPortsOnATwoChannelLinkStartAndStopOnceThroughChannelZero) {
    Control("plug 0 product=5");
    Sensor(0, 0);
    Sensor(0, 1);
    ASSERT_EQ(links_.Attach(0), 2);
    EXPECT_EQ(table().At(0).link, 0);
    EXPECT_EQ(table().At(0).channel, 0);
    EXPECT_EQ(table().At(1).channel, 1);
    EXPECT_EQ(table().At(2).link, kNoLink);

    // Periods from 1000 us up go in milliseconds with the unit flag; smaller ones as they are.
    ASSERT_TRUE(table().ConfigureSampling(0, 20000, 2, 0));
    ASSERT_TRUE(table().ConfigureSampling(1, 500, 2, 1));
    const std::vector<Request> setups = {{0, false, 129, 0, 0, {20, 0, 2, 0, 0, 0, 1, 0}},
                                         {0, false, 129, 0, 1, {0xF4, 0x01, 2, 0, 1, 0, 0, 0}}};
    EXPECT_EQ(recorder_.requests, setups);

    // The device's frame is 0x7C0: a start frame 0x7F0 goes as (0x7F0 + 0x7C0 + 100) & 0x7FF = 0x014,
    // an unused one (0xFFFF) is cut to 0x7FF without the lead.
    Control("step " + std::to_string(0x7C0));
    ASSERT_EQ(links_.FrameNumber(0), 0x7C0);
    const uint16_t frames[3] = {0x7F0, 0xFFFF, 0xFFFF};
    ASSERT_TRUE(table().StartStreaming(frames));
    const std::vector<RecordingLinks::Start> starts = {{0, {0x014, 0x7FF, 0x7FF}}};
    EXPECT_EQ(recorder_.starts, starts);

    // Samples stream into the driver's ring buffer for channel 0.
    Control("step 3000");
    uint8_t data[64];
    uint32_t got = 0;
    bool streamed = false;
    EXPECT_TRUE(testsupport::WaitFor("samples in channel 0's ring buffer",
                                     [&] { return streamed = table().ReadChannelData(0, data, sizeof data, &got); }));
    EXPECT_GT(got, 0u);

    EXPECT_TRUE(table().StopStreaming());
    const std::vector<RecordingLinks::Stop> stops = {{0, 0, 0}};
    EXPECT_EQ(recorder_.stops, stops);
}

TEST_F(FwPortLinks, RequestsGoOutOnTheChannelByteForByte) {
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Sensor(0, 1);
    ASSERT_EQ(links_.Attach(0), 2);
    uint8_t value[2] = {};
    ASSERT_TRUE(table().ReadValue(1, value, 2));
    uint32_t word = 0xDEADBEEF;
    ASSERT_TRUE(table().ReadSensorWord(1, 4, &word));
    const uint8_t rate[4] = {1, 2, 3, 4};
    ASSERT_TRUE(table().SendSensorWord(1, rate));
    uint8_t region[16] = {};
    uint32_t received = 0;
    ASSERT_TRUE(table().SensorCommandIn(1, region, sizeof region, &received));
    EXPECT_EQ(received, 16u);
    const uint8_t command[1] = {7};
    ASSERT_TRUE(table().SensorCommandOut(1, command, 1));
    EXPECT_TRUE(table().IsPresent(1));
    EXPECT_FALSE(table().IsPresent(0));

    const std::vector<Request> wire = {
        {0, true, 241, 0, 1, Bytes(16)},  // presence, before the sensor's own requests
        {0, false, 129, 0, 1, {10, 0, 2, 0, 1, 1, 0, 0}},
        {0, true, 33, 0, 1, Bytes(2)},
        {0, true, 198, 64, 1, Bytes(4)},
        {0, false, 198, 65, 1, {1, 2, 3, 4}},
        {0, true, 241, 0, 1, Bytes(16)},
        {0, true, 195, 1, 1, Bytes(16)},
        {0, false, 198, 0, 1, {7}},
        {0, true, 241, 0, 1, Bytes(16)},
        {0, true, 241, 0, 0, Bytes(16)},
    };
    EXPECT_EQ(recorder_.requests, wire);
    EXPECT_EQ(word, 0u);  // the device's register of a sensor in mode 0, in a cleared word
}

TEST_F(FwPortLinks, RefusesPortFourAndSensorOperationsWithoutASensor) {
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 present=0");
    ASSERT_EQ(links_.Attach(0), 2);
    uint8_t buffer[8] = {};
    uint32_t received = 0, word = 0;
    for (int port : {0, 4, -1}) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(table().ReadValue(port, buffer, 2));
        EXPECT_FALSE(table().ReadPortData(port, buffer, 2));
        EXPECT_FALSE(table().WritePortData(port, buffer, 2));
        EXPECT_FALSE(table().SensorCommandIn(port, buffer, 8, &received));
    }
    for (const Request& r : recorder_.requests) EXPECT_EQ(r.request, 241) << int(r.request);  // presence only
    recorder_.requests.clear();
    EXPECT_FALSE(table().ConfigureSampling(4, 1000, 2, 0));
    EXPECT_FALSE(table().ReadChannelData(4, buffer, 8, &received));
    EXPECT_FALSE(table().IsPresent(4));
    EXPECT_FALSE(table().ReadSensorWord(4, 4, &word));
    EXPECT_FALSE(table().SendSensorWord(4, buffer));
    EXPECT_FALSE(table().SensorCommandOut(4, buffer, 1));
    EXPECT_FALSE(table().SensorCommandRead(4, buffer, 1));
    EXPECT_FALSE(table().SensorCommandOut(0, buffer, 0));  // nothing to send
    EXPECT_FALSE(table().SensorCommandRead(0, buffer, 0));
    EXPECT_TRUE(recorder_.requests.empty());
    // Ports without a link are not live.
    EXPECT_FALSE(table().IsPresent(2));
    EXPECT_FALSE(table().ConfigureSampling(3, 1000, 2, 0));

    // Installed, the sensor ports' own test decides instead of the link's status.
    Kernel().hooks.sensorPresent = [](int port) { return port == 0; };
    table().ReadPortData(0, buffer, 2);  // the device refuses it: its socket is empty
    EXPECT_FALSE(table().ReadPortData(1, buffer, 2));
    Kernel().hooks.sensorPresent = nullptr;
    const std::vector<Request> asked = {{0, true, 1, 0, 0, Bytes(2)}};
    EXPECT_EQ(recorder_.requests, asked);
}

TEST_F(FwPortLinks, LinksTakeTheFreePortsInOrderAndGiveThemBack) {
    Control("plug 0 product=5");
    Control("plug 1 product=3");
    EXPECT_EQ(table().MinimumPeriod(), kLinkMinimumPeriod);  // nothing bound yet
    ASSERT_EQ(links_.Attach(0), 2);
    ASSERT_EQ(links_.Attach(1), 2);  // four channels, two ports left
    const int want[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(table().At(p).link, want[p][0]) << p;
        EXPECT_EQ(table().At(p).channel, want[p][1]) << p;
    }
    EXPECT_EQ(table().MinimumPeriod(), kLinkMinimumPeriod);

    links_.Detach(0);
    EXPECT_EQ(table().At(0).link, kNoLink);
    EXPECT_EQ(table().At(1).link, kNoLink);
    Control("plug 2 product=6");
    ASSERT_EQ(links_.Attach(2), 2);  // the unit's own product: the fast period
    EXPECT_EQ(table().At(0).link, 2);
    EXPECT_EQ(table().At(1).channel, 1);
    EXPECT_EQ(table().MinimumPeriod(), kOstroMinimumPeriod);

    // A link that went away is no longer live.
    Control("unplug 2");
    EXPECT_EQ(table().MinimumPeriod(), kLinkMinimumPeriod);
}

}  // namespace
}  // namespace fw
