// Ejecting a device: a link still open refuses the removal; once the program closed its links the device
// goes. What a watcher of the link folder sees is the device notices' order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "platform/devices/link_watch.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;
using Changes = std::vector<dev::LinkDeviceChange>;

class Eject : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Open(folder_.str(), &error)) << error;
        ASSERT_TRUE(watch_.Open(folder_.str(), &error)) << error;
        Run("plug 0 product=5");
        EXPECT_EQ(watch_.Read(), (Changes{{dev::kDeviceArrival, 0}}));
    }
    void Run(const std::string& command) {
        std::string answer;
        ASSERT_TRUE(sim_.Execute(command, &answer)) << command << ": " << answer;
    }
    // The serving loop's turns: connections accepted and closed, ejections decided.
    void Serve(int turns = 5) {
        for (int i = 0; i < turns; ++i) {
            server_.RunOnce(1, [](std::string_view, bool* ok) {
                *ok = false;
                return std::string();
            });
            sim_.ServeEjects();
        }
    }

    testsupport::TempFolder folder_{"vxeject"};
    testsupport::ScopedEnv env_{dev::kUsbLinkDirVariable, folder_.str().c_str()};
    dev::UsbLinkServer server_;
    devicesim::Simulator sim_{&server_, true};
    dev::LinkDeviceWatch watch_;
};

TEST_F(Eject, AnOpenLinkRefusesTheRemovalAndAClosedOneLetsTheDeviceGo) {
    dev::UsbLinkHandle link = dev::kInvalidUsbLink;
    ASSERT_EQ(dev::UsbLinkOpen(u"\\\\.\\zvusb-0", &link), 0u);
    Serve();
    ASSERT_EQ(server_.OpenConnections(0), 1);

    Run("eject 0 wait=0");
    Serve();
    EXPECT_EQ(watch_.Read(), (Changes{{dev::kDeviceQueryRemove, 0}, {dev::kDeviceQueryRemoveFailed, 0}}));
    EXPECT_TRUE(server_.IsPlugged(0));
    EXPECT_TRUE(sim_.Device(0));

    Run("eject 0 wait=60000");
    EXPECT_EQ(watch_.Read(), (Changes{{dev::kDeviceQueryRemove, 0}}));
    dev::UsbLinkClose(link);
    Serve();
    EXPECT_EQ(server_.OpenConnections(0), 0);
    EXPECT_EQ(watch_.Read(), (Changes{{dev::kDeviceRemovePending, 0}, {dev::kDeviceRemoveComplete, 0}}));
    EXPECT_FALSE(server_.IsPlugged(0));
    EXPECT_FALSE(sim_.Device(0));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / dev::LinkEjectMarkerName(0)));

    std::string answer;
    EXPECT_FALSE(sim_.Execute("eject 0", &answer)) << "nothing is plugged there any more";
}

}  // namespace
