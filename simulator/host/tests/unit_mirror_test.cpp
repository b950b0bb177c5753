// The mirror of a real unit's screen against a unit model on the link: five firings read the frame in
// 3840-byte pieces, the fifth then the 1284-byte overlay block with its row and the key held; a read
// the unit refuses ends the mirror.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "ostro/screen.h"
#include "ostro/unit_mirror.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"

namespace {

namespace dev = platform::devices;
using ostro::UnitMirror;

// A unit whose memory requests (160) read its frame buffer and overlay block; it logs each read.
class MemoryUnit : public dev::UsbDeviceModel {
public:
    std::vector<uint8_t> frame = std::vector<uint8_t>(UnitMirror::kFrameBytes);
    std::vector<uint8_t> block = std::vector<uint8_t>(UnitMirror::kOverlayBytes);
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    bool refuse = false;

    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        *returned = 0;
        if (code != dev::kIoctlVendorRequest || in.size() != 10 || in[4] != 160 || in[0] != 1 || refuse)
            return dev::kUsbErrorGenFailure;
        const uint32_t address = uint32_t(platform::LoadLe16(&in[8])) << 16 | platform::LoadLe16(&in[6]);
        reads.emplace_back(address, uint32_t(out.size()));
        const auto serve = [&](const std::vector<uint8_t>& memory, uint32_t base) {
            if (address < base || address - base + out.size() > memory.size()) return false;
            std::copy_n(memory.begin() + (address - base), out.size(), out.begin());
            *returned = uint32_t(out.size());
            return true;
        };
        if (serve(frame, UnitMirror::kFrameAddress) || serve(block, UnitMirror::kOverlayAddress)) return 0;
        return dev::kUsbErrorGenFailure;
    }
};

TEST(SimRealUnitMirror, FiveFiringsAFrameThenTheOverlayAndTheKey) {
    dev::UsbLinkModelBackend models;
    dev::SetUsbLinkBackend(&models);
    auto unit = std::make_shared<MemoryUnit>();
    for (size_t i = 0; i < unit->frame.size(); ++i) unit->frame[i] = uint8_t(i / 80);  // a row number a byte
    unit->block[0] = 0xC0;                                                             // a pixel of the pointer
    unit->block[UnitMirror::kOverlayRowByte] = 100;
    unit->block[UnitMirror::kKeyByte] = 7;
    models.Plug(3, unit);
    {
        PlindoDriver link(false);
        ASSERT_TRUE(link.Open(3));
        UnitMirror mirror;
        bool complete = false;
        for (int firing = 1; firing <= 5; ++firing) {
            ASSERT_TRUE(mirror.Step(link, &complete));
            EXPECT_EQ(complete, firing == 5) << firing;
        }
        const std::vector<std::pair<uint32_t, uint32_t>> want = {{0x10000, 3840}, {0x10F00, 3840}, {0x11E00, 3840},
                                                                 {0x12D00, 3840}, {0x13C00, 3840}, {0x15000, 1284}};
        EXPECT_EQ(unit->reads, want);
        EXPECT_EQ(std::vector<uint8_t>(mirror.frame.begin(), mirror.frame.end()), unit->frame);
        EXPECT_EQ(mirror.key(), 7);
        EXPECT_TRUE(mirror.TakeKeyChange());
        EXPECT_FALSE(mirror.TakeKeyChange());

        // The overlay lies over its row: the pointer's pixel at (0, 100) is black over a light frame byte.
        std::vector<uint8_t> pixels(320 * 240);
        mirror.Unpack(pixels.data());
        EXPECT_EQ(pixels[100 * 320], 3);
        EXPECT_EQ(pixels[99 * 320], (99 >> 6) & 3);

        // The key let go shows as a change back to 0; a refused read ends the mirror at once.
        unit->block[UnitMirror::kKeyByte] = 0;
        for (int firing = 0; firing < 5; ++firing) ASSERT_TRUE(mirror.Step(link, &complete));
        EXPECT_TRUE(mirror.TakeKeyChange());
        EXPECT_EQ(mirror.shownKey, 0);
        unit->refuse = true;
        EXPECT_FALSE(mirror.Step(link, &complete));
        EXPECT_FALSE(complete);
    }
    dev::SetUsbLinkBackend(nullptr);
}

}  // namespace
