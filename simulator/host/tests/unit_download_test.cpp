// A download from a unit whose file read fails halfway: the computer's file is left as it was (an old
// one kept, none made) and no temporary stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "ostro/unit_tools.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;

// A unit with one open file of 3000 bytes whose second 1024-byte read fails.
class FailingFileUnit : public dev::UsbDeviceModel {
public:
    int reads = 0;
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        *returned = 0;
        if (code != dev::kIoctlVendorRequest || in.size() != 10 || in[4] != 144) return dev::kUsbErrorGenFailure;
        const bool isIn = in[0] == 1;
        const uint16_t value = platform::LoadLe16(&in[6]);
        const auto answer = [&](const std::vector<uint8_t>& bytes) {
            const size_t n = std::min(bytes.size(), out.size());
            std::copy_n(bytes.begin(), n, out.begin());
            *returned = uint32_t(n);
            return 0u;
        };
        if (!isIn && (value == 1 || value == 2)) return 0;  // open, close
        if (isIn && value == 14) return answer({5, 0});     // the handle
        if (isIn && value == 9) {                           // the entry: a file of 3000 bytes
            std::vector<uint8_t> record(kPlindoFileRecordSize);
            platform::StoreLe32(record.data() + 12, 3000);
            return answer(record);
        }
        if (isIn && value == 4 && ++reads == 1) return answer(std::vector<uint8_t>(1024, 'x'));
        return dev::kUsbErrorGenFailure;
    }
};

TEST(SimRealUnitTree, AFailedDownloadKeepsTheOldFileAndLeavesNoHalfFile) {
    testsupport::TempFolder folder("unit-download");
    dev::UsbLinkModelBackend models;
    dev::SetUsbLinkBackend(&models);
    {
        PlindoDriver link(false);
        models.Plug(2, std::make_shared<FailingFileUnit>());
        ASSERT_TRUE(link.Open(2));
        const auto old = folder.Put("kept.ostro", "old contents");
        std::u16string message;
        EXPECT_FALSE(ostro::DownloadUnitFile(link, u"\\\\__ram\\a", old, &message));
        EXPECT_EQ(message, u"There was an error getting file data from the Ostro");
        EXPECT_EQ(testsupport::ReadFile(old), "old contents");

        link.Close();
        models.Plug(2, std::make_shared<FailingFileUnit>());
        ASSERT_TRUE(link.Open(2));
        const auto fresh = folder.path() / "fresh.ostro";
        EXPECT_FALSE(ostro::DownloadUnitFile(link, u"\\\\__ram\\a", fresh, &message));
        EXPECT_EQ(message, u"There was an error getting file data from the Ostro");
        EXPECT_FALSE(std::filesystem::exists(fresh));
        const auto count = std::distance(std::filesystem::directory_iterator(folder.path()), {});
        EXPECT_EQ(count, 1);  // the old file only
    }
    dev::SetUsbLinkBackend(nullptr);
}

}  // namespace
