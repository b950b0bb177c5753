/*
 * Checks editing by position: inserting, erasing, formatting and aligning ranges, and moving a
 * slice between documents. Positions run through the whole document and a paragraph break counts
 * as one, so an edit can split or join paragraphs. Results are compared through a compact string
 * of alignments, runs and faces, which also shows whether equal neighbouring runs were merged.
 */
#include <gtest/gtest.h>

#include "platform/richtext/edit.h"

using namespace platform::richtext;

namespace {

CharFormat Face(const char* face, int twips = 200) {
    CharFormat f;
    f.face = face;
    f.sizeTwips = twips;
    return f;
}

// Runs of a paragraph as "text|face" pieces, to compare layouts at a glance.
std::string Layout(const Document& d) {
    std::string out;
    for (const Paragraph& p : d.paragraphs) {
        out += "[" + std::to_string(int(p.align)) + "]";
        for (const TextRun& r : p.runs) {
            for (char16_t c : r.text) out += char(c);
            out += "|" + r.format.face + (r.format.bold ? "+b" : "") + ";";
        }
    }
    return out;
}

}  // namespace

TEST(RichTextEdit, InsertAndEraseAcrossParagraphs) {
    Document d = FromPlainText(u"abc\r\ndef", Face("A"));
    d.paragraphs[1].align = Align::Center;
    // The result is the length inserted with the break counted: X, the break and Y make 3.
    EXPECT_EQ(InsertText(d, 2, u"X\rY", Face("B")), 3u);
    EXPECT_EQ(Layout(d), "[0]ab|A;X|B;[0]Y|B;c|A;[1]def|A;");
    EXPECT_EQ(d.PlainText(), u"abX\rYc\rdef");
    Erase(d, 3, 7);  // "\rYc\r" goes: the first paragraph takes "def"
    EXPECT_EQ(Layout(d), "[0]ab|A;X|B;def|A;");
    Erase(d, 2, 3);
    EXPECT_EQ(Layout(d), "[0]abdef|A;");
    // An end beyond the text is cut to it, and a document emptied this way keeps one empty
    // paragraph.
    Erase(d, 0, 99);
    EXPECT_EQ(d.TextLength(), 0u);
    ASSERT_EQ(d.paragraphs.size(), 1u);
}

TEST(RichTextEdit, FormatsOnARangeAndUniformityMasks) {
    Document d = FromPlainText(u"hello world\rnext", Face("A", 200));
    CharFormat bold;
    bold.bold = true;
    // Position 11 is the break, so 6 to 14 covers "world", the break and "ne".
    ApplyFormat(d, 6, 14, bold, kFieldBold);
    EXPECT_EQ(Layout(d), "[0]hello |A;world|A+b;[0]ne|A+b;xt|A;");
    FormatSpan all = GetFormat(d, 0, d.TextLength(), Face("Z"));
    EXPECT_EQ(all.uniform & kFieldBold, 0u);
    EXPECT_NE(all.uniform & kFieldSize, 0u);
    FormatSpan part = GetFormat(d, 6, 11, Face("Z"));
    EXPECT_EQ(part.uniform, uint32_t(kAllFormatFields));
    EXPECT_TRUE(part.format.bold);
    // An empty range answers the typing format: the character before, at a paragraph start the one after.
    EXPECT_TRUE(GetFormat(d, 11, 11, Face("Z")).format.bold);
    EXPECT_FALSE(GetFormat(d, 6, 6, Face("Z")).format.bold);
    EXPECT_EQ(GetFormat(Document{}, 0, 0, Face("Z")).format.face, "Z");
    // Alignment belongs to whole paragraphs: a range that touches both changes both.
    SetAlignment(d, 3, 13, Align::Right);
    EXPECT_EQ(GetAlignment(d, 0), Align::Right);
    EXPECT_EQ(GetAlignment(d, 15), Align::Right);
}

TEST(RichTextEdit, SliceAndInsertDocumentRoundTrip) {
    Document d = FromPlainText(u"one\rtwo\rthree", Face("A"));
    CharFormat b;
    b.bold = true;
    ApplyFormat(d, 1, 6, b, kFieldBold);
    Document piece = Slice(d, 1, 6);
    EXPECT_EQ(piece.PlainText(), u"ne\rtw");
    Document copy = d;
    Erase(copy, 1, 6);
    // Erasing 1 to 6 joined the two paragraphs; the break inside the piece has to split them
    // again.
    InsertDocument(copy, 1, piece);
    EXPECT_EQ(copy, d);
    EXPECT_EQ(WriteRtf(copy), WriteRtf(d));
}
