// The link folder's watch: what each entry's coming and going means, and the events of a real folder.
#include "platform/devices/link_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;
using Changes = std::vector<dev::LinkDeviceChange>;

TEST(LinkWatch, EachEntryOfTheFolderMeansItsEvent) {
    struct Row {
        const char* name;
        bool created;
        std::set<int> sockets, ejectingBefore;
        Changes expected;
        std::set<int> ejectingAfter;
    };
    const Row rows[] = {
        {"zvusb-2", true, {}, {}, {{dev::kDeviceArrival, 2}}, {}},
        {"zvusb-2", false, {2}, {}, {{dev::kDeviceRemoveComplete, 2}}, {}},
        // Ejected: the marker asks, the socket's going completes.
        {"zvusb-2.eject", true, {2}, {}, {{dev::kDeviceQueryRemove, 2}}, {2}},
        {"zvusb-2", false, {2}, {2}, {{dev::kDeviceRemovePending, 2}, {dev::kDeviceRemoveComplete, 2}}, {}},
        // The marker going while the device stays: refused.
        {"zvusb-2.eject", false, {2}, {2}, {{dev::kDeviceQueryRemoveFailed, 2}}, {}},
        // The marker going after the device went asks nothing more.
        {"zvusb-2.eject", false, {}, {}, {}, {}},
        // A marker for a device that is not there, and a marker seen twice.
        {"zvusb-5.eject", true, {2}, {}, {}, {}},
        {"zvusb-2.eject", true, {2}, {2}, {}, {2}},
        // Other names: the control socket, a server's temporary name, indexes out of range.
        {"control", true, {}, {}, {}, {}},
        {".zvusb-1.tmp", true, {}, {}, {}, {}},
        {"zvusb-9", true, {}, {}, {}, {}},
        {"zvusb-12", true, {}, {}, {}, {}},
        {"zvusb-1.ejectx", true, {1}, {}, {}, {}},
    };
    for (const Row& r : rows) {
        std::set<int> ejecting = r.ejectingBefore;
        EXPECT_EQ(dev::InterpretLinkFolderEntry(r.name, r.created, r.sockets, &ejecting), r.expected)
            << r.name << (r.created ? " created" : " gone");
        EXPECT_EQ(ejecting, r.ejectingAfter) << r.name;
    }
}

TEST(LinkWatch, AFolderReportsArrivalEjectionAndRefusal) {
    testsupport::TempFolder folder("vxlinkwatch");
    testsupport::WriteFile(folder.path() / "zvusb-1", "");  // there before the watch: no event
    dev::LinkDeviceWatch watch;
    std::string error;
    ASSERT_TRUE(watch.Open(folder.str(), &error)) << error;
    EXPECT_TRUE(watch.Read().empty());

    testsupport::WriteFile(folder.path() / "zvusb-3", "");
    testsupport::WriteFile(folder.path() / dev::LinkEjectMarkerName(1), "");
    std::filesystem::remove(folder.path() / "zvusb-1");
    std::filesystem::remove(folder.path() / dev::LinkEjectMarkerName(1));
    testsupport::WriteFile(folder.path() / dev::LinkEjectMarkerName(3), "");
    std::filesystem::remove(folder.path() / dev::LinkEjectMarkerName(3));
    EXPECT_EQ(watch.Read(), (Changes{{dev::kDeviceArrival, 3},
                                     {dev::kDeviceQueryRemove, 1},
                                     {dev::kDeviceRemovePending, 1},
                                     {dev::kDeviceRemoveComplete, 1},
                                     {dev::kDeviceQueryRemove, 3},
                                     {dev::kDeviceQueryRemoveFailed, 3}}));

    dev::LinkDeviceWatch missing;
    EXPECT_FALSE(missing.Open((folder.path() / "none").string(), &error));
    EXPECT_NE(error.find("none"), std::string::npos) << error;
}

}  // namespace
