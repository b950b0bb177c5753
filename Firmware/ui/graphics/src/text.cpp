// Glyphs, text layout and text measuring of the canvas, and the fonts' pages.
#include <algorithm>

#include "fw/graphics/canvas.h"
#include "fw/graphics/shaper.h"
#include "platform/bytes.h"

namespace fw {

namespace {

// Language id that turns on shaping for any text, mirrors the alignment in DrawText and selects
// font 11 in SelectFont.
constexpr uint16_t kArabicLcid = 3073;

const uint8_t* Bytes(const FontPage* p) { return reinterpret_cast<const uint8_t*>(p); }

// The no-break space counts as a space too, so WrapPoint may break at it and Shortened strips it
// before the dots.
bool IsSpaceChar(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

// One shaper for each use, kept for the next call.
ArabicShaper& DrawingShaper() {
    // DrawText keeps using this shaper's output until its DrawString is done. Measuring and caret
    // calls have objects of their own, so they do not reshape this one.
    static ArabicShaper s;
    return s;
}
ArabicShaper& MeasuringShaper() {
    static ArabicShaper s;
    return s;
}
ArabicShaper& CaretShaper() {
    static ArabicShaper s;
    return s;
}

// Four pixel bits (leftmost in bit 3) as the byte mask of those pixels.
constexpr uint8_t kNibblePixels[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                       0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};

// The same condition as in DrawText, so a text is measured in its shaped form exactly when it is
// drawn that way.
bool ArabicContext(const char16_t* text) { return LanguageId() == kArabicLcid || ContainsArabic(text, 5); }

}  // namespace

uint16_t PageStripWidth(const FontPage* p) { return platform::LoadLe16(Bytes(p)); }
uint16_t PageHeight(const FontPage* p) { return platform::LoadLe16(Bytes(p) + 2); }
uint16_t PageAdvance(const FontPage* p, uint8_t low) {
    return platform::LoadLe16(Bytes(p) + kFontPageAdvance + 2 * low);
}
// Column of the glyph's first pixel within each row of the strip, where the glyphs of a page stand
// side by side.
uint16_t PageBitOffset(const FontPage* p, uint8_t low) {
    return platform::LoadLe16(Bytes(p) + kFontPageBitOffset + 2 * low);
}
bool PageInk(const FontPage* p, uint8_t low, int row, int column) {
    // With offset 20, column 3 is bit 23 of the row: word 1, mask 0x8000 >> 7 = 0x0100. Words are
    // stored low byte first, their leftmost pixel in bit 15.
    const int bit = PageBitOffset(p, low) + column;
    const uint8_t* word = Bytes(p) + kFontPageStrip + row * (PageStripWidth(p) / 8) + (bit / 16) * 2;
    return (platform::LoadLe16(word) & (0x8000 >> (bit % 16))) != 0;
}

// Selects on a throwaway canvas, so the language's replacement font counts and no caller's
// selected font changes.
uint16_t GetFontHeightById(int id) {
    GuiCanvas probe;
    const Font* f = probe.SelectFont(id);
    return f && f->pages[0] ? PageHeight(f->pages[0]) : 16;
}

const Font* GuiCanvas::SelectFont(int id) {
    // Only ids 1 and 5 depend on the language. The choice is made here and now: after a language
    // change the font stays until it is selected again.
    if (id == 1 || id == 5) {
        switch (LanguageId()) {
            case 1041: id = 7; break;
            case 2052: id = 8; break;
            case 1028: id = 9; break;
            case 1055: id = 10; break;
            case kArabicLcid: id = 11; break;
            default: break;
        }
    }
    // A null result is stored as well; the font height then reads 16 and nearly all characters
    // have no page.
    font = FontByIndex(id);
    return font;
}

uint16_t GuiCanvas::GetFontHeight() const { return font && font->pages[0] ? PageHeight(font->pages[0]) : 16; }

// The page that draws ch, after the digit replacement (which changes ch); null when nothing is drawn.
const FontPage* GuiCanvas::GlyphPage(char16_t& ch) const {
    if (ch == 0xFFFF) return nullptr;
    // '7' becomes 0x660 + 7 = 0x667. Callers must take the low byte from ch after this call, since
    // the page belongs to the new character.
    if (NumberFormat() == 2 && ch >= u'0' && ch <= u'9') ch = char16_t(0x660 + (ch - u'0'));
    // This one character comes from font 8 whatever font is selected.
    if (ch == 0x7B80) {
        const Font* f = FontByIndex(8);
        return f ? f->pages[0x7B] : nullptr;
    }
    return font ? font->pages[ch >> 8] : nullptr;
}

uint16_t GuiCanvas::GlyphWidth(char16_t ch) const {
    const FontPage* page = GlyphPage(ch);
    return page ? PageAdvance(page, uint8_t(ch)) : 0;
}

// Returns the advance even when clipping hides the glyph, and 0 without a page or an image. In
// vertical text the rows run along x and the columns upwards.
uint16_t GuiCanvas::DrawGlyph(char16_t ch, int x, int y, bool horizontal) {
    const FontPage* page = GlyphPage(ch);
    if (!page || !data) return 0;
    const uint8_t low = uint8_t(ch);
    const int advance = PageAdvance(page, low), rows = PageHeight(page);
    if (ch >= 0x100) {
        // Pages of another height sit centred on the line.
        const int shift = (int(GetFontHeight()) - rows) >> 1;
        // A 16-row page on an 18-row line moves by 1. A page taller than the line gets a negative
        // shift, rounded down.
        if (horizontal)
            y += shift;
        else
            x += shift;
    }
    // SetPixel draws in penColor, which the slow loop below overwrites for each pixel, so the
    // caller's pen is put back at the end.
    const uint8_t pen = penColor;
    const int strideBytes = PageStripWidth(page) / 8;
    const uint8_t* strip = reinterpret_cast<const uint8_t*>(page) + kFontPageStrip;
    const int bit0 = PageBitOffset(page, low);
    const int ox = x + window.x, oy = y + window.y;
    const int words = PageStripWidth(page) / 16;
    // Conditions of the fast path. Image rows must start on a byte. Three words hold 48 bits, of
    // which up to 15 precede the glyph, so 32 columns fit for sure. An advance of 0 would shift by
    // 64 below, which is undefined.
    if (horizontal && !xorMode && width % 4 == 0 && advance > 0 && advance <= 32 && ox >= clip.x && oy >= clip.y &&
        ox + advance <= clip.x + clip.width && oy + rows <= clip.y + clip.height) {
        // The whole glyph is visible: the same pixels as below, four at a time from the strip's bits.
        const int stride = width / 4, lead = ox & 3, bytes = (lead + advance + 3) / 4, k0 = bit0 >> 4;
        // Marks the glyph's columns, moved right by its position in the first byte. Lead 1 and
        // advance 5 give the nibbles 0111 and 1100, so two bytes are touched with masks 0x3F and
        // 0xF0.
        const uint64_t valid = (~0ull << (64 - advance)) >> lead;
        // Opaque text writes the pixels without ink too, transparent text the ink only.
        const uint8_t keepBack = transparentText ? 0x00 : 0xFF;
        for (int r = 0; r < rows; ++r) {
            const uint8_t* row = strip + r * strideBytes;
            // Up to three words of the row, the glyph's first bit at the top.
            uint64_t w = 0;
            // Words past the strip's width read as 0; otherwise the last glyph of a page would
            // pull in bits of the next row.
            for (int k = 0; k < 3; ++k) w = (w << 16) | (k0 + k < words ? platform::LoadLe16(row + 2 * (k0 + k)) : 0u);
            // Brings the glyph's first bit to bit 63. The 32 columns kept can include ink of the
            // next glyph, which valid keeps out of the write mask.
            const uint64_t ink = ((w << (16 + (bit0 & 15))) & 0xFFFFFFFF00000000ull) >> lead;
            uint8_t* p = data + (oy + r) * stride + (ox >> 2);
            for (int i = 0; i < bytes; ++i) {
                const int shift = 60 - 4 * i;
                const uint8_t inkMask = kNibblePixels[(ink >> shift) & 15];
                // Bits outside write keep the image's old value, so neighbours sharing the first
                // or last byte survive.
                const uint8_t write = kNibblePixels[(valid >> shift) & 15] & (inkMask | keepBack);
                const uint8_t v = uint8_t((textColor & inkMask) | (backColor & ~inkMask));
                p[i] = uint8_t((p[i] & ~write) | (v & write));
            }
        }
        return uint16_t(advance);
    }
    // The general path for rotated, partly hidden, XOR and wide glyphs. SetPixel adds the window
    // origin itself and drops what lies outside the clip, hence x and y rather than ox and oy.
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = strip + r * strideBytes;
        for (int c = 0; c < advance; ++c) {
            const int bit = bit0 + c;
            const bool ink = (platform::LoadLe16(row + (bit >> 4) * 2) & (0x8000 >> (bit & 15))) != 0;
            if (!ink && transparentText) continue;
            penColor = ink ? textColor : backColor;
            if (horizontal)
                SetPixel(x + c, y + r);
            else
                SetPixel(x + r, y - c);
        }
    }
    penColor = pen;
    return uint16_t(advance);
}

// Draws the characters as they stand, without shaping or line breaks; a character without a page
// takes no room.
void GuiCanvas::DrawString(const char16_t* text, int x, int y, bool horizontal) {
    if (!text) return;
    for (; *text; ++text) {
        const int advance = DrawGlyph(*text, x, y, horizontal);
        if (horizontal)
            x += advance;
        else
            y -= advance;
    }
}

// A negative count measures up to the NUL. The text must be shaped already if it needs to be.
uint16_t GuiCanvas::PlainWidth(const char16_t* text, int count) const {
    if (!text) return 0;
    int w = 0;
    for (int i = 0; (count < 0 || i < count) && text[i]; ++i) w += GlyphWidth(text[i]);
    return uint16_t(w);
}

uint16_t GuiCanvas::TextWidth(const char16_t* text, int count) const {
    if (!text) return 0;
    // Callers may pass 0xFFFF for the whole text, the same as -1.
    if (count == 0xFFFF) count = -1;
    if (ArabicContext(text)) {
        // A count past the NUL measures up to the NUL, as outside an Arabic context.
        int n = 0;
        while (text[n] && (count < 0 || n < count)) ++n;
        ArabicShaper& s = MeasuringShaper();
        // The text is cut to the count before shaping, because positions in the shaped output need
        // not match the caller's characters.
        s.SetText(text, n);
        s.Shape();
        return PlainWidth(s.output, -1);
    }
    return PlainWidth(text, count);
}

void GuiCanvas::DrawText(const char16_t* text, const GuiRect& rect, uint32_t flags, uint16_t iconId, int iconColor) {
    // An empty text still lets the erasing, the frame and the icons below take place.
    if (!text) text = u"";
    const bool arabicLanguage = LanguageId() == kArabicLcid;
    if (arabicLanguage || ContainsArabic(text, 5)) {
        ArabicShaper& s = DrawingShaper();
        s.SetText(text, -1);
        s.Shape();
        if (s.output) text = s.output;
    }
    const bool inverseIcons = (flags & kTextInverse) || ((flags & kTextErase) && backColor != 0);
    // The icon stands left by default and right with kTextIconFar; the Arabic language swaps the
    // two. At width 100 it starts at 1 or 83, one pixel from the edge for 16 columns.
    const int iconX = bool(flags & kTextIconFar) != arabicLanguage ? rect.x + rect.width - 17 : rect.x + 1;
    const int iconY = rect.y + rect.height / 2 - 8;
    const int fontHeight = GetFontHeight();
    // The text is laid out already: its width is the sum of its glyphs.
    const int textWidth = PlainWidth(text, -1);
    const bool vertical = flags & kTextVertical;
    int x, y;
    if (!vertical) {
        // Tested before the mirroring, so a fixed right alignment stays right in Arabic, where
        // plain right turns left and the default turns right.
        if (flags & kTextRightFixed) {
            flags |= kTextRight;
        } else if (arabicLanguage) {
            if (flags & kTextRight)
                flags = (flags & ~kTextRight) | kTextLeft;
            else if (!(flags & kTextCenter))
                flags |= kTextRight;
        }
        if (flags & kTextRight) {
            x = rect.x + rect.width - textWidth;
            if ((flags & kTextDropDown) && !arabicLanguage) x -= 14;
        } else if (flags & kTextCenter) {
            x = rect.x + rect.width / 2 - textWidth / 2;
        } else {
            x = rect.x;
        }
        // 18 pixels clear the 16-pixel icon with one pixel on either side. In Arabic the near icon
        // is on the right, so the text moves left.
        if (iconId && !(flags & kTextIconFar)) x += arabicLanguage ? -18 : 18;
        if (flags & kTextBottom)
            y = rect.y + rect.height - fontHeight;
        else if (flags & kTextVCenter)
            y = rect.y + (rect.height - fontHeight) / 2;
        else
            y = rect.y;
    } else {
        if (flags & kTextBottom)
            x = rect.x + rect.width - fontHeight;
        else if (flags & kTextCenter)
            x = rect.x + rect.width / 2 - fontHeight / 2;
        else
            x = rect.x;
        // Vertical text climbs from y. In a rectangle 40 high at 0, a centred text 10 long starts
        // at 25.
        y = (flags & kTextVCenter) ? rect.y + rect.height / 2 + textWidth / 2 : rect.y + rect.height - 1;
    }
    const uint8_t savedText = textColor, savedBack = backColor;
    // Swapped before EraseRect, so an inverse text is erased to the text colour.
    if (flags & kTextInverse) std::swap(textColor, backColor);
    // Called for its effect of narrowing the clip to the rectangle; ResetClip below ends that.
    if (flags & kTextClip) ToDeviceRect(rect);
    transparentText = (flags & (kTextErase | kTextTransparent)) ? 1 : 0;
    if (flags & kTextErase) EraseRect(rect);
    if (flags & kTextFrame) {
        if (!vertical) {
            if (flags & kTextRight)
                x -= 2;
            else if (!(flags & kTextCenter))
                x += 2;
        } else if (!(flags & kTextVCenter)) {
            y -= 2;
        }
    }
    if (iconId) DrawBitmap(iconId, iconX, iconY, inverseIcons, false, iconColor);
    DrawString(text, x, y, !vertical);
    if (flags & kTextFrame) DrawRect(rect, false);
    if (flags & kTextClip) ResetClip();
    if (flags & kTextDropDown)
        DrawBitmap(kDropDownBitmap, arabicLanguage ? rect.x : rect.x + rect.width - 16, rect.y, inverseIcons, false, 3);
    textColor = savedText;
    backColor = savedBack;
    transparentText = 0;
}

// Pixel distance from the text's left edge to the caret at index; a length of 0 or less takes the
// whole text. totalOut receives the full width from the same pass.
int GuiCanvas::CaretOffset(const char16_t* text, int index, int* totalOut, int length) const {
    if (!text) {
        if (totalOut) *totalOut = 0;
        return 0;
    }
    int n = 0;
    while (text[n] && (length <= 0 || n < length)) ++n;
    int result;
    if (!ArabicContext(text)) {
        result = PlainWidth(text, std::clamp(index, 0, n));
        if (totalOut) *totalOut = PlainWidth(text, n);
        return result;
    }
    ArabicShaper& s = CaretShaper();
    s.SetText(text, n);
    s.Shape();
    const int shaped = int(s.count);
    if (shaped == 0 || !s.output) {
        if (totalOut) *totalOut = 0;
        return 0;
    }
    // The caret clings to the character before it, or to the first one at index 0.
    const int i = std::clamp(index - 1, 0, shaped - 1);
    // Odd levels run right to left, so the edges swap. For three such letters, index 0 finds
    // visual place 2 and adds 1, giving the right end; index 3 finds place 0 and adds nothing,
    // giving the left end.
    int p = int(s.logicalToVisual[i]) + (bool(s.levels[i] & 1) == (index == 0) ? 1 : 0);
    p = std::min(p, shaped);
    result = PlainWidth(s.output, p);
    if (totalOut) *totalOut = PlainWidth(s.output, shaped);
    return result;
}

uint16_t GuiCanvas::CharsThatFit(const char16_t* text, int maxWidth) const {
    if (!text) return 0;
    int w = 0, i = 0;
    for (; text[i] && text[i] != u'\r' && text[i] != u'\n' && i < 0xFFFF; ++i) {
        w += GlyphWidth(text[i]);
        if (w > maxWidth) break;
    }
    return uint16_t(i);
}

// Returns the index just after the last word that fits, without its following space. A first word
// that is too long is cut at the character that overflows.
int GuiCanvas::WrapPoint(const char16_t* text, int maxWidth) const {
    if (!text) return 0;
    int w = 0, brk = -1, i = 0;
    // Starts true so that leading spaces are no break: a break needs a word before it.
    bool prevSpace = true;
    for (;; ++i) {
        const char16_t c = text[i];
        const bool space = c == 0 || IsSpaceChar(c);
        // Set before the width test, so a word that just fits still counts when the space after it
        // does not.
        if (space && !prevSpace) brk = i;
        if (c == 0 || c == u'\r' || c == u'\n') break;
        w += GlyphWidth(c);
        if (w > maxWidth) break;
        prevSpace = space;
    }
    return brk >= 0 ? brk : i;
}

std::u16string GuiCanvas::Shortened(const char16_t* text, int maxWidth) const {
    std::u16string cut = text ? text : u"";
    // The whole candidate is measured each time, dots included, because shaping can change widths.
    // The dots alone are returned even if they are wider than maxWidth.
    if (TextWidth(cut.c_str()) <= maxWidth) return cut;
    while (!cut.empty() && TextWidth((cut + u"...").c_str()) > maxWidth) cut.pop_back();
    while (!cut.empty() && IsSpaceChar(cut.back())) cut.pop_back();
    return cut + u"...";
}

}  // namespace fw
