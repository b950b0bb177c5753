#include "base/TaggedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/path.h"
#include "testsupport/TaggedBytes.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

using testsupport::tagged::Dbl;
using testsupport::tagged::Field;
using testsupport::tagged::Record;
using testsupport::tagged::U16;
using testsupport::tagged::U32;
using testsupport::tagged::Wide;

class TaggedFileTest : public ::testing::Test {
protected:
    void SetUp() override {}
    void TearDown() override { TaggedFile::SetSharedOutputFile(nullptr); }
    WString PathOf(const char* name) const { return WString(platform::FromHostPath(dir_ / name)); }
    void Put(const char* name, const Bytes& bytes) const { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
    Bytes Get(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Opens hand-made bytes for reading (each in a file of its own: opens are exclusive).
    void OpenBytes(TaggedFile& tf, const Bytes& bytes, int expect = 0) {
        const std::string name = "in" + std::to_string(++files_) + ".vx";
        Put(name.c_str(), bytes);
        ASSERT_EQ(tf.Open(PathOf(name.c_str()), false), expect);
    }
    int files_ = 0;
    testsupport::TempFolder scratch_{"base-tagged"};
    fs::path dir_ = scratch_.path();
};

TEST_F(TaggedFileTest, EmptyFileIsSevenBytes) {
    {
        TaggedFile tf;
        ASSERT_EQ(tf.Open(PathOf("e.vx"), true), 0);
    }
    EXPECT_EQ(Get("e.vx"), Bytes("\xFF\xFE\x05\x00\x00\x00\x00", 7));
}

TEST_F(TaggedFileTest, EveryWriterMatchesHandMadeBytes) {
    const int32_t arr[3] = {1, -1, 0x01020304};
    const double darr[2] = {1.5, -2.25};
    const uint8_t raw[3] = {0xDE, 0xAD, 0x00};
    {
        TaggedFile tf;
        ASSERT_EQ(tf.Open(PathOf("w.vx"), true), 0);
        EXPECT_EQ(tf.WriteInt(3, -2), 0);
        EXPECT_EQ(tf.GetTotalLength(), 17u);
        EXPECT_EQ(tf.WriteBool(1, true), 0);
        EXPECT_EQ(tf.WriteLong(2, 0x7FFFFFFF), 0);
        EXPECT_EQ(tf.WriteUShort(4, 0xBEEF), 0);
        EXPECT_EQ(tf.WriteULong(5, 0xFFFFFFFEu), 0);
        EXPECT_EQ(tf.WriteHandle(6, 0x1234), 0);
        EXPECT_EQ(tf.WriteDouble(7, 0.1), 0);
        EXPECT_EQ(tf.WriteBytes(9, 3, raw), 0);
        EXPECT_EQ(tf.WriteText(10, u"AB"), 0);
        EXPECT_EQ(tf.WriteString(11, WString(u"")), 0);
        EXPECT_EQ(tf.WriteArray32(13, 3, arr), 0);
        EXPECT_EQ(tf.WriteDoubleArray(17, 2, darr), 0);
        EXPECT_EQ(tf.WriteBlock(19, 3, raw), 0);
    }
    const Bytes fields = Field(2, 3, Bytes("\xFE\xFF\xFF\xFF", 4)) + Field(0, 1, U32(1)) +
                         Field(3, 2, U32(0x7FFFFFFF)) + Field(4, 4, U32(0xBEEF)) + Field(5, 5, U32(0xFFFFFFFEu)) +
                         Field(6, 6, U32(0x1234)) + Field(7, 7, Dbl(0.1)) + Field(9, 9, Bytes("\xDE\xAD\x00", 3)) +
                         Field(10, 10, Wide(u"AB")) + Field(10, 11, Wide(u"")) +
                         Field(13, 13, U32(1) + U32(0xFFFFFFFFu) + U32(0x01020304)) +
                         Field(17, 17, Dbl(1.5) + Dbl(-2.25)) + Field(19, 19, Bytes("\xDE\xAD\x00", 3));
    EXPECT_EQ(Get("w.vx"), Record(0, fields));
    // The int field of the edge case, byte for byte.
    EXPECT_EQ(Field(2, 3, Bytes("\xFE\xFF\xFF\xFF", 4)), Bytes("\x04\x00\x00\x00\x02\x00\x03\x00\xFE\xFF\xFF\xFF", 12));
    EXPECT_EQ(Field(10, 10, Wide(u"AB")).size(), 8u + 6u);
}

TEST_F(TaggedFileTest, ReadsEveryTypeFromHandMadeBytes) {
    const Bytes fields =
        Field(0, 1, U32(7)) + Field(2, 2, U32(0xFFFFFFFEu)) + Field(3, 3, U32(5)) + Field(4, 4, U32(0x0001BEEF)) +
        Field(5, 5, U32(0x80000000u)) + Field(6, 6, U32(42)) + Field(7, 7, Dbl(-3.5)) + Field(9, 9, "ab\xE4") +
        Field(10, 10, Wide(u"Hi")) + Field(12, 12, U32(1) + U32(2)) + Field(13, 13, U32(3) + U32(4)) +
        Field(17, 17, Dbl(1) + Dbl(2) + Dbl(3)) + Field(19, 19, "blk") + Field(21, 21, U32(9) + U32(8));
    TaggedFile tf;
    OpenBytes(tf, Record(6, fields));
    EXPECT_EQ(tf.GetKind(), 6);
    bool b = false;
    int32_t i = 0, l = 0;
    uint16_t us = 0;
    uint32_t ul = 0, h = 0;
    double d = 0;
    EXPECT_EQ(tf.ReadBool(1, &b), 0);
    EXPECT_TRUE(b);  // any nonzero value
    EXPECT_EQ(tf.ReadInt(2, &i), 0);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(tf.ReadLong(3, &l), 0);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(tf.ReadUShort(4, &us), 0);
    EXPECT_EQ(us, 0xBEEF);  // low 16 bits
    EXPECT_EQ(tf.ReadULong(5, &ul), 0);
    EXPECT_EQ(ul, 0x80000000u);
    EXPECT_EQ(tf.ReadHandle(6, &h), 0);
    EXPECT_EQ(h, 42u);
    EXPECT_EQ(tf.ReadDouble(7, &d), 0);
    EXPECT_EQ(d, -3.5);
    char bytes[8] = {};
    uint32_t count = 0;
    EXPECT_EQ(tf.ReadBytes(9, bytes, sizeof bytes, 1, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Bytes(bytes, 3), "ab\xE4");
    char16_t text[8];
    EXPECT_EQ(tf.ReadText(10, text, 8), 0);
    EXPECT_EQ(std::u16string(text), u"Hi");
    // An 8-bit field read as text is converted from the ANSI code page.
    EXPECT_EQ(tf.ReadText(9, text, 8), 0);
    EXPECT_EQ(std::u16string(text), u"ab\u00E4");
    int32_t ia[2];
    uint32_t ua[2], a21[2];
    double da[3];
    char blk[3];
    EXPECT_EQ(tf.ReadIntArray(12, ia, 2), 0);
    EXPECT_EQ(ia[1], 2);
    EXPECT_EQ(tf.ReadArray32(13, ua, 2), 0);
    EXPECT_EQ(ua[1], 4u);
    EXPECT_EQ(tf.ReadDoubleArray(17, da, 3), 0);
    EXPECT_EQ(da[2], 3.0);
    EXPECT_EQ(tf.ReadBlock(19, blk, 3), 0);
    EXPECT_EQ(Bytes(blk, 3), "blk");
    EXPECT_EQ(tf.ReadArray21(21, a21, 2), 0);
    EXPECT_EQ(a21[0], 9u);
    EXPECT_EQ(tf.GetError(), 0);
}

// A short is written sign-extended in four bytes and read back as its low 16 bits, of its own type only.
TEST_F(TaggedFileTest, ShortIsFourBytesSignExtendedAndReadAsSixteenBits) {
    {
        TaggedFile tf;
        ASSERT_EQ(tf.Open(PathOf("s.qd"), true), 0);
        EXPECT_EQ(tf.WriteShort(4003, -2), 0);
        EXPECT_EQ(tf.WriteShort(4003, 0x7FFF), 0);
    }
    EXPECT_EQ(Get("s.qd"), Record(0, Field(1, 4003, U32(0xFFFFFFFEu)) + Field(1, 4003, U32(0x7FFF))));
    TaggedFile tf;
    OpenBytes(tf, Record(0, Field(1, 1, U32(0x0001FFFFu)) + Field(1, 2, U32(0x12345)) + Field(2, 3, U32(5))));
    int16_t v = 0;
    EXPECT_EQ(tf.ReadShort(1, &v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(tf.ReadShort(2, &v), 0);
    EXPECT_EQ(v, 0x2345);
    EXPECT_EQ(tf.ReadShort(9, &v), TaggedFile::kNoTag);
    EXPECT_EQ(tf.ReadShort(3, &v), TaggedFile::kTypeMismatch);  // an int is no short
    EXPECT_EQ(v, 0x2345);
}

TEST_F(TaggedFileTest, FileWithoutMarkIsReadFromOffsetZero) {
    TaggedFile tf;
    OpenBytes(tf, Record(1, Field(2, 5, U32(77)), false));
    int32_t v = 0;
    EXPECT_EQ(tf.ReadInt(5, &v), 0);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(tf.GetDataStart(), 5u);
}

TEST_F(TaggedFileTest, OccurrencesRunsAndRepeatedTags) {
    // Tag 7 three times in a row (one run), tag 8 big, tag 7 again, then tag 8 again.
    const Bytes big(40, 'x');
    const Bytes fields = Field(2, 7, U32(10)) + Field(2, 7, U32(11)) + Field(2, 7, U32(12)) + Field(9, 8, big) +
                         Field(2, 7, U32(13)) + Field(9, 8, "y");
    TaggedFile tf;
    OpenBytes(tf, Record(0, fields));
    EXPECT_EQ(tf.IndexSize(), 4u);  // the run takes one entry
    TaggedFieldEntry e;
    ASSERT_EQ(tf.FindField(7, 1, &e), 0);
    EXPECT_EQ(e.repeats, 2u);
    for (int occ = 1; occ <= 4; ++occ) {
        int32_t v = 0;
        EXPECT_EQ(tf.ReadInt(7, &v, occ), 0);
        EXPECT_EQ(v, 9 + occ);
    }
    int32_t v = -5;
    EXPECT_EQ(tf.ReadInt(7, &v, 5), 102);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(tf.GetError(), 102);
    char buf[64];
    uint32_t n = 0;
    EXPECT_EQ(tf.ReadBytes(8, buf, sizeof buf, 2, &n), 0);
    EXPECT_EQ(Bytes(buf, n), "y");
    EXPECT_EQ(tf.ReadBytes(8, buf, sizeof buf, 1, &n), 0);
    EXPECT_EQ(Bytes(buf, n), big);
    // A missing tag answers 101, blocks nothing and leaves the destination alone.
    EXPECT_EQ(tf.ReadInt(9, &v), 101);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(tf.ReadInt(7, &v, 1), 0);
    EXPECT_EQ(tf.GetError(), 101);  // stays until the next failure
}

TEST_F(TaggedFileTest, WrittenRunsReadBack) {
    {
        TaggedFile tf;
        ASSERT_EQ(tf.Open(PathOf("r.vx"), true), 0);
        for (int k = 0; k < 3; ++k) tf.WriteInt(7, 100 + k);
        tf.WriteDouble(1, 2.0);
        tf.WriteInt(7, 103);
    }
    TaggedFile tf;
    ASSERT_EQ(tf.Open(PathOf("r.vx"), false), 0);
    for (int occ = 1; occ <= 4; ++occ) {
        int32_t v = 0;
        EXPECT_EQ(tf.ReadInt(7, &v, occ), 0);
        EXPECT_EQ(v, 99 + occ);
    }
    int32_t v;
    EXPECT_EQ(tf.ReadInt(7, &v, 5), 102);
}

TEST_F(TaggedFileTest, TypeAndSizeMismatchIsSticky) {
    TaggedFile tf;
    OpenBytes(tf, Record(0, Field(3, 1, U32(5)) + Field(2, 2, U32(6)) + Field(10, 3, Wide(u"t"))));
    int32_t v = 0;
    EXPECT_EQ(tf.ReadInt(1, &v), 3);  // written as long
    EXPECT_EQ(tf.ReadInt(2, &v), 3);  // everything after answers 3
    EXPECT_EQ(v, 0);
    EXPECT_EQ(tf.WriteInt(4, 1), 3);

    TaggedFile b;
    OpenBytes(b, Record(0, Field(10, 3, Wide(u"t")) + Field(2, 2, U32(6))));
    char raw[16];
    EXPECT_EQ(b.ReadBytes(3, raw, sizeof raw), 3);  // bytes asked of a text
    TaggedFile c;
    OpenBytes(c, Record(0, Field(13, 1, U32(1) + U32(2))));
    uint32_t a[3];
    EXPECT_EQ(c.ReadArray32(1, a, 3), 3);  // arrays are read with their exact count
}

TEST_F(TaggedFileTest, TextBufferTooSmallAndReadString) {
    const std::u16string ten = u"0123456789";
    const Bytes ansiLong(20000, 'k');
    TaggedFile tf;
    OpenBytes(tf, Record(0, Field(10, 1, Wide(ten)) + Field(10, 2, Wide(std::u16string(9000, u'w'))) +
                                Field(9, 3, ansiLong) + Field(9, 4, Bytes("abc\0zz", 6))));
    char16_t small[4];
    uint32_t needed = 0;
    EXPECT_EQ(tf.ReadField(8, kTfText, 1, small, 1, &needed), 104);
    EXPECT_EQ(needed, 22u);
    EXPECT_EQ(tf.GetError(), 104);
    WString s;
    EXPECT_EQ(tf.ReadString(1, s), 0);
    EXPECT_EQ(s.ToU16(), ten);
    EXPECT_EQ(tf.ReadString(2, s), 0);
    EXPECT_EQ(s.GetLength(), 9000);
    EXPECT_EQ(tf.GetError(), 104);  // the first read's 104 stays: it blocks nothing
    // A long 8-bit field comes back whole, and the optional read clears the error.
    EXPECT_EQ(tf.ReadStringOpt(3, &s), 0);
    EXPECT_EQ(s.GetLength(), 20000);
    EXPECT_EQ(tf.GetError(), 0);
    EXPECT_EQ(tf.ReadStringOpt(3, nullptr), 0);
    EXPECT_EQ(tf.ReadString(4, s), 0);
    EXPECT_EQ(s.ToU16(), u"abc");
    // Text cut to the buffer: at most size/2 - 1 characters and a NUL.
    char16_t three[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(tf.ReadText(4, three, 3), 0);
    EXPECT_EQ(std::u16string(three), u"ab");
}

TEST_F(TaggedFileTest, NestedRecordsFromBytesAndRoundTrip) {
    const Bytes inner = Record(9, Field(2, 1, U32(31)) + Field(10, 2, Wide(u"deep")));
    const Bytes child = Record(8, Field(2, 1, U32(21)) + Field(18, 5, inner) + Field(7, 3, Dbl(2.5)));
    const Bytes file = Record(0, Field(2, 1, U32(11)) + Field(18, 4, child) + Field(18, 4, Record(3, "")));
    TaggedFile tf;
    OpenBytes(tf, file);
    TaggedFieldEntry e;
    ASSERT_EQ(tf.FindField(4, 1, &e), 0);
    EXPECT_EQ(e.length, 2 + (child.size() - 2));  // mark + child's total length
    TaggedFile* c = nullptr;
    ASSERT_EQ(tf.ReadRecord(4, &c), 0);
    std::unique_ptr<TaggedFile> cp(c);
    EXPECT_EQ(c->GetKind(), 8);
    int32_t v = 0;
    EXPECT_EQ(c->ReadInt(1, &v), 0);
    EXPECT_EQ(v, 21);
    // Parent and child share one file position; each read still finds its own fields.
    EXPECT_EQ(tf.ReadInt(1, &v), 0);
    EXPECT_EQ(v, 11);
    double d = 0;
    EXPECT_EQ(c->ReadDouble(3, &d), 0);
    EXPECT_EQ(d, 2.5);
    TaggedFile* g = nullptr;
    ASSERT_EQ(c->ReadRecord(5, &g), 0);
    std::unique_ptr<TaggedFile> gp(g);
    WString s;
    EXPECT_EQ(g->ReadString(2, s), 0);
    EXPECT_EQ(s.ToU16(), u"deep");
    // The empty second child.
    TaggedFile* e2 = nullptr;
    ASSERT_EQ(tf.ReadRecord(4, &e2, 2), 0);
    EXPECT_EQ(e2->GetKind(), 3);
    EXPECT_EQ(e2->ReadInt(1, &v), 101);
    delete e2;
    // A non-record field asked as a record is a sticky 3.
    TaggedFile* bad = nullptr;
    EXPECT_EQ(tf.ReadRecord(1, &bad), 3);
    EXPECT_EQ(bad, nullptr);

    // Written field by field with temporary children, the same bytes come out.
    {
        TaggedFile w;
        ASSERT_EQ(w.Open(PathOf("n.vx"), true), 0);
        w.WriteInt(1, 11);
        TaggedFile ch;
        ASSERT_EQ(ch.Create(8, false), 0);
        ch.WriteInt(1, 21);
        TaggedFile in;
        ASSERT_EQ(in.Create(9, false), 0);
        in.WriteInt(1, 31);
        in.WriteText(2, u"deep");
        EXPECT_EQ(ch.WriteRecord(5, in), 0);
        ch.WriteDouble(3, 2.5);
        EXPECT_EQ(w.WriteRecord(4, ch), 0);
        TaggedFile empty;
        ASSERT_EQ(empty.Create(3, false), 0);
        EXPECT_EQ(w.WriteRecord(4, empty), 0);
    }
    EXPECT_EQ(Get("n.vx"), file);
}

TEST_F(TaggedFileTest, SharedOutputFileWritesInPlace) {
    const Bytes inner = Record(9, Field(2, 1, U32(31)));
    const Bytes top = Record(4, Field(2, 1, U32(11)) + Field(18, 2, inner) + Field(2, 3, U32(12)));
    DiskFile out;
    ASSERT_EQ(out.Open(PathOf("exp.vx"), true, true, kEncodingUtf16LE), 0);
    ASSERT_EQ(out.Write("QK30", 4), 0);
    TaggedFile::SetSharedOutputFile(&out);
    {
        TaggedFile t;
        ASSERT_EQ(t.Create(4, false), 0);
        EXPECT_EQ(t.WriteInt(1, 11), 0);
        TaggedFile c;
        ASSERT_EQ(c.Create(9, true), 0);
        EXPECT_EQ(c.WriteInt(1, 31), 0);
        EXPECT_EQ(t.WriteRecord(2, c), 0);
        EXPECT_EQ(t.WriteInt(3, 12), 0);
        EXPECT_EQ(t.FinishRecord(out), 0);
    }
    // A writer that is not the active one is blocked, stickily.
    {
        TaggedFile a;
        ASSERT_EQ(a.Create(1, false), 0);
        TaggedFile stray;
        ASSERT_EQ(stray.Create(1, false), 0);
        EXPECT_EQ(a.WriteInt(1, 1), 4);
        EXPECT_EQ(a.GetError(), 4);
        EXPECT_EQ(stray.WriteInt(1, 1), 0);
        EXPECT_EQ(a.WriteRecord(1, stray), 4);
    }
    TaggedFile::SetSharedOutputFile(nullptr);
    out.Flush();
    const Bytes got = Get("exp.vx");
    ASSERT_GE(got.size(), 6 + top.size());
    EXPECT_EQ(got.substr(0, 6 + top.size()), Bytes("\xFF\xFEQK30", 6) + top);
}

TEST_F(TaggedFileTest, ParentWritingIntoAnUnfinishedChildIsBlocked) {
    DiskFile out;
    ASSERT_EQ(out.Open(PathOf("exp.vx"), true, true, kEncodingUtf16LE), 0);
    TaggedFile::SetSharedOutputFile(&out);
    TaggedFile p;
    ASSERT_EQ(p.Create(1, false), 0);
    TaggedFile c;
    ASSERT_EQ(c.Create(2, true), 0);
    EXPECT_EQ(p.WriteInt(1, 5), 4);
    EXPECT_EQ(p.WriteInt(2, 5), 4);
}

TEST_F(TaggedFileTest, MemoryCopyClearAndFinishRecord) {
    TaggedFile src;
    ASSERT_EQ(src.Create(5, false), 0);
    src.WriteInt(1, 1);
    src.WriteText(2, u"copy me");
    uint32_t size = 0;
    auto block = src.ReadAll(&size);
    ASSERT_TRUE(block);
    EXPECT_EQ(size, src.GetTotalLength());
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(block.get()), size),
              Record(5, Field(2, 1, U32(1)) + Field(10, 2, Wide(u"copy me")), false));

    TaggedFile mem;
    ASSERT_EQ(mem.OpenMemory(block.get(), size), 0);
    EXPECT_EQ(mem.GetKind(), 5);
    WString s;
    EXPECT_EQ(mem.ReadString(2, s), 0);
    EXPECT_EQ(s.ToU16(), u"copy me");

    TaggedFile copy;
    ASSERT_EQ(copy.CopyFrom(src), 0);
    int32_t v = 0;
    EXPECT_EQ(copy.ReadInt(1, &v), 0);
    EXPECT_EQ(v, 1);

    DiskFile target;
    ASSERT_EQ(target.Open(PathOf("t.bin"), true, true, kEncodingAnsi), 0);
    EXPECT_EQ(src.FinishRecord(target), 0);
    target.Flush();
    EXPECT_EQ(Get("t.bin"), Record(5, Field(2, 1, U32(1)) + Field(10, 2, Wide(u"copy me"))));

    EXPECT_EQ(src.Clear(), 0);
    EXPECT_EQ(src.GetTotalLength(), 5u);
    src.WriteInt(9, 9);
    EXPECT_EQ(src.ReadInt(9, &v), 0);
    EXPECT_EQ(v, 9);
    // A nested record is not its own file: Clear refuses.
    TaggedFile p;
    ASSERT_EQ(p.OpenMemory(Record(0, Field(18, 1, Record(0, ""))).substr(2).data(), 20), 0);
    TaggedFile* c = nullptr;
    ASSERT_EQ(p.ReadRecord(1, &c), 0);
    EXPECT_EQ(c->Clear(), -1);
    uint32_t csize = 0;
    auto cblock = c->ReadAll(&csize);  // exactly the child, nothing of its parent
    EXPECT_EQ(csize, 5u);
    delete c;
}

TEST_F(TaggedFileTest, WriterThatReadsGoesOnAtTheEnd) {
    {
        TaggedFile w;
        ASSERT_EQ(w.Open(PathOf("rw.vx"), true), 0);
        const Bytes big(40, 'b');
        w.WriteBytes(1, 40, big.data());
        w.WriteInt(2, 2);
        char back[40];
        EXPECT_EQ(w.ReadBytes(1, back, 40), 0);  // read from the file, in the middle of it
        EXPECT_EQ(Bytes(back, 40), big);
        EXPECT_EQ(w.WriteInt(3, 3), 0);
    }
    EXPECT_EQ(Get("rw.vx"), Record(0, Field(9, 1, Bytes(40, 'b')) + Field(2, 2, U32(2)) + Field(2, 3, U32(3))));
}

TEST_F(TaggedFileTest, ZeroByteFieldIsStickyFailure) {
    TaggedFile tf;
    ASSERT_EQ(tf.Create(0, false), 0);
    EXPECT_EQ(tf.WriteBytes(1, 0, ""), 1);
    EXPECT_EQ(tf.WriteInt(2, 2), 1);
    int32_t v;
    EXPECT_EQ(tf.ReadInt(2, &v), 1);
}

TEST_F(TaggedFileTest, DamagedRecordsAreRefused) {
    const Bytes ok = Field(2, 1, U32(1));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"too short for a header", Bytes("\xFF\xFE\x05\x00", 4)},
        {"length below 5", Record(0, "").replace(2, 4, U32(4))},
        {"length past the end", Record(0, ok).replace(2, 4, U32(5 + 12 + 8))},
        {"field data past the end", Record(0, ok + U32(100) + U16(9) + U16(2) + "abc")},
        {"field header cut", Record(0, ok + "\x01\x00\x00")},
        {"huge field length", Record(0, U32(0xFFFFFFF0u) + U16(9) + U16(2) + "abc")},
    };
    for (const auto& c : cases) {
        TaggedFile tf;
        Put("d.vx", c.bytes);
        EXPECT_EQ(tf.Open(PathOf("d.vx"), false), 1) << c.what;
        int32_t v;
        EXPECT_EQ(tf.ReadInt(1, &v), 1) << c.what;
    }
}

TEST_F(TaggedFileTest, DamagedNestedRecordsAreRefused) {
    const Bytes innerOk = Record(1, Field(2, 1, U32(1)));
    struct Case {
        const char* what;
        Bytes child;
    };
    const Case cases[] = {
        {"child longer than its field", Bytes(innerOk).replace(2, 4, U32(100))},
        {"child field past the child", Record(1, U32(50) + U16(2) + U16(1) + "abcd")},
        {"child too short", Bytes("\xFF\xFE\x05", 3)},
    };
    for (const auto& c : cases) {
        // Trailing parent fields after the child give the child room it must not use.
        TaggedFile tf;
        OpenBytes(tf, Record(0, Field(18, 4, c.child) + Field(9, 9, Bytes(200, 'p'))));
        TaggedFile* child = nullptr;
        EXPECT_EQ(tf.ReadRecord(4, &child), 1) << c.what;
        EXPECT_EQ(child, nullptr);
        EXPECT_EQ(tf.GetError(), 1);
    }
}

Bytes Bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t used, size_t bitsBytes, const char* magic = "BM") {
    const uint32_t colors = bpp <= 8 ? (used ? used : 1u << bpp) : 0;
    Bytes info = U32(40) + U32(static_cast<uint32_t>(w)) + U32(static_cast<uint32_t>(h)) + U16(1) + U16(bpp) + U32(0) +
                 U32(0) + U32(0) + U32(0) + U32(used) + U32(0);
    Bytes table(colors * 4, '\x11');
    Bytes bits(bitsBytes, '\x22');
    Bytes file = Bytes(magic, 2) + U32(static_cast<uint32_t>(14 + info.size() + table.size() + bits.size())) + U32(0) +
                 U32(static_cast<uint32_t>(14 + 40 + table.size()));
    return file + info + table + bits;
}

TEST_F(TaggedFileTest, BitmapFieldIsCheckedAndRead) {
    // 3 x 2 at 8 bits: rows of 4 bytes, 256 colours.
    const Bytes good = Bmp(3, 2, 8, 0, 8);
    const Bytes fields = Field(18, 1, Record(0, good)) + Field(18, 2, Record(0, Bmp(3, 2, 8, 0, 8, "XX"))) +
                         Field(18, 3, Record(0, Bmp(3, 2, 8, 0, 7))) + Field(18, 4, Record(0, Bmp(2, 2, 24, 0, 16))) +
                         Field(18, 5, Record(0, "BM123")) + Field(2, 6, U32(0));
    TaggedFile tf;
    OpenBytes(tf, Record(0, fields));
    DibImage img;
    EXPECT_EQ(tf.ReadBitmap(1, &img), 0);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.bitCount, 8);
    EXPECT_EQ(img.colorCount, 256u);
    EXPECT_EQ(img.info.size(), 40u + 1024u);
    EXPECT_EQ(img.bits, std::vector<uint8_t>(8, 0x22));
    DibImage img24;
    EXPECT_EQ(tf.ReadBitmap(4, &img24), 0);  // 24 bits: no colour table, rows of 8 bytes
    EXPECT_EQ(img24.bits.size(), 16u);
    {
        TaggedFile t2;
        OpenBytes(t2, Record(0, fields));
        EXPECT_EQ(t2.ReadBitmap(2, &img), -1);  // not "BM"
    }
    {
        TaggedFile t2;
        OpenBytes(t2, Record(0, fields));
        EXPECT_EQ(t2.ReadBitmap(3, &img), -1);  // bits cut short
    }
    {
        TaggedFile t2;
        OpenBytes(t2, Record(0, fields));
        EXPECT_EQ(t2.ReadBitmap(5, &img), 1);  // shorter than a file header
    }
    {
        TaggedFile t2;
        OpenBytes(t2, Record(0, fields));
        EXPECT_EQ(t2.ReadBitmap(6, &img), 3);
    }
}

TEST_F(TaggedFileTest, BigRoundTripKeepsEveryFieldAndNesting) {
    std::vector<double> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i) * 0.5;
    {
        TaggedFile w;
        ASSERT_EQ(w.Open(PathOf("big.vx"), true), 0);
        for (int r = 0; r < 20; ++r) {
            TaggedFile rec;
            ASSERT_EQ(rec.Create(static_cast<uint8_t>(r), false), 0);
            rec.WriteInt(1, r);
            rec.WriteString(2, WString(std::u16string(static_cast<size_t>(r) * 500, u'\u20AC')));
            rec.WriteDoubleArray(3, static_cast<uint32_t>(data.size()), data.data());
            for (int k = 0; k < 50; ++k) rec.WriteDouble(4, k + r);
            TaggedFile sub;
            ASSERT_EQ(sub.Create(99, false), 0);
            sub.WriteBool(1, r % 2 == 0);
            ASSERT_EQ(rec.WriteRecord(5, sub), 0);
            ASSERT_EQ(w.WriteRecord(10, rec), 0);
        }
    }
    TaggedFile rd;
    ASSERT_EQ(rd.Open(PathOf("big.vx"), false), 0);
    for (int r = 0; r < 20; ++r) {
        TaggedFile* rec = nullptr;
        ASSERT_EQ(rd.ReadRecord(10, &rec, r + 1), 0);
        std::unique_ptr<TaggedFile> rp(rec);
        EXPECT_EQ(rec->GetKind(), r);
        int32_t v = -1;
        EXPECT_EQ(rec->ReadInt(1, &v), 0);
        EXPECT_EQ(v, r);
        WString s;
        EXPECT_EQ(rec->ReadString(2, s), 0);
        EXPECT_EQ(s.GetLength(), r * 500);
        std::vector<double> back(data.size());
        EXPECT_EQ(rec->ReadDoubleArray(3, back.data(), static_cast<uint32_t>(back.size())), 0);
        EXPECT_EQ(back, data);
        double d = 0;
        EXPECT_EQ(rec->ReadDouble(4, &d, 50), 0);
        EXPECT_EQ(d, 49 + r);
        TaggedFile* sub = nullptr;
        ASSERT_EQ(rec->ReadRecord(5, &sub), 0);
        bool b = false;
        EXPECT_EQ(sub->ReadBool(1, &b), 0);
        EXPECT_EQ(b, r % 2 == 0);
        delete sub;
    }
}

}  // namespace

namespace {

// A run written in one call holds the same bytes as the fields written one by one, across the
// pieces it is staged in; read back as a run it starts at any occurrence, crosses from one index
// entry to the next and stops, without an error, at a field of another shape.
TEST_F(TaggedFileTest, FieldRunsMatchSingleFieldsByteForByte) {
    constexpr uint32_t kFields = 25000;  // 600 kB of fields: several staging pieces
    std::vector<double> values(2 * kFields);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.25 - 7;
    auto write = [&](const char* name, bool asRun) {
        TaggedFile w;
        ASSERT_EQ(w.Open(PathOf(name), true), 0);
        w.WriteDouble(11, 1.5);  // occurrence 1 of tag 11 has another shape
        if (asRun) {
            ASSERT_EQ(w.WriteDoubleArrays(11, 2, kFields - 10, values.data()), 0);
        } else {
            for (uint32_t i = 0; i < kFields - 10; ++i) ASSERT_EQ(w.WriteDoubleArray(11, 2, &values[2 * i]), 0);
        }
        w.WriteInt(3, 7);  // another tag between: the run of tag 11 goes on in a second entry
        ASSERT_EQ(w.WriteDoubleArrays(11, 2, 10, &values[2 * (kFields - 10)]), 0);
        w.WriteDoubleArray(11, 3, values.data());                    // another size ends the run
        EXPECT_EQ(w.WriteDoubleArrays(11, 2, 0, values.data()), 0);  // nothing written
    };
    write("run.vx", true);
    write("single.vx", false);
    EXPECT_EQ(Get("run.vx"), Get("single.vx"));

    TaggedFile r;
    ASSERT_EQ(r.Open(PathOf("run.vx"), false), 0);
    std::vector<double> back(2 * kFields + 8, -1);
    uint32_t got = 0;
    // Occurrence 1 is the double: nothing of the asked shape comes.
    EXPECT_EQ(r.ReadDoubleArrays(11, 2, 1, 5, back.data(), &got), 0);
    EXPECT_EQ(got, 0u);
    // From occurrence 2 on: every array field, across both entries, up to the one of three values.
    EXPECT_EQ(r.ReadDoubleArrays(11, 2, 2, kFields + 4, back.data(), &got), 0);
    EXPECT_EQ(got, kFields);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), back.begin()));
    EXPECT_EQ(back[2 * kFields], -1);
    // From the middle, fewer than are there.
    EXPECT_EQ(r.ReadDoubleArrays(11, 2, 12346, 3, back.data(), &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(back[0], values[2 * 12344]);
    EXPECT_EQ(back[5], values[2 * 12346 + 1]);
    EXPECT_EQ(r.GetError(), 0);
    // Past the last occurrence: none, and the error field untouched.
    EXPECT_EQ(r.ReadDoubleArrays(11, 2, static_cast<int>(kFields) + 3, 3, back.data(), &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(r.GetError(), 0);
    // A sticky error answers at once.
    int32_t i = 0;
    EXPECT_EQ(r.ReadLong(3, &i), TaggedFile::kTypeMismatch);
    EXPECT_EQ(r.ReadDoubleArrays(11, 2, 2, 5, back.data(), &got), TaggedFile::kTypeMismatch);
    EXPECT_EQ(got, 0u);
}

// Nested records read through their parent's file object: a child outlives its parent, and
// children of one parent read independently in any order.
TEST_F(TaggedFileTest, NestedRecordsShareTheParentsFile) {
    {
        TaggedFile w;
        ASSERT_EQ(w.Open(PathOf("n.vx"), true), 0);
        for (int k = 0; k < 3; ++k) {
            TaggedFile c;
            ASSERT_EQ(c.Create(static_cast<uint8_t>(k + 1), false), 0);
            std::vector<double> d(100, k + 0.5);
            c.WriteDoubleArray(1, 100, d.data());
            c.WriteString(2, WString(u"child"));
            ASSERT_EQ(w.WriteRecord(5, c), 0);
        }
    }
    auto parent = std::make_unique<TaggedFile>();
    ASSERT_EQ(parent->Open(PathOf("n.vx"), false), 0);
    TaggedFile *a = nullptr, *b = nullptr;
    ASSERT_EQ(parent->ReadRecord(5, &a, 3), 0);
    ASSERT_EQ(parent->ReadRecord(5, &b, 1), 0);
    std::unique_ptr<TaggedFile> pa(a), pb(b);
    parent.reset();
    std::vector<double> d(100);
    EXPECT_EQ(a->ReadDoubleArray(1, d.data(), 100), 0);
    EXPECT_EQ(d[99], 2.5);
    EXPECT_EQ(b->ReadDoubleArray(1, d.data(), 100), 0);
    EXPECT_EQ(d[0], 0.5);
    WString s;
    EXPECT_EQ(a->ReadString(2, s), 0);
    EXPECT_EQ(s.ToU16(), u"child");
    EXPECT_EQ(a->GetKind(), 3);
    EXPECT_EQ(b->GetKind(), 1);
}

// A record of megabytes is indexed as it is read: fields come back by tag and occurrence in any order,
// runs read whole, and a damaged field fails the read that reaches it (and every read after it) with
// the error an open of a small damaged record answers.
TEST_F(TaggedFileTest, LargeRecordsIndexAsTheyAreRead) {
    constexpr uint32_t kFields = 300;  // of about 30 kB each: 9 MB
    Bytes body;
    for (uint32_t i = 0; i < kFields; ++i) body += Field(9, 1, Bytes(30000 + i, static_cast<char>('a' + i % 26)));
    constexpr uint32_t kRun = 20000;  // fields of two doubles, read back as one run
    Bytes run;
    for (uint32_t i = 0; i < kRun; ++i) run += Field(17, 3, Dbl(i) + Dbl(-0.5 * i));
    const Bytes child = Record(1, Field(2, 1, U32(7)));
    Put("good.vx", Record(0, Field(2, 5, U32(1)) + body + run + Field(18, 2, child) + Field(2, 5, U32(2))));
    Put("cut.vx", Record(0, body + U32(100) + U16(9) + U16(3) + "abc"));
    Put("child.vx", Record(0, body + Field(18, 2, Bytes(child).replace(2, 4, U32(100))) + Field(9, 4, "tail")));

    TaggedFile good;
    ASSERT_EQ(good.Open(PathOf("good.vx"), false), 0);
    int32_t v = 0;
    EXPECT_EQ(good.ReadInt(5, &v, 2), 0);  // the last field first
    EXPECT_EQ(v, 2);
    std::vector<char> buf(40000);
    for (uint32_t i = 0; i < kFields; ++i) {
        uint32_t count = 0;
        ASSERT_EQ(good.ReadBytes(1, buf.data(), static_cast<uint32_t>(buf.size()), static_cast<int>(i) + 1, &count), 0);
        ASSERT_EQ(count, 30000 + i);
        const char c = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(buf[0] == c && buf[count - 1] == c) << i;
    }
    EXPECT_EQ(good.ReadInt(5, &v, 1), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(good.ReadInt(5, &v, 3), TaggedFile::kNoOccurrence);
    EXPECT_EQ(good.ReadInt(6, &v), TaggedFile::kNoTag);
    EXPECT_EQ(good.CountFields(3), kRun);
    std::vector<double> pairs(2 * kRun + 2, 1);
    uint32_t got = 0;
    EXPECT_EQ(good.ReadDoubleArrays(3, 2, 1, kRun + 1, pairs.data(), &got), 0);
    EXPECT_EQ(got, kRun);
    for (uint32_t i = 0; i < kRun; ++i) ASSERT_TRUE(pairs[2 * i] == i && pairs[2 * i + 1] == -0.5 * i) << i;
    EXPECT_EQ(pairs[2 * kRun], 1);
    TaggedFile* sub = nullptr;
    ASSERT_EQ(good.ReadRecord(2, &sub), 0);
    std::unique_ptr<TaggedFile> owned(sub);
    EXPECT_EQ(sub->ReadInt(1, &v), 0);
    EXPECT_EQ(v, 7);

    TaggedFile cut;
    ASSERT_EQ(cut.Open(PathOf("cut.vx"), false), 0);
    uint32_t count = 0;
    EXPECT_EQ(cut.ReadBytes(1, buf.data(), static_cast<uint32_t>(buf.size()), 1, &count), 0);
    EXPECT_EQ(cut.ReadInt(3, &v), TaggedFile::kIoError);
    EXPECT_EQ(cut.ReadBytes(1, buf.data(), static_cast<uint32_t>(buf.size()), 1, &count), TaggedFile::kIoError);
    TaggedFile damaged;
    ASSERT_EQ(damaged.Open(PathOf("child.vx"), false), 0);
    sub = nullptr;
    EXPECT_EQ(damaged.ReadRecord(2, &sub), TaggedFile::kIoError);
    EXPECT_EQ(sub, nullptr);
}

}  // namespace

// One reader for integers of any stored type; the three ways differ only on fields no writer of the
// system makes (a UShort above 16 bits, a Bool other than 0 or 1, a field longer than 4 bytes).
TEST(TaggedFileIntegers, EveryStoredTypeAndEveryWay) {
    using How = TaggedFile::IntegerRead;
    // A record in memory: header (length, kind) then fields of 8-byte header + data.
    std::vector<uint8_t> rec = {0, 0, 0, 0, 1};
    auto field = [&](uint16_t type, uint16_t tag, std::vector<uint8_t> data) {
        const uint32_t len = static_cast<uint32_t>(data.size());
        for (int i = 0; i < 4; ++i) rec.push_back(static_cast<uint8_t>(len >> (8 * i)));
        rec.push_back(static_cast<uint8_t>(type));
        rec.push_back(static_cast<uint8_t>(type >> 8));
        rec.push_back(static_cast<uint8_t>(tag));
        rec.push_back(static_cast<uint8_t>(tag >> 8));
        rec.insert(rec.end(), data.begin(), data.end());
    };
    field(kTfInt, 1, {0xFE, 0xFF, 0xFF, 0xFF});     // -2
    field(kTfLong, 2, {0x00, 0x00, 0x00, 0x80});    // INT32_MIN
    field(kTfULong, 3, {0xFF, 0xFF, 0xFF, 0xFF});   // 4294967295
    field(kTfHandle, 4, {0x01, 0x00, 0x00, 0x80});  // 0x80000001
    field(kTfUShort, 5, {0x34, 0x12, 0x01, 0x00});  // 0x11234: 16 bits typed, all raw
    field(kTfBool, 6, {0x05, 0x00, 0x00, 0x00});    // 5: 1 typed, 5 raw
    field(kTfDouble, 7, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    field(kTfInt, 8, {0x07, 0, 0, 0, 0x09, 0, 0, 0});  // 8 bytes: only the first-bits read takes it
    const uint32_t total = static_cast<uint32_t>(rec.size());
    for (int i = 0; i < 4; ++i) rec[i] = static_cast<uint8_t>(total >> (8 * i));

    struct Case {
        uint16_t tag;
        int typedR, rawR, firstR;   // results
        int64_t typed, raw, first;  // values on success
    } cases[] = {
        {1, 0, 0, 0, -2, -2, -2},
        {2, 0, 0, 0, INT32_MIN, INT32_MIN, INT32_MIN},
        {3, 0, 0, 0, 4294967295LL, -1, -1},
        {4, 0, 0, 0, 0x80000001LL, static_cast<int32_t>(0x80000001u), static_cast<int32_t>(0x80000001u)},
        {5, 0, 0, 0, 0x1234, 0x11234, 0x11234},
        {6, 0, 0, 0, 1, 5, 5},
        {7, TaggedFile::kNoTag, TaggedFile::kNoTag, TaggedFile::kNoTag, 0, 0, 0},
        {9, TaggedFile::kNoTag, TaggedFile::kNoTag, TaggedFile::kNoTag, 0, 0, 0},
        {8, TaggedFile::kTypeMismatch, TaggedFile::kTypeMismatch, 0, 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::pair<How, std::pair<int, int64_t>> ways[] = {
            {How::kTyped, {c.typedR, c.typed}}, {How::kRaw, {c.rawR, c.raw}}, {How::kRawFirst, {c.firstR, c.first}}};
        for (const auto& [how, want] : ways) {
            TaggedFile f;  // fresh: a type mismatch is sticky
            ASSERT_EQ(f.OpenMemory(rec.data(), total), 0);
            int64_t v = 0;
            EXPECT_EQ(f.ReadInteger(c.tag, &v, 1, how), want.first) << static_cast<int>(how);
            if (want.first == 0) {
                EXPECT_EQ(v, want.second) << static_cast<int>(how);
            }
        }
    }
}

namespace {

// A part of a double array reads the doubles the whole array holds there, from an array kept in the
// index (four doubles) and from one read from the file; a part past the end, a field of another type or
// of a length that is no whole number of doubles reads nothing.
TEST_F(TaggedFileTest, PartsOfADoubleArrayReadWhatTheArrayHolds) {
    std::vector<double> longer(5000);
    for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<double>(i) * 0.5 - 3;
    const std::vector<double> shorter = {1.5, -2, 3.25, 8};
    {
        TaggedFile w;
        ASSERT_EQ(w.Open(PathOf("parts.vx"), true), 0);
        w.WriteDoubleArray(1, static_cast<uint32_t>(shorter.size()), shorter.data());
        w.WriteDoubleArray(2, static_cast<uint32_t>(longer.size()), longer.data());
        w.WriteInt(3, 7);
        w.WriteBytes(4, 12, "twelve bytes");
    }
    struct Case {
        uint16_t tag;
        uint32_t first, count;
        int result;
    } cases[] = {{1, 0, 4, 0},    {1, 1, 2, 0},    {1, 4, 0, 0},    {1, 3, 2, 3}, {2, 0, 5000, 0}, {2, 4095, 700, 0},
                 {2, 4999, 1, 0}, {2, 4999, 2, 3}, {2, 5001, 0, 3}, {3, 0, 1, 3}, {4, 0, 1, 3},    {5, 0, 1, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << ": " << c.first << " + " << c.count);
        TaggedFile r;
        ASSERT_EQ(r.Open(PathOf("parts.vx"), false), 0);
        std::vector<double> back(size_t(c.count) + 1, -1);
        EXPECT_EQ(r.ReadDoubleArrayPart(c.tag, c.first, c.count, back.data()), c.result);
        if (c.result != 0) {
            EXPECT_EQ(back[0], -1);
            continue;
        }
        const std::vector<double>& whole = c.tag == 1 ? shorter : longer;
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + c.count, whole.begin() + c.first));
        EXPECT_EQ(back[c.count], -1);  // nothing written behind the part
    }
}

}  // namespace
