// The shell's link poll with sensor links served by a device simulator: a link that arrives has its
// channels bound to the free sensor ports in port order and its sensors are read through those ports;
// a link that goes empties its own ports only, and one plugged in again between two polls is bound
// again; a Cordvane that answers from its loader first gets the installation's firmware in RAM, checked
// before anything is sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/platform/port_links.h"
#include "ostro/headless_host.h"
#include "ostro/sensor_links.h"
#include "ostro/unit_links.h"
#include "platform/context.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"

namespace {

using fw::PortLinks;

// One Intel hex data record (its checksum made right unless `bad`).
std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, bool bad = false) {
    char text[16];
    uint8_t sum = uint8_t(data.size() + (address >> 8) + (address & 0xFF));
    std::snprintf(text, sizeof text, ":%02X%04X00", unsigned(data.size()), unsigned(address));
    std::string line = text;
    for (uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", unsigned(b));
        line += text;
        sum = uint8_t(sum + b);
    }
    std::snprintf(text, sizeof text, "%02X\n", unsigned(uint8_t(-sum + (bad ? 1 : 0))));
    return line + text;
}

class SimSensorLinkPoll : public ::testing::Test {
protected:
    void SetUp() override {
        host_.SetSensorLinks(&sensors_);
        links_.installation = folder_.path() / "install";
        links_.sensorLinks = &sensors_;
        links_.sensorLinkChanged = [this](bool connected) { changes_.push_back(connected); };
        ResetLinkStateForTests();
        std::string error;
        ASSERT_TRUE(sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder_.path() / "usb"), &error))
            << error;
    }
    void TearDown() override {
        for (int slot = 0; slot < ostro::SensorLinks::kSlots; ++slot) sensors_.Detach(slot);
        sim_.Stop();
        ResetLinkStateForTests();
    }
    // The links bound to ports 0..3 (-1 for none), with their channels.
    static std::vector<std::pair<int, int>> Ports() {
        std::vector<std::pair<int, int>> out;
        for (int port = 0; port < fw::kPortLinkPorts; ++port) {
            const fw::PortLinkTable::Entry e = PortLinks().At(port);
            out.emplace_back(e.link, e.link == fw::kNoLink ? -1 : e.channel);
        }
        return out;
    }
    // The port's sensor value: a 2-byte sample read through the port table.
    static int ReadPort(int port) {
        uint8_t sample[2] = {};
        if (!PortLinks().ReadValue(port, sample, sizeof sample)) return -1;
        return sample[0] | sample[1] << 8;
    }

    platform::ProcessContext context_;
    testsupport::TempFolder folder_{"sensorlinkpoll"};
    testsupport::DevicesimLauncher sim_;
    ostro::HeadlessHost host_{ostro::HeadlessHost::Time::Real};
    ostro::SensorLinks sensors_;
    ostro::RealUnitLinks links_;
    std::vector<bool> changes_;
};

TEST_F(SimSensorLinkPoll, LinksTakeFreePortsInOrderAndAGoneLinkEmptiesItsOwn) {
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    const auto none = std::make_pair(-1, -1);
    links_.Poll();
    EXPECT_TRUE(changes_.empty()) << "nothing on the link";

    // A two-channel link at slot 3 with a probe on its first channel.
    ASSERT_TRUE(sim_.Command("plug 3 product=5"));
    ASSERT_TRUE(sim_.Command("sensor 3 0 image=" + sheet + " size=2 values=const:20000"));
    ASSERT_TRUE(sim_.Command("sensor 3 1 present=0"));
    links_.Poll();
    EXPECT_EQ(Ports(), (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, none, none}));
    EXPECT_EQ(changes_, std::vector<bool>{true});
    EXPECT_EQ(ReadPort(0), 20000) << "the probe's sample through port 0";
    EXPECT_EQ(ReadPort(1), -1) << "no sensor on the second channel";

    // A second link at a lower slot takes the ports left; its first channel is port 2.
    ASSERT_TRUE(sim_.Command("plug 1 product=5"));
    ASSERT_TRUE(sim_.Command("sensor 1 0 size=2 values=const:1234"));
    links_.Poll();
    EXPECT_EQ(Ports(), (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(ReadPort(2), 1234);

    // The first link goes: only its ports are emptied, and requests through them fail.
    ASSERT_TRUE(sim_.Command("unplug 3"));
    links_.Poll();
    EXPECT_EQ(Ports(), (std::vector<std::pair<int, int>>{none, none, {1, 0}, {1, 1}}));
    EXPECT_EQ(changes_, (std::vector<bool>{true, true, true})) << "the other link is still attached";
    EXPECT_EQ(ReadPort(0), -1);
    EXPECT_EQ(ReadPort(2), 1234);

    // Plugged again, it binds the free ports again.
    ASSERT_TRUE(sim_.Command("plug 3 product=5"));
    ASSERT_TRUE(sim_.Command("sensor 3 0 image=" + sheet + " size=2 values=const:20000"));
    links_.Poll();
    EXPECT_EQ(Ports(), (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(ReadPort(0), 20000);
}

// A slot that goes while a sensor link stays attached (the running unit leaving, or another link pulled)
// leaves that link's ports bound: the change says a link is still there, so the window keeps "Connected
// Plindo Sensors" and the simulated motion sensor off the port the link's probe is read through. Only the
// last link going says none is left.
TEST_F(SimSensorLinkPoll, ASlotThatGoesBesideAnAttachedLinkLeavesItConnected) {
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    const struct {
        const char* what;
        const char* plug;  // the device that comes and goes at slot 2
        bool unit;
    } cases[] = {
        {"the running unit", "plug 2 product=6 version=1.0:G", true},
        {"another sensor link", "plug 2 product=5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        changes_.clear();
        ASSERT_TRUE(sim_.Command("plug 4 product=5"));
        ASSERT_TRUE(sim_.Command("sensor 4 0 image=" + sheet + " size=2 values=const:20000"));
        links_.Poll();
        ASSERT_TRUE(sim_.Command(c.plug));
        links_.Poll();
        ASSERT_EQ(PortLinks().At(0).link, 4);
        ASSERT_EQ(links_.HasUnit(), c.unit);
        ASSERT_EQ(changes_, (std::vector<bool>{true, true}));

        ASSERT_TRUE(sim_.Command("unplug 2"));
        links_.Poll();
        EXPECT_FALSE(links_.HasUnit());
        EXPECT_EQ(changes_, (std::vector<bool>{true, true, true})) << "link 4 is still attached";
        EXPECT_EQ(PortLinks().At(0).link, 4);
        EXPECT_EQ(ReadPort(0), 20000) << "the probe is still read through port 0";

        ASSERT_TRUE(sim_.Command("unplug 4"));
        links_.Poll();
        EXPECT_EQ(changes_, (std::vector<bool>{true, true, true, false})) << "no link left";
        EXPECT_EQ(PortLinks().At(0).link, fw::kNoLink);
    }
}

// Pulled and plugged in again between two polls, with or without a request through the link meanwhile (the
// firmware's presence check finds it gone when it asks): every poll sees the slot present, yet the handle
// bound to the ports belongs to the pulled device. The link goes and comes back, and its sensor is read.
TEST_F(SimSensorLinkPoll, ALinkPluggedInAgainBetweenTwoPollsIsBoundAgain) {
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    const auto none = std::make_pair(-1, -1);
    const std::vector<std::pair<int, int>> bound = {{3, 0}, {3, 1}, none, none};
    for (const bool askedMeanwhile : {true, false}) {
        SCOPED_TRACE(askedMeanwhile ? "a request while it was away" : "no request while it was away");
        changes_.clear();
        ASSERT_TRUE(sim_.Command("plug 3 product=5"));
        ASSERT_TRUE(sim_.Command("sensor 3 0 image=" + sheet + " size=2 values=const:20000"));
        links_.Poll();
        ASSERT_EQ(Ports(), bound);
        EXPECT_EQ(ReadPort(0), 20000);

        ASSERT_TRUE(sim_.Command("unplug 3"));
        if (askedMeanwhile) EXPECT_FALSE(PortLinks().IsPresent(0)) << "the pulled link answers nothing";
        ASSERT_TRUE(sim_.Command("plug 3 product=5"));
        ASSERT_TRUE(sim_.Command("sensor 3 0 image=" + sheet + " size=2 values=const:21000"));
        // Without a request meanwhile, the first one through the old handle finds the device gone.
        if (!askedMeanwhile) EXPECT_FALSE(PortLinks().IsPresent(0));
        links_.Poll();
        EXPECT_EQ(Ports(), (std::vector<std::pair<int, int>>{none, none, none, none})) << "gone first";
        links_.Poll();
        EXPECT_EQ(Ports(), bound) << "then arrived";
        EXPECT_EQ(changes_, (std::vector<bool>{true, false, true}));
        EXPECT_EQ(ReadPort(0), 21000) << "the probe of the link plugged in again";

        ASSERT_TRUE(sim_.Command("unplug 3"));
        links_.Poll();
        ASSERT_EQ(Ports(), (std::vector<std::pair<int, int>>{none, none, none, none}));
    }
}

TEST_F(SimSensorLinkPoll, CordvaneInItsLoaderGetsTheInstallationsFirmwareInRam) {
    const std::vector<uint8_t> code = {0x02, 0x00, 0x10, 'S', 'I', 'M', 0x55, 0xAA};
    const std::filesystem::path ram = folder_.path() / "ram.bin";
    const struct {
        const char* version;
        bool badChecksum;
        bool loaded;
    } cases[] = {
        {"1.0:F", false, true},
        {"1.0:F", true, false},   // a damaged image sends nothing
        {"2.0:F", false, false},  // its firmware already runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.badChecksum ? " bad" : ""));
        folder_.Put("install/DataSheets/cordvane.HEX", HexRecord(0x0100, code, c.badChecksum) + ":00000001FF\n");
        ASSERT_TRUE(sim_.Command(std::string("plug 2 product=2 version=") + c.version));
        ASSERT_TRUE(sim_.Command("firmware 2"));
        links_.Poll();
        EXPECT_EQ(PortLinks().At(0).link, 2) << "the link's one channel is bound either way";
        ASSERT_TRUE(sim_.Command("firmware-save 2 ram 256 " + std::to_string(code.size()) + " " + ram.string()));
        const std::string got = testsupport::ReadFile(ram);
        const std::string want(code.begin(), code.end());
        if (c.loaded)
            EXPECT_EQ(got, want);
        else
            EXPECT_EQ(got, std::string(code.size(), '\xFF'));
        ASSERT_TRUE(sim_.Command("unplug 2"));
        links_.Poll();
        EXPECT_EQ(PortLinks().At(0).link, fw::kNoLink);
    }
}

}  // namespace
