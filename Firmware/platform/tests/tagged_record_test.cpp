// The firmware's tagged record file and record sinks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fw/platform/tagged_record.h"
#include "mounted_disks.h"

namespace fw {
namespace {

// Every byte of a file on the RAM disk.
std::vector<uint8_t> FileBytes(FileStream& s) {
    std::vector<uint8_t> bytes(s.GetSize());
    uint32_t at = 0;
    for (uint32_t done = 0; done < bytes.size();) {
        uint16_t got = 0;
        const auto piece = static_cast<uint16_t>(std::min<size_t>(0x8000, bytes.size() - done));
        if (!s.ReadAt(bytes.data() + done, piece, &at, &got) || got == 0) break;
        done += got;
    }
    return bytes;
}

// A file on the RAM disk holding the given bytes, and a record attached to it for reading.
struct ReadFixture {
    explicit ReadFixture(const std::vector<uint8_t>& bytes, uint16_t offset = 0) {
        EXPECT_TRUE(stream.Create(u"\\in.rec", 5, 0, true));
        if (!bytes.empty()) EXPECT_TRUE(stream.Write(bytes.data(), static_cast<uint16_t>(bytes.size())));
        stream.Seek(0, false);
        attached = record.Attach(&stream, FirmwareTaggedFile::kModeRead, offset);
    }
    FileStream stream;
    FirmwareTaggedFile record;
    int attached = -1;
};

// Writes a record into its own temporary file and finishes it; the bytes of the file.
template <typename Fill>
std::vector<uint8_t> Written(Fill fill) {
    FirmwareTaggedFile r;
    EXPECT_EQ(r.Create(0, false), 0);
    fill(r);
    EXPECT_EQ(r.FinishHeader(), 0);
    return FileBytes(*r.GetStream());
}

class FwRecord : public ::testing::Test {
protected:
    MountedDisks disks;
};

TEST_F(FwRecord, WrittenBytes) {
    EXPECT_EQ(Written([](FirmwareTaggedFile&) {}), (std::vector<uint8_t>{5, 0, 0, 0, 0}));
    EXPECT_EQ(Written([](FirmwareTaggedFile& r) { r.WriteShort(7, -2); }),
              (std::vector<uint8_t>{17, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 7, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    const std::vector<uint8_t> text = Written([](FirmwareTaggedFile& r) { r.WriteText(-201, u"ab"); });
    EXPECT_EQ(text, (std::vector<uint8_t>{19, 0, 0, 0, 0, 6, 0, 0, 0, 10, 0, 0x37, 0xFF, 'a', 0, 'b', 0, 0, 0}));

    struct Typed {
        std::vector<uint8_t> bytes;  // the field's type and data
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> all = Written([](FirmwareTaggedFile& r) {
        r.WriteBool(1, true);
        r.WriteUShort(1, 0xFFFE);
        r.WriteDouble(1, 1.0);
        const int32_t ints[2] = {-1, 2};
        r.WriteIntArray(1, 2, ints);
        r.WriteValue20(1, 0x01020304);
        const uint32_t arr[1] = {9};
        r.WriteArray21(1, 1, arr);
        r.WriteBlock(1, 0, nullptr);
    });
    const std::vector<uint8_t> expected = {
        // header: 5 + 12 + 12 + 16 + 16 + 12 + 12 + 8 = 93
        93, 0, 0, 0, 0,                                                      //
        4,  0, 0, 0, 0,  0, 1, 0, 1,    0,    0,    0,                       // bool
        4,  0, 0, 0, 4,  0, 1, 0, 0xFE, 0xFF, 0,    0,                       // unsigned short
        8,  0, 0, 0, 7,  0, 1, 0, 0,    0,    0,    0,    0, 0, 0xF0, 0x3F,  // double
        8,  0, 0, 0, 12, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0,    0,     // int array
        4,  0, 0, 0, 20, 0, 1, 0, 4,    3,    2,    1,                       // value 20
        4,  0, 0, 0, 21, 0, 1, 0, 9,    0,    0,    0,                       // array 21
        0,  0, 0, 0, 19, 0, 1, 0,                                            // empty block
    };
    EXPECT_EQ(all, expected);
}

TEST_F(FwRecord, SearchOrderAndResults) {
    const std::vector<uint8_t> bytes = Written([](FirmwareTaggedFile& r) {
        r.WriteInt(1, 10);
        r.WriteInt(2, 20);
        r.WriteInt(1, 11);
        r.WriteDouble(3, 2.5);
        r.WriteBlock(4, 0, nullptr);
        r.WriteInt(5, 50);
    });
    ReadFixture f(bytes);
    ASSERT_EQ(f.attached, 0);
    FirmwareTaggedFile& r = f.record;
    int32_t v = 0;
    ASSERT_EQ(r.ReadInt(2, &v), 0);
    EXPECT_EQ(v, 20);
    // Tag 1 was never searched: looked for from here, its first occurrence after the position is 11; a
    // wrap then reaches the field before. Occurrence 2 after 1 continues from the position.
    ASSERT_EQ(r.ReadInt(5, &v), 0);
    ASSERT_EQ(r.ReadInt(1, &v, 1), 0);  // from behind tag 5: wraps to the data start once
    EXPECT_EQ(v, 10);
    const uint32_t afterFirst = f.stream.GetPosition();
    ASSERT_EQ(r.ReadInt(1, &v, 2), 0);
    EXPECT_EQ(v, 11);
    EXPECT_GT(f.stream.GetPosition(), afterFirst);
    // Occurrence 3 goes on from occurrence 2 and meets no further tag 1; from the start, 102.
    EXPECT_EQ(r.ReadInt(1, &v, 3), FirmwareTaggedFile::kNoTag);
    EXPECT_EQ(r.ReadInt(1, &v, 4), FirmwareTaggedFile::kNoOccurrence);
    // A length-0 field and the one after it are both found.
    uint8_t none[4];
    EXPECT_EQ(r.ReadBlock(4, sizeof none, none), 0);
    EXPECT_EQ(r.ReadInt(5, &v), 0);
    EXPECT_EQ(v, 50);
    // Missing tags are not sticky.
    EXPECT_EQ(r.ReadInt(99, &v), FirmwareTaggedFile::kNoTag);
    EXPECT_EQ(r.GetError(), FirmwareTaggedFile::kNoTag);
    EXPECT_EQ(r.ReadInt(2, &v), 0);
    // Another type: 3, and it sticks until cleared.
    EXPECT_EQ(r.ReadInt(3, &v), FirmwareTaggedFile::kTypeMismatch);
    EXPECT_EQ(r.ReadInt(2, &v), FirmwareTaggedFile::kTypeMismatch);
    EXPECT_EQ(r.WriteInt(9, 1), FirmwareTaggedFile::kTypeMismatch);
    r.SetError(0);
    double d = 0;
    EXPECT_EQ(r.ReadDouble(3, &d), 0);
    EXPECT_EQ(d, 2.5);
}

TEST_F(FwRecord, ReadOrderWrapsOnce) {
    // Tag 7 only before the position: found by one wrap; searched again it starts at the data start.
    const std::vector<uint8_t> bytes = Written([](FirmwareTaggedFile& r) {
        r.WriteShort(7, -2);
        r.WriteShort(8, 3);
        r.WriteShort(9, 4);
    });
    ReadFixture f(bytes);
    int16_t s = 0;
    ASSERT_EQ(f.record.ReadShort(8, &s), 0);
    ASSERT_EQ(f.record.ReadShort(7, &s), 0);
    EXPECT_EQ(s, -2);
    uint16_t u = 0;
    EXPECT_EQ(f.record.ReadUShort(6, &u), FirmwareTaggedFile::kNoTag);  // a full round, then it stops
    EXPECT_EQ(f.record.ReadShort(9, &s), 0);
    EXPECT_EQ(s, 4);
}

TEST_F(FwRecord, Texts) {
    std::u16string longText(4999, u'x');  // 10,000 bytes with the NUL
    longText[0] = u'A';
    const std::vector<uint8_t> bytes = Written([&](FirmwareTaggedFile& r) {
        r.WriteText(1, u"Kanal 1");
        r.WriteText(2, longText.c_str());
        r.WriteString(3, WString());
    });
    ReadFixture f(bytes);
    WString s;
    ASSERT_EQ(f.record.ReadString(1, &s), 0);
    EXPECT_EQ(s, u"Kanal 1");
    uint32_t needed = 0;
    EXPECT_EQ(f.record.ReadField(8192, kTfText, 2, nullptr, 1, &needed), FirmwareTaggedFile::kTooSmall);
    EXPECT_EQ(needed, 10000u);
    ASSERT_EQ(f.record.ReadString(2, &s), 0);
    EXPECT_EQ(f.record.GetError(), 0);
    EXPECT_EQ(s.GetLength(), 4999);
    EXPECT_EQ(s[0], u'A');
    ASSERT_EQ(f.record.ReadString(3, &s), 0);
    EXPECT_EQ(s, u"");
}

TEST_F(FwRecord, DamagedLengthsAreRefused) {
    // A field whose length runs past the record, a record whose total runs past the file, and a text
    // asking for more than the file holds: error 1, nothing allocated from the length.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int attach;
        int read;
    };
    const std::vector<Case> cases = {
        {"field past end", {17, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 10, 0, 1, 0, 0, 0, 0, 0}, 0, 1},
        {"record past file", {0xFF, 0, 0, 0, 0, 4, 0, 0, 0, 10, 0, 1, 0, 'a', 0, 0, 0}, 1, -1},
        {"cut header", {9, 0, 0, 0, 0, 4, 0, 0, 0}, 0, 1},
        {"total below 5", {4, 0, 0, 0, 0}, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadFixture f(c.bytes);
        EXPECT_EQ(f.attached, c.attach);
        if (c.attach != 0) continue;
        WString s;
        EXPECT_EQ(f.record.ReadString(1, &s), c.read);
        EXPECT_EQ(f.record.ReadString(1, &s), c.read);  // sticky
    }
}

TEST_F(FwRecord, ShortIntArrayZeroFills) {
    const std::vector<uint8_t> bytes = Written([](FirmwareTaggedFile& r) {
        const int32_t v[2] = {7, -8};
        r.WriteIntArray(1, 2, v);
    });
    ReadFixture f(bytes);
    int32_t out[4] = {1, 1, 1, 1};
    ASSERT_EQ(f.record.ReadIntArray(1, 4, out), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{7, -8, 0, 0}));
}

// An object tree: each object writes its header, its fields, then each child behind its marker.
struct Node {
    uint32_t classId;
    const char16_t* name;
    int16_t tag;
    std::vector<Node> children;
};

void SaveNode(RecordSink& sink, const Node& n) {
    ObjectHeader h;
    h.version = 2;
    h.name = n.name;
    h.classId = n.classId;
    h.hasExtra = n.classId == 3;
    h.extra[0] = 0x5A;
    sink.WriteObjectHeader(h);
    if (!HeadersOnlySave()) sink.GetStore()->WriteInt(1, static_cast<int32_t>(n.classId * 100));
    for (const Node& c : n.children) {
        RecordSink child;
        SaveNode(child, c);
        sink.WriteNested(c.tag, child);
    }
}

std::vector<std::u16string> Names(const std::vector<ObjectHeader>& list) {
    std::vector<std::u16string> names;
    for (const ObjectHeader& h : list) names.emplace_back(h.name.c_str());
    return names;
}

TEST_F(FwRecord, ObjectTreeThroughMarkers) {
    const Node tree{
        1, u"exp", 0, {{2, u"a", 10, {{3, u"a1", 30, {}}, {3, u"a2", 30, {}}}}, {2, u"b", 10, {}}, {4, u"c", 11, {}}}};
    // In place in the shared output file, and through temporary files: the same bytes.
    std::vector<uint8_t> inPlace;
    {
        FileStream out;
        ASSERT_TRUE(out.Create(u"\\exp.ostro", 5, 0, true));
        FirmwareTaggedFile top;
        ASSERT_EQ(top.Attach(&out, FirmwareTaggedFile::kModeWrite, 0), 0);
        SetSharedOutputFile(&out);
        {
            RecordSink sink(&top);
            sink.SetOwner(false);
            SaveNode(sink, tree);
            EXPECT_EQ(sink.GetError(), 0);
        }
        ASSERT_EQ(top.FinishHeader(), 0);
        SetSharedOutputFile(nullptr);
        inPlace = FileBytes(out);
    }
    std::vector<uint8_t> aside;
    {
        RecordSink sink;
        SaveNode(sink, tree);
        ASSERT_EQ(sink.GetStore()->FinishHeader(), 0);
        aside = FileBytes(*sink.GetStore()->GetStream());
    }
    EXPECT_EQ(inPlace, aside);

    ReadFixture f(inPlace);
    ASSERT_EQ(f.attached, 0);
    RecordSink reader(&f.record);
    reader.SetOwner(false);
    std::vector<ObjectHeader> list;
    reader.CollectObjectHeaders(list);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"exp", u"a", u"a1", u"a2", u"b", u"c"}));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_TRUE(list[2].hasExtra);
    EXPECT_EQ(list[2].extra[0], 0x5A);
    EXPECT_EQ(list[5].classId, 4u);
    EXPECT_EQ(list[0].version, 2u);

    // A nested record's fields never answer for the parent, whatever the nested read left the stream at.
    std::unique_ptr<FirmwareTaggedFile> a;
    ASSERT_EQ(f.record.ReadRecord(10, &a, 1), 0);
    int32_t v = 0;
    ASSERT_EQ(a->ReadInt(1, &v), 0);
    EXPECT_EQ(v, 200);
    std::unique_ptr<FirmwareTaggedFile> a1;
    ASSERT_EQ(a->ReadRecord(30, &a1, 2), 0);
    ASSERT_EQ(a1->ReadInt(1, &v), 0);
    EXPECT_EQ(v, 300);
    ASSERT_EQ(f.record.ReadInt(1, &v), 0);
    EXPECT_EQ(v, 100);

    // Headers only: the headers and nested records, none of the objects' own fields.
    SetHeadersOnlySave(true);
    RecordSink headers(true);
    SaveNode(headers, tree);
    SetHeadersOnlySave(false);
    headers.GetStore()->FinishHeader();
    FileStream* hs = headers.GetStore()->GetStream();
    std::vector<uint8_t> hb = FileBytes(*hs);
    ReadFixture g(hb);
    EXPECT_EQ(g.record.ReadInt(1, &v), FirmwareTaggedFile::kNoTag);
    RecordSink again(&g.record);
    again.SetOwner(false);
    list.clear();
    again.CollectObjectHeaders(list);
    EXPECT_EQ(Names(list).size(), 6u);
}

TEST_F(FwRecord, DesktopRecordsAtOffsetTwo) {
    // A record behind a byte-order mark, whose nested record carries its own mark.
    std::vector<uint8_t> child = {0xFF, 0xFE, 17, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 1, 0, 42, 0, 0, 0};
    std::vector<uint8_t> bytes = {0xFF, 0xFE, 0, 0, 0, 0, 0, 19, 0, 0, 0, 18, 0, 5, 0};
    bytes.insert(bytes.end(), child.begin(), child.end());
    bytes[2] = static_cast<uint8_t>(bytes.size() - 2);
    ReadFixture f(bytes, 2);
    ASSERT_EQ(f.attached, 0);
    std::unique_ptr<FirmwareTaggedFile> c;
    ASSERT_EQ(f.record.ReadRecord(5, &c), 0);
    int32_t v = 0;
    ASSERT_EQ(c->ReadInt(1, &v), 0);
    EXPECT_EQ(v, 42);
}

TEST_F(FwRecord, SinkWithoutStore) {
    RecordSink sink(static_cast<FirmwareTaggedFile*>(nullptr));
    EXPECT_EQ(sink.GetError(), -1);
    EXPECT_EQ(sink.WriteObjectHeader(ObjectHeader()), -1);
    std::vector<ObjectHeader> list;
    sink.CollectObjectHeaders(list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace fw
