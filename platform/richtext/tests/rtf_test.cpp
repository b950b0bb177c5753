/*
 * Checks the RTF writer and reader against each other and against fixed strings. One test pins the
 * exact bytes written; others write a document, read it back and write it again, expecting the
 * same bytes. The remaining ones feed the reader hand-made input, covering escapes, skipped
 * groups, format scopes and refusals, and split plain text into paragraphs.
 */
#include <gtest/gtest.h>

#include "platform/richtext/rtf.h"

using namespace platform::richtext;

namespace {

// A negative colour stands for automatic. The parameter is 64 bits wide so that -1 stays apart
// from all 32-bit colour values.
CharFormat Fmt(std::string face, int twips, bool b = false, bool i = false, bool u = false, int64_t color = -1) {
    CharFormat f;
    f.face = std::move(face);
    f.sizeTwips = twips;
    f.bold = b;
    f.italic = i;
    f.underline = u;
    f.autoColor = color < 0;
    f.color = color < 0 ? 0 : uint32_t(color);
    return f;
}

Document Sample() {
    Document d;
    d.paragraphs = {
        Paragraph{Align::Left,
                  {TextRun{u"Plain {braces} and \\ back", Fmt("Arial", 200)}, TextRun{u"bold", Fmt("Arial", 200, true)},
                   TextRun{u"italic", Fmt("Arial", 200, false, true)},
                   TextRun{u"under", Fmt("Arial", 200, false, false, true)}}},
        Paragraph{Align::Center,
                  {TextRun{u"red 14pt\ttab\vline", Fmt("Times New Roman", 280, false, false, false, 0x0000FF)}}},
        Paragraph{
            Align::Right,
            {TextRun{u"caf\u00e9 \u20ac \u03a9 \U0001F600", Fmt("Caf\xe9 Sans", 240, true, true, true, 0x102030)}}},
        Paragraph{Align::Right, {}},
        Paragraph{Align::Left, {TextRun{u"12 digits after a word", Fmt("Arial", 200)}}},
    };
    return d;
}

}  // namespace

TEST(Rtf, WritesTheExpectedBytes) {
    Document d;
    d.paragraphs = {
        Paragraph{Align::Left,
                  {TextRun{u"Hi ", Fmt("Arial", 200)}, TextRun{u"there", Fmt("Arial", 200, true, false, false, 0xFF)}}},
        Paragraph{Align::Center, {TextRun{u"\u00e9\u03a9", Fmt("Arial", 200, true, false, false, 0xFF)}}}};
    EXPECT_EQ(WriteRtf(d),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}}\n"
              "{\\colortbl ;\\red255\\green0\\blue0;}\n"
              "\\pard\\ql \\plain\\f0\\fs20 Hi \\plain\\f0\\fs20\\b\\cf1 there\\par\n"
              "\\pard\\qc \\'e9\\u937?}\n");
}

TEST(Rtf, EveryFormatSurvivesWriteReadWriteByteForByte) {
    Document d = Sample();
    std::string first = WriteRtf(d);
    Document back;
    ASSERT_TRUE(ReadRtf(first, back).ok);
    EXPECT_EQ(back, d);
    EXPECT_EQ(WriteRtf(back), first);
}

TEST(Rtf, WriterCanonicalisesWhatTheFileCannotHold) {
    // Sizes that differ below a half-point and over-long faces must still give a stable second write.
    Document d;
    // 201 and 205 twips both become 20 half-points, so "a" and "b" come back as one run. The face
    // of 40 letters is cut to 31, and the empty run leaves no trace in the font table.
    d.paragraphs = {Paragraph{Align::Left,
                              {TextRun{u"a", Fmt("Arial", 201)}, TextRun{u"b", Fmt("Arial", 205)},
                               TextRun{u"c", Fmt(std::string(40, 'x'), 200)}, TextRun{u"", Fmt("Unused", 100)}}}};
    std::string first = WriteRtf(d);
    Document back;
    ASSERT_TRUE(ReadRtf(first, back).ok);
    EXPECT_EQ(WriteRtf(back), first);
    ASSERT_EQ(back.paragraphs[0].runs.size(), 2u);
    EXPECT_EQ(back.paragraphs[0].runs[0].text, u"ab");
    EXPECT_EQ(back.paragraphs[0].runs[1].format.face, std::string(31, 'x'));
    EXPECT_EQ(first.find("Unused"), std::string::npos);
}

TEST(Rtf, ReadsTheSubsetFromOtherWriters) {
    struct Case {
        const char* rtf;
        std::u16string text;
    } cases[] = {
        {"{\\rtf1 Hello\\par World}", u"Hello\rWorld"},
        {"{\\rtf1\\uc2 A\\u8364\\'80\\'80B}", u"A\u20acB"},        // two fallback bytes skipped
        {"{\\rtf1\\uc1 \\u-4064?}", u"\uf020"},                    // negative \u
        {"{\\rtf1 a{\\*\\unknowndest hidden {nested}}b}", u"ab"},  // ignorable destination
        {"{\\rtf1 a{\\info{\\title t}}\\unknownword12 b}", u"ab"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", u"\u0410\u0431"},
        {"{\\rtf1 x\\line y\\tab z\\~\\{\\}\\\\}", u"x\vy\tz\u00a0{}\\"},
        {"{\\rtf1 a\r\nb\\\nc}", u"ab\rc"},
        {"{\\rtf1 truncated", u"truncated"},
        {"{\\rtf1 done} trailing ignored", u"done"},
    };
    // A fresh document for each case keeps one result out of the next. In the case with the
    // negative number, -4064 + 65536 = 61472, which is 0xF020.
    for (const Case& c : cases) {
        Document d;
        ASSERT_TRUE(ReadRtf(c.rtf, d).ok) << c.rtf;
        EXPECT_EQ(d.PlainText(), c.text) << c.rtf;
    }
}

TEST(Rtf, ReadsFormatsAndTheirScopes) {
    // \deff1 makes the second font the default, so text without \f, and text after \plain, is in
    // Times New Roman. The closing brace ends bold, italic, colour and size together.
    const char* rtf =
        "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
        "{\\colortbl;\\red0\\green128\\blue255;}"
        "\\pard\\qr d{\\b\\i\\ul\\cf1\\f0\\fs28 f}\\ul g\\ulnone h\\plain\\cf5 i\\par\\pard j}";
    Document d;
    ASSERT_TRUE(ReadRtf(rtf, d).ok);
    ASSERT_EQ(d.paragraphs.size(), 2u);
    EXPECT_EQ(d.paragraphs[0].align, Align::Right);
    // \pard without an alignment word goes back to left, although the paragraph before was
    // right-aligned.
    EXPECT_EQ(d.paragraphs[1].align, Align::Left);
    const auto& r = d.paragraphs[0].runs;
    ASSERT_EQ(r.size(), 4u);  // d | f | g | hi (h and i end up in the same default format)
    EXPECT_EQ(r[0].format, Fmt("Times New Roman", 200));
    // Blue is the high byte, so red 0, green 128, blue 255 reads as 0xFF8000.
    EXPECT_EQ(r[1].format, Fmt("Arial", 280, true, true, true, 0xFF8000));
    EXPECT_EQ(r[2].format, Fmt("Times New Roman", 200, false, false, true));
    EXPECT_EQ(r[3].text, u"hi");
    EXPECT_TRUE(r[3].format.autoColor);  // \cf beyond the table is automatic colour
}

TEST(Rtf, RefusesWhatIsNotRtfAndDeepNestingWithoutTouchingTheDocument) {
    Document d = Sample();
    auto r = ReadRtf("plain text", d);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not RTF"), std::string::npos);
    std::string deep = "{\\rtf1 " + std::string(kMaxNesting + 5, '{') + "x";
    r = ReadRtf(deep, d);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("nested"), std::string::npos);
    // Both failed reads were given this document, and its content must be as before.
    EXPECT_EQ(d, Sample());
}

TEST(Rtf, PlainTextInAndOut) {
    // \r\n makes one break, and the \r at the end opens a fourth, empty paragraph. The length is 3
    // + 3 + 5 characters and 3 breaks, hence 14.
    Document d = FromPlainText(u"one\r\ntwo\nthree\r", Fmt("Arial", 200));
    ASSERT_EQ(d.paragraphs.size(), 4u);
    EXPECT_EQ(d.PlainText(), u"one\rtwo\rthree\r");
    EXPECT_EQ(d.TextLength(), 14u);
}
