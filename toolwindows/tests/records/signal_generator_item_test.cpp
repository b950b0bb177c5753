// Item 12 of the experiment file, the signal generator's settings: its exact bytes and how the reader
// treats missing, unknown and damaged values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/TaggedFile.h"
#include "toolwindows/SignalGeneratorSettings.h"

namespace {

// Checks the stored form of the settings from both sides, against records put together by hand.
// The Put helpers append fields to a byte vector and Record wraps them in a header, so the
// expected bytes don't depend on the writer under test. One test compares the writer's output with
// such a record and reads it back. The others feed hand-made records to the reader, either through
// ReadBack, which needs a record that opens and reads without error, or directly when an error is
// expected.
std::vector<uint8_t> Bytes(TaggedFile& record) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = record.ReadAll(&size);
    return std::vector<uint8_t>(all.get(), all.get() + size);
}

// Low byte first, whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The size counts the payload alone, not the eight bytes of size, type and tag before it, so a
// double takes 16 bytes with size 8. The payload is copied as it lies in memory, in the host's
// byte order.
void PutField(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, const void* data, uint32_t size) {
    PutU32(out, size);
    out.push_back(uint8_t(type));
    out.push_back(uint8_t(type >> 8));
    out.push_back(uint8_t(tag));
    out.push_back(uint8_t(tag >> 8));
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
void PutDouble(std::vector<uint8_t>& out, uint16_t tag, double v) { PutField(out, kTfDouble, tag, &v, 8); }
void PutU32Field(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, uint32_t v) {
    PutField(out, type, tag, &v, 4);
}
// A whole kind-12 record around the fields (header and fields; the file adds the mark when it nests it).
std::vector<uint8_t> Record(const std::vector<uint8_t>& fields) {
    std::vector<uint8_t> out;
    // The length includes its own four bytes and the kind byte: no fields give 5, one double field
    // gives 21.
    PutU32(out, uint32_t(5 + fields.size()));
    out.push_back(12);
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

// Takes the settings by value, so the caller's copy stays as it was and whatever the reader leaves
// alone shows up unchanged in the result. The checks are EXPECT because ASSERT can't be used in a
// function that returns a value.
SignalGeneratorSettings ReadBack(const std::vector<uint8_t>& bytes, SignalGeneratorSettings start = {}) {
    TaggedFile record;
    EXPECT_EQ(record.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    EXPECT_EQ(ReadSignalGeneratorItem(record, start), 0);
    return start;
}

TEST(SignalGeneratorItem, WritesTheFieldsInTheirOrderWithTheirTypes) {
    SignalGeneratorSettings s;
    s.waveform = 3;
    s.frequency = 250.5;
    s.amplitude = 2.25;
    s.level = -1.5;
    s.amplitudeStepIndex = 1;
    s.frequencyStepIndex = 6;
    s.expanded = true;
    s.automatic = false;
    TaggedFile record;
    ASSERT_EQ(record.Create(12, false), 0);
    ASSERT_EQ(WriteSignalGeneratorItem(record, s), 0);
    std::vector<uint8_t> fields;
    PutU32Field(fields, kTfInt, 1, 3);
    PutDouble(fields, 2, 250.5);
    PutDouble(fields, 3, 2.25);
    PutDouble(fields, 4, -1.5);
    // Steps are stored as their values, not their indexes: amplitude index 1 goes out as 0.01,
    // frequency index 6 as 1000.
    PutDouble(fields, 6, 0.01);
    PutDouble(fields, 7, 1000.0);
    PutU32Field(fields, kTfBool, 8, 1);
    // Tag 5 comes last, after 8; the byte comparison fails if the fields are written in tag order.
    PutU32Field(fields, kTfBool, 5, 0);
    EXPECT_EQ(Bytes(record), Record(fields));

    const SignalGeneratorSettings back = ReadBack(Bytes(record));
    EXPECT_EQ(back.waveform, 3);
    EXPECT_EQ(back.frequency, 250.5);
    EXPECT_EQ(back.amplitude, 2.25);
    EXPECT_EQ(back.level, -1.5);
    EXPECT_EQ(back.amplitudeStepIndex, 1);
    EXPECT_EQ(back.frequencyStepIndex, 6);
    EXPECT_TRUE(back.expanded);
    EXPECT_FALSE(back.automatic);
}

TEST(SignalGeneratorItem, BadOrMissingValuesKeepTheCurrentOnesAndUnknownStepsReadAsFirst) {
    SignalGeneratorSettings start;
    start.waveform = 5;
    start.frequency = 7.0;
    start.amplitude = 3.0;
    start.level = 1.0;
    start.amplitudeStepIndex = 2;
    start.frequencyStepIndex = 4;
    start.automatic = true;
    struct Case {
        const char* what;
        std::vector<uint8_t> fields;
        SignalGeneratorSettings expect;
    };
    std::vector<Case> cases;
    {
        Case c{"nothing stored", {}, start};
        // Steps are the exception to keeping current values: with no field stored, indexes 2 and 4
        // both fall back to 0.
        c.expect.amplitudeStepIndex = 0;
        c.expect.frequencyStepIndex = 0;
        cases.push_back(c);
    }
    {
        Case c{"code 9, NaN and infinite numbers, a step of 0.05", {}, start};
        PutU32Field(c.fields, kTfInt, 1, 9);
        PutDouble(c.fields, 2, std::numeric_limits<double>::quiet_NaN());
        PutDouble(c.fields, 3, std::numeric_limits<double>::infinity());
        PutDouble(c.fields, 4, -std::numeric_limits<double>::infinity());
        PutDouble(c.fields, 6, 0.05);
        PutDouble(c.fields, 7, 100.0);
        // 0.05 matches no amplitude step and gives index 0, while 100 is a known frequency step,
        // index 5.
        c.expect.amplitudeStepIndex = 0;
        c.expect.frequencyStepIndex = 5;
        cases.push_back(c);
    }
    {
        Case c{"a negative code and the DC code", {}, start};
        PutU32Field(c.fields, kTfInt, 1, uint32_t(-1));
        // A second field with the same tag: the waveform is still expected to be 5, so a valid
        // code after a bad one is not picked up.
        PutU32Field(c.fields, kTfInt, 1, 8);
        c.expect.amplitudeStepIndex = 0;
        c.expect.frequencyStepIndex = 0;
        cases.push_back(c);
    }
    {
        Case c{"DC code alone", {}, start};
        // Shows that 8 is accepted by itself, so the case before doesn't fail on the code's range.
        PutU32Field(c.fields, kTfInt, 1, 8);
        PutU32Field(c.fields, kTfBool, 5, 0);
        c.expect.waveform = 8;
        c.expect.automatic = false;
        c.expect.amplitudeStepIndex = 0;
        c.expect.frequencyStepIndex = 0;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SignalGeneratorSettings got = ReadBack(Record(c.fields), start);
        EXPECT_EQ(got.waveform, c.expect.waveform);
        EXPECT_EQ(got.frequency, c.expect.frequency);
        EXPECT_EQ(got.amplitude, c.expect.amplitude);
        EXPECT_EQ(got.level, c.expect.level);
        EXPECT_EQ(got.amplitudeStepIndex, c.expect.amplitudeStepIndex);
        EXPECT_EQ(got.frequencyStepIndex, c.expect.frequencyStepIndex);
        EXPECT_EQ(got.automatic, c.expect.automatic);
    }
}

TEST(SignalGeneratorItem, ADamagedRecordAnswersItsError) {
    std::vector<uint8_t> bytes = Record({});
    // Changes the low byte of the length, so a record of 5 bytes claims 200.
    bytes[0] = 200;  // longer than the bytes there are
    TaggedFile record;
    EXPECT_NE(record.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    SignalGeneratorSettings s;
    const SignalGeneratorSettings before = s;
    // Reading goes ahead on the record that failed to open: the reader must return an error from 1
    // to 99 and leave the settings as they were.
    const int e = ReadSignalGeneratorItem(record, s);
    EXPECT_GE(e, 1);
    EXPECT_LE(e, 99);
    EXPECT_EQ(s.waveform, before.waveform);
    EXPECT_EQ(s.amplitude, before.amplitude);
}

}  // namespace
