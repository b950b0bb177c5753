// Addresses of the firmware's memory: mappings, blocks, and lookups that never reach outside them.
#include <gtest/gtest.h>

#include <cstring>

#include "fw/platform/address_space.h"
#include "fw/platform/kernel.h"

namespace fw {
namespace {

// Exercises the table that gives host memory 32-bit firmware addresses, through mapping, lookup in
// both directions, allocation and unmapping. The cases sit on the edges: the last byte of a
// mapping, neighbours that touch, and lengths that run past 32 bits. Failed lookups give null or
// address 0.
TEST(FwAddressSpace, LookupsStayInsideOneMapping) {
    AddressSpace space;
    uint8_t lcd[19200] = {};
    ASSERT_TRUE(space.Map(kLcdFrameBufferAddress, sizeof lcd, lcd));
    // In the last case 0x10064 plus 0xFFFFFFF0 wraps to 0x10054, which a plain comparison of end
    // addresses would take as inside.
    struct Case {
        uint32_t address, length;
        bool inside;
    } cases[] = {
        {0x10000, 1, true},
        {0x10000, 19200, true},
        {0x10000 + 19199, 1, true},
        {0x10000 + 19199, 2, false},
        {0x10000 + 19200, 1, false},
        {0xFFFF, 1, false},
        {0, 1, false},
        {0xFFFFFFFF, 1, false},
        {0x10000 + 100, 0xFFFFFFF0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(space.At(c.address, c.length) != nullptr, c.inside) << std::hex << c.address << "+" << c.length;
    EXPECT_EQ(space.At(0x10000 + 80), lcd + 80);
    EXPECT_EQ(space.AddressOf(lcd + 80), 0x10000u + 80);
    EXPECT_EQ(space.AddressOf(&cases), 0u);
}

TEST(FwAddressSpace, MappingsNeitherOverlapNorWrap) {
    AddressSpace space;
    uint8_t a[0x100], b[0x100];
    EXPECT_TRUE(space.Map(0x1000, 0x100, a));
    // Shares just the byte 0x10FF with the first mapping; the next attempt ends at 0x1000 and
    // shares just that one.
    EXPECT_FALSE(space.Map(0x10FF, 0x100, b));
    EXPECT_FALSE(space.Map(0x0F01, 0x100, b));
    EXPECT_TRUE(space.Map(0x1100, 0x100, b));
    // Would run 0x80 bytes past the top of the 32-bit range.
    EXPECT_FALSE(space.Map(0xFFFFFF80, 0x100, b));
    EXPECT_FALSE(space.Map(0x3000, 0, b));
    space.Unmap(0x1000);
    EXPECT_EQ(space.At(0x1000), nullptr);
    EXPECT_EQ(space.At(0x1100), b);
}

TEST(FwAddressSpace, BlocksAreZeroedAlignedAndFitBetweenMappings) {
    AddressSpace space;
    uint8_t fixed[0x100];
    ASSERT_TRUE(space.Map(AddressSpace::kFirstBlockAddress + 0x40, 0x100, fixed));
    const uint32_t small = space.Allocate(0x20);  // fits below the fixed mapping
    EXPECT_EQ(small, AddressSpace::kFirstBlockAddress);
    const uint32_t flash = space.Allocate(0x310000, 0x10000);
    EXPECT_EQ(flash % 0x10000, 0u);
    // The 0x40 bytes below the fixed mapping are too few, so the block has to lie beyond its end
    // at 0x140.
    EXPECT_GT(flash, AddressSpace::kFirstBlockAddress + 0x140);
    uint8_t* p = space.At(flash, 0x310000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[0x30FFFF], 0);
    EXPECT_EQ(space.Allocate(0), 0u);
    EXPECT_EQ(space.Allocate(16, 3), 0u);
    space.Unmap(flash);  // frees it
    EXPECT_EQ(space.At(flash), nullptr);
    // Getting the same address again shows that unmapping gave the room back.
    EXPECT_EQ(space.Allocate(0x310000, 0x10000), flash);
}

TEST(FwAddressSpace, EachFirmwareHasItsOwn) {
    uint8_t lcd[16];
    EXPECT_TRUE(Memory().Map(kLcdFrameBufferAddress, sizeof lcd, lcd));
    EXPECT_EQ(Memory().At(kLcdFrameBufferAddress), lcd);
}

}  // namespace
}  // namespace fw
