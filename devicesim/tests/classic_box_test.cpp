// Classic boxes as SCSI targets: the commands that attach and remove them, and what a box answers.
#include <gtest/gtest.h>

#include <cstring>

#include "devicesim/simulator.h"

namespace dev = platform::devices;

// Port 2 opens only while a target is attached to it, so the same Open is tried before the scsi
// command, after it and after scsi-remove.
TEST(ClassicBoxes, CommandsAttachAndRemoveTargets) {
    devicesim::Simulator sim(nullptr, true);
    std::string answer;
    std::shared_ptr<dev::ScsiPortChannel> port;
    EXPECT_NE(sim.ScsiTargets().Open(2, &port), 0u);
    ASSERT_TRUE(sim.Execute("scsi 2 0 5 Dorvix", &answer)) << answer;
    ASSERT_EQ(sim.ScsiTargets().Open(2, &port), 0u);
    ASSERT_TRUE(sim.Execute("status", &answer));
    EXPECT_NE(answer.find("scsi 2:0:5 Dorvix"), std::string::npos) << answer;

    uint8_t data[36] = {};
    dev::ScsiCommand inquiry;
    inquiry.targetId = 5;
    // Byte 4 is the allocation length and matches dataLength. The compare from byte 8 covers the
    // eight-character vendor field and the first half of the product field.
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(inquiry.cdb, cdb, 6);
    inquiry.cdbLength = 6;
    inquiry.data = data;
    inquiry.dataLength = 36;
    EXPECT_EQ(port->PassThrough(inquiry), 0u);
    EXPECT_EQ(inquiry.scsiStatus, 0);
    EXPECT_EQ(std::memcmp(&data[8], "VEDOVozaDorvix  ", 16), 0);

    ASSERT_TRUE(sim.Execute("scsi-remove 2 0 5", &answer));
    EXPECT_NE(sim.ScsiTargets().Open(2, &port), 0u);
    // One fault a line: adapter 10, no name, target 20, an unknown option, a target that is not a
    // number.
    for (const char* bad : {"scsi 10 0 5 Dorvix", "scsi 1 0 5", "scsi 1 0 20 Dorvix", "scsi 1 0 5 Dorvix colour=red",
                            "scsi-remove 1 x 5"})
        EXPECT_FALSE(sim.Execute(bad, &answer)) << bad;
}
