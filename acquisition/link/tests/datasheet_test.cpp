/*
 * Checks the binary image of a SensorDataSheet in both directions, and the language texts laid
 * over a sheet. BuildSheet and ExpectedImage describe one sheet twice, as an object and as bytes,
 * so a change to either needs the same change in the other. The parsing tests assemble small
 * images from RawMeasurement, MainPart and WithExtension, which compute sizes and checksums so
 * that a test can spoil one thing at a time. An image is a main part with its checksum, optionally
 * followed by an extension of typed records with a checksum of its own. Language files are
 * separate and are applied to a finished sheet.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/link/SensorDataSheet.h"
#include "datasheet_bytes.h"

namespace {

// Appends a measurement to the sheet and returns it for the caller to complete. The type is stored
// twice, in the measurement and in its parameters, and both must agree.
DataSheetMeasurement* Add(SensorDataSheet& s, uint16_t id, const char16_t* name, const char16_t* units, uint8_t type) {
    DataSheetMeasurement* m = s.AddMeasurement();
    m->id = id;
    m->name = name;
    m->units = units;
    m->type = type;
    m->parameters.type = type;
    return m;
}

// A version-2.00 sheet with measurement types 1, 3, 4, 7 and 8, one pair and German texts; added out of
// id order.
void BuildSheet(SensorDataSheet& s) {
    s.sensorId = 500;
    s.maximumSize = 1024;
    s.rateGroup = 3;
    std::memcpy(s.version.data(), "2.00", 4);
    s.code = u"ABC";
    s.icon[0] = 0x80;
    s.icon[31] = 0x01;
    s.name = u"Probe";
    s.slowestPeriod = 0x8000003C;
    s.fastestPeriod = 1000;
    s.defaultRate = 10;
    s.spareWord1 = 7;
    s.spareWord2 = 8;
    // Language 7 and sublanguage 1 share one word in the image: 7 | (1 << 10) = 0x0407.
    s.textLanguage = 7;
    s.textSublanguage = 1;
    s.localizedName = u"Sonde";
    // One pair, key 64 with value 5. LookupPair finds it again after the round trip.
    s.pairTable = {64, 5};
    s.pairCount = 1;

    // Id 5 goes in first although the image lists ids 1 to 5. ExpectSameSheet compares by
    // position, so this sheet too must stand in id order once Serialize has run.
    DataSheetMeasurement* m = Add(s, 5, u"Mag", u"N", 8);
    m->parameters.sourceCount = 2;
    m->parameters.sourceIds[0] = 1;
    m->parameters.sourceIds[1] = 2;
    m->parameters.subtype = 9;
    m->flags[3] = 1;

    m = Add(s, 1, u"Raw", u"V", 1);
    m->parameters.rawSize = 2;
    // Entry n of flags becomes bit n of the flags byte: entries 0 and 2 give 0x05.
    m->flags[0] = 1;
    m->flags[2] = 1;
    // Fractions are chosen to be exact in 16.16: 0.5 × 65536 = 0x8000, and 0.0625 further down is
    // 0x1000. That lets the round trip be compared with plain equality.
    m->resolution = 0.5;
    m->decimals = 2;
    m->displayKind = 2;
    m->lowerLimit = -1;
    m->upperLimit = 1;
    m->extraText = u"x";
    m->localizedName = u"Roh";
    m->localizedUnits = u"V";

    m = Add(s, 2, u"Cal", u"N", 3);
    m->parameters.sourceCount = 1;
    m->parameters.sourceIds[0] = 1;
    m->parameters.constantCount = 4;
    m->parameters.constants = {0, 0, 1, 2};
    m->flags[0] = 1;
    m->resolution = 0.0625;
    m->decimals = 1;
    m->displayKind = 1;
    m->upperLimit = 10;

    m = Add(s, 3, u"Lin", u"N", 4);
    m->parameters.sourceCount = 1;
    m->parameters.sourceIds[0] = 1;
    m->parameters.subtype = 7;
    m->parameters.constantCount = 2;
    m->parameters.constants[0] = 2;
    m->parameters.constants[1] = 1;
    m->flags[6] = 1;

    m = Add(s, 4, u"Two", u"N", 7);
    m->parameters.sourceCount = 1;
    m->parameters.sourceIds[0] = 1;
    // Packed into one byte ahead of the constants, first entry lowest: {1, 0, 1, 0} gives 0x05.
    m->parameters.type7Flags = {1, 0, 1, 0};
    m->parameters.constantCount = 4;
    m->parameters.constants = {0, 0, 2, 4};
    m->flags[1] = 1;
    m->flags[7] = 1;
}

// The same sheet, byte by byte.
Bytes ExpectedImage(size_t* mainLength, size_t* extensionLength) {
    Bytes b;
    // The two zero words at offsets 4 and 6 hold the places of the main and extension lengths,
    // patched in below. The code takes 10 bytes, "ABC" and seven zeros, and the measurement count
    // 5 follows at offset 24. With the 32 icon bytes, the name starts at 58.
    b.u16(500).u16(1024).u16(0).u16(0).u16(3).raw({'2', '.', '0', '0'}).raw({'A', 'B', 'C'}).zeros(7).u16(5);
    b.u8(0x80).zeros(30).u8(0x01);
    b.text8("Probe").u32(0x8000003C).u32(1000).u32(10).u32(7).u32(8);
    // id, name, units, type, parameter length, block, flags, resolution, decimals, display, 4 fixed
    b.u16(1)
        .text8("Raw")
        .text8("V")
        .u8(1)
        .u8(1)
        .u8(2)
        .u8(0x05)
        .fx(0x8000)
        .u8(2)
        .u8(2)
        .fx(-0x10000)
        .fx(0x10000)
        .fx(0)
        .fx(0);
    // The parameter length is 18: a two-byte source id and four constants of four bytes.
    b.u16(2)
        .text8("Cal")
        .text8("N")
        .u8(3)
        .u8(18)
        .u16(1)
        .fx(0)
        .fx(0)
        .fx(0x10000)
        .fx(0x20000)
        .u8(0x01)
        .fx(0x1000)
        .u8(1)
        .u8(1)
        .fx(0)
        .fx(0xA0000)
        .fx(0)
        .fx(0);
    // Here the length is 2 + 1 + 2 × 4 = 11: source id, subtype and two constants.
    b.u16(3)
        .text8("Lin")
        .text8("N")
        .u8(4)
        .u8(11)
        .u16(1)
        .u8(7)
        .fx(0x20000)
        .fx(0x10000)
        .u8(0x40)
        .fx(0)
        .u8(0)
        .u8(0)
        .fx(0)
        .fx(0)
        .fx(0)
        .fx(0);
    // Source id, packed flag byte and four constants: 2 + 1 + 16 = 19.
    b.u16(4)
        .text8("Two")
        .text8("N")
        .u8(7)
        .u8(19)
        .u16(1)
        .u8(0x05)
        .fx(0)
        .fx(0)
        .fx(0x20000)
        .fx(0x40000)
        .u8(0x82)
        .fx(0)
        .u8(0)
        .u8(0)
        .fx(0)
        .fx(0)
        .fx(0)
        .fx(0);
    // This type carries a source count before the ids and the subtype after them: 1 + 2 × 2 + 1 =
    // 6.
    b.u16(5)
        .text8("Mag")
        .text8("N")
        .u8(8)
        .u8(6)
        .u8(2)
        .u16(1)
        .u16(2)
        .u8(9)
        .u8(0x08)
        .fx(0)
        .u8(0)
        .u8(0)
        .fx(0)
        .fx(0)
        .fx(0)
        .fx(0);
    *mainLength = b.size() + 4;
    // The length includes the four checksum bytes that are not written yet. Here 84 header bytes,
    // 220 of measurements and 4 make 308.
    b.patch16(4, static_cast<unsigned>(*mainLength));
    size_t extStart = *mainLength;

    Bytes r3;
    // A measurement without a text still gets an entry, its id and a lone NUL. The body is 4 + 4 ×
    // 3 = 16 bytes.
    r3.u16(1).text8("x");
    for (unsigned id = 2; id <= 5; ++id) r3.u16(id).text8("");
    Bytes r2;
    r2.u16(7 | (1 << 10)).text16(u"Sonde");
    r2.u16(1).text16(u"Roh").text16(u"V").text16(u"");
    for (unsigned id = 2; id <= 5; ++id) r2.u16(id).text16(u"").text16(u"").text16(u"");
    Bytes ext;
    // The records stand in the order 3, 2, 1, each with a type byte and a body length that leaves
    // out these three leading bytes. They take 19 + 65 + 21 = 105 bytes.
    ext.u8(3).u16(static_cast<unsigned>(r3.size())).append(r3);
    ext.u8(2).u16(static_cast<unsigned>(r2.size())).append(r2);
    // The body has a fixed length of 18: the pair in two bytes, then 16 zeros.
    ext.u8(1).u16(18).u8(64).u8(5).zeros(16);
    *extensionLength = ext.size() + 4;
    // Both lengths lie in the range that the main checksum covers, so they must be patched before
    // that sum is taken.
    b.patch16(6, static_cast<unsigned>(*extensionLength));

    b.u32(InvertedSum(b.v, 0, b.size()));
    b.append(ext);
    // The second sum starts behind the main checksum, so it covers the extension records alone.
    b.u32(InvertedSum(b.v, extStart, b.size()));
    return b;
}

// Compares content field by field. The source pointers are left out, because each sheet links to
// its own measurements and the addresses differ by design.
void ExpectSameSheet(const SensorDataSheet& a, const SensorDataSheet& b) {
    EXPECT_EQ(a.sensorId, b.sensorId);
    EXPECT_EQ(a.maximumSize, b.maximumSize);
    EXPECT_EQ(a.rateGroup, b.rateGroup);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.code.View(), b.code.View());
    EXPECT_EQ(a.icon, b.icon);
    EXPECT_EQ(a.name.View(), b.name.View());
    EXPECT_EQ(a.localizedName.View(), b.localizedName.View());
    EXPECT_EQ(a.textLanguage, b.textLanguage);
    EXPECT_EQ(a.textSublanguage, b.textSublanguage);
    EXPECT_EQ(a.slowestPeriod, b.slowestPeriod);
    EXPECT_EQ(a.fastestPeriod, b.fastestPeriod);
    EXPECT_EQ(a.defaultRate, b.defaultRate);
    EXPECT_EQ(a.spareWord1, b.spareWord1);
    EXPECT_EQ(a.spareWord2, b.spareWord2);
    EXPECT_EQ(a.pairTable, b.pairTable);
    // A fatal check: it leaves this helper before the loop can index past the shorter sheet. The
    // calling test still goes on.
    ASSERT_EQ(a.measurementCount, b.measurementCount);
    for (int i = 0; i < a.measurementCount; ++i) {
        const DataSheetMeasurement& x = *a.MeasurementAt(i);
        const DataSheetMeasurement& y = *b.MeasurementAt(i);
        // Adds the measurement's id to failures reported from inside the loop.
        SCOPED_TRACE(x.id);
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.name.View(), y.name.View());
        EXPECT_EQ(x.units.View(), y.units.View());
        EXPECT_EQ(x.extraText.View(), y.extraText.View());
        EXPECT_EQ(x.localizedName.View(), y.localizedName.View());
        EXPECT_EQ(x.localizedUnits.View(), y.localizedUnits.View());
        EXPECT_EQ(x.localizedExtraText.View(), y.localizedExtraText.View());
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.parameters.rawSize, y.parameters.rawSize);
        EXPECT_EQ(x.parameters.sourceCount, y.parameters.sourceCount);
        EXPECT_EQ(x.parameters.sourceIds, y.parameters.sourceIds);
        EXPECT_EQ(x.parameters.subtype, y.parameters.subtype);
        EXPECT_EQ(x.parameters.type7Flags, y.parameters.type7Flags);
        EXPECT_EQ(x.parameters.constantCount, y.parameters.constantCount);
        EXPECT_EQ(x.parameters.constants, y.parameters.constants);
        EXPECT_EQ(x.parameters.text.View(), y.parameters.text.View());
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.resolution, y.resolution);
        EXPECT_EQ(x.decimals, y.decimals);
        EXPECT_EQ(x.displayKind, y.displayKind);
        EXPECT_EQ(x.lowerLimit, y.lowerLimit);
        EXPECT_EQ(x.upperLimit, y.upperLimit);
    }
}

TEST(DataSheetImage, Version2SheetIsWrittenByteForByte) {
    SensorDataSheet sheet;
    BuildSheet(sheet);
    // Ample room: the image is 308 + 109 = 417 bytes. Serialize reports the length used, and the
    // vector is cut to it so that the comparison also covers the length.
    std::vector<uint8_t> out(8192);
    size_t produced = 0;
    ASSERT_TRUE(sheet.Serialize(out.data(), out.size(), &produced));
    out.resize(produced);

    size_t mainLength = 0, extensionLength = 0;
    Bytes want = ExpectedImage(&mainLength, &extensionLength);
    EXPECT_EQ(out, want.v);
    EXPECT_EQ(out[4] | (out[5] << 8), mainLength);
    EXPECT_EQ(out[6] | (out[7] << 8), extensionLength);
    EXPECT_EQ(produced, mainLength + extensionLength);
    // Serialize also records the lengths and the checksum in the sheet itself. The sum runs over
    // the main part without its last four bytes, which hold the sum.
    EXPECT_EQ(sheet.size, mainLength);
    EXPECT_EQ(sheet.extensionSize, extensionLength);
    EXPECT_EQ(sheet.checksum, DataSheetChecksum(out.data(), mainLength - 4));
}

TEST(DataSheetImage, ParsesBackEqualWithLinksPairsAndCalibrations) {
    SensorDataSheet sheet;
    BuildSheet(sheet);
    std::vector<uint8_t> image(8192);
    size_t produced = 0;
    ASSERT_TRUE(sheet.Serialize(image.data(), image.size(), &produced));

    SensorDataSheet back;
    ASSERT_TRUE(back.Parse(image.data(), produced)) << std::hex << back.error;
    EXPECT_EQ(back.error, 0u);
    ExpectSameSheet(sheet, back);
    EXPECT_EQ(back.size, sheet.size);
    EXPECT_EQ(back.extensionSize, sheet.extensionSize);

    uint8_t value = 0;
    EXPECT_TRUE(back.LookupPair(64, &value));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(back.LookupPair(65));
    // Parse turns source ids into pointers within the same sheet, so both links must lead to the
    // measurement 1 of back.
    EXPECT_EQ(back.FindMeasurement(2)->parameters.source, back.FindMeasurement(1));
    EXPECT_EQ(back.FindMeasurement(4)->parameters.source, back.FindMeasurement(1));
    EXPECT_EQ(back.FindMeasurement(5)->parameters.source, nullptr);  // type 8 has no single source
    EXPECT_EQ(back.FindMeasurement(9), nullptr);
    DataSheetParams* calibrations[32];
    // Just the type-3 measurement is collected, although those of types 4 and 7 have constants
    // too. The array receives pointers into the sheet, not copies.
    ASSERT_EQ(back.CollectCalibrations(calibrations, 32), 1);
    EXPECT_EQ(calibrations[0], &back.FindMeasurement(2)->parameters);
    EXPECT_EQ(back.ParseVersion(), 0x20000u);
}

TEST(DataSheetParse, AnyChangedByteBeforeAChecksumIsAMismatch) {
    size_t mainLength = 0, extensionLength = 0;
    Bytes image = ExpectedImage(&mainLength, &extensionLength);
    // In the name, in a measurement's limits, in the icon, in record 2's texts, in the pair record.
    for (size_t at : {size_t{60}, size_t{100}, size_t{30}, mainLength + 24, mainLength + extensionLength - 10}) {
        std::vector<uint8_t> bad = image.v;
        // Flipping the lowest bit moves the byte sum by exactly one, so the stored sum can no
        // longer match. The chosen offsets hit no length, count or terminator; otherwise parsing
        // could stop earlier with another error.
        bad[at] ^= 0x01;
        SensorDataSheet s;
        EXPECT_FALSE(s.Parse(bad.data(), bad.size())) << at;
        EXPECT_EQ(s.error, DataSheetError::ChecksumMismatch) << at;
    }
}

// A version-1 main part of the given measurements, with a right checksum and size word.
std::vector<uint8_t> MainPart(const char* version, unsigned count, const Bytes& measurements, unsigned maxSize = 1024) {
    // The count is written as given and not taken from measurements, so a test can make the two
    // disagree. The header is 80 bytes long: 26 up to the count, 32 of icon, 2 of name and 20 for
    // five words.
    Bytes b;
    b.u16(77).u16(maxSize).u16(0).u16(0).u16(0).raw(
        {uint8_t(version[0]), uint8_t(version[1]), uint8_t(version[2]), uint8_t(version[3])});
    b.zeros(10).u16(count).zeros(32).text8("S").u32(1).u32(1).u32(1).u32(0).u32(0);
    b.append(measurements);
    // Adds 4 for the checksum still to come. One default RawMeasurement of 31 bytes gives 80 + 31
    // + 4 = 115.
    b.patch16(4, static_cast<unsigned>(b.size() + 4));
    b.u32(InvertedSum(b.v, 0, b.size()));
    return b.v;
}

// One measurement as bytes, named "M", without units and with zero limits. The parameter length
// follows from block, so it always agrees with the bytes; a test makes a block wrong through its
// content or its size for the type.
Bytes RawMeasurement(unsigned id, uint8_t flags, uint8_t type = 2, std::initializer_list<uint8_t> block = {2}) {
    Bytes m;
    m.u16(id).text8("M").text8("").u8(type).u8(static_cast<unsigned>(block.size())).raw(block).u8(flags);
    m.fx(0).u8(0).u8(0).fx(0).fx(0).fx(0).fx(0);
    return m;
}

TEST(DataSheetParse, FlagsByteFormsByVersion) {
    // The same flags byte, 2, is read in each case, and just the version decides its meaning. The
    // old form stores the byte's value itself, hence entries of 2 and not 1.
    struct Case {
        const char* version;
        std::array<int, 8> flags;
    } cases[] = {
        {"1.50", {2, 0, 2, 1, 0, 0, 0, 0}},  // old form: enabled = b, bit 2 = b, bit 3 = 1
        {"2.00", {0, 1, 0, 0, 0, 0, 0, 0}},  // new form: only bit 1 (hidden)
        {"    ", {0, 1, 0, 0, 0, 0, 0, 0}},  // version 0 reads the new form too
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> image = MainPart(k.version, 1, RawMeasurement(1, 2));
        SensorDataSheet s;
        ASSERT_TRUE(s.Parse(image.data(), image.size())) << k.version << std::hex << s.error;
        EXPECT_EQ(s.FindMeasurement(1)->flags, k.flags) << k.version;
    }
    // Bits 4 and 5 come only from the language file: written into the byte, they are not read back.
    std::vector<uint8_t> image = MainPart("2.00", 1, RawMeasurement(1, 0xFF));
    SensorDataSheet s;
    ASSERT_TRUE(s.Parse(image.data(), image.size()));
    std::array<int, 8> want{1, 1, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(s.FindMeasurement(1)->flags, want);
    // Set by hand to show the way out as well: after Serialize and Parse, entry 4 is 0 again.
    s.FindMeasurement(1)->flags[4] = 1;
    std::vector<uint8_t> out(512);
    size_t n = 0;
    ASSERT_TRUE(s.Serialize(out.data(), out.size(), &n));
    SensorDataSheet back;
    ASSERT_TRUE(back.Parse(out.data(), n));
    EXPECT_EQ(back.FindMeasurement(1)->flags[4], 0);
}

// The major number goes in the upper 16 bits and the minor in the lower. The minor is a whole
// number, not a fraction: "1.10" gives 10 = 0x0A and so ranks above "1.5 ". A leading letter is
// passed over, and blanks give 0.
TEST(DataSheetParse, VersionNumbers) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"2.00", 0x20000}, {"1.10", 0x1000A}, {"1.5 ", 0x10005}, {"v3.1", 0x30001}, {"    ", 0}};
    for (const Case& k : cases) {
        SensorDataSheet s;
        // Copies four characters without a NUL, so the parser must stop by length.
        std::memcpy(s.version.data(), k.text, 4);
        EXPECT_EQ(s.ParseVersion(), k.value) << k.text;
    }
}

TEST(DataSheetParse, MeasurementsComeOutSortedById) {
    Bytes ms;
    ms.append(RawMeasurement(9, 1)).append(RawMeasurement(3, 1)).append(RawMeasurement(5, 1));
    std::vector<uint8_t> image = MainPart("1.10", 3, ms);
    SensorDataSheet s;
    ASSERT_TRUE(s.Parse(image.data(), image.size()));
    EXPECT_EQ(s.MeasurementAt(0)->id, 3);
    EXPECT_EQ(s.MeasurementAt(1)->id, 5);
    EXPECT_EQ(s.MeasurementAt(2)->id, 9);
}

TEST(DataSheetParse, ErrorsInTheirOrder) {
    const Bytes one = RawMeasurement(1, 1);
    std::vector<uint8_t> good = MainPart("1.10", 1, one);

    // 33 measurements: refused before any is read.
    std::vector<uint8_t> many = MainPart("1.10", 33, one);
    SensorDataSheet s;
    EXPECT_FALSE(s.Parse(many.data(), many.size()));
    EXPECT_EQ(s.error, DataSheetError::TooManyMeasurements);
    // A refusal at the count leaves the sheet empty, and an index beyond the count yields null.
    EXPECT_EQ(s.measurementCount, 0);
    EXPECT_EQ(s.MeasurementAt(0), nullptr);

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        uint32_t error;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> big = good;
        // The stored checksum no longer matches this changed word either, yet BadSize is expected:
        // the range of the size is checked before the checksum.
        big[4] = 0x01, big[5] = 0x20;  // 8193
        cases.push_back({"size above 8192", big, DataSheetError::BadSize});
    }
    // The image is 115 bytes long but declares a maximum of 20.
    cases.push_back({"maximum below size", MainPart("1.10", 1, one, 20), DataSheetError::BadSize});
    {
        Bytes b;
        b.v = MainPart("1.10", 1, one);
        // Takes the old checksum off and writes a new one over the altered word. The size word
        // then says 113 where the image has 115, and the sum is right, so the size is the one
        // thing that disagrees.
        b.v.resize(b.size() - 4);
        b.patch16(4, static_cast<unsigned>(b.size() + 2));  // size word two short
        b.u32(InvertedSum(b.v, 0, b.size()));
        cases.push_back({"size word differs", b.v, DataSheetError::SizeMismatch});
    }
    {
        // Two of the four checksum bytes remain. The size word no longer fits the image either,
        // but the missing checksum is what must be reported.
        std::vector<uint8_t> cut(good.begin(), good.end() - 2);
        cases.push_back({"ends inside the checksum", cut, DataSheetError::NoChecksum});
    }
    {
        // Takes away the checksum and the last six bytes of the measurement's fixed numbers.
        std::vector<uint8_t> cut(good.begin(), good.end() - 10);
        cases.push_back({"ends inside a measurement", cut, DataSheetError::BadRecord});
    }
    {
        // Offset 40 lies within the icon, which spans 26 to 57.
        std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
        cases.push_back({"ends inside the header", cut, DataSheetError::BadRecord});
    }
    cases.push_back({"raw size 3", MainPart("1.10", 1, RawMeasurement(1, 1, 1, {3})), DataSheetError::BadRecord});
    // Three bytes hold the source id and one byte more, not even one whole constant.
    cases.push_back(
        {"type-3 block too short", MainPart("1.10", 1, RawMeasurement(1, 1, 3, {1, 0, 0})), DataSheetError::BadRecord});
    {
        // The block is consistent in itself, with 2 + 18 × 4 = 74 bytes. It must be refused for
        // the number of constants, not for a wrong length.
        Bytes block;
        block.u16(1);
        for (int i = 0; i < 18; ++i) block.fx(0);  // nine pairs: more than the model's 16 constants
        Bytes m;
        m.u16(2).text8("T").text8("").u8(5).u8(static_cast<unsigned>(block.size())).append(block).u8(1);
        m.fx(0).u8(0).u8(0).fx(0).fx(0).fx(0).fx(0);
        cases.push_back({"type 5 with 9 pairs", MainPart("2.00", 1, m), DataSheetError::BadRecord});
    }
    {
        // A count byte, 17 ids and the subtype: 1 + 34 + 1 = 36 bytes, all present. The count is
        // one above what a measurement can hold.
        Bytes block;
        block.u8(17);
        for (int i = 0; i < 17; ++i) block.u16(1);
        block.u8(9);
        Bytes m;
        m.u16(2).text8("C").text8("").u8(8).u8(static_cast<unsigned>(block.size())).append(block).u8(1);
        m.fx(0).u8(0).u8(0).fx(0).fx(0).fx(0).fx(0);
        cases.push_back({"type 8 with 17 sources", MainPart("2.00", 1, m), DataSheetError::BadRecord});
    }
    for (const Case& k : cases) {
        SensorDataSheet sheet;
        EXPECT_FALSE(sheet.Parse(k.image.data(), k.image.size())) << k.what;
        EXPECT_EQ(sheet.error, k.error) << k.what << " " << std::hex << sheet.error;
    }
}

// A version-2.00 image whose extension holds the given records.
std::vector<uint8_t> WithExtension(const Bytes& records, unsigned extensionSizeWord) {
    // The extension length is the caller's and is not checked against records, so a test can
    // declare a wrong one. For a proper extension it is the records' size plus 4 for their
    // checksum.
    Bytes b;
    b.v = MainPart("2.00", 1, RawMeasurement(1, 1));
    b.patch16(6, extensionSizeWord);
    // Stays valid as the start of the extension, because the checksum removed below is replaced by
    // one of the same four bytes' length.
    size_t mainLength = b.size();
    // Patching the header changes the main checksum: write it again.
    b.v.resize(mainLength - 4);
    b.u32(InvertedSum(b.v, 0, b.size()));
    b.append(records);
    b.u32(InvertedSum(b.v, mainLength, b.size()));
    return b.v;
}

TEST(DataSheetParse, ExtensionRecords) {
    {
        // A size word of 4 or less: no extension is read, whatever follows.
        SensorDataSheet s;
        Bytes junk;
        // Announces 200 bytes that are not there, so the sheet would fail if this record were
        // looked at.
        junk.u8(3).u16(200);
        std::vector<uint8_t> image = WithExtension(junk, 4);
        EXPECT_TRUE(s.Parse(image.data(), image.size())) << std::hex << s.error;
    }
    {
        // A record of another type is skipped by its length; an unknown id's texts are stepped over.
        Bytes r;
        r.u8(9).u16(3).raw({1, 2, 3});
        Bytes r3;
        // Id 42 is not in the sheet. Its text must still be consumed, or the entry for id 1 behind
        // it would be read from the wrong place.
        r3.u16(42).text8("nobody").u16(1).text8("extra");
        r.u8(3).u16(static_cast<unsigned>(r3.size())).append(r3);
        Bytes r2;
        // The same holds here with three texts per id: localized name, units and extra text. Id 1
        // comes second on purpose.
        r2.u16(7 | (1 << 10)).text16(u"Fühler").u16(42).text16(u"a").text16(u"b").text16(u"c");
        r2.u16(1).text16(u"Messung").text16(u"V").text16(u"");
        r.u8(2).u16(static_cast<unsigned>(r2.size())).append(r2);
        SensorDataSheet s;
        std::vector<uint8_t> image = WithExtension(r, static_cast<unsigned>(r.size() + 4));
        ASSERT_TRUE(s.Parse(image.data(), image.size())) << std::hex << s.error;
        EXPECT_EQ(s.FindMeasurement(1)->extraText.View(), u"extra");
        EXPECT_EQ(s.FindMeasurement(1)->localizedName.View(), u"Messung");
        EXPECT_EQ(s.localizedName.View(), u"Fühler");
        EXPECT_EQ(s.textLanguage, 7);
        EXPECT_EQ(s.textSublanguage, 1);
    }
    {
        // A body not consumed exactly fails the sheet.
        Bytes r;
        // The announced 20 bytes are all present, but a pair record uses 18. The two left over are
        // enough to refuse the sheet.
        r.u8(1).u16(20).u8(64).u8(5).zeros(18);
        SensorDataSheet s;
        std::vector<uint8_t> image = WithExtension(r, static_cast<unsigned>(r.size() + 4));
        EXPECT_FALSE(s.Parse(image.data(), image.size()));
        EXPECT_EQ(s.error, DataSheetError::BadRecord);
    }
    {
        // A record running past the image.
        Bytes r;
        // Announces 500 bytes and supplies one. The refusal alone is checked, not which error is
        // set.
        r.u8(9).u16(500).raw({1});
        SensorDataSheet s;
        std::vector<uint8_t> image = WithExtension(r, 100);
        EXPECT_FALSE(s.Parse(image.data(), image.size()));
    }
}

TEST(DataSheetImage, LongTextsAreCutAndSmallBuffersFail) {
    SensorDataSheet sheet;
    BuildSheet(sheet);
    // The 300 characters are more than the format keeps. Serialize still succeeds, and the texts
    // come back with exactly kMaxDataSheetText characters, in the 8-bit name as in the 16-bit
    // localized one.
    std::u16string longName(300, u'n');
    sheet.name = WString(std::u16string_view(longName));
    sheet.FindMeasurement(1)->localizedName = WString(std::u16string_view(longName));
    std::vector<uint8_t> image(8192);
    size_t produced = 0;
    ASSERT_TRUE(sheet.Serialize(image.data(), image.size(), &produced));
    SensorDataSheet back;
    ASSERT_TRUE(back.Parse(image.data(), produced));
    EXPECT_EQ(back.name.GetLength(), kMaxDataSheetText);
    EXPECT_EQ(back.FindMeasurement(1)->localizedName.GetLength(), kMaxDataSheetText);

    // One byte less than the same sheet has just needed, so the last item cannot fit.
    std::vector<uint8_t> small(produced - 1);
    size_t n = 0;
    EXPECT_FALSE(sheet.Serialize(small.data(), small.size(), &n));
    EXPECT_EQ(sheet.error, DataSheetError::BadRecord);

    // Only the count is raised; no measurements are added. Serialize must refuse by the count,
    // because there is nothing behind the extra entries.
    sheet.measurementCount = 33;
    EXPECT_FALSE(sheet.Serialize(image.data(), image.size(), &n));
    EXPECT_EQ(sheet.error, DataSheetError::TooManyMeasurements);
    // Back to the number of measurements the sheet really holds.
    sheet.measurementCount = 5;
}

TEST(DataSheetImage, RepeatedIdCarriesItsTextsForTheFirstOnly) {
    SensorDataSheet sheet;
    BuildSheet(sheet);
    // Appended behind all the others, the twin must come out at index 1, right after the first id
    // 1: sorting keeps equal ids in the order they were added.
    DataSheetMeasurement* twin = Add(sheet, 1, u"Twin", u"V", 2);
    twin->parameters.rawSize = 1;
    twin->extraText = u"lost";  // texts are found by id: only the first of an id has any
    std::vector<uint8_t> image(8192);
    size_t produced = 0;
    ASSERT_TRUE(sheet.Serialize(image.data(), image.size(), &produced));
    SensorDataSheet back;
    ASSERT_TRUE(back.Parse(image.data(), produced));
    EXPECT_EQ(back.MeasurementAt(0)->name.View(), u"Raw");
    EXPECT_EQ(back.MeasurementAt(0)->extraText.View(), u"x");
    EXPECT_EQ(back.MeasurementAt(1)->name.View(), u"Twin");
    EXPECT_TRUE(back.MeasurementAt(1)->extraText.IsEmpty());
}

// ---- "datasheet.lang" ----

Bytes LanguageBlock(unsigned primary, unsigned sub) {
    // Record 0 opens a block: a language word with the primary id in the low ten bits and the
    // sublanguage above, then an 8-bit name. Primary 7 with sublanguage 3 gives 0x0C07.
    Bytes b;
    b.u16(0).u16(primary | (sub << 10)).text8("Lang");
    return b;
}

TEST(DataSheetTexts, LanguageFileRecords) {
    struct Case {
        const char* what;
        Bytes file;
        unsigned programSub;
        const char16_t* sensorName;
        const char16_t* name1;
        const char16_t* units1;
        int flag4, flag5;
        uint16_t language;
    };
    Bytes full = LanguageBlock(7, 1);
    // Each record is a type word, an id and its data. Type 1 names the sensor the records after it
    // belong to; types 2, 3 and 4 give a measurement's name, units and extra text.
    full.u16(1).u16(500).text16(u"Sonde").u16(2).u16(1).text16(u"Roh").u16(3).u16(1).text16(u"Volt");
    // Type 5 carries a number instead of a text, and 3 sets both flags 4 and 5. Measurement 77
    // does not exist, so its name is stepped over, and the final 0 closes the block.
    full.u16(4).u16(1).text16(u"mehr").u16(5).u16(1).u16(3).u16(2).u16(77).text16(u"fehlt").u16(0);
    Bytes other = LanguageBlock(7, 1);
    // The language matches but the sensor is 501, not 500. No text or flag may change, yet the
    // sheet's text language still becomes 7.
    other.u16(1).u16(501).text16(u"Andere").u16(2).u16(1).text16(u"Anders").u16(5).u16(1).u16(3);
    Bytes french = LanguageBlock(12, 1);
    french.u16(1).u16(500).text16(u"Sonde FR").u16(2).u16(1).text16(u"Brut");
    Bytes austrian = LanguageBlock(7, 3);
    // Applied when the program's sublanguage is 0, which accepts any sublanguage of the primary
    // language; with 1 it is passed over.
    austrian.u16(1).u16(500).text16(u"Sonde AT");
    Bytes unknownRecord = LanguageBlock(7, 1);
    // Type 66 has no known length, so just its type word is skipped and reading goes on at the
    // next word. That is why "Roh" is still found.
    unknownRecord.u16(1).u16(500).text16(u"Sonde").u16(66).u16(2).u16(1).text16(u"Roh");
    Bytes noBlock;
    // Starts straight with a sensor record. Without an opening block no language is known, so
    // nothing is applied.
    noBlock.u16(1).u16(500).text16(u"Sonde");
    Bytes primaryZero = LanguageBlock(0, 0);
    primaryZero.u16(1).u16(500).text16(u"Sonde");

    Case cases[] = {
        {"applying block", full, 1, u"Sonde", u"Roh", u"Volt", 1, 1, 7},
        {"block for another sensor", other, 1, u"", u"", u"", 0, 0, 7},
        {"other language", french, 1, u"", u"", u"", 0, 0, 0},
        {"other sublanguage", austrian, 1, u"", u"", u"", 0, 0, 0},
        {"program sublanguage 0", austrian, 0, u"Sonde AT", u"", u"", 0, 0, 7},
        {"unknown record type", unknownRecord, 1, u"Sonde", u"Roh", u"", 0, 0, 7},
        {"records outside a block", noBlock, 1, u"", u"", u"", 0, 0, 0},
        {"primary id 0", primaryZero, 0, u"", u"", u"", 0, 0, 0},
    };
    for (const Case& k : cases) {
        SensorDataSheet sheet;
        BuildSheet(sheet);
        // BuildSheet brings its own German texts and language 7. Without this reset, the cases
        // that expect empty texts and language 0 would see those.
        sheet.ResetLocalizedTexts();
        ApplyDataSheetTexts(sheet, k.file.v.data(), k.file.size(), 7, k.programSub);
        SCOPED_TRACE(k.what);
        EXPECT_EQ(sheet.localizedName.View(), k.sensorName);
        EXPECT_EQ(sheet.FindMeasurement(1)->localizedName.View(), k.name1);
        EXPECT_EQ(sheet.FindMeasurement(1)->localizedUnits.View(), k.units1);
        EXPECT_EQ(sheet.FindMeasurement(1)->flags[4], k.flag4);
        EXPECT_EQ(sheet.FindMeasurement(1)->flags[5], k.flag5);
        EXPECT_EQ(sheet.textLanguage, k.language);
    }
    // Truncated files and a closing record stop the reading without harm.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        // Cuts the file at each length from 0 to one byte short of complete, so the end falls
        // inside every kind of item. Nothing is asserted: the call just has to return.
        SensorDataSheet sheet;
        BuildSheet(sheet);
        ApplyDataSheetTexts(sheet, full.v.data(), cut, 7, 1);
    }
}

TEST(DataSheetTexts, EnglishProgramDropsAnotherLanguagesTexts) {
    SensorDataSheet sheet;
    BuildSheet(sheet);  // German texts
    // Set by hand because BuildSheet leaves it 0. It shows that the flags from the language file
    // go together with the texts.
    sheet.FindMeasurement(1)->flags[5] = 1;
    // The sheet's texts are in language 7 and the program's is 9, so they are dropped and the text
    // language returns to 0.
    LocalizeDataSheet(sheet, 9, 1);
    EXPECT_EQ(sheet.textLanguage, 0);
    EXPECT_TRUE(sheet.localizedName.IsEmpty());
    EXPECT_TRUE(sheet.FindMeasurement(1)->localizedName.IsEmpty());
    EXPECT_EQ(sheet.FindMeasurement(1)->flags[5], 0);

    char16_t shown[16];
    // The localized name is empty now, so the sheet's own name is shown.
    PickLocalizedText(sheet.FindMeasurement(1)->name, sheet.FindMeasurement(1)->localizedName, shown, 16);
    EXPECT_EQ(std::u16string_view(shown), u"Raw");
    // The last argument counts the terminator: room for 4 leaves three characters of "Rohwert".
    PickLocalizedText(WString(u"Raw"), WString(u"Rohwert"), shown, 4);
    EXPECT_EQ(std::u16string_view(shown), u"Roh");

    SensorDataSheet german;
    BuildSheet(german);
    LocalizeDataSheet(german, 7, 1);  // already in the program's language: kept
    EXPECT_EQ(german.localizedName.View(), u"Sonde");
}

}  // namespace
