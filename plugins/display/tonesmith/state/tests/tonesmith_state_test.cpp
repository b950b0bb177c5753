// Tonesmith's saved state as plain records: the bytes of the settings and of voice records in both
// modes, and the reader's treatment of missing and out-of-range values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "TonesmithSavedState.h"
#include "base/TaggedFile.h"

namespace {

// ReadAll hands over an array that is owned here from then on, with its length in size. A null
// result becomes an empty vector, which equals no hand-built record, so a failed read shows up as
// a failed comparison.
std::vector<uint8_t> RecordBytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}
// Lays out one field: four bytes of payload size, two of type and two of tag, low byte first, then
// the payload. Tag 501 (0x01F5) with a four-byte value starts 04 00 00 00, then the type, then F5
// 01. The payload is copied as it lies in memory, so its byte order is the host's.
void Field(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, const void* data, uint32_t size) {
    const uint8_t h[8] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
                          uint8_t(type), uint8_t(type >> 8), uint8_t(tag),        uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
// Booleans go through here too, as kTfBool with a full four-byte payload.
void Int(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t v) { Field(out, type, tag, &v, 4); }
void Real(std::vector<uint8_t>& out, uint16_t tag, double v) { Field(out, kTfDouble, tag, &v, 8); }
// Overwrites the first four bytes with the length of the whole record, those four included, so it
// must run after the last field is added.
void Finish(std::vector<uint8_t>& out) {
    const uint32_t total = uint32_t(out.size());
    std::memcpy(out.data(), &total, 4);
}
// Four bytes of room for the length that Finish fills in, and a fifth that stays 0.
std::vector<uint8_t> Begin() { return {0, 0, 0, 0, 0}; }
// A nested record's field: its bytes behind the text-order mark.
void Nested(std::vector<uint8_t>& out, uint16_t tag, const std::vector<uint8_t>& child) {
    std::vector<uint8_t> body = {0xFF, 0xFE};
    body.insert(body.end(), child.begin(), child.end());
    Field(out, kTfRecord, tag, body.data(), uint32_t(body.size()));
}

TEST(TonesmithState, SettingsAndVoiceRecordsAreTheHandBuiltBytes) {
    SoundSettings s;
    s.mode = 0, s.selectedVoice = 1, s.voiceCount = 2, s.view = 2, s.soundOn = true, s.showPhaseHandle = true;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteSoundSettings(r, s, {0.005, 5000, 5}), 0);
    SoundVoiceRecord voice;
    voice.frequency = 440, voice.amplitude = 0.5, voice.phase = -1, voice.on = true;
    ASSERT_TRUE(WriteSoundVoice(r, 0, voice));
    std::vector<uint8_t> expected = Begin();
    Int(expected, kTfInt, 501, 0), Int(expected, kTfInt, 502, 1), Int(expected, kTfInt, 503, 2);
    Int(expected, kTfBool, 504, 1), Int(expected, kTfBool, 505, 0), Int(expected, kTfInt, 506, 2);
    // The record is compared byte for byte, so the fields must stand here in the order they are
    // written: 512 and 513 come before 508.
    Real(expected, 507, 344.0), Int(expected, kTfBool, 512, 1), Int(expected, kTfBool, 513, 1);
    Int(expected, kTfBool, 508, 1);
    Real(expected, 509, 0.005), Real(expected, 510, 5000), Real(expected, 511, 5);
    const int flags[9] = {0, 1, 1, 0, 1, 1, 1, 1, 1};
    // Entry i belongs to tag 1502 + i, so the two zeros are tags 1502 and 1505.
    for (int i = 0; i < 9; ++i) Int(expected, kTfBool, uint16_t(1502 + i), flags[i]);
    Int(expected, kTfBool, 2001, 0), Int(expected, kTfInt, 2008, 3);
    std::vector<uint8_t> child = Begin();
    Real(child, 1001, 440), Real(child, 1002, 0.5), Real(child, 1003, -1), Int(child, kTfBool, 1004, 1);
    // The child's length must be in place before Nested copies its bytes. It comes to 5 + 3 x 16 +
    // 12 = 65, so the field in the parent has size 67 with the two-byte mark.
    Finish(child);
    Nested(expected, 1000, child);
    Finish(expected);
    EXPECT_EQ(RecordBytes(r), expected);

    // Keyboard mode: the key's row, place and voice.
    TaggedFile k;
    ASSERT_EQ(k.Create(0, false), 0);
    SoundVoiceRecord key;
    key.key = {1, 9, 2};
    // With mode 1 only the three key fields are written; frequency, amplitude, phase and the on
    // flag are left out of the child.
    ASSERT_TRUE(WriteSoundVoice(k, 1, key));
    std::vector<uint8_t> keyChild = Begin();
    Int(keyChild, kTfInt, 2005, 1), Int(keyChild, kTfInt, 2006, 9), Int(keyChild, kTfInt, 2007, 2);
    Finish(keyChild);
    std::vector<uint8_t> keyRecord = Begin();
    Nested(keyRecord, 1000, keyChild);
    Finish(keyRecord);
    EXPECT_EQ(RecordBytes(k), keyRecord);

    // Read back: the same settings, ranges and records.
    SoundSettings back;
    SoundRanges ranges;
    ReadSoundSettings(r, back, ranges);
    EXPECT_EQ(back.selectedVoice, 1);
    EXPECT_EQ(back.voiceCount, 2);
    EXPECT_EQ(back.view, 2);
    EXPECT_TRUE(back.soundOn);
    EXPECT_TRUE(back.showPhaseHandle);
    EXPECT_EQ(ranges.time, 0.005);
    EXPECT_EQ(ranges.frequency, 5000);
    EXPECT_EQ(ranges.distance, 5);
    SoundVoiceRecord v;
    ASSERT_TRUE(ReadSoundVoice(r, 1, 0, v));
    EXPECT_EQ(v.frequency, 440);
    EXPECT_EQ(v.phase, -1);
    EXPECT_TRUE(v.on);
    // Voice records are counted from 1 and r holds just one, so asking for the second returns
    // false.
    EXPECT_FALSE(ReadSoundVoice(r, 2, 0, v));
    SoundVoiceRecord kv;
    ASSERT_TRUE(ReadSoundVoice(k, 1, 1, kv));
    EXPECT_EQ(kv.key.row, 1);
    EXPECT_EQ(kv.key.key, 9);
    EXPECT_EQ(kv.key.voice, 2);
}

TEST(TonesmithState, OutOfRangeValuesAreTreatedAsMissing) {
    struct Case {
        uint16_t tag;
        bool isInt;
        double value;
    } cases[] = {{501, true, 2},    {503, true, 0},         {503, true, 9},   {506, true, 3},   {506, true, -1},
                 {2008, true, 6},   {2008, true, 0},        {502, true, 4},   {507, false, 0},  {507, false, -344},
                 {507, false, NAN}, {509, false, INFINITY}, {510, false, -1}, {511, false, NAN}};
    // Each case puts one bad value into an otherwise empty record. NaN fails every ordered
    // comparison and infinity passes a plain test for being above zero, so each needs a case
    // besides 0 and the negative numbers.
    for (const Case& c : cases) {
        TaggedFile r;
        ASSERT_EQ(r.Create(0, false), 0);
        if (c.isInt)
            r.WriteInt(c.tag, int32_t(c.value));
        else
            r.WriteDouble(c.tag, c.value);
        SoundSettings s;
        SoundRanges ranges;
        ReadSoundSettings(r, s, ranges);
        // The comparison is with freshly constructed objects, not literals, so the test still
        // holds if a default changes.
        const SoundSettings d;
        const SoundRanges dr;
        EXPECT_EQ(s.mode, d.mode) << c.tag;
        EXPECT_EQ(s.voiceCount, d.voiceCount) << c.tag;
        EXPECT_EQ(s.view, d.view) << c.tag;
        EXPECT_EQ(s.baseOctave, d.baseOctave) << c.tag;
        EXPECT_EQ(s.selectedVoice, d.selectedVoice) << c.tag;
        EXPECT_EQ(s.speedOfSound, d.speedOfSound) << c.tag;
        EXPECT_EQ(ranges.time, dr.time) << c.tag;
        EXPECT_EQ(ranges.frequency, dr.frequency) << c.tag;
        EXPECT_EQ(ranges.distance, dr.distance) << c.tag;
        // A refused or absent field must not leave an error behind on the file.
        EXPECT_EQ(r.GetError(), 0) << c.tag;
    }
    // A voice record's missing fields keep the previous record's values; keys out of range are free.
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    {
        TaggedFile a, b;
        ASSERT_EQ(a.Create(0, true), 0);
        a.WriteDouble(1001, 880), a.WriteDouble(1002, 0.25), a.WriteInt(2005, 2), a.WriteInt(2006, 12);
        r.WriteRecord(1000, a);
        ASSERT_EQ(b.Create(0, true), 0);
        // NaN stands in for a missing frequency, and the amplitude is really absent; row 1 and key
        // 3 are valid, voice 7 is not.
        b.WriteDouble(1001, NAN), b.WriteInt(2005, 1), b.WriteInt(2006, 3), b.WriteInt(2007, 7);
        r.WriteRecord(1000, b);
    }
    SoundVoiceRecord v;
    ASSERT_TRUE(ReadSoundVoice(r, 1, 0, v));
    // The same v goes through both reads on purpose: the second finds no usable frequency or
    // amplitude and leaves the 880 and 0.25 of the first.
    ASSERT_TRUE(ReadSoundVoice(r, 2, 0, v));
    EXPECT_EQ(v.frequency, 880);
    EXPECT_EQ(v.amplitude, 0.25);
    SoundVoiceRecord k;
    ASSERT_TRUE(ReadSoundVoice(r, 1, 1, k));
    // Key 12 lies past the last key, 11, and that frees the whole key: the row reads 99 as well,
    // although 2 is a valid row.
    EXPECT_EQ(k.key.row, 99);
    EXPECT_EQ(k.key.key, 99);
    ASSERT_TRUE(ReadSoundVoice(r, 2, 1, k));
    EXPECT_EQ(k.key.row, 1);
    EXPECT_EQ(k.key.key, 3);
    // The bad voice number 7 is dropped by itself and does not cost the record its row and key.
    EXPECT_EQ(k.key.voice, 0);
}

}  // namespace
