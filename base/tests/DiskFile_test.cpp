#include "base/DiskFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/path.h"
#include "testsupport/SmallFileSystem.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class DiskFileTest : public ::testing::Test {
protected:
    void SetUp() override {}

    WString PathOf(const char* name) const { return WString(platform::FromHostPath(dir_ / name)); }
    void Put(const char* name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string Get(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::TempFolder scratch_{"base-diskfile"};
    fs::path dir_ = scratch_.path();
};

std::u16string Str(const WString& s) { return s.ToU16(); }

TEST_F(DiskFileTest, DetectsMarksAndReadsBehindThem) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::u16string firstLine;
    };
    const Case cases[] = {
        {std::string("\xFF\xFE"
                     "A\0B\0\r\0\n\0",
                     10),
         kEncodingUtf16LE, u"AB"},
        {std::string("\xFE\xFF\0A\0B\0\r\0\n", 10), kEncodingUtf16BE, u"AB"},
        {"\xEF\xBB\xBF"
         "\xC3\xA4x\r\n",
         kEncodingUtf8, u"\u00E4x"},
        {"abc\r\n", kEncodingAnsi, u"abc"},
        {"\xE4\r\n", kEncodingAnsi, u"\u00E4"},  // Windows-1252
        // Files shorter than a mark are read, not lost.
        {"7\n", kEncodingAnsi, u"7"},
        {"x", kEncodingAnsi, u"x"},
    };
    for (const auto& c : cases) {
        Put("f.txt", c.bytes);
        DiskFile f;
        ASSERT_EQ(f.Open(PathOf("f.txt"), false, false, kEncodingUtf16LE), 0);
        EXPECT_EQ(f.GetEncoding(), c.encoding) << c.bytes;
        WString line;
        int r = f.ReadLine(line, false);
        EXPECT_TRUE(r == 0 || r == 5);
        EXPECT_EQ(Str(line), c.firstLine) << c.bytes;
    }
}

// Text without a mark is read as what its bytes are: UTF-16 (zero bytes, which 8-bit text never holds, at
// odd offsets for little-endian, even for big-endian, whatever characters the text has besides), UTF-8 when
// every byte is well-formed UTF-8, else the ANSI code page. Every line is read from the very start (no mark
// to skip), also after SeekToStart; a marked file keeps its mark's encoding.
TEST_F(DiskFileTest, TextWithoutAMarkIsReadAsWhatItsBytesAre) {
    auto utf16 = [](std::u16string_view text, bool bigEndian) {
        std::string bytes;
        for (char16_t c : text) {
            const char lo = char(c & 0xFF), hi = char(c >> 8);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
        return bytes;
    };
    const std::u16string table = u"#\tTime (s)\tTemperature (\u00b0C)\r\n1\t0.0\t21.0\r\n2\t0.5\t\u221e\r\n";
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        unsigned codePage;
        std::vector<std::u16string> lines;
    };
    const std::vector<std::u16string> tableLines = {u"#\tTime (s)\tTemperature (\u00b0C)", u"1\t0.0\t21.0",
                                                    u"2\t0.5\t\u221e"};
    const Case cases[] = {
        {utf16(table, false), kEncodingUtf16LE, 0, tableLines},
        {utf16(table, true), kEncodingUtf16BE, 0, tableLines},
        // One line of Cyrillic (no zero byte in it) among Latin ones is still UTF-16.
        {utf16(u"\u0414\u0430\u0442\u0430\r\n1\r\n", false), kEncodingUtf16LE, 0, {u"\u0414\u0430\u0442\u0430", u"1"}},
        {"Temperature (\xC2\xB0"
         "C)\r\n1\r\n",
         kEncodingAnsi,
         65001,
         {u"Temperature (\u00b0C)", u"1"}},
        {"Temperature (\xB0"
         "C)\r\n1\r\n",
         kEncodingAnsi,
         0,
         {u"Temperature (\u00b0C)", u"1"}},
        {"1\t2\r\n", kEncodingAnsi, 65001, {u"1\t2"}},
        {"", kEncodingAnsi, 65001, {}},
        // A marked file is left as its mark says.
        {"\xFF\xFE" + utf16(u"1\r\n", false), kEncodingUtf16LE, 0, {u"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lines));
        Put("f.txt", c.bytes);
        DiskFile f;
        ASSERT_EQ(f.Open(PathOf("f.txt"), false, false, kEncodingAnsi), 0);
        ASSERT_TRUE(f.DetectUnmarkedText());
        EXPECT_EQ(f.GetEncoding(), c.encoding);
        EXPECT_EQ(f.GetTextCodePage(), c.codePage);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::u16string> lines;
            WString line;
            for (int r = 0; r == 0;) {
                r = f.ReadLine(line, false);
                ASSERT_TRUE(r == 0 || r == 5) << r;
                if (r == 0 || !line.IsEmpty()) lines.push_back(Str(line));
            }
            EXPECT_EQ(lines, c.lines) << "pass " << pass;
            f.ClearEndOfFile();
            ASSERT_GE(f.SeekToStart(), 0);
        }
    }
}

TEST_F(DiskFileTest, LineEndsInEveryEncoding) {
    // CR LF, LF and a lone CR all end a line; the last line without an end comes with 5.
    const std::u16string text = u"one\r\ntwo\nthree\rfour";
    struct Enc {
        TextEncoding e;
        std::string bytes;
    };
    std::string le("\xFF\xFE", 2), be("\xFE\xFF", 2), u8("\xEF\xBB\xBF"), an;
    for (char16_t c : text) {
        le += static_cast<char>(c);
        le += '\0';
        be += '\0';
        be += static_cast<char>(c);
        u8 += static_cast<char>(c);
        an += static_cast<char>(c);
    }
    for (const Enc& enc :
         {Enc{kEncodingAnsi, an}, Enc{kEncodingUtf16LE, le}, Enc{kEncodingUtf16BE, be}, Enc{kEncodingUtf8, u8}}) {
        for (bool keep : {false, true}) {
            Put("f.txt", enc.bytes);
            DiskFile f;
            ASSERT_EQ(f.Open(PathOf("f.txt"), false, false, kEncodingAnsi), 0);
            EXPECT_EQ(f.GetEncoding(), enc.e);
            WString line;
            EXPECT_EQ(f.ReadLine(line, keep), 0);
            EXPECT_EQ(Str(line), keep ? u"one\r\n" : u"one");
            EXPECT_EQ(f.ReadLine(line, keep), 0);
            EXPECT_EQ(Str(line), keep ? u"two\n" : u"two");
            EXPECT_EQ(f.ReadLine(line, keep), 0);
            EXPECT_EQ(Str(line), keep ? u"three\r" : u"three");
            EXPECT_EQ(f.ReadLine(line, keep), 5);
            EXPECT_EQ(Str(line), u"four");
            // End of file is sticky.
            EXPECT_EQ(f.ReadLine(line, keep), 5);
            EXPECT_TRUE(line.IsEmpty());
            EXPECT_EQ(f.Seek(0, DiskFile::Begin), 5);
            EXPECT_EQ(f.GetError(), 5);
        }
    }
}

TEST_F(DiskFileTest, AnsiLinePiecesAndLongLinesInOtherEncodings) {
    // An 8-bit line of 300 bytes comes as 255 and 45; a line of exactly 255 gives no empty extra line.
    Put("f.txt", std::string(300, 'a') + "\r\n" + std::string(255, 'b') + "\r\nc");
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("f.txt"), false, false, kEncodingAnsi), 0);
    WString line;
    EXPECT_EQ(f.ReadLine(line, false), 0);
    EXPECT_EQ(line.GetLength(), 255);
    EXPECT_FALSE(f.LastLineComplete());
    EXPECT_EQ(f.ReadLine(line, false), 0);
    EXPECT_EQ(line.GetLength(), 45);
    EXPECT_TRUE(f.LastLineComplete());
    EXPECT_EQ(f.ReadLine(line, true), 0);
    EXPECT_EQ(Str(line), std::u16string(255, u'b') + u"\r\n");
    EXPECT_TRUE(f.LastLineComplete());
    EXPECT_EQ(f.ReadLine(line, false), 5);
    EXPECT_EQ(Str(line), u"c");

    // UTF-8 and UTF-16 lines have no limit.
    for (TextEncoding e : {kEncodingUtf8, kEncodingUtf16LE, kEncodingUtf16BE}) {
        const std::u16string longText(10000, u'\u00E9');
        {
            DiskFile w;
            ASSERT_EQ(w.Open(PathOf("g.txt"), true, true, e), 0);
            EXPECT_EQ(w.WriteLine(WString(longText)), 0);
            EXPECT_EQ(w.WriteLine(WString(u"end")), 0);
        }
        DiskFile r;
        ASSERT_EQ(r.Open(PathOf("g.txt"), false, false, kEncodingAnsi), 0);
        EXPECT_EQ(r.GetEncoding(), e);
        EXPECT_EQ(r.ReadLine(line, false), 0);
        EXPECT_EQ(Str(line), longText);
        EXPECT_EQ(r.ReadLine(line, false), 0);
        EXPECT_EQ(Str(line), u"end");
        EXPECT_EQ(r.ReadLine(line, false), 5);
    }
}

TEST_F(DiskFileTest, WriteLineBytesPerEncoding) {
    struct Case {
        TextEncoding e;
        std::string expected;
    };
    const Case cases[] = {
        {kEncodingAnsi, "\xE4x\r\n\r\n"},
        {kEncodingUtf16LE, std::string("\xFF\xFE\xE4\0x\0\r\0\n\0\r\0\n\0", 14)},
        {kEncodingUtf16BE, std::string("\xFE\xFF\0\xE4\0x\0\r\0\n\0\r\0\n", 14)},
        {kEncodingUtf8, "\xEF\xBB\xBF\xC3\xA4x\r\n\r\n"},
    };
    for (const auto& c : cases) {
        {
            DiskFile f;
            ASSERT_EQ(f.Open(PathOf("w.txt"), true, true, c.e), 0);
            EXPECT_EQ(f.WriteLine(WString(u"\u00E4x")), 0);
            EXPECT_EQ(f.WriteLine(WString()), 0);  // an empty line is only its line end
        }
        EXPECT_EQ(Get("w.txt"), c.expected) << c.e;
    }
    // An 8-bit line longer than 255 bytes is written whole.
    {
        DiskFile f;
        ASSERT_EQ(f.Open(PathOf("w.txt"), true, true, kEncodingAnsi), 0);
        EXPECT_EQ(f.WriteLine(WString(std::u16string(600, u'z'))), 0);
    }
    EXPECT_EQ(Get("w.txt"), std::string(600, 'z') + "\r\n");
}

TEST_F(DiskFileTest, ReadWriteCodesAndIntegers) {
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("i.bin"), true, true, kEncodingAnsi), 0);
    EXPECT_EQ(f.WriteU16(0x1234), 0);
    EXPECT_EQ(f.WriteU32(0xA1B2C3D4u), 0);
    // Zero-byte transfers answer -1 without making it sticky.
    char b = 0;
    EXPECT_EQ(f.Write(&b, 0), -1);
    EXPECT_EQ(f.Read(&b, 0), -1);
    EXPECT_EQ(f.GetError(), 0);
    EXPECT_EQ(f.GetSize(), 6u);
    EXPECT_EQ(f.Seek(0, DiskFile::Begin), 0);
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    EXPECT_EQ(f.ReadU16(&v16), 0);
    EXPECT_EQ(f.ReadU32(&v32), 0);
    EXPECT_EQ(v16, 0x1234);
    EXPECT_EQ(v32, 0xA1B2C3D4u);
    uint32_t got = 99;
    EXPECT_EQ(f.Read(&b, 1, &got), 5);
    EXPECT_EQ(got, 0u);
    // Sticky: writes, seeks and flushes answer 5 and do nothing.
    EXPECT_EQ(f.Write("x", 1), 5);
    EXPECT_EQ(f.Flush(), 5);
    EXPECT_EQ(f.GetSize(), 6u);
    EXPECT_EQ(Get("i.bin"), std::string("\x34\x12\xD4\xC3\xB2\xA1", 6));
}

TEST_F(DiskFileTest, FailedOpenIsSticky) {
    DiskFile f;
    EXPECT_EQ(f.Open(PathOf("missing.txt"), false, false, kEncodingAnsi), -1);
    EXPECT_EQ(f.GetError(), -1);
    char b;
    EXPECT_EQ(f.Read(&b, 1), -1);
    EXPECT_EQ(f.Write(&b, 1), -1);
}

TEST_F(DiskFileTest, TemporaryFileLivesWithItsObject) {
    // Named "TF..." where the file system has no unnamed files; unnamed (nothing in any folder, so a
    // kill leaves nothing) where it has.
    for (bool unnamed : {false, true}) {
        platform::UseUnnamedTemporaries(unnamed);
        fs::path p;
        {
            DiskFile t;
            ASSERT_EQ(t.Open(WString(), false, true, kEncodingUtf16LE), 0);
            EXPECT_TRUE(t.IsTemporary());
            p = platform::ToHostPath(t.GetPath().View());
            if (!unnamed) {
                EXPECT_EQ(p.filename().string().rfind("TF", 0), 0u) << p;
            }
            EXPECT_TRUE(fs::exists(p));
            EXPECT_EQ(t.GetSize(), 2u);  // its mark
            EXPECT_EQ(t.BomSize(), 2);
        }
        if (!unnamed) {
            EXPECT_FALSE(fs::exists(p));
        }
    }
}

TEST_F(DiskFileTest, TruncateAttachAndSeekToStart) {
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("a.txt"), true, true, kEncodingUtf16LE), 0);
    f.WriteLine(WString(u"hello"));
    EXPECT_EQ(f.Truncate(6), 0);
    EXPECT_EQ(f.GetSize(), 6u);
    EXPECT_EQ(f.SeekToStart(), 2);
    // An attached file shares the position and detects no mark in mid-file.
    DiskFile g;
    ASSERT_EQ(g.Attach(f), 0);
    EXPECT_EQ(g.GetEncoding(), kEncodingAnsi);
    EXPECT_EQ(f.Position(), 2);
    EXPECT_TRUE(g.IsWritable());
    char c[2];
    EXPECT_EQ(g.Read(c, 2), 0);
    EXPECT_EQ(f.Position(), 4);
}

TEST_F(DiskFileTest, ReadAllTextKeepsLineEnds) {
    Put("t.txt", "a\r\nb\nc");
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("t.txt"), false, false, kEncodingAnsi), 0);
    WString all(u"x");
    EXPECT_EQ(f.ReadAllText(all), 0);
    EXPECT_EQ(Str(all), u"xa\r\nb\nc");
}

TEST_F(DiskFileTest, CopyToReplacesTheDestinationWhole) {
    Put("dst.bin", std::string(5000, 'o'));
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("src.txt"), true, true, kEncodingAnsi), 0);
    f.Write("q", 1);
    // Even after the source was read to its end the whole file is copied.
    f.Seek(0, DiskFile::Begin);
    char c[4];
    f.Read(c, 4);
    f.Read(c, 4);
    ASSERT_EQ(f.GetError(), 5);
    EXPECT_EQ(f.CopyTo(PathOf("dst.bin")), 0);
    EXPECT_EQ(Get("dst.bin"), "q");  // neither a leftover mark nor old bytes
    EXPECT_EQ(f.GetError(), 5);
    for (auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().string().find(".~TF"), std::string::npos);

    // A destination held open by someone else is not touched.
    DiskFile holder;
    ASSERT_EQ(holder.Open(PathOf("held.bin"), true, true, kEncodingAnsi), 0);
    EXPECT_EQ(f.CopyTo(PathOf("held.bin")), -1);
}

// Readers share a file with readers (every program of the family reads the sensor database and the
// datasheets), and a file being read or written is still kept from writers.
TEST_F(DiskFileTest, ReadersShareAFileAndKeepWritersOut) {
    {
        DiskFile w;
        ASSERT_EQ(w.Open(PathOf("shared.txt"), true, true, kEncodingAnsi), 0);
        ASSERT_EQ(w.Write("abc", 3), 0);
    }
    DiskFile a, b, writer;
    ASSERT_EQ(a.Open(PathOf("shared.txt"), false, false, kEncodingAnsi), 0);
    ASSERT_EQ(b.Open(PathOf("shared.txt"), false, false, kEncodingAnsi), 0);
    char got[3] = {};
    EXPECT_EQ(b.Read(got, 3), 0);
    EXPECT_EQ(std::string(got, 3), "abc");
    EXPECT_EQ(writer.Open(PathOf("shared.txt"), false, true, kEncodingAnsi), -1);
    EXPECT_TRUE(IsFileLocked(PathOf("shared.txt")));

    DiskFile held, reader;
    ASSERT_EQ(held.Open(PathOf("held.txt"), true, true, kEncodingAnsi), 0);
    EXPECT_EQ(reader.Open(PathOf("held.txt"), false, false, kEncodingAnsi), -1);
}

TEST_F(DiskFileTest, IsFileLockedCreatesMissingFiles) {
    EXPECT_FALSE(IsFileLocked(PathOf("new.txt")));
    EXPECT_TRUE(fs::exists(dir_ / "new.txt"));
    EXPECT_EQ(fs::file_size(dir_ / "new.txt"), 0u);
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("new.txt"), false, true, kEncodingAnsi), 0);
    EXPECT_TRUE(IsFileLocked(PathOf("new.txt")));
}

}  // namespace

namespace {

// On a small file system filled to the last byte (a child process with its own tmpfs).
TEST_F(DiskFileTest, DiskFullAnswersSevenWithoutStickiness) {
    int failed = testsupport::RunOnSmallFileSystem(dir_.string(), 64 << 10, [&] {
        int bad = 0;
        auto expect = [&](bool ok, int bit) { bad |= ok ? 0 : bit; };
        DiskFile f;
        if (f.Open(PathOf("full.txt"), true, true, kEncodingAnsi) != 0) return 1;
        testsupport::FillFileSystem(dir_.string());
        expect(f.Write("abc", 3) == 7, 2);
        expect(f.GetError() == 0, 4);
        expect(f.WriteLine(WString(u"x")) == 7, 8);
        // Gathered writes report the full disk when they are handed on, and stay for another try.
        f.SetWriteBuffer(64);
        expect(f.Write("abc", 3) == 0, 16);
        expect(f.Flush() == 7, 32);
        expect(f.GetError() == 0, 64);
        expect(f.Flush() == 7, 128);
        return bad;
    });
    if (failed == testsupport::kNoSmallFileSystem) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(failed, 0) << "bit mask of the failed checks";
}

TEST_F(DiskFileTest, GatheredWritesLandAtTheirOwnPosition) {
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("g.bin"), true, true, kEncodingUtf16LE), 0);
    f.SetWriteBuffer(16);
    EXPECT_EQ(f.Write("0123", 4), 0);
    EXPECT_EQ(f.Position(), 6);
    // An attached file moves the shared position; the gathered bytes still go behind the mark.
    DiskFile g;
    ASSERT_EQ(g.Attach(f), 0);
    EXPECT_EQ(f.Write("4567", 4), 0);
    EXPECT_EQ(g.Seek(0, DiskFile::Begin), 0);
    EXPECT_EQ(f.Write(std::string(20, 'z').data(), 20), 0);  // larger than the buffer: straight through
    EXPECT_EQ(f.GetSize(), 30u);
    EXPECT_EQ(f.Seek(2, DiskFile::Begin), 2);
    char back[8];
    EXPECT_EQ(f.Read(back, 8), 0);
    EXPECT_EQ(std::string(back, 8), "01234567");
}

}  // namespace

namespace {

TEST_F(DiskFileTest, LineReaderLeavesThePositionBehindTheLine) {
    // Lines are read ahead in chunks; a file attached to the same handle must still find the next
    // line where a byte-by-byte reader would have left the position.
    Put("p.txt", "ab\rcd\r\nef");
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("p.txt"), false, false, kEncodingAnsi), 0);
    DiskFile g;
    ASSERT_EQ(g.Attach(f), 0);
    WString line;
    EXPECT_EQ(f.ReadLine(line, false), 0);
    EXPECT_EQ(Str(line), u"ab");
    EXPECT_EQ(g.Position(), 3);  // behind the lone CR: 'c' was given back
    EXPECT_EQ(f.ReadLine(line, false), 0);
    EXPECT_EQ(g.Position(), 7);
    char two[2];
    EXPECT_EQ(g.Read(two, 2), 0);
    EXPECT_EQ(std::string(two, 2), "ef");
}

}  // namespace

namespace {

// Positioned writes change gathered bytes in memory, flush them first when they overlap only in
// part, and go straight to the file elsewhere; none of them moves the position. Positioned reads see
// every write, also after the read-ahead block held the old bytes.
TEST_F(DiskFileTest, PositionedReadsAndWritesKeepThePosition) {
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("p.bin"), true, true, kEncodingAnsi), 0);
    f.SetWriteBuffer(16);
    f.SetReadBuffer(64);
    EXPECT_EQ(f.Write("abcdefgh", 8), 0);  // gathered: file bytes 0..7
    EXPECT_EQ(f.WriteAt(2, "XY", 2), 0);   // inside the gathered bytes
    EXPECT_EQ(f.Position(), 8);
    char got[16] = {};
    uint32_t n = 0;
    EXPECT_EQ(f.ReadAt(0, got, 8, &n), 0);  // writes out what was gathered, then reads
    EXPECT_EQ(std::string(got, n), "abXYefgh");
    EXPECT_EQ(f.Write("ijkl", 4), 0);       // gathered again at 8..11
    EXPECT_EQ(f.WriteAt(6, "1234", 4), 0);  // overlaps the gathered bytes in part
    EXPECT_EQ(f.WriteAt(0, "Z", 1), 0);     // before them: straight to the file
    EXPECT_EQ(f.Position(), 12);
    EXPECT_EQ(f.ReadAt(0, got, 12, &n), 0);
    EXPECT_EQ(std::string(got, n), "ZbXYef1234kl");
    // Short at the end: 5, not sticky; the next read still works.
    EXPECT_EQ(f.ReadAt(10, got, 4, &n), DiskFile::kEndOfFile);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(f.GetError(), 0);
    EXPECT_EQ(f.Write("mn", 2), 0);
    EXPECT_EQ(f.ReadAt(10, got, 4, &n), 0);
    EXPECT_EQ(std::string(got, n), "klmn");
    EXPECT_EQ(f.Truncate(3), 0);
    EXPECT_EQ(f.ReadAt(0, got, 4, &n), DiskFile::kEndOfFile);
    EXPECT_EQ(std::string(got, n), "ZbX");
    f.Flush();
    EXPECT_EQ(Get("p.bin"), "ZbX");
}

// Reads through the mapped part give what the system's reads give, on either side of its end and at
// the file's end, with gathered writes written out first; so do they where nothing is mapped.
TEST_F(DiskFileTest, MappedReadsGiveTheSystemsBytes) {
    constexpr uint32_t kMapped = uint32_t(platform::File::kMappedBytes);
    constexpr uint32_t kLength = kMapped + 8192 + 10;
    DiskFile f;
    ASSERT_EQ(f.Open(WString(), true, true, kEncodingAnsi), 0);
    {
        std::vector<char> bytes(kLength);
        for (uint32_t i = 0; i < kLength; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 12));
        ASSERT_EQ(f.Write(bytes.data(), kLength - 4), 0);
        f.SetWriteBuffer(16);
        ASSERT_EQ(f.Write(bytes.data() + kLength - 4, 4), 0);  // gathered, not yet in the file
    }
    struct Case {
        uint32_t offset, count;
        int result;
        uint32_t got;
    };
    const Case cases[] = {
        {0, 16, 0, 16},
        {kMapped - 4096, 8192, 0, 8192},  // the mapped part's end inside the read
        {kMapped + 100, 4096, 0, 4096},   // past it
        {kLength - 8, 16, DiskFile::kEndOfFile, 8},
        {kLength, 4, DiskFile::kEndOfFile, 0},
    };
    for (bool mapped : {true, false}) {
        platform::UseFileMappings(mapped);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << mapped << " " << c.offset);
            std::vector<char> viaMap(c.count, 1), viaRead(c.count, 2);
            uint32_t n = 99, m = 99;
            EXPECT_EQ(f.ReadMappedAt(c.offset, viaMap.data(), c.count, &n), c.result);
            EXPECT_EQ(f.ReadAt(c.offset, viaRead.data(), c.count, &m), c.result);
            EXPECT_EQ(n, c.got);
            EXPECT_EQ(m, c.got);
            EXPECT_TRUE(std::equal(viaMap.begin(), viaMap.begin() + n, viaRead.begin()));
            EXPECT_EQ(viaMap[c.count - 1], c.got == c.count ? static_cast<char>((c.offset + c.count - 1) * 7 +
                                                                                ((c.offset + c.count - 1) >> 12))
                                                            : 1);
        }
    }
    platform::UseFileMappings(true);
    EXPECT_EQ(f.GetError(), 0);
}

}  // namespace

// Bytes this process has had from read system calls so far.
uint64_t BytesReadBySystem() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A reader that reads on ahead of the block's end (a record's last field header) and comes back for the data
// before it (as a tagged record is read) gets the file's bytes, and the block does not read them twice.
TEST_F(DiskFileTest, ReadingOnPastTheBlockAndBackReadsEachByteOnce) {
    constexpr uint32_t kRecord = 6000, kRecords = 180, kLength = kRecord * kRecords + 5;
    std::string bytes(kLength, '\0');
    for (uint32_t i = 0; i < kLength; ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 9));
    Put("walk.bin", bytes);
    DiskFile f;
    ASSERT_EQ(f.Open(PathOf("walk.bin"), false, false, kEncodingAnsi), 0);
    f.SetReadBuffer(64u << 10);
    const uint64_t before = BytesReadBySystem();
    std::vector<char> got(kRecord);
    uint32_t n = 0;
    for (uint32_t r = 0; r < kRecords; ++r) {
        SCOPED_TRACE(r);
        const uint32_t at = r * kRecord;
        ASSERT_EQ(f.ReadAt(at + kRecord - 8, got.data(), 8, &n), 0);
        EXPECT_EQ(std::string(got.data(), n), bytes.substr(at + kRecord - 8, 8));
        ASSERT_EQ(f.ReadAt(at, got.data(), kRecord - 8, &n), 0);
        EXPECT_EQ(std::string(got.data(), n), bytes.substr(at, kRecord - 8));
    }
    // The file's last bytes, read on past its end.
    EXPECT_EQ(f.ReadAt(kLength - 3, got.data(), 8, &n), DiskFile::kEndOfFile);
    EXPECT_EQ(std::string(got.data(), n), bytes.substr(kLength - 3));
    // Each byte about once (a turned-over block reads the file about twice); the figures' own reads add a little.
    const uint64_t read = BytesReadBySystem() - before;
    EXPECT_GE(read, uint64_t{kLength} - 5);
    EXPECT_LE(read, uint64_t{kLength} + kLength / 8);
    EXPECT_EQ(f.GetError(), 0);
}
