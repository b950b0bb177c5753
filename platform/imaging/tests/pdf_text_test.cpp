// Text in the PDF: the TrueType subset (kept glyphs byte for byte, the rest empty, a sound file) and the
// objects that make a run selectable (Type 0 font, widths, the file, the character map) and the run itself;
// filled shapes as paths, between the picture and the text.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <map>
#include <string>

#include "platform/imaging/pdf.h"
#include "platform/imaging/truetype.h"

using namespace platform::imaging;

namespace {

void Be16(std::string& s, uint32_t v) {
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}
void Be32(std::string& s, uint32_t v) {
    Be16(s, v >> 16);
    Be16(s, v & 0xFFFF);
}
uint32_t Read32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | uint8_t(s[at + i]);
    return v;
}

// Four glyphs: 0 and 1 simple outlines, 2 a composite of glyph 1, 3 simple; short offsets; 1000 units.
FontTables SmallFont() {
    std::string glyph0(12, '\1'), glyph1(16, '\2'), glyph3(12, '\3');
    glyph0[0] = glyph1[0] = glyph3[0] = 0, glyph0[1] = glyph1[1] = glyph3[1] = 1;  // one contour each
    std::string glyph2;
    Be16(glyph2, 0xFFFF);  // a composite
    for (int i = 0; i < 4; ++i) Be16(glyph2, 0);
    Be16(glyph2, 0x0002);  // arguments are x, y bytes; no more components
    Be16(glyph2, 1);       // of glyph 1
    glyph2 += "\5\6";
    FontTables t;
    t["glyf"] = glyph0 + glyph1 + glyph2 + glyph3;
    std::string loca;
    for (size_t at : {size_t(0), glyph0.size(), glyph0.size() + glyph1.size(),
                      glyph0.size() + glyph1.size() + glyph2.size(), t["glyf"].size()})
        Be16(loca, uint32_t(at / 2));
    t["loca"] = loca;
    std::string head(54, '\0');
    head[18] = char(1000 >> 8), head[19] = char(1000 & 0xFF);  // units per em
    head[40] = char(900 >> 8), head[41] = char(900 & 0xFF);    // xMax
    t["head"] = head;
    std::string hhea(36, '\0');
    hhea[4] = char(800 >> 8), hhea[5] = char(800 & 0xFF);  // ascent
    hhea[35] = 2;                                          // two long metrics: the last advance repeats
    t["hhea"] = hhea;
    std::string hmtx;
    for (uint32_t v : {500u, 0u, 600u, 0u, 10u, 20u}) Be16(hmtx, v);
    t["hmtx"] = hmtx;
    std::string maxp;
    Be32(maxp, 0x00005000);
    Be16(maxp, 4);
    t["maxp"] = maxp;
    t["name"] = "names are not embedded";
    return t;
}

TEST(TrueTypeSubset, KeepsTheShownGlyphsAndWhatTheirCompositesUse) {
    const FontTables font = SmallFont();
    const std::optional<TrueTypeMetrics> m = ReadTrueTypeMetrics(font);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->unitsPerEm, 1000);
    EXPECT_EQ(m->ascent, 800);
    EXPECT_EQ(m->advances, (std::vector<uint16_t>{500, 600, 600, 600}));

    const std::string file = TrueTypeSubset(font, {2});
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Read32(file, 0), 0x00010000u);
    const size_t count = size_t(uint8_t(file[4]) << 8 | uint8_t(file[5]));
    std::map<std::string, std::string> tables;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 12 + 16 * i;
        const std::string tag = file.substr(entry, 4);
        const std::string data = file.substr(Read32(file, entry + 8), Read32(file, entry + 12));
        uint32_t sum = 0;
        std::string padded = data;
        while (padded.size() % 4) padded += '\0';
        for (size_t k = 0; k < padded.size(); k += 4) sum += Read32(padded, k);
        if (tag != "head") {
            EXPECT_EQ(Read32(file, entry + 4), sum) << tag;
        }
        tables[tag] = data;
    }
    // The tables in tag order; names and what else a PDF needs not are left out.
    std::vector<std::string> tags;
    for (const auto& [tag, data] : tables) tags.push_back(tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"glyf", "head", "hhea", "hmtx", "loca", "maxp"}));
    // Glyphs 0, 1 (used by 2) and 2 byte for byte, each padded to four; glyph 3 empty; long offsets.
    const std::string& glyf = font.at("glyf");
    EXPECT_EQ(tables["glyf"], glyf.substr(0, 44));
    std::string loca;
    for (uint32_t at : {0u, 12u, 28u, 44u, 44u}) Be32(loca, at);
    EXPECT_EQ(tables["loca"], loca);
    EXPECT_EQ(tables["head"][51], 1);
    // The whole file sums to the font's magic number.
    uint32_t total = 0;
    for (size_t k = 0; k < file.size(); k += 4) total += Read32(file, k);
    EXPECT_EQ(total, 0xB1B0AFBAu);

    // Not a TrueType font: nothing.
    FontTables broken = font;
    broken.erase("loca");
    EXPECT_TRUE(TrueTypeSubset(broken, {1}).empty());
    EXPECT_FALSE(ReadTrueTypeMetrics(broken));
}

TEST(PdfWriter, TextRunsAreRealTextInAnEmbeddedSubset) {
    PdfWriter w;
    EXPECT_EQ(w.AddFont("Bad", {}), -1);
    ASSERT_EQ(w.AddFont("Small Font", SmallFont()), 0);
    const uint32_t px[] = {0xFFFFFF};
    PdfText run;
    run.font = 0;
    run.x = 10, run.y = 20, run.size = 12, run.angle = 90, run.rgb = 0xFF0000;
    run.glyphs = {2, 3};
    run.text = u"Ab";
    PdfText wrongFont = run;
    wrongFont.font = 1;
    EXPECT_FALSE(w.AddPage(px, 1, 1, 100, 200, 6, {wrongFont}));
    ASSERT_TRUE(w.AddPage(px, 1, 1, 100, 200, 6, {run}));
    const std::string pdf = w.Finish(u"t");

    // The page lists the font and draws the run turned a quarter, red, from (10, 200 - 20).
    EXPECT_NE(pdf.find("/Resources << /XObject << /Im0 5 0 R >> /Font << /F0 6 0 R >> >>"), std::string::npos);
    EXPECT_NE(pdf.find("\nq BT /F0 12.00 Tf 1.0000 0.0000 0.0000 rg 0.0000 1.0000 -1.0000 0.0000 10.00 180.00 Tm "
                       "<00020003> Tj ET Q"),
              std::string::npos);
    // A Type 0 font over the subset, with the shown glyphs' widths and their characters.
    const std::string type0 = "6 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /";
    const size_t at = pdf.find(type0);
    ASSERT_NE(at, std::string::npos);
    const std::string base = pdf.substr(at + type0.size(), 16);
    EXPECT_EQ(base.substr(6), "+SmallFont");
    for (char c : base.substr(0, 6)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << base;
    EXPECT_NE(pdf.find("/DescendantFonts [7 0 R] /ToUnicode 10 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/CIDToGIDMap /Identity /W [ 2 [600] 3 [600] ]"), std::string::npos);
    EXPECT_NE(pdf.find("/FontBBox [0 0 900 0] /ItalicAngle 0 /Ascent 800"), std::string::npos);
    EXPECT_NE(pdf.find("2 beginbfchar\n<0002> <0041>\n<0003> <0062>\nendbfchar"), std::string::npos);
    // The embedded file is the subset of glyphs 2 and 3.
    const size_t file = pdf.find("9 0 obj\n<< /Length ");
    ASSERT_NE(file, std::string::npos);
    const size_t length = std::stoul(pdf.substr(file + 19));
    const std::string expected = TrueTypeSubset(SmallFont(), {2, 3});
    EXPECT_NE(pdf.find("/Length1 " + std::to_string(expected.size()) + " /Filter /FlateDecode", file),
              std::string::npos);
    const size_t body = pdf.find("stream\n", file) + 7;
    std::string unpacked(expected.size(), '\0');
    uLongf n = uLongf(unpacked.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &n,
                         reinterpret_cast<const Bytef*>(pdf.data() + body), uLong(length)),
              Z_OK);
    EXPECT_EQ(unpacked, expected);
}

TEST(PdfWriter, ShapesArePathsFilledBetweenThePictureAndTheText) {
    using Step = PdfShape::Step;
    PdfWriter w;
    ASSERT_EQ(w.AddFont("Small", SmallFont()), 0);
    const uint32_t px[] = {0xFFFFFF};
    PdfShape dot;
    dot.steps = {Step::Move, Step::Line, Step::Curve, Step::Close, Step::Move, Step::Line, Step::Close};
    dot.points = {10, 20, 30, 20, 30, 25, 25, 30, 20, 30, 50, 60, 55, 60};
    dot.rgb = 0x00C000;
    dot.clip = true;
    dot.clipBox[0] = 5, dot.clipBox[1] = 10, dot.clipBox[2] = 95, dot.clipBox[3] = 190;
    PdfText run;
    run.size = 12;
    run.glyphs = {1};
    run.text = u"A";

    // Shapes whose points are not the ones their steps take, or that start anywhere but a Move, are refused.
    struct Bad {
        std::vector<Step> steps;
        std::vector<double> points;
    };
    const Bad refused[] = {{{}, {}},
                           {{Step::Line}, {1, 2}},
                           {{Step::Move, Step::Curve}, {1, 2, 3, 4}},
                           {{Step::Move}, {1}},
                           {{Step::Move}, {1, std::nan("")}}};
    for (const Bad& b : refused) {
        PdfShape bad;
        bad.steps = b.steps;
        bad.points = b.points;
        EXPECT_FALSE(w.AddPage(px, 1, 1, 100, 200, 6, {}, {bad})) << b.steps.size() << " " << b.points.size();
    }
    EXPECT_EQ(w.PageCount(), 0u);
    ASSERT_TRUE(w.AddPage(px, 1, 1, 100, 200, 6, {run}, {dot}));
    const std::string pdf = w.Finish(u"t");

    // Clipped, green, filled by the nonzero rule, y counted up from the page's bottom (200 points).
    const std::string path =
        "\nq 5.00 10.00 90.00 180.00 re W n 0.0000 0.7529 0.0000 rg 10.00 180.00 m 30.00 180.00 l 30.00 175.00 "
        "25.00 170.00 20.00 170.00 c h 50.00 140.00 m 55.00 140.00 l h f Q";
    const size_t shape = pdf.find(path);
    ASSERT_NE(shape, std::string::npos) << pdf.substr(0, 600);
    const size_t picture = pdf.find("/Im0 Do Q"), text = pdf.find(" Tj ET Q");
    EXPECT_LT(picture, shape);
    EXPECT_LT(shape, text);
    // The shape is no text: the only run shown is the one text, the only character mapped its "A".
    EXPECT_EQ(pdf.find(" Tj ", text + 1), std::string::npos);
    EXPECT_NE(pdf.find("1 beginbfchar\n<0001> <0041>\nendbfchar"), std::string::npos);
}

}  // namespace
