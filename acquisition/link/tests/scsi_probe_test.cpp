// Finding a classic box on the SCSI bus: the inquiry-data walk, pass-through and ASPI, on simulated
// targets.
#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/link/ScsiProbe.h"

namespace dev = platform::devices;

namespace {

// A simulated target that answers with fixed inquiry data and checks the commands it gets. The
// search may send nothing but a six-byte inquiry for 36 bytes, to unit 0; a test that sends other
// commands must clear inquiriesOnly first.
class Box : public dev::ScsiTargetModel {
public:
    Box(const char* vendor, const char* product) {
        // The fields are padded with blanks and have no terminator: vendor in bytes 8 to 15,
        // product in 16 to 31. Longer names are cut to the field.
        inquiry_.assign(36, ' ');
        inquiry_[0] = 0x03;  // processor device
        std::memcpy(&inquiry_[8], vendor, std::min<size_t>(8, std::strlen(vendor)));
        std::memcpy(&inquiry_[16], product, std::min<size_t>(16, std::strlen(product)));
    }
    std::vector<uint8_t> Inquiry() override { return inquiry_; }
    int inquiries = 0;
    bool inquiriesOnly = true;  // the probe itself sends nothing else
    uint8_t Execute(dev::ScsiCommand& c) override {
        ++inquiries;
        if (inquiriesOnly) {
            EXPECT_EQ(std::vector<uint8_t>(c.cdb, c.cdb + c.cdbLength), (std::vector<uint8_t>{0x12, 0, 0, 0, 36, 0}));
        }
        EXPECT_EQ(c.lun, 0);
        return ScsiTargetModel::Execute(c);
    }

private:
    std::vector<uint8_t> inquiry_;
};

// The backend and the ASPI switch are global, so TearDown puts both back; otherwise a test that
// turns ASPI on would change what the next one finds.
class ScsiProbeTest : public ::testing::Test {
protected:
    void SetUp() override { dev::SetScsiBackend(&sim); }
    void TearDown() override {
        dev::SetScsiBackend(nullptr);
        dev::SetAspiAvailable(false);
    }
    dev::ScsiSimBackend sim;
};

}  // namespace

TEST(ScsiPort, PortNames) {
    EXPECT_EQ(dev::ScsiPortFromPath(u"\\\\.\\Scsi0:"), 0);
    EXPECT_EQ(dev::ScsiPortFromPath(u"\\\\.\\SCSI9:"), 9);
    EXPECT_EQ(dev::ScsiPortFromPath(u"//./scsi3:"), 3);
    // Refused in turn: a two-digit port, a missing colon, a misspelt name, and a name without the
    // device prefix.
    for (const char16_t* bad : {u"\\\\.\\Scsi10:", u"\\\\.\\Scsi1", u"\\\\.\\Scsx1:", u"Scsi1:"})
        EXPECT_EQ(dev::ScsiPortFromPath(bad), -1);
}

// Byte layout of the inquiry data and the walk along its chain.
TEST(ScsiPort, InquiryDataWalk) {
    std::vector<uint8_t> vedo(36, ' '), other(36, ' ');
    std::memcpy(&vedo[8], "VEDOVoza", 8);
    std::memcpy(&other[8], "SOMEBODY", 8);
    const auto data = dev::BuildScsiInquiryData({{{0, 2}, other}, {{0, 5}, vedo}, {{1, 3}, vedo}}, 2048);
    // Bus count, two bus records, then entries at 20, 68, 116.
    ASSERT_EQ(data.size(), 4u + 16 + 3 * 48);
    EXPECT_EQ(data[0], 2);
    // A bus record is 8 bytes: its unit count first, the offset of its first entry in the last
    // four. Bus 0 has 2 units from 20, bus 1 has 1 from 116.
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 4, data.begin() + 20),
              (std::vector<uint8_t>{2, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 116, 0, 0, 0}));
    // An entry starts with bus and target, then the data length 36 at byte 4 and the next entry's
    // offset 68 at byte 8. The inquiry data follows the 12 header bytes, which makes 48 per entry.
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 20, data.begin() + 32),
              (std::vector<uint8_t>{0, 2, 0, 0, 36, 0, 0, 0, 68, 0, 0, 0}));
    EXPECT_EQ((ScsiProbe::VendorDevices(data.data(), uint32_t(data.size()))),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0, 5}, {1, 3}}));

    // An entry whose offset or data leaves the answer is ignored; a looping chain ends after 20.
    std::vector<uint8_t> cut = data;
    // The offset becomes 240 in an answer of 164 bytes. That cuts off bus 0's matching entry,
    // while bus 1 is still reached through its own record.
    cut[20 + 8] = 0xF0;  // next offset far outside
    EXPECT_EQ(ScsiProbe::VendorDevices(cut.data(), uint32_t(cut.size())).size(), 1u);
    // With 100 bytes the second entry starts inside, at 68, but its data would run to 116, so it
    // does not count.
    EXPECT_EQ(ScsiProbe::VendorDevices(data.data(), 100).size(), 0u);
    std::vector<uint8_t> loop = data;
    // A count well above 20 leaves the entry limit, not the count, to end the walk.
    loop[4] = 200;      // claims 200 units
    loop[68 + 8] = 68;  // entry points at itself
    // Bus 0: the first entry, then the looping one 19 times; bus 1: its one entry.
    EXPECT_EQ(ScsiProbe::VendorDevices(loop.data(), uint32_t(loop.size())).size(), 19u + 1u);
}

TEST_F(ScsiProbeTest, PassThroughFindsTheProductAndKeepsThePortOpen) {
    // ASPI is on offer here so that the load count of 0 below shows that pass-through success
    // never turned to it.
    dev::SetAspiAvailable(true);
    auto corvix = std::make_shared<Box>("VEDOVoza", "QX-1180 rev B");
    sim.Attach(2, 0, 1, std::make_shared<Box>("SOMEBODY", "Disk"));
    sim.Attach(2, 0, 4, corvix);
    ScsiProbe probe;
    EXPECT_FALSE(probe.FindDevice("Dorvix", ScsiProbe::kPassThrough));
    EXPECT_EQ(probe.handle, dev::kInvalidScsi);
    // The name asked for is shorter than the product field, "QX-1180 rev B", and still matches.
    EXPECT_TRUE(probe.FindDevice("QX-1180", ScsiProbe::kPassThroughThenAspi));
    EXPECT_NE(probe.handle, dev::kInvalidScsi);
    EXPECT_EQ(probe.target, 4);
    EXPECT_EQ(probe.adapter, 2);  // the port names the adapter (the drivers' connection name shows it)
    EXPECT_EQ(probe.library, nullptr);
    EXPECT_EQ(dev::AspiLoadCount(), 0);
    probe.Close();
    EXPECT_EQ(probe.handle, dev::kInvalidScsi);
    EXPECT_FALSE(probe.FindDevice(nullptr, 3));
}

TEST_F(ScsiProbeTest, AspiFindsAdapterAndTarget) {
    dev::SetAspiAvailable(true);
    sim.Attach(1, 0, 0, std::make_shared<Box>("SOMEBODY", "Disk"));
    sim.Attach(5, 0, 6, std::make_shared<Box>("VEDOVoza", "Dorvix"));
    sim.Attach(5, 0, 7, std::make_shared<Box>("VEDOVoza", "QX-1180"));  // beyond target 6
    ScsiProbe probe;
    // The only QX-1180 sits at target 7, which the search does not reach. A search that fails must
    // also unload the library again.
    EXPECT_FALSE(probe.FindDevice("QX-1180", ScsiProbe::kAspi));
    EXPECT_EQ(probe.library, nullptr);
    EXPECT_EQ(dev::AspiLoadCount(), 0);
    ASSERT_TRUE(probe.FindDevice("Dorvix", ScsiProbe::kAspi));
    // ASPI numbers the adapters it finds in sequence: hosts 1 and 5 become 0 and 1. Pass-through
    // reports the port number instead.
    EXPECT_EQ(probe.adapter, 1);
    EXPECT_EQ(probe.target, 6);
    EXPECT_EQ(dev::AspiLoadCount(), 1);
    probe.Close();
    EXPECT_EQ(dev::AspiLoadCount(), 0);
}

TEST_F(ScsiProbeTest, NothingAttachedAndNoAspi) {
    ScsiProbe probe;
    EXPECT_FALSE(probe.FindDevice("Dorvix", ScsiProbe::kPassThroughThenAspi));
    EXPECT_FALSE(probe.FindDevice("QX-1180", ScsiProbe::kPassThroughThenAspi));
    EXPECT_EQ(probe.handle, dev::kInvalidScsi);
    EXPECT_EQ(probe.library, nullptr);
    probe.Close();
    probe.Close();
}

TEST_F(ScsiProbeTest, ProductIgnoresCaseAndCommandsGoToTheDeviceFound) {
    dev::SetAspiAvailable(true);
    auto box = std::make_shared<Box>("VEDOVoza", "QX-1180");
    // The unknown command below would otherwise fail the box's own check on what it receives.
    box->inquiriesOnly = false;
    sim.Attach(3, 0, 2, box);
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t answer[36] = {};
    for (int method : {ScsiProbe::kPassThrough, ScsiProbe::kAspi}) {
        ScsiProbe probe;
        EXPECT_EQ(probe.AccessMethod(), 0);
        EXPECT_FALSE(probe.ExecCommand(inquiry, 6, ScsiProbe::kDataIn, answer, 36));  // nothing found yet
        ASSERT_TRUE(probe.FindDevice("qx-1180", method)) << method;
        EXPECT_EQ(probe.AccessMethod(), method);
        // Cleared so that the second method cannot pass on the bytes the first one left.
        std::memset(answer, 0, sizeof answer);
        ASSERT_TRUE(probe.ExecCommand(inquiry, 6, ScsiProbe::kDataIn, answer, 36)) << method;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(answer) + 16, 7), "QX-1180");
        const uint8_t unknown[10] = {0xC1};
        EXPECT_FALSE(probe.ExecCommand(unknown, 10, ScsiProbe::kNoData, nullptr, 0));  // check condition
        EXPECT_FALSE(probe.ExecCommand(inquiry, 7, ScsiProbe::kDataIn, answer, 36));   // no such block length
    }
}
