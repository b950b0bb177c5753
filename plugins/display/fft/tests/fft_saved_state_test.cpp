// The FFT display's saved state as plain records: the bytes of the display's and an input's fields, the
// spectrum with its last amplitude, and the reader's treatment of missing and out-of-range values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "FFTSavedState.h"
#include "base/TaggedFile.h"

namespace {

// Each expected record is built by hand, byte by byte, and compared with what the writer puts into
// a TaggedFile, so a change in layout, order or width fails here. Header starts an entry, Put and
// PutDoubles add its value, and Finished stores the total length once the last entry is in. In the
// other direction, hand-built bytes are opened with OpenMemory and read into a record holding its
// defaults, which shows what the reader accepts and what it leaves or corrects.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// An entry starts with eight bytes, low byte first: four for the payload size, two for the type,
// two for the tag. Tag 1003 (0x03EB) is stored as EB 03. The size leaves out these eight bytes.
void Header(std::vector<uint8_t>& out, uint32_t size, uint16_t type, uint16_t tag) {
    const uint8_t h[8] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
                          uint8_t(type), uint8_t(type >> 8), uint8_t(tag),        uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
}
// The payload is four bytes for a kTfBool as well as for a kTfInt, so either entry takes 12 bytes.
// The cast to unsigned makes the shifts of a negative value well defined: -1 gives four FF bytes.
void Put(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t value) {
    Header(out, 4, type, tag);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}
// One double and an array are laid out alike and differ in type and size: 8 for one value, 24 for
// three. memcpy keeps the exact bits, so 0.1 or NAN can be compared or read back without rounding.
void PutDoubles(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, std::vector<double> values) {
    Header(out, uint32_t(values.size() * 8), type, tag);
    const size_t at = out.size();
    out.resize(at + values.size() * 8);
    std::memcpy(out.data() + at, values.data(), values.size() * 8);
}
// The total counts its own four bytes and the zero byte after them, which is why each buffer
// starts with five zeros. It must be called after the last entry, or the stored length is too
// small.
std::vector<uint8_t> Finished(std::vector<uint8_t> bytes) {
    const uint32_t total = uint32_t(bytes.size());
    std::memcpy(bytes.data(), &total, 4);
    return bytes;
}

TEST(FftSavedStateRecord, DisplayBytesAreTheHandBuiltOnesInTheirOrder) {
    FFTSavedDisplay d;
    d.toolBar[2] = 0;
    d.legendVisible = 0;
    d.drivesSampling = 0;
    d.frequencyMinimum = 10, d.frequencyMaximum = 500;
    d.amplitudeFlags[5] = 0;
    d.amplitudeMaximum = 2.5;
    d.activeId = 1, d.fftSize = 1024, d.sampleRateIndex = 14;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteFFTDisplay(r, d), 0);
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    // toolBar[i] has tag i + 2, so the cleared toolBar[2] is the 0 at tag 4.
    for (uint16_t tag = 2; tag <= 8; ++tag) Put(expected, kTfBool, tag, tag == 4 ? 0 : 1);
    const uint16_t order[] = {9, 10, 11, 13, 14, 12, 15, 16, 18, 17};  // 12 after 14, 17 after 18
    for (uint16_t tag : order) Put(expected, kTfBool, tag, tag == 12 || tag == 15 || tag == 18 ? 0 : 1);
    for (uint16_t tag = 19; tag <= 24; ++tag) Put(expected, kTfBool, tag, tag <= 21 ? 1 : 0);
    PutDoubles(expected, kTfDouble, 25, {10});
    PutDoubles(expected, kTfDouble, 26, {500});
    for (uint16_t tag = 27; tag <= 32; ++tag) Put(expected, kTfBool, tag, tag <= 29 ? 1 : 0);
    PutDoubles(expected, kTfDouble, 33, {0});
    PutDoubles(expected, kTfDouble, 34, {2.5});
    Put(expected, kTfInt, 35, 1);
    Put(expected, kTfInt, 36, 1024);
    Put(expected, kTfInt, 37, 14);
    // Whole vectors are compared, so an entry with the right value in the wrong place fails too.
    EXPECT_EQ(Bytes(r), Finished(expected));
}

TEST(FftSavedStateRecord, InputBytesHoldTheSpectrumAndItsLastAmplitude) {
    FFTSavedInput in;
    in.options[1] = 1, in.options[4] = 0;
    in.lineWidth = 2;
    in.verticalOffset = 0.5;
    in.spectrumRate = 100, in.pointCount = 3;
    in.hasSpectrum = true;
    // Three points need four elements, because values[0] is not an amplitude: the amplitudes are
    // values[1] to values[3].
    in.values[0] = 2, in.values[1] = 0.1, in.values[2] = 0.9, in.values[3] = 0.4;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteFFTInput(r, in), 0);
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    // Options 1 and 4 are set above; the 1, 0 and 1 for options 0, 2 and 3 are the defaults of
    // FFTSavedInput.
    const int flags[] = {1, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i) Put(expected, kTfBool, uint16_t(1003 + i), flags[i]);
    Put(expected, kTfInt, 1008, 2);
    Put(expected, kTfBool, 1009, 0);
    PutDoubles(expected, kTfDouble, 1010, {0});
    PutDoubles(expected, kTfDouble, 1011, {0});
    Put(expected, kTfBool, 1012, 0);
    PutDoubles(expected, kTfDouble, 1013, {0});
    PutDoubles(expected, kTfDouble, 1014, {0});
    PutDoubles(expected, kTfDouble, 1018, {0.5});
    PutDoubles(expected, kTfDouble, 1016, {100});
    PutDoubles(expected, kTfDouble, 1017, {3});
    PutDoubles(expected, kTfDoubleArray, 1015, {2, 0.1, 0.9});  // P values, as before
    PutDoubles(expected, kTfDouble, 1019, {0.4});               // and the last amplitude
    EXPECT_EQ(Bytes(r), Finished(expected));

    TaggedFile back;
    const std::vector<uint8_t> bytes = Bytes(r);
    ASSERT_EQ(back.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    FFTSavedInput read;
    ReadFFTInput(back, read);
    EXPECT_TRUE(read.hasSpectrum);
    EXPECT_EQ(read.pointCount, 3);
    // The loop runs to index 3 inclusive, as the value there comes from tag 1019 and not from the
    // array.
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(read.values[i], in.values[i]) << i;
    EXPECT_EQ(read.lineWidth, 2);
    EXPECT_EQ(read.options[4], 0);
    // Without a finished spectrum, no values at all.
    in.hasSpectrum = false;
    TaggedFile none;
    ASSERT_EQ(none.Create(0, false), 0);
    ASSERT_EQ(WriteFFTInput(none, in), 0);
    // The array entry takes 8 + 24 bytes and the last amplitude 8 + 8, so 261 bytes become 213.
    // The rate and the point count are still written.
    EXPECT_EQ(Bytes(none).size(), expected.size() - (8 + 24) - (8 + 8));
}

TEST(FftSavedStateRecord, ARecordWithoutTheLastAmplitudeRestoresAsBefore) {
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0};
    PutDoubles(bytes, kTfDouble, 1017, {2});
    PutDoubles(bytes, kTfDoubleArray, 1015, {2, 0.5});
    bytes = Finished(bytes);
    TaggedFile r;
    ASSERT_EQ(r.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    FFTSavedInput in;
    // The 7 stands for a leftover value. With two points the last amplitude belongs in values[2],
    // and without tag 1019 the reader has to put 0 there and not keep what it finds.
    in.values[2] = 7;
    ReadFFTInput(r, in);
    ASSERT_TRUE(in.hasSpectrum);
    EXPECT_EQ(in.values[1], 0.5);
    EXPECT_EQ(in.values[2], 0);
}

TEST(FftSavedStateRecord, OutOfRangeValuesAreTakenAsMissing) {
    struct Case {
        uint16_t type, tag;
        // 65536 is a power of two but too long, 1000 is no power of two and 8 is below the minimum
        // of 16. The rate table runs from 0 to 21, so 99 and -1 lie outside it.
        int32_t value;
    } cases[] = {{kTfInt, 36, 65536}, {kTfInt, 36, 1000}, {kTfInt, 36, 8}, {kTfInt, 37, 99}, {kTfInt, 37, -1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = {0, 0, 0, 0, 0};
        Put(bytes, c.type, c.tag, c.value);
        bytes = Finished(bytes);
        TaggedFile r;
        ASSERT_EQ(r.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
        FFTSavedDisplay d;
        ReadFFTDisplay(r, d);
        // Both fields are checked in each case: the rejected one keeps its default, and the one
        // absent from the record must not be disturbed.
        EXPECT_EQ(d.fftSize, 512) << c.tag << " " << c.value;
        EXPECT_EQ(d.sampleRateIndex, 11) << c.tag << " " << c.value;
    }
    // Non-finite ranges; point counts that are too large, not whole, or of another length; line widths.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0};
    PutDoubles(bytes, kTfDouble, 25, {NAN});
    PutDoubles(bytes, kTfDouble, 34, {INFINITY});
    bytes = Finished(bytes);
    TaggedFile ranges;
    ASSERT_EQ(ranges.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    FFTSavedDisplay d;
    ReadFFTDisplay(ranges, d);
    EXPECT_EQ(d.frequencyMinimum, 0);
    // An infinite maximum counts as not read, and this flag records that.
    EXPECT_FALSE(d.amplitudeMaximumRead);
    struct InputCase {
        double count;
        int values;
        int32_t width;
        // Widths are moved to the nearest end of 1 to 3, so 0 gives 1 and 9 gives 3, while 2
        // passes unchanged. In the third case the count of 3 is valid by itself but the array
        // holds two values, which is enough to drop the spectrum.
        int expectedWidth;
    } inputs[] = {{100000, 4, 0, 1}, {2.5, 2, 9, 3}, {3, 2, 2, 2}};
    for (const InputCase& c : inputs) {
        std::vector<uint8_t> b = {0, 0, 0, 0, 0};
        Put(b, kTfInt, 1008, c.width);
        PutDoubles(b, kTfDouble, 1017, {c.count});
        PutDoubles(b, kTfDoubleArray, 1015, std::vector<double>(size_t(c.values), 1.0));
        b = Finished(b);
        TaggedFile r;
        ASSERT_EQ(r.OpenMemory(b.data(), uint32_t(b.size())), 0);
        FFTSavedInput in;
        ReadFFTInput(r, in);
        EXPECT_FALSE(in.hasSpectrum) << c.count;
        EXPECT_EQ(in.lineWidth, c.expectedWidth) << c.count;
        EXPECT_LE(in.pointCount, 4096);
    }
}

}  // namespace
