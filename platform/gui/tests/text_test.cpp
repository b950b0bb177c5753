// Text: metrics, alignment and the current position, rotation, right-to-left, formatted text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/dc.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr COLORREF kWhiteBackground = RGB(255, 255, 255);

struct TextCanvas {
    Bitmap bmp;
    DeviceContext dc;
    explicit TextCanvas(int w = 200, int h = 100) : bmp(Bitmap::Create(w, h, 32)), dc(DeviceContext::ForBitmap(bmp)) {
        dc.FillRect({0, 0, w, h}, Brush::Stock(WHITE_BRUSH));
    }
    // Bounding box of the pixels that are not white.
    Rect Ink() const {
        Rect r{100000, 100000, -1, -1};
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x)
                if (bmp.GetPixel(x, y) != kWhiteBackground)
                    r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
        return r.right < 0 ? Rect{} : r;
    }
};

Font Make(const char16_t* face, int height, int escapement = 0, int weight = FW_NORMAL) {
    LogFont lf;
    lf.faceName = face;
    lf.height = height;
    lf.escapement = escapement;
    lf.weight = weight;
    return Font::Create(lf);
}

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

TEST(GuiText, BundledFontsAndFaceMapping) {
    EXPECT_TRUE(Application::FontsLoaded());
    TextCanvas cv;
    cv.dc.SelectFont(Make(u"Arial", -20));
    TextMetrics arial;
    ASSERT_TRUE(cv.dc.GetTextMetrics(&arial));
    Size ea = cv.dc.GetTextExtent(u"Hello, World");
    cv.dc.SelectFont(Make(u"Liberation Sans", -20));
    EXPECT_EQ(cv.dc.GetTextExtent(u"Hello, World"), ea);
    EXPECT_EQ(arial.height, arial.ascent + arial.descent);
    EXPECT_GT(arial.height, 20);
    EXPECT_EQ(arial.internalLeading, arial.height - 20);
    // A positive height asks for the cell height.
    cv.dc.SelectFont(Make(u"Times New Roman", 30));
    TextMetrics times;
    cv.dc.GetTextMetrics(&times);
    EXPECT_NEAR(times.height, 30, 1);
    cv.dc.SelectFont(Make(u"Courier New", -16));
    EXPECT_EQ(cv.dc.GetTextExtent(u"iiii").cx, cv.dc.GetTextExtent(u"WWWW").cx);
    cv.dc.SelectFont(Make(u"MS Sans Serif", -16));
    EXPECT_LT(cv.dc.GetTextExtent(u"iiii").cx, cv.dc.GetTextExtent(u"WWWW").cx);
}

TEST(GuiText, AlignmentAndCurrentPosition) {
    Font f = Make(u"Arial", -16);
    TextCanvas top;
    top.dc.SelectFont(f);
    top.dc.SetBkMode(TRANSPARENT);
    Size ext = top.dc.GetTextExtent(u"Hxy");
    top.dc.TextOut(20, 30, u"Hxy");
    Rect ink = top.Ink();
    EXPECT_TRUE(Inside(ink, {20, 30, 20 + ext.cx + 1, 30 + ext.cy}))
        << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
    EXPECT_LT(ink.left, 23);

    // Baseline and update-current-position (25): written at, and advancing, the current position.
    TextCanvas cp;
    cp.dc.SelectFont(f);
    cp.dc.SetBkMode(TRANSPARENT);
    TextMetrics tm;
    cp.dc.GetTextMetrics(&tm);
    EXPECT_EQ(cp.dc.SetTextAlign(TA_BASELINE | TA_UPDATECP), 0u);
    cp.dc.MoveTo(10, 50);
    cp.dc.TextOut(999, 999, u"Hxy");
    EXPECT_EQ(cp.dc.GetCurrentPosition(), (Point{10 + ext.cx, 50}));
    cp.dc.TextOut(0, 0, u"H");
    Rect cink = cp.Ink();
    EXPECT_GE(cink.top, 50 - tm.ascent);
    EXPECT_LE(cink.bottom, 50 + tm.descent);
    EXPECT_GT(cink.right, 10 + ext.cx);  // the second run continued after the first

    // Right and bottom alignment put the text left of and above the point.
    TextCanvas rb;
    rb.dc.SelectFont(f);
    rb.dc.SetTextAlign(TA_RIGHT | TA_BOTTOM);
    rb.dc.SetBkMode(TRANSPARENT);
    rb.dc.TextOut(150, 80, u"Hxy");
    Rect rink = rb.Ink();
    EXPECT_LE(rink.right, 151);
    EXPECT_LE(rink.bottom, 80);
    EXPECT_GE(rink.left, 150 - ext.cx - 1);
}

TEST(GuiText, OpaqueBackgroundAndColours) {
    TextCanvas cv;
    cv.dc.SelectFont(Make(u"Arial", -16));
    cv.dc.SetBkColor(RGB(0, 0, 200));
    cv.dc.SetTextColor(RGB(255, 255, 0));
    Size ext = cv.dc.GetTextExtent(u"Ab");
    cv.dc.TextOut(5, 5, u"Ab");
    EXPECT_EQ(cv.Ink(), (Rect{5, 5, 5 + ext.cx, 5 + ext.cy}));
    // The glyphs' cores are in the text colour (their smoothed edges lie between it and the background).
    int fg = 0;
    for (int y = 5; y < 5 + ext.cy; ++y)
        for (int x = 5; x < 5 + ext.cx; ++x) {
            const COLORREF c = cv.bmp.GetPixel(x, y);
            fg += GetRValue(c) >= 224 && GetGValue(c) >= 224 && GetBValue(c) <= 32;
        }
    EXPECT_GT(fg, 20);
    // The ROP2 mode does not apply to text.
    TextCanvas copy, inverted;
    for (TextCanvas* c : {&copy, &inverted}) {
        c->dc.SetBkMode(TRANSPARENT);
        c->dc.SelectFont(Make(u"Arial", -16));
    }
    inverted.dc.SetROP2(R2_NOT);
    copy.dc.TextOut(5, 5, u"Ab");
    inverted.dc.TextOut(5, 5, u"Ab");
    EXPECT_FALSE(copy.Ink().IsEmpty());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(copy.bmp.GetPixel(x, y), inverted.bmp.GetPixel(x, y));
}

TEST(GuiText, EscapementReadsUpwards) {
    TextCanvas cv(100, 200);
    cv.dc.SelectFont(Make(u"Arial", -16, 900));
    cv.dc.SetBkMode(TRANSPARENT);
    cv.dc.TextOut(50, 150, u"Vertical");
    Rect ink = cv.Ink();
    EXPECT_GT(ink.Height(), 2 * ink.Width());
    // Reads upwards from the reference point: text lies above it and to its right (top alignment).
    EXPECT_LE(ink.bottom, 151);
    EXPECT_GE(ink.left, 49);
}

TEST(GuiText, RightToLeftReading) {
    TextCanvas ltr, rtl;
    for (TextCanvas* c : {&ltr, &rtl}) {
        c->dc.SelectFont(Make(u"Arial", -16));
        c->dc.SetBkMode(TRANSPARENT);
    }
    ltr.dc.ExtTextOut(10, 10, 0, nullptr, u"abc \u05D0\u05D1 (1)");
    rtl.dc.ExtTextOut(10, 10, ETO_RTLREADING, nullptr, u"abc \u05D0\u05D1 (1)");
    EXPECT_FALSE(rtl.Ink().IsEmpty());
    // The base direction orders the runs: the Hebrew word and the number move left of "abc".
    bool differ = false;
    for (int y = 0; y < 40 && !differ; ++y)
        for (int x = 0; x < 120 && !differ; ++x) differ = ltr.bmp.GetPixel(x, y) != rtl.bmp.GetPixel(x, y);
    EXPECT_TRUE(differ);
}

TEST(GuiText, DrawTextFormats) {
    TextCanvas cv(300, 200);
    cv.dc.SelectFont(Make(u"Arial", -14));
    cv.dc.SetBkMode(TRANSPARENT);
    TextMetrics tm;
    cv.dc.GetTextMetrics(&tm);
    const std::u16string text = u"The quick brown fox jumps over the lazy dog";
    // Calculating the rectangle: word breaking makes several lines of the font's height.
    Rect calc{10, 10, 110, 10};
    int h = cv.dc.DrawText(text, &calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h % tm.height, 0);
    EXPECT_GE(h / tm.height, 3);
    EXPECT_EQ(calc.bottom, 10 + h);
    EXPECT_LE(calc.Width(), 100);
    EXPECT_TRUE(cv.Ink().IsEmpty());  // nothing drawn
    Rect single{0, 0, 0, 0};
    cv.dc.DrawText(u"ab", &single, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(single.Width(), cv.dc.GetTextExtent(u"ab").cx);

    // Drawn text stays in its rectangle.
    Rect box{10, 10, 110, 10 + h};
    cv.dc.DrawText(text, &box, DT_WORDBREAK);
    EXPECT_TRUE(Inside(cv.Ink(), box));

    // End ellipsis keeps a long single line inside; centred vertically and horizontally.
    TextCanvas el(300, 200);
    el.dc.SelectFont(Make(u"Arial", -14));
    el.dc.SetBkMode(TRANSPARENT);
    Rect r{20, 20, 120, 80};
    el.dc.DrawText(text, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER | DT_CENTER | DT_NOCLIP);
    Rect ink = el.Ink();
    EXPECT_TRUE(Inside(ink, r));
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 50, tm.height / 2.0);

    // Prefix: "&F" underlines F and shows no "&"; with DT_NOPREFIX the "&" is shown.
    TextCanvas p1, p2;
    for (TextCanvas* c : {&p1, &p2}) {
        c->dc.SelectFont(Make(u"Arial", -14));
        c->dc.SetBkMode(TRANSPARENT);
    }
    Rect a{0, 0, 200, 50}, b{0, 0, 200, 50};
    p1.dc.DrawText(u"&File", &a, DT_SINGLELINE | DT_CALCRECT);
    p2.dc.DrawText(u"&File", &b, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_LT(a.Width(), b.Width());

    // Tabs expand to eight average character widths.
    Rect t{0, 0, 300, 50};
    cv.dc.DrawText(u"a\tb", &t, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_GE(t.Width(), 8 * tm.aveCharWidth);
}

// Digits at interface sizes stay readable: a zero is closed at its top and bottom, and two zeros side by side
// leave a lighter column between them (drawn in two levels, "00" read as "()()": the round tops dropped out).
TEST(GuiText, ZerosAreClosedAndApartAtInterfaceSizes) {
    for (int height : {-11, -12, -13, -15, 16}) {
        SCOPED_TRACE(height);
        TextCanvas cv;
        cv.dc.SelectFont(Make(u"Arial", height));
        cv.dc.TextOut(10, 10, u"00");
        const Rect ink = cv.Ink();
        ASSERT_FALSE(ink.IsEmpty());
        auto dark = [&](int x, int y) { return 255 - GetGValue(cv.bmp.GetPixel(x, y)); };
        const int w0 = cv.dc.GetTextExtent(u"0").cx;
        for (int zero = 0; zero < 2; ++zero) {
            // The darkest pixel near the middle of the zero's top and bottom rows.
            const int mid = 10 + zero * w0 + w0 / 2;
            int top = 0, bottom = 0;
            for (int x = mid - 1; x <= mid; ++x) {
                top = std::max(top, std::max(dark(x, ink.top), dark(x, ink.top + 1)));
                bottom = std::max(bottom, std::max(dark(x, ink.bottom - 1), dark(x, ink.bottom - 2)));
            }
            EXPECT_GT(top, 128) << "zero " << zero << " open at its top";
            EXPECT_GT(bottom, 128) << "zero " << zero << " open at its bottom";
        }
        int lightest = 255, darkest = 0;
        for (int x = ink.left; x < ink.right; ++x) {
            int column = 0;
            for (int y = ink.top; y < ink.bottom; ++y) column = std::max(column, dark(x, y));
            darkest = std::max(darkest, column);
            if (x >= 10 + w0 - 2 && x <= 10 + w0 + 1) lightest = std::min(lightest, column);
        }
        EXPECT_LT(lightest * 10, darkest * 7) << "the zeros touch";
    }
}

// Smoothed edges blend the text colour over what lies under a transparent run (cores nearly the text colour,
// edges between); a one-bit bitmap takes only its two colours.
TEST(GuiText, SmoothedEdgesBlendOverWhatLiesUnder) {
    constexpr COLORREF kUnder = RGB(0, 0, 200), kText = RGB(255, 255, 0);
    TextCanvas cv;
    cv.dc.FillRect({0, 0, 200, 100}, Brush::CreateSolid(kUnder));
    cv.dc.SetBkMode(TRANSPARENT);
    cv.dc.SetTextColor(kText);
    cv.dc.SelectFont(Make(u"Arial", -13));
    cv.dc.TextOut(5, 5, u"0.000 100");
    int edges = 0, full = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const COLORREF c = cv.bmp.GetPixel(x, y);
            if (c == kUnder) continue;
            full += GetRValue(c) >= 224;
            // One mix of the two colours: red and green alike, as much text in red as background lost from blue.
            ASSERT_EQ(GetRValue(c), GetGValue(c)) << x << "," << y;
            ASSERT_NEAR(int(GetRValue(c)) * 200 + int(GetBValue(c)) * 255, 255 * 200, 255 + 200) << x << "," << y;
            ++edges;
        }
    EXPECT_GT(full, 10);
    EXPECT_GT(edges - full, 10);

    Bitmap mono = Bitmap::Create(100, 30, 1);
    DeviceContext dc = DeviceContext::ForBitmap(mono);
    dc.FillRect({0, 0, 100, 30}, Brush::Stock(WHITE_BRUSH));
    dc.SelectFont(Make(u"Arial", -13));
    dc.TextOut(5, 5, u"0.000 100");
    int black = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) {
            const COLORREF c = mono.GetPixel(x, y);
            ASSERT_TRUE(c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) << x << "," << y;
            black += c == RGB(0, 0, 0);
        }
    EXPECT_GT(black, 20);
}

// Drawn texts are kept and copied when they come again: a text drawn again elsewhere, clipped, centred on
// half a pixel and in other colours has exactly the pixels of its first drawing, moved and recoloured (each
// pixel's cover, read from black on white, blending the new text colour over the new background).
TEST(GuiText, ATextDrawnAgainHasItsFirstPixelsWhereverItLands) {
    constexpr COLORREF kCanvas = RGB(0, 160, 0);
    auto canvas = [](TextCanvas& c) { c.dc.FillRect({0, 0, 200, 100}, Brush::CreateSolid(kCanvas)); };
    const std::u16string text = u"-12.3457";  // an odd width in this font: centred, it starts half a pixel off
    TextCanvas first, again;
    canvas(first);
    canvas(again);
    for (TextCanvas* c : {&first, &again}) {
        c->dc.SelectFont(Make(u"Arial", -15));
        c->dc.SetTextAlign(TA_CENTER | TA_BASELINE);
    }
    ASSERT_EQ(first.dc.GetTextExtent(text).cx % 2, 1);
    first.dc.SetTextColor(RGB(0, 0, 0));
    first.dc.SetBkColor(RGB(255, 255, 255));
    first.dc.TextOut(100, 40, text);
    // Again 37 px left and 25 px lower, cut by a clip rectangle through its middle, yellow on blue.
    again.dc.SetTextColor(RGB(255, 255, 0));
    again.dc.SetBkColor(RGB(0, 0, 200));
    const Rect clip{40, 50, 66, 80};
    again.dc.ExtTextOut(63, 65, ETO_CLIPPED, &clip, text);
    int shown = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            COLORREF want = kCanvas;
            if (clip.Contains({x, y}) && x + 37 < 200 && y - 25 >= 0) {
                const COLORREF was = first.bmp.GetPixel(x + 37, y - 25);
                if (was != kCanvas) {
                    const int cover = 255 - GetRValue(was);
                    auto mix = [&](int fg, int bg) { return (fg * cover + bg * (255 - cover) + 127) / 255; };
                    want = RGB(mix(255, 0), mix(255, 0), mix(0, 200));
                }
            }
            shown += want == RGB(255, 255, 0);
            ASSERT_EQ(again.bmp.GetPixel(x, y), want) << x << "," << y;
        }
    EXPECT_GT(shown, 10);

    // A run too long to keep is drawn over the part that shows: the same pixels as a shorter run that fills it.
    TextCanvas whole, start;
    for (TextCanvas* c : {&whole, &start}) c->dc.SelectFont(Make(u"Arial", -15));
    whole.dc.TextOut(10, 10, std::u16string(3000, u'W'));
    start.dc.TextOut(10, 10, std::u16string(20, u'W'));
    ASSERT_GT(start.Ink().right, 199);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(whole.bmp.GetPixel(x, y), start.bmp.GetPixel(x, y)) << x << "," << y;
}

// Fonts that differ in one property never share a kept text, and the first font's text is still its own after.
TEST(GuiText, KeptTextsBelongToTheirFont) {
    const struct {
        const char16_t* face;
        int height, weight;
        uint8_t italic, underline, strikeOut;
    } fonts[] = {{u"Arial", -16, FW_NORMAL, 0, 0, 0},           {u"Arial", -16, FW_BOLD, 0, 0, 0},
                 {u"Arial", -16, FW_NORMAL, 1, 0, 0},           {u"Arial", -16, FW_NORMAL, 0, 1, 0},
                 {u"Arial", -16, FW_NORMAL, 0, 0, 1},           {u"Arial", -17, FW_NORMAL, 0, 0, 0},
                 {u"Times New Roman", -16, FW_NORMAL, 0, 0, 0}, {u"Courier New", -16, FW_NORMAL, 0, 0, 0}};
    auto draw = [](const auto& f) {
        LogFont lf;
        lf.faceName = f.face;
        lf.height = f.height;
        lf.weight = f.weight;
        lf.italic = f.italic;
        lf.underline = f.underline;
        lf.strikeOut = f.strikeOut;
        auto c = std::make_unique<TextCanvas>();
        c->dc.SelectFont(Font::Create(lf));
        c->dc.TextOut(10, 10, u"Hello 42");
        return c;
    };
    auto same = [](const TextCanvas& a, const TextCanvas& b) {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (a.bmp.GetPixel(x, y) != b.bmp.GetPixel(x, y)) return false;
        return true;
    };
    std::vector<std::unique_ptr<TextCanvas>> drawn;
    for (const auto& f : fonts) drawn.push_back(draw(f));
    for (size_t i = 1; i < drawn.size(); ++i) EXPECT_FALSE(same(*drawn[0], *drawn[i])) << "font " << i;
    EXPECT_TRUE(same(*drawn[0], *draw(fonts[0])));
}

// Many more texts than are kept: each is measured alike whenever it comes back.
TEST(GuiText, WidthsStayTheSameWhileOlderTextsMakeWay) {
    TextCanvas cv;
    cv.dc.SelectFont(Make(u"Arial", -13));
    auto text = [](int i) {
        std::u16string t = u"v";
        for (char ch : std::to_string(i * 7919)) t += u"ilWmAj.,kM"[ch - '0'];  // letters of unlike widths
        return t;
    };
    std::vector<int> widths;
    for (int i = 0; i < 12000; ++i) widths.push_back(cv.dc.GetTextExtent(text(i)).cx);
    for (int i = 11999; i >= 0; i -= 7) ASSERT_EQ(cv.dc.GetTextExtent(text(i)).cx, widths[size_t(i)]) << i;
}
