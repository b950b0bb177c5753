// Text shaping: visual order, levels, mirroring, joining forms and the maps between logical and visual places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/graphics/shaper.h"

using namespace fw;

namespace {

struct Shaped {
    std::u16string output;
    std::vector<int> levels;
    std::vector<uint32_t> logicalToVisual;
};

Shaped ShapeLine(const std::u16string& line) {
    ArabicShaper s;
    s.SetText(line.c_str(), -1);
    s.Shape();
    Shaped r;
    r.output.assign(s.output, s.count);
    EXPECT_EQ(s.output[s.count], 0);
    for (uint32_t i = 0; i < s.count; ++i) {
        r.levels.push_back(s.levels[i]);
        r.logicalToVisual.push_back(s.logicalToVisual[i]);
        EXPECT_EQ(s.visualToLogical[s.logicalToVisual[i]], i);
    }
    return r;
}

// Kaf, teh, beh: three letters that join on both sides.
const std::u16string kWord = u"\u0643\u062A\u0628";
// The same word in visual order and joined: beh final, teh medial, kaf initial.
const std::u16string kWordShown = u"\uFE90\uFE98\uFEDB";

}  // namespace

TEST(FwShaper, LatinStaysAsItIs) {
    const Shaped r = ShapeLine(u"Data (x) < 3");
    EXPECT_EQ(r.output, u"Data (x) < 3");
    for (size_t i = 0; i < r.logicalToVisual.size(); ++i) EXPECT_EQ(r.logicalToVisual[i], i);
    EXPECT_EQ(r.levels, std::vector<int>(12, 0));
}

TEST(FwShaper, TheEightCases) {
    const struct {
        const char* what;
        std::u16string line, shown;
    } cases[] = {
        // Digits after an Arabic word are Arabic numbers: the digits at the left in their order, the space, the word.
        {"word, space, digits", kWord + u" 123", u"123 " + kWordShown},
        // A Latin word after an Arabic word stays to its right: the paragraph is left to right.
        {"word, Latin", kWord + u" abc", kWordShown + u" abc"},
        {"trailing spaces", kWord + u"  ", kWordShown + u"  "},
        // A bracket inside the right-to-left run is mirrored; letters beside it stand alone.
        {"bracket", u"\u0643(\u062A", u"\uFE95)\uFED9"},
        // Lam and alef make one ligature; the alef's place shows nothing.
        {"lam-alef", u"\u0644\u0627", u"\uFFFF\uFEFB"},
        {"lam-alef after beh", u"\u0628\u0644\u0627", u"\uFFFF\uFEFC\uFE91"},
        // The middle of three dual-joining letters is medial; hamza joins neither side.
        {"medial", u"\u0628\u0628\u0628", u"\uFE90\uFE92\uFE91"},
        {"hamza", u"\u0628\u0621\u0628", u"\uFE8F\uFE80\uFE8F"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShapeLine(c.line).output, c.shown) << c.what;
    EXPECT_EQ(ShapeLine(kWord + u" 123").levels, (std::vector<int>{1, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(ShapeLine(kWord + u"  ").levels, (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(ShapeLine(kWord + u" abc").logicalToVisual, (std::vector<uint32_t>{2, 1, 0, 3, 4, 5, 6}));
}

TEST(FwShaper, EmbeddingsDeeperThanSixtyOneOpenNothing) {
    // 40 RLE reach level 61 with the 31st; the other 9 open nothing, and the 9 PDF that match them close nothing.
    const std::u16string line = std::u16string(40, u'\u202B') + u"ab" + std::u16string(40, u'\u202C') + u"c";
    const Shaped r = ShapeLine(line);
    EXPECT_EQ(r.levels[40], 62);  // L on the odd level 61
    EXPECT_EQ(r.levels[41], 62);
    EXPECT_EQ(r.levels[82], 0);
    // Overrides force the direction: "ab" inside RLO is shown reversed.
    EXPECT_EQ(ShapeLine(u"x\u202Eab\u202Cy").output, u"x\u202E\u202Cbay");
}

TEST(FwShaper, LongLinesAreShapedFromTheirStart) {
    ArabicShaper s;
    s.SetText(u"\u0628\u0628", -1);
    s.Shape();
    const std::u16string line(20000, u'a');
    s.SetText(line.c_str(), int32_t(line.size()));
    ASSERT_EQ(s.count, kMaxShapedLine);
    s.Shape();
    EXPECT_EQ(std::u16string(s.output), line.substr(0, kMaxShapedLine));
    // A null text leaves the line; an empty one gives an empty output.
    s.SetText(nullptr, 3);
    EXPECT_EQ(s.count, kMaxShapedLine);
    s.SetText(u"", -1);
    s.Shape();
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.output[0], 0);
}

TEST(FwShaper, ClassesJoiningTypesAndArabicContext) {
    EXPECT_EQ(BidiClassOf(u'A'), kBidiL);
    EXPECT_EQ(BidiClassOf(0x05D0), kBidiL);  // Hebrew: the table has no block of its own for it
    EXPECT_EQ(BidiClassOf(0x0627), kBidiAL);
    EXPECT_EQ(BidiClassOf(0x0661), kBidiAN);
    EXPECT_EQ(BidiClassOf(0x2029), kBidiB);
    EXPECT_EQ(BidiClassOf(0x2500), kBidiON);
    EXPECT_EQ(BidiClassOf(0xFC00), kBidiAL);
    EXPECT_EQ(BidiClassOf(0xFEFF), kBidiBN);
    EXPECT_EQ(JoiningType(0x0627), 1);
    EXPECT_EQ(JoiningType(0x0628), 3);
    EXPECT_EQ(JoiningType(0x0621), 5);
    EXPECT_EQ(JoiningType(0x064B), 0);
    EXPECT_EQ(JoiningType(u'a'), 5);
    EXPECT_TRUE(ContainsArabic(u"abcd\u0627", 5));
    EXPECT_FALSE(ContainsArabic(u"abcde\u0627", 5));
    EXPECT_FALSE(ContainsArabic(u"ab\0\u0627", 5));
    EXPECT_FALSE(ContainsArabic(nullptr, 5));
}
