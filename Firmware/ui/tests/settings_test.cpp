// The device settings' and power-down record's files byte for byte, their load rules, and the voltage
// history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../platform/tests/mounted_disks.h"
#include "../../platform/tests/record_bytes.h"
#include "fw/platform/file_stream.h"
#include "fw/ui/settings.h"
#include "testsupport/TaggedBytes.h"

namespace fw {
namespace {

using namespace testsupport::tagged;

// Fields of the firmware's records: int (type 2), bool (0), handle (6), text (10), int array (12).
Bytes Int(int16_t tag, int32_t v, uint16_t type = 2) { return Field(type, uint16_t(tag), U32(uint32_t(v))); }
Bytes Text(int16_t tag, const std::u16string& t) { return Field(10, uint16_t(tag), Wide(t)); }
// Packs the values back to back into a single field, so a list such as the ten voltage samples is
// expected as one type 12 field and not as ten.
Bytes Ints(int16_t tag, const std::vector<int32_t>& values) {
    Bytes data;
    for (int32_t v : values) data += U32(uint32_t(v));
    return Field(12, uint16_t(tag), data);
}
// Wraps the fields in a record and copies it to a byte vector, the type FileBytes returns, so the
// two can be compared directly.
std::vector<uint8_t> FileRecord(const Bytes& fields) {
    const Bytes r = Record(0, fields, false);
    return std::vector<uint8_t>(r.begin(), r.end());
}

// A file that cannot be opened gives an empty vector, so a missing file shows up as a mismatch
// against the expected record.
std::vector<uint8_t> FileBytes(const char16_t* path) {
    FileStream s;
    return s.Open(path) ? StreamBytes(s) : std::vector<uint8_t>();
}

// The stream is local and gone on return, so the test that follows opens the path with a stream of
// its own.
bool WriteFile(const char16_t* path, const std::vector<uint8_t>& bytes) {
    FileStream s;
    return CreateWithBytes(s, path, bytes);
}

// Sets five fields and leaves the others at their defaults, so the expected bytes pin those
// defaults as well. It then reads the same file back into a second object.
TEST(FwSettings, TheSettingsFileHoldsEveryFieldInItsOrder) {
    MountedDisks disks;
    DeviceSettings s;
    s.name = u"Bench 3";
    s.contrast = -4;
    s.lastExperimentPath = u"\\experiments\\Run";
    s.timeZone = 60;
    s.language = 1031;
    ASSERT_TRUE(SaveSettingsFile(kSettingsPath, s));
    // The order is part of the format and does not follow the tags: 17 comes between 2 and 3, and
    // 7 is last. The contrast of -4 goes through uint32_t, so it is expected as 0xFFFFFFFC.
    const std::vector<uint8_t> want =
        FileRecord(Text(0, u"Bench 3") + Int(1, 2) + Int(2, 2) + Int(17, 1) + Int(3, 300) + Int(4, 1) + Int(5, -4) +
                   Int(6, 0) + Int(8, 1) + Int(9, 0) + Text(10, u"\\experiments\\Run") + Int(11, 8000) + Int(12, 8) +
                   Int(13, 7) + Int(14, 7) + Int(15, 1) + Int(16, 1) + Int(18, 60) + Int(19, 2) + Int(7, 1031));
    EXPECT_EQ(FileBytes(kSettingsPath), want);

    DeviceSettings back;
    // A value already in place shows that loading replaces the path and does not merely fill an
    // empty one.
    back.lastExperimentPath = u"stale";
    ASSERT_TRUE(LoadSettingsFile(kSettingsPath, back));
    EXPECT_EQ(std::u16string(back.name.View()), u"Bench 3");
    EXPECT_EQ(back.contrast, -4);
    EXPECT_EQ(back.timeZone, 60);
    EXPECT_EQ(back.language, 1031);
    EXPECT_EQ(std::u16string(back.lastExperimentPath.View()), u"\\experiments\\Run");
}

// Each case writes a file, loads it over known starting values and compares the outcome, so the
// expected columns tell which fields were taken, kept, cut or cleared.
TEST(FwSettings, LoadRules) {
    MountedDisks disks;
    const std::u16string longName(200, u'n');
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool loads;
        int32_t autoOff, route, contrast;
        std::u16string name, lastPath;
    } cases[] = {
        {"auto power-off 0 means an hour, the amplifier route is never restored",
         FileRecord(Int(3, 0) + Int(15, 3) + Text(10, u"\\e\\x")), true, 3600, 1, 7, u"WayvinOstro", u"\\e\\x"},
        {"missing fields keep their values; a missing path is cleared", FileRecord(Int(5, -2)), true, 300, 1, -2,
         u"WayvinOstro", u""},
        {"a field of another type counts as missing", FileRecord(Int(5, 9, 6) + Int(15, 2)), true, 300, 2, 7,
         u"WayvinOstro", u""},
        {"an over-long name is cut", FileRecord(Text(0, longName)), true, 300, 1, 7,
         longName.substr(0, kSettingsTextChars), u""},
        {"a bad header leaves everything", {0xFF, 0xFF, 0, 0, 0, 1, 2}, false, 300, 1, 7, u"WayvinOstro", u"keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(kSettingsPath, c.file));
        DeviceSettings s;
        // 7 is in none of the files, so finding it afterwards means the contrast field was not
        // taken. In the third case the file holds 9 under the right tag but with type 6, and 7 has
        // to survive.
        s.contrast = 7;
        // "keep" separates the two outcomes for an absent path: a record that loads without one
        // clears it, while a load that fails leaves it alone.
        s.lastExperimentPath = u"keep";
        EXPECT_EQ(LoadSettingsFile(kSettingsPath, s), c.loads);
        EXPECT_EQ(s.autoPowerOffSeconds, c.autoOff);
        EXPECT_EQ(s.audioRoute, c.route);
        EXPECT_EQ(s.contrast, c.contrast);
        EXPECT_EQ(std::u16string(s.name.View()), c.name);
        EXPECT_EQ(std::u16string(s.lastExperimentPath.View()), c.lastPath);
    }
    // A file that does not exist is reported as a failed load, like the bad header above.
    DeviceSettings untouched;
    EXPECT_FALSE(LoadSettingsFile(u"\\settings\\nothing", untouched));
}

// Follows one record from its empty history through sampling and saving to a second record loaded
// from the file.
TEST(FwSettings, PowerDownRecordBytesAndItsVoltageHistory) {
    MountedDisks disks;
    PowerDownRecord r;
    char16_t text[128];
    // A new record already has ten entries, each -1, so the text has ten places before the first
    // sample.
    r.FormatHistory(text, 128);
    EXPECT_EQ(std::u16string(text), u"-1, -1, -1, -1, -1, -1, -1, -1, -1, -1");
    // A buffer too small for the whole history stops before the entry that would not fit.
    r.FormatHistory(text, 9);
    // Two entries take 6 characters. A third would make "-1, -1, -1", which is 10 and does not fit
    // in 9 even before the terminator.
    EXPECT_EQ(std::u16string(text), u"-1, -1");

    // One sample every 5000 ms; the simulated voltage counts down from 0x7FFFFFFF, kept modulo 10000.
    for (uint32_t t = 5000; t <= 5000 * 12; t += 1000) r.SampleVoltage(t);
    // The loop calls twelve times as often as needed for nothing but the 5000 ms marks: calls
    // between them must add no sample. 0x7FFFFFFF is 2147483647, so the twelve samples run from
    // 3647 down to 3636. Only ten are kept, oldest first, so 3647 and 3646 have dropped out.
    r.FormatHistory(text, 128);
    EXPECT_EQ(std::u16string(text), u"3645, 3644, 3643, 3642, 3641, 3640, 3639, 3638, 3637, 3636");

    // Four different bytes make a wrong byte order visible in the file.
    r.stamp = 0x01020304;
    r.reason = 2;
    r.experimentDirty = true;
    ASSERT_TRUE(SavePowerDownFile(kPowerDownPath, r));
    // The battery level, tag 2, is written first, and its 50 is the record's own value since the
    // test never sets it. The two flags have type 0 but carry the same U32 payload as the ints.
    const std::vector<uint8_t> want =
        FileRecord(Int(2, 50) + Int(0, 0x01020304, 6) + Int(4, 1, 0) + Int(5, 0, 0) + Int(1, 2) + Int(3, 0) +
                   Ints(6, {3645, 3644, 3643, 3642, 3641, 3640, 3639, 3638, 3637, 3636}) + Int(7, 0));
    EXPECT_EQ(FileBytes(kPowerDownPath), want);

    // A fresh record's history is ten times -1, so the samples checked below can only have come
    // from the file.
    PowerDownRecord back;
    ASSERT_TRUE(LoadPowerDownFile(kPowerDownPath, back));
    EXPECT_EQ(back.stamp, 0x01020304u);
    EXPECT_EQ(back.reason, 2);
    EXPECT_TRUE(back.experimentDirty);
    EXPECT_EQ(back.batteryLevel, 50);
    back.FormatHistory(text, 128);
    EXPECT_EQ(std::u16string(text), u"3645, 3644, 3643, 3642, 3641, 3640, 3639, 3638, 3637, 3636");
}

}  // namespace
}  // namespace fw
