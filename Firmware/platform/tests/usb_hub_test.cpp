// The hub driver on the simulator's hub model: its start's requests, ports it refuses, sticks that come
// and go on its ports, and the status-change answers it counts.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devicesim/usb_hub_model.h"
#include "fw/platform/kernel.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_hub.h"
#include "fw/platform/volume.h"
#include "usb_model_transport.h"

namespace fw {
namespace {

// What the hooks and the host record. It lives outside the fixture because the hook lambdas
// capture nothing, and because hooks left installed after a test then still point at something
// valid.
struct HubWorld {
    std::vector<std::u16string> shown;
    std::vector<Volume*> volumes;
    uint32_t slept = 0;
};

HubWorld& World() {
    static HubWorld world;
    return world;
}

class HubHost : public FirmwareHost {
public:
    // Only adds up the time; the kernel's millisecond counter stays where it is.
    void SleepMs(uint16_t ms) override { World().slept += ms; }
};

class FwUsbHub : public ::testing::Test {
protected:
    void SetUp() override {
        // The record outlives each test, so it is emptied before the hooks can add to it.
        World() = HubWorld();
        SetHost(&host);
        SetUsbTransport(&transport);
        PlatformHooks& h = Kernel().hooks;
        h.showMessage = [](uint16_t, const char16_t* text) {
            World().shown.push_back(text);
            return 1;
        };
        h.storageAttached = [](Volume* v) { World().volumes.push_back(v); };
        h.storageDetached = [](Volume* v) { std::erase(World().volumes, v); };
        UsbController::Reset();
    }
    void TearDown() override {
        // Detaching comes first so that the drivers leave while the transport and the host are
        // still installed.
        UsbController::Sie(1).SetAttachedDevice(nullptr);
        SetUsbTransport(nullptr);
        SetHost(nullptr);
    }
    // Works only when nothing is attached, since the same command would otherwise detach the
    // present device and the result would be null. It is also null when the attached device is not
    // a hub. The pointer stays owned by the SIE.
    UsbHub* Attach(devicesim::UsbHubModel& hub) {
        transport.roots[1] = &hub;
        UsbController::ToggleAttachedDevice();
        return dynamic_cast<UsbHub*>(UsbController::Sie(1).attached());
    }
    std::vector<std::u16string> Tree() {
        std::vector<WString> lines;
        UsbController::Sie(1).Describe(lines);
        std::vector<std::u16string> out;
        for (const WString& l : lines) out.push_back(l.ToU16());
        return out;
    }
    HubHost host;
    UsbModelTransport transport;
};

using SetupBytes = std::array<uint8_t, 8>;

TEST_F(FwUsbHub, SevenPortsAreRefusedAndFourArePoweredOnStart) {
    devicesim::UsbHubModel seven(7);
    UsbHub* hub = Attach(seven);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->PortCount(), 0);
    EXPECT_EQ(hub->SlotCount(), 0);
    // Two requests go out, for the hub's status (4 bytes) and its descriptor (8 bytes). The start
    // stops there: no port of the seven is powered, yet the hub stays attached and appears in the
    // tree without ports.
    EXPECT_EQ(seven.classRequests, (std::vector<SetupBytes>{{0xA0, 0, 0, 0, 0, 0, 4, 0}, {0xA0, 6, 0, 0, 0, 0, 8, 0}}));
    EXPECT_EQ(Tree(), (std::vector<std::u16string>{u"<--- Sie 1: Host mode --->", u"Dev: V05e3/P0608 (9/0/0)"}));
    // The first hub has to leave before the next Attach, because the command toggles.
    UsbController::ToggleAttachedDevice();

    devicesim::UsbHubModel four(4);
    hub = Attach(four);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->PortCount(), 4);
    std::vector<SetupBytes> expected = {{0xA0, 0, 0, 0, 0, 0, 4, 0}, {0xA0, 6, 0, 0, 0, 0, 8, 0}};
    // Each port gets three requests in this order: set feature 8 (port power), clear feature 16
    // (connection change) and get status. Ports count from 1 in the requests, while the driver's
    // slots count from 0.
    for (uint8_t p = 1; p <= 4; ++p) {
        expected.push_back({0x23, 3, 8, 0, p, 0, 0, 0});
        expected.push_back({0x23, 1, 0x10, 0, p, 0, 0, 0});
        expected.push_back({0xA3, 0, 0, 0, p, 0, 4, 0});
    }
    // After the ports the start sets the device's remote wake-up feature and clears it again,
    // which makes 2 + 4 * 3 + 2 = 16 requests.
    expected.push_back({0x00, 3, 1, 0, 0, 0, 0, 0});
    expected.push_back({0x00, 1, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(four.classRequests, expected);
    // The total runs from SetUp on, so it covers the start of both hubs.
    EXPECT_EQ(World().slept, 1500u);
    for (const auto& port : four.ports) EXPECT_EQ(port.status & 0x0100, 0x0100);
}

TEST_F(FwUsbHub, AStickOnAPortMountsAndIsWithdrawnWhenItLeaves) {
    const std::string image = FatStickImage("ONHUB");
    ASSERT_FALSE(image.empty());
    devicesim::UsbStorageDisk disk(image);
    devicesim::UsbStickModel stick(disk);
    devicesim::UsbHubModel model(4);
    UsbHub* hub = Attach(model);
    ASSERT_NE(hub, nullptr);

    model.Plug(1, &stick);
    // A single Poll takes the stick all the way, from the reported change to a mounted volume.
    hub->Poll();
    EXPECT_TRUE(World().shown.empty());
    ASSERT_NE(hub->Child(1), nullptr);
    EXPECT_EQ(hub->Child(1)->parent, hub);
    EXPECT_EQ(hub->Child(1)->port, 1);
    ASSERT_EQ(World().volumes.size(), 1u);
    EXPECT_EQ(World().volumes[0]->GetName().ToU16(), u"__ONHUB");
    // The three dashes mark a device one level below the hub. The stick's subclass and protocol
    // 6/0x50 print in decimal as 6/80.
    EXPECT_EQ(Tree(), (std::vector<std::u16string>{u"<--- Sie 1: Host mode --->", u"Dev: V05e3/P0608 (9/0/0)",
                                                   u"---Dev: V0781/P5567 (8/6/80)"}));

    model.Unplug(1);
    hub->Poll();
    // The slot is empty again and the volume withdrawn after one Poll, which is what lets the same
    // port take the stick a second time.
    EXPECT_EQ(hub->Child(1), nullptr);
    EXPECT_TRUE(World().volumes.empty());
    EXPECT_TRUE(World().shown.empty());

    // It comes back on the same port.
    model.Plug(1, &stick);
    hub->Poll();
    EXPECT_NE(hub->Child(1), nullptr);
    EXPECT_EQ(World().volumes.size(), 1u);
}

TEST_F(FwUsbHub, ChangeReportsAndResetsThatNeverEnd) {
    devicesim::UsbDeviceModel gadget;
    gadget.device = devicesim::UsbDeviceModel::DeviceDescriptor(0xFF, 0, 0, 1, 2);
    gadget.configuration = devicesim::UsbDeviceModel::Configuration(0xFF, 0, 0, {});
    gadget.strings = {u"M", u"P"};
    devicesim::UsbHubModel model(4);
    // The status-change pipe reads at most its largest packet: make it four bytes for the longer answers.
    model.configuration = devicesim::UsbDeviceModel::Configuration(9, 0, 0, {{0x81, 3, 4, 255}});
    UsbHub* hub = Attach(model);
    ASSERT_NE(hub, nullptr);
    model.Plug(2, &gadget);

    struct Case {
        uint32_t bytes;
        bool marked;
    };
    // An answer of three bytes leaves the port unmarked, while one, two or four bytes mark it.
    for (const Case c : {Case{3, false}, Case{1, true}, Case{2, true}, Case{4, true}}) {
        SCOPED_TRACE(c.bytes);
        model.reportBytes = c.bytes;
        // The mark has to be cleared for each row, or one left by an earlier row would pass for a
        // new one.
        hub->Port(2).changed = false;
        hub->ReadStatusChanges();
        EXPECT_EQ(hub->Port(2).changed, c.marked);
    }

    model.reportBytes = 1;
    model.resetHangs = true;
    hub->Port(2).changed = false;
    World().slept = 0;
    hub->Poll();
    // The message counts ports from 1, so the device plugged at index 2 is reported on port 3. The
    // driver gives up after 1000 ms of waiting and leaves the slot empty.
    EXPECT_EQ(World().shown, std::vector<std::u16string>{u"Hub Reset Timeout on port 3."});
    EXPECT_EQ(World().slept, 1000u);
    EXPECT_EQ(hub->Child(2), nullptr);

    model.resetHangs = false;
    // The gadget was not plugged in anew, so the connection change bit is raised by hand to make
    // the next Poll try the port again.
    model.ports[2].change |= 1;
    World().shown.clear();
    hub->Poll();
    EXPECT_TRUE(World().shown.empty());
    ASSERT_NE(hub->Child(2), nullptr);
    EXPECT_EQ(hub->Child(2)->vendor, 1);
}

}  // namespace
}  // namespace fw
