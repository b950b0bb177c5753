// Firmware images: record parsing byte for byte, windows, the banked Wayvin files, raw images and the
// version rules of headers, names and embedded tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acquisition/link/PlindoProgrammer.h"
#include "firmware_images.h"
#include "testsupport/TempFolder.h"

namespace {

using firmwaretest::Bytes;

class FirmwareImage : public ::testing::Test {
protected:
    WString Path(const char* name) const { return WString((dir_ / name).u16string().c_str()); }
    void Put(const char* name, const std::string& text) const { dir_.Put(name, text); }
    testsupport::TempFolder dir_{"fwimage"};
    PlindoProgrammer p_;
};

TEST(FirmwareRecord, ParsesIntelAndSRecordsByteForByte) {
    struct Case {
        const char* line;
        bool ok;
        int kind;
        uint32_t address;
        Bytes data;
    };
    const Case cases[] = {
        {":0300300002337A1E\n", true, PlindoImageRecord::kData, 0x0030, {0x02, 0x33, 0x7A}},
        {":020000040001F9\n", true, PlindoImageRecord::kUpperAddress, 0x0001, {}},
        {":00000001FF\n", true, PlindoImageRecord::kSkip, 0, {}},
        {":0300300002337A1F\n", false, 0, 0, {}},  // checksum off by one
        {":0300300002337A\n", false, 0, 0, {}},    // too short for its count
        {":03003000023G7A1E\n", false, 0, 0, {}},  // not hex
        {"S1060010AABBCCB8\n", true, PlindoImageRecord::kData, 0x0010, {0xAA, 0xBB, 0xCC}},
        {"S207010020010203D1\n", true, PlindoImageRecord::kData, 0x010020, {0x01, 0x02, 0x03}},
        {"S306100000005A8F\n", true, PlindoImageRecord::kData, 0x10000000, {0x5A}},
        {"S9030000FC\n", true, PlindoImageRecord::kSkip, 0, {}},
        {"S1060010AABBCCB9\n", false, 0, 0, {}},
        {"\n", false, 0, 0, {}},
        {"garbage\n", false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        PlindoImageRecord r;
        ASSERT_EQ(PlindoProgrammer::ParseRecord(c.line, &r), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(r.kind, c.kind) << c.line;
        EXPECT_EQ(r.address, c.address) << c.line;
        EXPECT_EQ(Bytes(r.data, r.data + r.count), c.data) << c.line;
    }
}

TEST_F(FirmwareImage, IntelUpperAddressBlankLineAndWindow) {
    // Data at 0x2FFF0 (upper 2), 0x30000 (outside the window: skipped), then a blank line ends the file
    // before a line that would be an error.
    Put("a.hex", ":020000040002F8\n:04FFF0000102030403\n:020000040003F7\n:020000009999CC\n\n:zz\n");
    ASSERT_TRUE(p_.ReadImage(Path("a.hex"), 0, 0x30000)) << p_.error;
    EXPECT_EQ(p_.length, 0x2FFF4u);
    EXPECT_EQ(Bytes(&p_.image[0x2FFF0], &p_.image[0x2FFF4]), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(p_.banks, 0x0F);
    EXPECT_EQ(p_.image.size(), 0x30000u + 256);

    // S-records in a window with a base; the header is skipped and gives the version.
    Put("b.srec", "Version-0203\r\n" + firmwaretest::SRecords(Bytes{9, 8, 7}, 0x20000010));
    ASSERT_TRUE(p_.ReadImage(Path("b.srec"), 0x20000000, 0x20000));
    EXPECT_EQ(p_.length, 0x13u);
    EXPECT_EQ(p_.image[0x10], 9);
    EXPECT_EQ(p_.version, 0x20003);
}

TEST_F(FirmwareImage, BadLinesAreErrorTwoAndMissingFilesErrorOne) {
    Put("bad.hex", ":0300300002337A1E\n:0300300002337A1F\n");  // a corrupt checksum: nothing reaches a device
    EXPECT_FALSE(p_.ReadImage(Path("bad.hex"), 0, 0x30000));
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorRecord);
    Put("long.hex", ":" + std::string(130, '0') + "\n");
    EXPECT_FALSE(p_.ReadImage(Path("long.hex"), 0, 0x30000));
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorRecord);
    EXPECT_FALSE(p_.ReadImage(Path("none.hex"), 0, 0x30000));
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorOpen);
    EXPECT_FALSE(p_.ReadImage(WString(), 0, 0x30000));
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorOpen);
}

TEST_F(FirmwareImage, VersionsFromHeaderNameAndEmbeddedTag) {
    Put("Wayvin.hex", "Version-0120\r\n" + firmwaretest::IntelHex(Bytes(16, 1), 0));
    EXPECT_EQ(PlindoProgrammer::HeaderVersion(Path("Wayvin.hex")), 0x10014);
    EXPECT_EQ(PlindoProgrammer::NameVersion(Path("Wayvin_v0125.hex")), 0x10019);
    EXPECT_EQ(PlindoProgrammer::NameVersion(Path("Wayvin_x0125.hex")), 0);
    EXPECT_EQ(PlindoProgrammer::NameVersion(Path("Wayvin_v01a5.hex")), 0);
    // No versioned sibling, an equal one, then a higher one (found without regard to case).
    EXPECT_EQ(PlindoProgrammer::SelectVersionedFile(Path("Wayvin.hex")).ToU16(), Path("Wayvin.hex").ToU16());
    Put("Wayvin_v0120.hex", "");
    EXPECT_EQ(PlindoProgrammer::SelectVersionedFile(Path("Wayvin.hex")).ToU16(), Path("Wayvin.hex").ToU16());
    Bytes tagged(0x4010, 0);
    std::memcpy(&tagged[0x4000], "Version-\x02\x07", 10);
    Put("WAYVIN_V0125.HEX", firmwaretest::IntelHex(tagged, 0));
    EXPECT_EQ(PlindoProgrammer::SelectVersionedFile(Path("Wayvin.hex")).ToU16(), Path("Wayvin_v0125.hex").ToU16());
    // The chosen file's name version, replaced by the tag in a large window.
    ASSERT_TRUE(p_.ReadImage(Path("Wayvin.hex"), 0, 0x30000));
    EXPECT_EQ(p_.version, 0x20007);
    ASSERT_TRUE(p_.ReadImage(Path("Wayvin.hex"), 0, 0x4010));
    EXPECT_EQ(p_.version, 0x10019);
}

TEST_F(FirmwareImage, BankFilesShareTheirCommonPart) {
    // Wayvin.h03 and Wayvin.h05: common part 0-0xBFFF from the first, banks 3 and 5 placed.
    Bytes bank3(0x10000, 0x11), bank5(0x10000, 0x11);
    std::fill(bank3.begin() + 0xC000, bank3.end(), 0x33);
    std::fill(bank5.begin() + 0xC000, bank5.end(), 0x55);
    Put("Wayvin.h03", firmwaretest::IntelHex(bank3, 0));
    Put("Wayvin.h05", firmwaretest::IntelHex(bank5, 0));
    ASSERT_TRUE(p_.ReadImage(Path("Wayvin.hex"), 0, 0x30000)) << p_.error;
    EXPECT_EQ(p_.banks, 0x2F);
    EXPECT_EQ(p_.length, 0x18000u);
    EXPECT_EQ(p_.image[0xBFFF], 0x11);
    EXPECT_EQ(p_.image[0xC000], 0x33);
    EXPECT_EQ(p_.image[0x10000], 0x00);
    EXPECT_EQ(p_.image[0x14000], 0x55);

    bank5[5] = 0x12;
    Put("Wayvin.h05", firmwaretest::IntelHex(bank5, 0));
    EXPECT_FALSE(p_.ReadImage(Path("Wayvin.hex"), 0, 0x30000));
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorBanks);
    std::filesystem::remove(dir_ / "Wayvin.h03");
    EXPECT_FALSE(p_.ReadImage(Path("Wayvin.hex"), 0, 0x30000));
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorOpen);
}

TEST_F(FirmwareImage, SingleFileProgramsEveryBankWithData) {
    Bytes b(0x10, 0xAB);
    Put("Wayvin.hex", firmwaretest::IntelHex(b, 0) + firmwaretest::IntelHex(b, 0x14000));
    ASSERT_TRUE(p_.ReadImage(Path("Wayvin.hex"), 0, 0x30000)) << p_.error;
    EXPECT_EQ(p_.banks, 0x2F);  // the first four and bank 5, which holds data
}

TEST_F(FirmwareImage, RawImagesSkipTheirHeader) {
    Put("ostrofpga.rbf", "Version-0302\r\n" + std::string("\x01\x02\x03", 3));
    ASSERT_TRUE(p_.ReadRawImage(Path("OSTROFPGA.rbf")));
    EXPECT_EQ(p_.length, 3u);
    EXPECT_EQ(p_.version, 0x30002);
    EXPECT_EQ(p_.image[2], 3);
    EXPECT_FALSE(p_.ReadRawImage(Path("missing.rbf")));
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorOpen);
}

}  // namespace
