// Link devices coming and going reach top-level windows as gui::WM_DEVICECHANGE: an ejection asks once per link
// handle this process holds on the device, an arrival and a completed removal name the device's index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices/link_watch.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/gui/devicechange.h"
#include "platform/gui/loop.h"
#include "platform/gui/messages.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "testsupport/TempFolder.h"

namespace gui = platform::gui;
namespace dev = platform::devices;

namespace {

// What a notice said: the event, and the handle or index its header names.
struct DeviceNotice {
    // Copied from the message's WPARAM. The device type beside it is 0 when the message carried no
    // header.
    uint32_t event;
    uint32_t deviceType;
    intptr_t what;
    // Compares all three fields, so a test can hold a whole vector of notices against the expected
    // one and check number, order and content at once.
    bool operator==(const DeviceNotice&) const = default;
};

class NoticeWindow : public gui::Window {
public:
    std::vector<DeviceNotice> notices;
    gui::LRESULT WindowProc(uint32_t m, gui::WPARAM w, gui::LPARAM l) override {
        if (m == gui::WM_DEVICECHANGE) {
            const auto* h = reinterpret_cast<const gui::DevBroadcastHeader*>(l);
            // Stays -1 without a header, or with a device type other than the two below, so such a
            // notice cannot pass for device index 4.
            intptr_t what = -1;
            if (h && h->deviceType == gui::DBT_DEVTYP_HANDLE)
                what = reinterpret_cast<const gui::DevBroadcastHandle*>(h)->handle;
            if (h && h->deviceType == gui::DBT_DEVTYP_DEVICEINTERFACE)
                what = reinterpret_cast<const gui::DevBroadcastLink*>(h)->index;
            notices.push_back({uint32_t(w), h ? h->deviceType : 0, what});
            // Removal queries and plain notices are both answered with 1 here and do not go on to
            // DefWindowProc.
            return 1;
        }
        return DefWindowProc(m, w, l);
    }
};

TEST(GuiDeviceChange, TopLevelWindowsHearOfLinkDevicesComingAndGoing) {
    testsupport::TempFolder folder("vxdevchange");
    // Names the same folder the server opens, and is set before the watch starts and the links are
    // opened, so that all of them meet in the temporary folder.
    testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, folder.str().c_str());
    dev::UsbLinkServer server;
    std::string error;
    ASSERT_TRUE(server.Open(folder.str(), &error)) << error;

    gui::WindowClass c;
    NoticeWindow top, child;
    gui::CreateParams p;
    p.windowClass = &c;
    p.rect = {0, 0, 200, 100};
    p.style = gui::WS_OVERLAPPEDWINDOW;
    ASSERT_TRUE(top.Create(p));
    p.parent = &top;
    p.style = gui::WS_CHILD;
    ASSERT_TRUE(child.Create(p));
    ASSERT_TRUE(gui::WatchLinkDevices(&error)) << error;

    struct Model : dev::UsbDeviceModel {
        uint32_t Control(uint32_t, const std::vector<uint8_t>&, std::vector<uint8_t>&, uint32_t*) override { return 0; }
    };
    ASSERT_TRUE(server.Plug(4, std::make_shared<Model>(), &error)) << error;
    dev::UsbLinkHandle a = dev::kInvalidUsbLink, b = dev::kInvalidUsbLink;
    // The same device is opened twice to get two handles: the ejection below must then bring two
    // queries, in the order of opening.
    ASSERT_EQ(dev::UsbLinkOpen(u"\\\\.\\zvusb-4", &a), 0u);
    ASSERT_EQ(dev::UsbLinkOpen(u"\\\\.\\zvusb-4", &b), 0u);
    const std::filesystem::path marker = folder.path() / dev::LinkEjectMarkerName(4);
    // The plug, both openings and the marker all happen before the loop runs, and the arrival is
    // still expected ahead of the queries.
    testsupport::WriteFile(marker, "");
    gui::testing::RunUntilIdle();
    EXPECT_EQ(top.notices, (std::vector<DeviceNotice>{{gui::DBT_DEVICEARRIVAL, gui::DBT_DEVTYP_DEVICEINTERFACE, 4},
                                                      {gui::DBT_DEVICEQUERYREMOVE, gui::DBT_DEVTYP_HANDLE, a},
                                                      {gui::DBT_DEVICEQUERYREMOVE, gui::DBT_DEVTYP_HANDLE, b}}));
    EXPECT_TRUE(child.notices.empty()) << "only top-level windows hear of devices";

    // The program closed its links; the device goes.
    top.notices.clear();
    dev::UsbLinkClose(a);
    dev::UsbLinkClose(b);
    server.Unplug(4);
    // Taken away with the device, so that no ejection request for index 4 is left when it is
    // plugged in again below.
    std::filesystem::remove(marker);
    gui::testing::RunUntilIdle();
    EXPECT_EQ(top.notices,
              (std::vector<DeviceNotice>{{gui::DBT_DEVICEREMOVEPENDING, gui::DBT_DEVTYP_DEVICEINTERFACE, 4},
                                         {gui::DBT_DEVICEREMOVECOMPLETE, gui::DBT_DEVTYP_DEVICEINTERFACE, 4}}));

    // Stopped: nothing more arrives.
    top.notices.clear();
    // Stopped before the device is plugged in again. The loop then runs until idle, so a notice
    // still on its way would show up in the list.
    gui::StopWatchingLinkDevices();
    ASSERT_TRUE(server.Plug(4, std::make_shared<Model>(), &error)) << error;
    gui::testing::RunUntilIdle();
    EXPECT_TRUE(top.notices.empty());
    child.Destroy();
    top.Destroy();
}

}  // namespace
