/*
 * Checks that QuickdeckFile writes the expected bytes and reads back, refuses or reports what it
 * is given. Most tests build a file with the helpers of qdtest, put it into the fixture's
 * temporary folder, and compare the result code and the content that Load or Open hands back; the
 * saving tests go the other way and compare the written bytes with hand-built ones. The global
 * allocation functions are replaced for the whole program, and one test turns on their watch
 * around a read to see the largest request made.
 */
#include "quickdeck/QuickdeckFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/Records.h"
#include "platform/path.h"
#include "dotqd_test_runs.h"
#include "testsupport/TaggedBytes.h"
#include "testsupport/TempFolder.h"

// The largest single allocation of the program while a test watches, so that a count read from a file
// can be shown to size nothing; requests past 4 GiB are refused rather than tried.
namespace {
// Atomic because operator new may be called from several threads. Both are constant-initialized,
// so allocations made while other globals are being constructed already find them valid.
std::atomic<bool> g_watchAllocations{false};
std::atomic<size_t> g_largestAllocation{0};
}  // namespace

// Replaces the program's allocation function, so standard containers with the default allocator
// pass through it too. It must not allocate with new itself, or it would call itself without end.
void* operator new(size_t n) {
    if (g_watchAllocations) {
        // Keeps the maximum without a lock. A failed exchange reloads seen with the current value,
        // so the loop tries again only while n is still the larger: if another thread has stored
        // 500 meanwhile, a request of 300 stops there.
        size_t seen = g_largestAllocation;
        while (n > seen && !g_largestAllocation.compare_exchange_weak(seen, n)) {
        }
    }
    // Comes after the recording, so a request that is refused still shows in g_largestAllocation.
    // The limit holds whether or not a test is watching, and the shift by 32 needs a size_t of 64
    // bits.
    if (n > (size_t{1} << 32)) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failure here; asking for one byte gives a
    // request of zero a pointer of its own, as operator new must.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Goes through the throwing form so that these requests are watched and limited as well, and turns
// its exception into the null that a nothrow caller tests for.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
// Memory from the replaced operator new comes from malloc, so it has to go back through free. The
// sized and nothrow forms below are replaced for the same reason; the standard array forms call
// these by default.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace qdtest;
using testsupport::tagged::Dbl;
using testsupport::tagged::Field;
using testsupport::tagged::U32;
using testsupport::tagged::Wide;

class QuickdeckFileTest : public ::testing::Test {
protected:
    WString PathOf(const std::string& name) const { return WString(platform::FromHostPath(scratch_ / name)); }
    // Reads hand-made bytes as a file of their own.
    int ReadBytes(const Bytes& bytes, QuickdeckContent* out, int32_t filter = -1) {
        const std::string name = "in" + std::to_string(++files_) + ".qd";
        scratch_.Put(name, bytes);
        return QuickdeckFile::Load(PathOf(name), kQuickdeckKind, filter, out);
    }
    int files_ = 0;
    // gtest constructs a new fixture for each test, so the folder and the counter above are not
    // shared between tests, and names such as empty.qd can be used again.
    testsupport::TempFolder scratch_{"quickdeck-file"};
};

TEST_F(QuickdeckFileTest, ASessionWithoutASensorIsSeventySixBytes) {
    QuickdeckContent content;
    content.programKind = kQuickdeckKind;
    ASSERT_EQ(QuickdeckFile::Save(PathOf("empty.qd"), content), 0);
    // The lengths are passed explicitly because the literals hold zero bytes, at which a plain C
    // string would end. The pieces add up to 7 + 8 + 32 + 2 + 12 + 15 = 76. The last 15 are the
    // empty 6000 record, which is written even when there is nothing to put into it.
    const Bytes expected = Bytes("\xFF\xFE\x4A\x00\x00\x00\x00", 7) + Bytes("\x22\x00\x00\x00\x0A\x00\x01\x00", 8) +
                           Bytes("Z\0a\0r\0v\0o\0 \0S\0n\0a\0p\0 \0D\0e\0c\0k\0!\0", 32) + Bytes("\0\0", 2) +
                           Bytes("\x04\x00\x00\x00\x03\x00\x02\x00\x41\x54\x89\x00", 12) +
                           Bytes("\x07\x00\x00\x00\x12\x00\x70\x17\xFF\xFE\x05\x00\x00\x00\x00", 15);
    ASSERT_EQ(expected.size(), 76u);
    EXPECT_EQ(testsupport::ReadFile(scratch_ / "empty.qd"), expected);
    // A datasheet without a sensor record is not written.
    content.sheet = QuickdeckDataSheet{7, {1, 2, 3}};
    // Saves over the file just written, so the comparison below also shows that the second save
    // leaves nothing extra behind.
    ASSERT_EQ(QuickdeckFile::Save(PathOf("empty.qd"), content), 0);
    EXPECT_EQ(testsupport::ReadFile(scratch_ / "empty.qd"), expected);
}

TEST_F(QuickdeckFileTest, ASensorWithAFullAndAnEmptyRunMatchesItsBytesAndReadsBack) {
    QuickdeckContent content;
    content.programKind = kQuickdeckKind;
    QuickdeckSensor& sensor = content.sensors.emplace_back();
    sensor.sensorId = 136;
    QuickdeckMeasurement& m = sensor.measurements.emplace_back();
    m.measurementId = 1;
    m.runs.push_back(MakeRun(u"Run 1", {{0, 21.5}, {0.5, 21.75}, {1, -3}}));
    m.runs.push_back(MakeRun(u"Run 2", {}));
    // A negative first key and a second key above 255 show that sign and both bytes of a 16-bit
    // key survive the trip.
    m.series.push_back({WString(u"Series 1"), {{-2, 300, 1.25}}});
    QuickdeckMeasurement& second = sensor.measurements.emplace_back();
    second.measurementId = 2;
    // 65537 is 0x10001: cut to 16 bits it would read back as 1. The zero in the middle of the
    // bytes shows that the stored length, not a terminator, ends the datasheet.
    content.sheet = QuickdeckDataSheet{65537, {0xAB, 0x00, 0xCD}};
    // The last argument writes fields of the caller's own; they land inside the 6000 record, as
    // Int(1, 42) in the expected bytes shows.
    ASSERT_EQ(QuickdeckFile::Save(PathOf("s.qd"), content, [](TaggedFile& f) { return f.WriteInt(1, 42); }), 0);

    // The kind byte of a run or measurement is its position in the list: Run 1 has 0 and Run 2 has
    // 1, whatever the measurement's id. Runs come before series, and the run without samples has a
    // count of 0 and neither of the arrays 3003 and 3004. The comparison is byte for byte, so a
    // change of order in Save breaks it.
    const Bytes measurement1 =
        Long(2001, 1) + RunBytes(0, u"Run 1", {0, 0.5, 1}, {21.5, 21.75, -3}, 3) + RunBytes(1, u"Run 2", {}, {}, 0) +
        Nested(
            4000, 0,
            Text(4001, u"Series 1") + Long(4002, 1) + Short(4003, -2) + Short(4004, 300) + Field(7, 4005, Dbl(1.25)));
    const Bytes sensorRecord = Long(1001, 136) + Nested(2000, 0, measurement1) + Nested(2000, 1, Long(2001, 2));
    const Bytes sheet = Long(1501, 65537) + Long(1502, 3) + Field(19, 1503, Bytes("\xAB\x00\xCD", 3));
    const Bytes expected =
        Record(0, Head() + Nested(1000, 0, sensorRecord) + Nested(1500, 0, sheet) + Nested(6000, 0, Int(1, 42)));
    EXPECT_EQ(testsupport::ReadFile(scratch_ / "s.qd"), expected);

    QuickdeckContent back;
    ASSERT_EQ(QuickdeckFile::Load(PathOf("s.qd"), kQuickdeckKind, -1, &back), 0);
    ASSERT_EQ(back.sensors.size(), 1u);
    EXPECT_EQ(back.sensors[0].sensorId, 136);
    ASSERT_EQ(back.sensors[0].measurements.size(), 2u);
    const QuickdeckMeasurement& r = back.sensors[0].measurements[0];
    EXPECT_EQ(r.measurementId, 1);
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0]->GetName().ToU16(), u"Run 1");
    EXPECT_EQ(SamplesOf(*r.runs[0]), (std::vector<std::pair<double, double>>{{0, 21.5}, {0.5, 21.75}, {1, -3}}));
    EXPECT_EQ(r.runs[1]->GetName().ToU16(), u"Run 2");
    EXPECT_EQ(r.runs[1]->GetSampleCount(), 0u);
    ASSERT_EQ(r.series.size(), 1u);
    EXPECT_EQ(r.series[0].name.ToU16(), u"Series 1");
    ASSERT_EQ(r.series[0].points.size(), 1u);
    EXPECT_EQ(r.series[0].points[0].firstKey, -2);
    EXPECT_EQ(r.series[0].points[0].secondKey, 300);
    EXPECT_EQ(r.series[0].points[0].value, 1.25);
    EXPECT_EQ(back.sensors[0].measurements[1].measurementId, 2);
    ASSERT_TRUE(back.sheet);
    EXPECT_EQ(back.sheet->sensorKey, 65537);
    EXPECT_EQ(back.sheet->bytes, (std::vector<uint8_t>{0xAB, 0x00, 0xCD}));
    // Another program's kind is refused, with nothing loaded.
    EXPECT_EQ(QuickdeckFile::Load(PathOf("s.qd"), 1130001, -1, &back), 2);
    // back still held the sensor of the successful load above, so an empty list shows that a
    // refusal clears the caller's content and does not merely leave it alone.
    EXPECT_TRUE(back.sensors.empty());
}

TEST_F(QuickdeckFileTest, RefusedFilesLoadNothing) {
    // A sensor with a good run, the same in each case, so that only the head can be the cause of
    // the refusal.
    const Bytes body =
        Nested(1000, 0, Long(1001, 136) + Nested(2000, 0, Long(2001, 1) + RunBytes(0, u"A", {0}, {1}, 1)));
    struct Case {
        const char* what;
        Bytes head;
    } cases[] = {
        {"another signature", Text(1, u"Zarvo Snap Deck?") + Long(2, kQuickdeckKind)},
        {"the signature in another case", Text(1, u"ZARVO Snap Deck!") + Long(2, kQuickdeckKind)},
        {"no signature", Long(2, kQuickdeckKind)},
        {"another kind", Head(1130001)},
        {"no kind", Text(1, u"Zarvo Snap Deck!")},
        {"the kind as another type", Text(1, u"Zarvo Snap Deck!") + Field(7, 2, Dbl(kQuickdeckKind))},
    };
    for (const Case& c : cases) {
        QuickdeckContent out;
        // Put in beforehand so that the check for an empty list fails if Load returns without
        // clearing its output.
        out.sensors.emplace_back();
        EXPECT_EQ(ReadBytes(Record(0, c.head + body), &out), 2) << c.what;
        EXPECT_TRUE(out.sensors.empty()) << c.what;
        EXPECT_FALSE(out.sheet) << c.what;
    }
    // Four bytes hold the mark and only half of the record's four-byte length. That gives 1, a
    // different result from the 2 for a readable file with the wrong head.
    QuickdeckContent out;
    EXPECT_EQ(ReadBytes(Bytes("\xFF\xFE\x09\x00", 4), &out), 1);
}

// What a program opens is refused by its kind and, for a program that keeps to one sensor
// (QdTemperature and QdMotion share a kind), the file's first sensor; a file without a sensor has nothing to
// show of another one.
TEST_F(QuickdeckFileTest, OpenRefusesAnotherKindAndAnotherProgramsSensor) {
    const auto file = [&](const std::string& name, const Bytes& sensors) {
        scratch_.Put(name, Record(0, Head(1130001) + sensors));
        return PathOf(name);
    };
    const Bytes motion =
        Nested(1000, 0, Long(1001, 1130) + Nested(2000, 0, Long(2001, 1) + RunBytes(0, u"A", {0}, {1}, 1)));
    // Each file is written once and opened by several cases, so the cases differ only in the kind
    // and filter asked for.
    const WString motionFile = file("motion.qd", motion), empty = file("empty.qd", "");
    struct Case {
        const char* what;
        WString path;
        int32_t kind, filter;
        int result;
    } cases[] = {
        {"the kind's own sensor", motionFile, 1130001, 1130, QuickdeckFile::kOk},
        {"any sensor", motionFile, 1130001, -1, QuickdeckFile::kOk},
        {"another sensor of the kind", motionFile, 1130001, 136, QuickdeckFile::kRefused},
        {"another kind", motionFile, kQuickdeckKind, -1, QuickdeckFile::kRefused},
        {"no sensor", empty, 1130001, 136, QuickdeckFile::kOk},
        {"no file", PathOf("missing.qd"), 1130001, 136, QuickdeckFile::kNotOpened},
    };
    for (const Case& c : cases) {
        TaggedFile root;
        QuickdeckContent content;
        QuickdeckProblem why;
        EXPECT_EQ(QuickdeckFile::Open(root, c.path, c.kind, c.filter, &content, &why), c.result) << c.what;
    }
}

// What a program opens: the file's layout walked before anything is read. A file that begins otherwise than a
// full-screen file, or whose records or fields do not fit where they lie, is refused with what is wrong and where
// (bytes from the file's start), and nothing of it is read; a sound file reads as Load reads it.
TEST_F(QuickdeckFileTest, OpenTellsWhatIsWrongAndWhere) {
    using Damage = QuickdeckProblem::Damage;
    const Bytes head = Head();
    const Bytes sensor =
        Nested(1000, 0, Long(1001, 136) + Nested(2000, 0, Long(2001, 0) + RunBytes(0, u"Run 1", {0, 1}, {2, 3}, 2)));
    const Bytes sound = Record(0, head + sensor + Nested(6000, 0, ""));
    // Offsets are counted from the file's start. The root takes 2 bytes of mark, 4 of length and 1
    // of kind, so its fields begin at 7. The head has 54 bytes, and a field's own header (length,
    // type, tag) has 8, which puts the sensor's record at 7 + 54 + 8 = 69.
    const size_t fields = 2 + 5, sensorAt = fields + head.size() + 8;
    Bytes recordLonger = sound;
    // Lengths are little-endian and follow the two bytes of the mark, so this is the second byte
    // of the length. It was 0, the length being 139; now the record claims 0x7F8B, or 32651 bytes.
    recordLonger[sensorAt + 3] = char(0x7F);  // the sensor record's header: longer than its field
    Bytes fieldPast = sound;
    // Searching for the encoded field finds its header, where damage to a field is reported,
    // without adding up the sizes before it.
    const size_t timesAt = fieldPast.find(Doubles(3003, {0, 1}));
    // The two times take 16 bytes, so with 1 in its second byte the length reads 256 + 16 = 272.
    // The root's own length still fits the file, and the damage expected is kFieldCut at this
    // field, not kFileCut.
    fieldPast[timesAt + 1] = char(0x01);  // the times' length: 264 bytes, past the run
    Bytes oddDoubles = sound;
    // Only the low byte changes, from 16 to 15. The field still fits inside its run, so what is
    // wrong is its size alone: 15 is not a multiple of the 8 bytes of a double.
    oddDoubles[timesAt] = char(15);  // 15 bytes of doubles
    const Bytes zeros = Record(0, head + Bytes(64, '\0'));
    // Field type 3 holds four bytes, as Long writes it, but gets two here. This field is the last
    // in the file, 8 bytes of header and 2 of data, hence the expected position of size - 10.
    const Bytes screenPicture = Record(0, head + Nested(6000, 0, Nested(5000, 0, Field(3, 5002, Bytes(2, '\0')))));
    // Bytes no writer made: a fixed stream, so that each case finds its damage at the same byte every time.
    Bytes random(3000, '\0');
    uint32_t state = 12345;
    // Unsigned arithmetic wraps at 32 bits by definition, so the stream is the same on every
    // platform. The top byte is taken from each state: the first is 3554416254, which gives 211.
    for (char& b : random) b = char((state = state * 1103515245u + 12345u) >> 24);
    std::vector<double> hundred(100);
    for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = double(i);
    const Bytes longRun = Record(
        0, head +
               Nested(1000, 0,
                      Long(1001, 136) + Nested(2000, 0, Long(2001, 0) + RunBytes(0, u"Run 1", hundred, hundred, 100))) +
               Nested(6000, 0, ""));
    const size_t longTimesAt = longRun.find(Doubles(3003, hundred));
    // The two checks keep the cut at byte 500 inside the times. Their field begins at 162 and runs
    // for 8 + 800 bytes to 970; if the layout before it grew past 500, the case would test another
    // field without saying so.
    ASSERT_LT(longTimesAt, 500u);
    ASSERT_GT(longTimesAt + 8 + 800, 500u);
    Bytes rootLeavesOutItsSignature = sound;
    // Sets the root's length to 20; its fourth byte is already zero in a file this small. The
    // record would then end at byte 22, in the middle of the signature's field, which runs from 7
    // to 49.
    rootLeavesOutItsSignature[2] = char(20), rootLeavesOutItsSignature[3] = rootLeavesOutItsSignature[4] = '\0';
    const size_t signatureAt = fields + 8;
    // The case below expects damage at exactly this byte. Were the first random byte equal to the
    // one it replaces, the signature would first differ further on.
    ASSERT_NE(random[0], sound[signatureAt + 5]);
    // Rows that do not name end and leftOut expect 0 there, so each case also shows that Open
    // reports nothing beyond its own fault. For the file cut short, sound has 225 bytes and ends
    // in an empty record of 7: without its last byte the file ends at 224, inside the record that
    // begins at 218.
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        bool notFullScreen;
        Damage damage;
        uint64_t at;
        uint64_t end = 0;      // kFileCut: where the file ends
        uint64_t leftOut = 0;  // opened: the bytes after its record
    } cases[] = {
        {"sound", sound, QuickdeckFile::kOk, false, Damage::kNone, 0},
        {"no mark", sound.substr(2), QuickdeckFile::kRefused, true, Damage::kNone, 0},
        {"only the mark", sound.substr(0, 2), QuickdeckFile::kRefused, true, Damage::kNone, 0},
        {"another first field", Record(0, Long(2, kQuickdeckKind) + Text(1, u"Zarvo Snap Deck!")),
         QuickdeckFile::kRefused, true, Damage::kNone, 0},
        {"another signature", Record(0, Text(1, u"Zarvo Snap Deck?") + Long(2, kQuickdeckKind)),
         QuickdeckFile::kRefused, true, Damage::kNone, 0},
        {"another kind", Record(0, Head(1130001)), QuickdeckFile::kRefused, false, Damage::kNone, 0},
        // Another program's file is told by its signature, whatever its lengths and records after it hold:
        // they are not walked as a damaged full-screen file's.
        {"another program's file", Record(0, Text(1, u"Another program's file") + Bytes(64, '\0')),
         QuickdeckFile::kRefused, true, Damage::kNone, 0},
        {"the signature with more after it", Record(0, Text(1, u"Zarvo Snap Deck!!") + Bytes(64, '\0')),
         QuickdeckFile::kRefused, true, Damage::kNone, 0},
        {"another program's mark and record longer than the file",
         Bytes("\xFF\xFEQ\0K\0003\0000\0\xFF\xFE", 12) + sound, QuickdeckFile::kRefused, true, Damage::kNone, 0},
        // Cut short: where the file ends, inside the innermost record or field it cuts (the empty screen record;
        // the times of a long run).
        {"cut short", sound.substr(0, sound.size() - 1), QuickdeckFile::kDamaged, false, Damage::kFileCut,
         sound.size() - 7, sound.size() - 1},
        {"cut at 500 bytes", longRun.substr(0, 500), QuickdeckFile::kDamaged, false, Damage::kFileCut, longTimesAt,
         500},
        {"cut in the signature", sound.substr(0, signatureAt + 9), QuickdeckFile::kDamaged, false, Damage::kFileCut,
         fields, signatureAt + 9},
        // Random bytes after a full-screen file's start: damaged where they begin (in the signature), or where
        // they first break the layout; after a whole file's record, left out and said so.
        {"random bytes in the signature", sound.substr(0, signatureAt + 5) + random, QuickdeckFile::kDamaged, false,
         Damage::kSignature, signatureAt + 5},
        {"a whole file and random bytes after it", sound + random, QuickdeckFile::kOk, false, Damage::kNone,
         sound.size(), 0, random.size()},
        {"the root's length leaving out the signature", rootLeavesOutItsSignature, QuickdeckFile::kDamaged, false,
         Damage::kRecordCut, 2},
        {"zeros after the head", zeros, QuickdeckFile::kDamaged, false, Damage::kFieldSize, fields + head.size()},
        {"a record longer than its field", recordLonger, QuickdeckFile::kDamaged, false, Damage::kRecordCut, sensorAt},
        {"a field past its record", fieldPast, QuickdeckFile::kDamaged, false, Damage::kFieldCut, timesAt},
        {"doubles of 15 bytes", oddDoubles, QuickdeckFile::kDamaged, false, Damage::kFieldSize, timesAt},
        {"a picture's count of 2 bytes", screenPicture, QuickdeckFile::kDamaged, false, Damage::kFieldSize,
         screenPicture.size() - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "open" + std::to_string(++files_) + ".qd";
        scratch_.Put(name, c.bytes);
        TaggedFile root;
        QuickdeckContent content;
        QuickdeckProblem why;
        EXPECT_EQ(QuickdeckFile::Open(root, PathOf(name), kQuickdeckKind, -1, &content, &why), c.result);
        EXPECT_EQ(why.notFullScreen, c.notFullScreen);
        EXPECT_EQ(why.damage, c.damage);
        EXPECT_EQ(why.at, c.at);
        EXPECT_EQ(why.end, c.end);
        EXPECT_EQ(why.leftOut, c.leftOut);
        // A refused or damaged file ends its case here. Only opened ones go on to be compared with
        // Load, among them the file with random bytes after its record, which Load has to accept
        // too.
        if (c.result != QuickdeckFile::kOk) {
            EXPECT_TRUE(content.sensors.empty());
            continue;
        }
        QuickdeckContent loaded;
        ASSERT_EQ(QuickdeckFile::Load(PathOf(name), kQuickdeckKind, -1, &loaded), QuickdeckFile::kOk);
        // ASSERT rather than EXPECT, since the lines after it index into these lists and would
        // read past their ends if one were empty.
        ASSERT_EQ(content.sensors.size(), 1u);
        ASSERT_EQ(content.sensors[0].measurements.size(), 1u);
        ASSERT_EQ(content.sensors[0].measurements[0].runs.size(), 1u);
        EXPECT_EQ(SamplesOf(*content.sensors[0].measurements[0].runs[0]),
                  SamplesOf(*loaded.sensors[0].measurements[0].runs[0]));
    }
    // A file that does not open says why.
    TaggedFile root;
    QuickdeckContent content;
    QuickdeckProblem why;
    EXPECT_EQ(QuickdeckFile::Open(root, PathOf("missing.qd"), kQuickdeckKind, -1, &content, &why),
              QuickdeckFile::kNotOpened);
    // The result only says that the file did not open; the cause is handed on in why.open.
    EXPECT_EQ(why.open, DiskFile::kOpenMissing);
}

TEST_F(QuickdeckFileTest, RunsOverSharedRunsBecomeKeyedSeries) {
    // The shared table: kind 0 keys the first measurement's run; kind 7 keys nothing here.
    const Bytes sharedTable = Long(2001, 99) + RunBytes(0, u"Keys", {1.9, -2.7, 1e12}, {70000.0, std::nan(""), 5}, 3) +
                              RunBytes(7, u"Other", {1}, {1}, 1) + RunBytes(120, u"Past the table", {1}, {1}, 1);
    // Beats has kind 0 and so takes the keys of the table's kind 0; its values stay, and its own
    // times are dropped. Plain has kind 1, which the table lacks, so it remains an ordinary run.
    const Bytes measurement =
        Long(2001, 4) + RunBytes(0, u"Beats", {0, 1, 2, 3}, {10, 20, 30, 40}, 4) +
        RunBytes(1, u"Plain", {0, 1}, {5, 6}, 2) +
        Nested(4000, 0,
               Text(4001, u"Stored") + Long(4002, 1) + Short(4003, 3) + Short(4004, 4) + Field(7, 4005, Dbl(9)));
    // The table may come after the measurement that uses it.
    const Bytes sensor = Long(1001, 148) + Nested(2000, 0, measurement) + Nested(2000, 1, sharedTable);
    QuickdeckContent out;
    ASSERT_EQ(ReadBytes(Record(0, Head() + Nested(1000, 0, sensor)), &out), 0);
    ASSERT_EQ(out.sensors.size(), 1u);
    ASSERT_EQ(out.sensors[0].measurements.size(), 1u);  // the table is no measurement
    const QuickdeckMeasurement& m = out.sensors[0].measurements[0];
    EXPECT_EQ(m.measurementId, 4);
    ASSERT_EQ(m.runs.size(), 1u);
    EXPECT_EQ(m.runs[0]->GetName().ToU16(), u"Plain");
    // The converted run comes first and the series stored as such after it. A converted run is no
    // longer among the runs, which is why only Plain is left there.
    ASSERT_EQ(m.series.size(), 2u);
    EXPECT_EQ(m.series[0].name.ToU16(), u"Beats");
    // Sample k takes entry k of both shared arrays. In the first row 70000 - 65536 = 4464; a key
    // that cannot be converted, or has no entry, becomes 0, and the sample is kept.
    const std::vector<std::tuple<int16_t, int16_t, double>> expected = {
        {1, 4464, 10},  // 1.9 truncated; 70000 kept as its 16 bits
        {-2, 0, 20},    // NaN holds no integer
        {0, 5, 30},     // 1e12 holds no 32-bit integer
        {0, 0, 40},     // past the shorter shared run
    };
    ASSERT_EQ(m.series[0].points.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(m.series[0].points[k].firstKey, std::get<0>(expected[k])) << k;
        EXPECT_EQ(m.series[0].points[k].secondKey, std::get<1>(expected[k])) << k;
        EXPECT_EQ(m.series[0].points[k].value, std::get<2>(expected[k])) << k;
    }
    EXPECT_EQ(m.series[1].name.ToU16(), u"Stored");
    EXPECT_EQ(m.series[1].points.size(), 1u);
}

TEST_F(QuickdeckFileTest, SensorRecordsAndDatasheetsAsStored) {
    const Bytes block = Field(19, 1503, Bytes("\x01\x02\x03", 3));
    const Bytes bytes9 = Field(9, 1503, Bytes("\x01\x02\x03", 3));
    const Bytes s136 = Nested(1000, 0, Long(1001, 136));
    const Bytes s148 = Nested(1000, 0, Long(1001, 148));
    // The stated size is separate from the data, so a case can make the two disagree.
    auto sheet = [](const Bytes& data, int32_t size = 3) {
        return Nested(1500, 0, Long(1501, 12) + Long(1502, size) + data);
    };
    // A filter ends the reading at the first other id: 136, 148, 136 filtered by 136 gives one
    // sensor, not two. A stated size of 2 cuts three bytes to {1, 2}, while a size beyond the
    // data, or over 8192, gives no datasheet. Long(2000, 5) puts a number where a measurement's
    // record belongs: in the last sensor this makes the result 3, in an earlier one the result
    // stays 0, and the sensor's id is kept both times.
    struct Case {
        const char* what;
        Bytes fields;
        int32_t filter;
        std::vector<int32_t> ids;
        std::vector<uint8_t> sheet;  // empty: none
        int result = 0;
    } cases[] = {
        {"no 1001: no sensor id", Nested(1000, 0, Long(7, 1)), -1, {-1}, {}},
        {"every record without a filter", s136 + s148 + s136, -1, {136, 148, 136}, {}},
        {"the filter stops at another id", s136 + s148 + s136, 136, {136}, {}},
        {"the filter stops at the first record", s148 + s136, 136, {}, {}},
        {"a block datasheet", s136 + sheet(block), -1, {136}, {1, 2, 3}},
        {"a byte-field datasheet", s136 + sheet(bytes9), -1, {136}, {1, 2, 3}},
        {"the first datasheet for every sensor",
         s136 + s148 + sheet(bytes9) + sheet(block, 2),
         -1,
         {136, 148},
         {1, 2, 3}},
        {"a datasheet without a sensor", sheet(block), -1, {}, {}},
        {"a datasheet larger than stated", s136 + sheet(bytes9, 2), -1, {136}, {1, 2}},
        {"a stated size past the bytes", s136 + sheet(block, 1000000000), -1, {136}, {}},
        {"a datasheet over 8192 bytes", s136 + sheet(Field(19, 1503, Bytes(8193, 'x')), 8193), -1, {136}, {}},
        {"the last sensor record fails",
         s136 + Nested(1000, 0, Long(1001, 148) + Long(2000, 5)),
         -1,
         {136, 148},
         {},
         3},
        {"a sensor record before the last fails",
         s136 + Nested(1000, 0, Long(1001, 148) + Long(2000, 5)) + s136,
         -1,
         {136, 148, 136},
         {}},
    };
    for (const Case& c : cases) {
        QuickdeckContent out;
        EXPECT_EQ(ReadBytes(Record(0, Head() + c.fields), &out, c.filter), c.result) << c.what;
        std::vector<int32_t> ids;
        for (const QuickdeckSensor& s : out.sensors) ids.push_back(s.sensorId);
        EXPECT_EQ(ids, c.ids) << c.what;
        // A missing datasheet and one without bytes compare alike here.
        EXPECT_EQ(out.sheet ? out.sheet->bytes : std::vector<uint8_t>{}, c.sheet) << c.what;
    }
}

// A long run goes from the file to its store a piece at a time: every sample comes back in order, the
// stated count and the shorter array bounding it across the pieces' ends.
TEST_F(QuickdeckFileTest, LongRunsReadBackWhole) {
    std::vector<double> t(40000), v(40000);
    for (size_t i = 0; i < t.size(); ++i) t[i] = double(i) / 8, v[i] = std::sin(double(i)) * 100;
    // 32769 is 2 x 16384 + 1, and the count of 16385 used below is 16384 + 1, so both runs end one
    // sample after a multiple of 16384, where a mistake at the end of a piece would add or lose
    // samples.
    const std::vector<double> shortV(v.begin(), v.begin() + 32769);
    const Bytes measurement = Long(2001, 1) + RunBytes(0, u"Long", t, v, 40000) +
                              RunBytes(1, u"Shorter values", t, shortV, 40000) + RunBytes(2, u"Counted", t, v, 16385);
    QuickdeckContent out;
    ASSERT_EQ(ReadBytes(Record(0, Head() + Nested(1000, 0, Long(1001, 136) + Nested(2000, 0, measurement))), &out), 0);
    const QuickdeckMeasurement& m = out.sensors.at(0).measurements.at(0);
    ASSERT_EQ(m.runs.size(), 3u);
    for (size_t r = 0; r < m.runs.size(); ++r) {
        // The expected length is the smallest of the stated count, the times and the values:
        // nothing shortens the first run, the values shorten the second although it states 40000,
        // and the count shortens the third.
        const size_t n = r == 0 ? 40000 : r == 1 ? 32769 : 16385;
        Samples expect;
        for (size_t i = 0; i < n; ++i) expect.emplace_back(t[i], v[i]);
        EXPECT_EQ(SamplesOf(*m.runs[r]), expect) << r;
    }
}

// Counts in the file bound nothing on their own: what is read is what the arrays and fields hold.
TEST_F(QuickdeckFileTest, CountsSizeNothingBeforeTheirDataAreThere) {
    // The runs should give min(count, times, values): 2 for Huge, 2 for three times with two
    // values, 1 for one time, 1 for a count of 1, and 0 for a count of -5. In the last series the
    // second point has its two keys but no value.
    const Bytes measurement =
        Long(2001, 1) + RunBytes(0, u"Huge", {0, 1}, {5, 6}, 1000000000) +
        RunBytes(1, u"Short values", {0, 1, 2}, {7, 8}, 3) + RunBytes(2, u"Short times", {0}, {9, 10}, 3) +
        RunBytes(3, u"Fewer than stored", {0, 1, 2}, {1, 2, 3}, 1) + RunBytes(4, u"Negative", {0, 1}, {1, 2}, -5) +
        Nested(
            4000, 0,
            Text(4001, u"Huge") + Long(4002, 1000000000) + Short(4003, 1) + Short(4004, 2) + Field(7, 4005, Dbl(3))) +
        Nested(4000, 1,
               Text(4001, u"Missing value") + Long(4002, 2) + Short(4003, 1) + Short(4004, 2) + Field(7, 4005, Dbl(3)) +
                   Short(4003, 4) + Short(4004, 5));
    QuickdeckContent out;
    // Cleared before the watch starts, so that an earlier maximum cannot stand in for this read.
    g_largestAllocation = 0;
    g_watchAllocations = true;
    const int result =
        ReadBytes(Record(0, Head() + Nested(1000, 0, Long(1001, 136) + Nested(2000, 0, measurement))), &out);
    // Switched off before any check, so that what gtest and the comparisons allocate is not
    // counted.
    g_watchAllocations = false;
    ASSERT_EQ(result, 0);
    // The limit is 16 MiB. Room for the stated 1000000000 samples of two doubles would take
    // 16000000000 bytes, which would be recorded here even though the request is refused.
    EXPECT_LT(g_largestAllocation.load(), size_t{1} << 24);
    const QuickdeckMeasurement& m = out.sensors.at(0).measurements.at(0);
    std::vector<uint32_t> counts;
    for (const auto& run : m.runs) counts.push_back(run->GetSampleCount());
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 2, 1, 1, 0}));
    EXPECT_EQ(SamplesOf(*m.runs[1]), (std::vector<std::pair<double, double>>{{0, 7}, {1, 8}}));
    ASSERT_EQ(m.series.size(), 2u);
    // One point each, for different reasons: the first series states 1000000000 but holds a single
    // point, and the second loses its incomplete point while the complete one before it is kept.
    EXPECT_EQ(m.series[0].points.size(), 1u);
    EXPECT_EQ(m.series[1].points.size(), 1u);
}

}  // namespace
