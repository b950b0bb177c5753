// Pictures of what the canvas draws, compared with goldens in tests/goldens (OSTRO_UPDATE_GOLDENS=1 rewrites
// them): a line in every font, a dialog in five languages, every bitmap, and the text flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "platform/bytes.h"
#include "testsupport/Golden.h"

using namespace fw;

namespace {

// Matches joins this prefix directly to a name and ".png", so the trailing slash has to stay.
const char* kGoldens = "Firmware/ui/graphics/tests/goldens/";

// A canvas with the pixel buffer it draws into, four pixels to a byte, so 320 by 240 takes 19200
// bytes. The buffer starts zeroed, which keeps untouched pixels the same from run to run.
struct Screen {
    std::vector<uint8_t> bytes;
    GuiCanvas canvas;
    Screen(int w, int h) : bytes(size_t(w * h / 4), 0) {
        // Language and number format outlive a Screen, so they are reset here and a picture does
        // not depend on which test ran before.
        SetLanguageId(1033);
        SetNumberFormat(0);
        SelectLanguage(1033);
        canvas.Attach(bytes.data(), int16_t(w), int16_t(h));
        canvas.SetClipRect({0, 0, int16_t(w), int16_t(h)});
    }
    ::testing::AssertionResult Matches(const std::string& name) {
        return testsupport::MatchesGolden(bytes.data(), canvas.width, canvas.height, kGoldens + name + ".png");
    }
};

// Switches the firmware's language the way the application does: texts, the LCID the canvas reads, fonts.
void UseLanguage(GuiCanvas& c, uint16_t lcid, uint8_t numberFormat = 0) {
    SelectLanguage(lcid);
    SetLanguageId(lcid);
    SetNumberFormat(numberFormat);
    c.SelectFont(1);
}

}  // namespace

TEST(FwCanvasGolden, ALineInEveryFont) {
    Screen s(320, 300);
    // Indexed by font slot. Entry 0 is only a placeholder, as the loop starts at 1, and each
    // sample begins with its slot number to identify its row in the picture.
    const char16_t* samples[12] = {
        nullptr,
        u"1 Latin Ab \u00C4\u00E9 \u0391\u03B2 \u0416\u044F \u65E5\u672C \u2211 \u0661",
        u"2 Ag 12 \u0661\u0662\u0663",
        u"3 Ag 12",
        u"4 Ag",
        u"5 Latin \u00C4 \u0416 \u6570\u636E",
        u"6 \u3400\u3401 \u4DB5 \u00E9",
        u"7 \u65E5\u672C\u8A9E \u8A2D\u5B9A",
        u"8 \u4E2D\u6587 \u7B80\u4F53",
        u"9 \u4E2D\u6587 \u7E41\u9AD4",
        u"10 T\u00FCrk\u00E7e \u0130\u011F\u015F",
        u"11 \uFEE3\uFEE0\uFED4 123",
    };
    int y = 0;
    for (int slot = 1; slot < 12; ++slot) {
        s.canvas.font = FontByIndex(slot);
        s.canvas.SetTextColor(slot % 2 ? 3 : 2);
        s.canvas.DrawString(samples[slot], 2, y);
        // The step uses the height of the font just drawn; slots 2 to 4 advance four pixels less,
        // which packs their rows closer.
        y += s.canvas.GetFontHeight() - (slot >= 2 && slot <= 4 ? 4 : 0);
    }
    EXPECT_TRUE(s.Matches("fonts"));
}

TEST(FwCanvasGolden, ADialogInFiveLanguages) {
    Screen s(320, 240);
    const uint16_t lcids[5] = {1033, 1031, 1041, 2052, 3073};
    for (int i = 0; i < 5; ++i) {
        GuiCanvas& c = s.canvas;
        UseLanguage(c, lcids[i], lcids[i] == 3073 ? 2 : 0);
        // Boxes are 45 high and start 47 apart, leaving a two-pixel gap; the fifth spans 190 to
        // 235 and still fits the 240 rows.
        const GuiRect box{4, int16_t(2 + i * 47), 312, 45};
        c.SetPenColor(3);
        c.DrawBevel(box, 1, 3);
        // Built after UseLanguage, so both looked-up texts are in the language of this box.
        const std::u16string title =
            std::u16string(GetUiText(texts::kTextDataFiles)) + u": 123 (" + GetUiText(texts::kTextSensors) + u")";
        c.DrawText(title.c_str(), {int16_t(box.x + 4), int16_t(box.y + 2), 300, 20}, kTextLeft, 1003);
        const GuiRect ok{int16_t(box.x + 150), int16_t(box.y + 23), 70, 20},
            cancel{int16_t(box.x + 228), int16_t(box.y + 23), 80, 20};
        c.DrawText(GetUiText(texts::kTextOk), ok, kTextCenter | kTextVCenter | kTextErase | kTextInverse);
        c.DrawText(GetUiText(texts::kTextCancel), cancel, kTextCenter | kTextVCenter | kTextFrame);
        c.DrawText(GetUiText(texts::kTextGraph), {int16_t(box.x + 4), int16_t(box.y + 23), 130, 20},
                   kTextDropDown | kTextErase | kTextVCenter);
    }
    UseLanguage(s.canvas, 1033);
    EXPECT_TRUE(s.Matches("dialog_languages"));
}

TEST(FwCanvasGolden, EveryBitmapOnOneSheet) {
    Screen s(320, 920);
    s.canvas.SetBackColor(1);
    s.canvas.Clear();
    const uint8_t* const* table = BitmapTable();
    int x = 2, y = 2, rowHeight = 0;
    // The table ends at a null entry or at kMaxBitmaps, whichever comes first.
    for (int i = 0; i < kMaxBitmaps && table[i]; ++i) {
        // A bitmap starts with little-endian 16-bit fields: its id at byte 0, width at 6 and
        // height at 8.
        const int id = platform::LoadLe16(table[i]);
        const int w = platform::LoadLe16(table[i] + 6), h = platform::LoadLe16(table[i] + 8);
        // Wraps before drawing, keeping two pixels free at the right edge: at x = 300 a bitmap 20
        // wide would end at 320, so it opens a new row below the tallest one of the current row.
        if (x + w > 318) {
            x = 2;
            y += rowHeight + 2;
            rowHeight = 0;
        }
        s.canvas.DrawBitmap(uint16_t(id), x, y, false, false, id >= 1200 && id <= 1209 ? 2 : 3);
        x += w + 2;
        rowHeight = std::max(rowHeight, h);
    }
    EXPECT_TRUE(s.Matches("bitmaps"));
}

TEST(FwCanvasGolden, DrawTextFlags) {
    Screen s(320, 240);
    GuiCanvas& c = s.canvas;
    c.SetBackColor(1);
    c.Clear();
    // The sheet is already filled with colour 1; switching the back colour to 0 makes areas
    // painted with it stand out.
    c.SetBackColor(0);
    // The position in this list decides the cell, three to a row, so inserting an entry in the
    // middle moves the later ones and changes the golden. The 17 entries fill six rows, ending at
    // y = 228.
    const uint32_t flags[] = {
        kTextLeft,
        kTextRight,
        kTextCenter,
        kTextVCenter,
        kTextBottom | kTextRight,
        kTextRightFixed,
        kTextErase,
        kTextInverse | kTextErase,
        kTextTransparent,
        kTextClip | kTextCenter,
        kTextFrame,
        kTextFrame | kTextRight,
        kTextDropDown,
        kTextDropDown | kTextErase | kTextInverse,
        kTextIconFar,
        kTextVertical,
        kTextVertical | kTextVCenter | kTextCenter,
    };
    int i = 0;
    for (uint32_t f : flags) {
        // Entry 4, for example, lands in column 1, row 1, at x = 109 and y = 42.
        const GuiRect r{int16_t(4 + (i % 3) * 105), int16_t(4 + (i / 3) * 38), 100, 34};
        c.SetPenColor(2);
        // One pixel larger than the text box on each side, to show where the text sits against its
        // limits.
        c.DrawRect({int16_t(r.x - 1), int16_t(r.y - 1), int16_t(r.width + 2), int16_t(r.height + 2)}, true);
        c.SetPenColor(3);
        char16_t label[16];
        std::u16string hex;
        // Takes the lowest hex digit first and inserts at the front, so 0x12 gives "2", then "12".
        // The empty check makes a zero value print "0".
        for (uint32_t v = f; v || hex.empty(); v >>= 4) hex.insert(hex.begin(), u"0123456789ABCDEF"[v & 15]);
        const std::u16string text = (f & kTextVertical) ? u"x" + hex : u"Text " + hex;
        std::copy(text.begin(), text.end(), label);
        // At most 5 characters of prefix, 8 hex digits and this terminator make 14, within the 16
        // of label.
        label[text.size()] = 0;
        // Compares the whole value, not a bit, so combinations containing these flags get no icon.
        const bool icon = f == kTextLeft || f == kTextIconFar;
        c.DrawText(f & kTextClip ? u"A text wider than its box" : label, r, f, icon ? 1004 : 0);
        ++i;
    }
    EXPECT_TRUE(s.Matches("text_flags"));
}
