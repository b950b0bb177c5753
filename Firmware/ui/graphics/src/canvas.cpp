// Canvas set-up, pixels, fills, lines, bitmaps and user glyphs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fw/graphics/canvas.h"
#include "platform/bytes.h"

namespace fw {

namespace {

// Draws pixels, filled rectangles, lines and one-bit bitmaps into a buffer of two-bit pixels, four
// to a byte. Drawing calls take coordinates relative to the window, add its origin and cut the
// result to the clip; rectangles then go through FillSpan a byte at a time, lines through WalkLine
// a pixel at a time. Attach leaves window and clip empty, so SetClipRect has to follow it before
// anything shows. A set xorMode inverts pixels in place of the pen colour. User glyphs, language,
// number format and tick source are shared by all canvases.
uint16_t g_languageId = 1033;
uint8_t g_numberFormat = 0;
const volatile uint32_t* g_tick = nullptr;

// A slot whose first 16 bits are 0 is free; a used one is laid out like a compiled bitmap record.
uint8_t g_userGlyphs[kUserGlyphSlots][kBitmapHeader + 32];

// Edges are added in int, so a sum beyond the int16_t range still compares correctly. Rectangles
// that only touch have nothing in common: x 2 width 5 against x 7 width 4 gives x0 = x1 = 7.
GuiRect Intersect(const GuiRect& a, const GuiRect& b) {
    const int x0 = std::max<int>(a.x, b.x), y0 = std::max<int>(a.y, b.y);
    const int x1 = std::min<int>(a.x + a.width, b.x + b.width), y1 = std::min<int>(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {int16_t(x0), int16_t(y0), int16_t(x1 - x0), int16_t(y1 - y0)};
}

// The pixels of a line from (x0, y0) towards (x1, y1), the end left out: 16.16 fixed point along the longer
// axis, the step truncated toward zero, the other coordinate rounded toward minus infinity.
template <class Plot>
void WalkLine(int x0, int y0, int x1, int y1, Plot plot) {
    // The two ends must differ, or the second branch divides by zero. From (0, 0) to (4, 2) the
    // step is 32768, so x 0, 1, 2, 3 get y 0, 0, 1, 1.
    const int dx = x1 - x0, dy = y1 - y0;
    if (std::abs(dx) > std::abs(dy)) {
        const int sx = dx > 0 ? 1 : -1;
        const int64_t step = (int64_t(dy) * 65536) / std::abs(dx);
        int64_t fy = int64_t(y0) * 65536;
        for (int x = x0; x != x1; x += sx, fy += step) plot(x, int(fy >> 16));
    } else {
        const int sy = dy > 0 ? 1 : -1;
        const int64_t step = (int64_t(dx) * 65536) / std::abs(dy);
        int64_t fx = int64_t(x0) * 65536;
        for (int y = y0; y != y1; y += sy, fx += step) plot(int(fx >> 16), y);
    }
}

}  // namespace

void SetLanguageId(uint16_t lcid) { g_languageId = lcid; }
uint16_t LanguageId() { return g_languageId; }
void SetNumberFormat(uint8_t format) { g_numberFormat = format; }
uint8_t NumberFormat() { return g_numberFormat; }
void SetTickSource(const volatile uint32_t* milliseconds) { g_tick = milliseconds; }
uint32_t CurrentTick() { return g_tick ? *g_tick : 0; }

// Splits the inclusive run x0..x1 into a partial first byte, whole bytes and a partial last byte.
// For 5..14, leftCount is 3 (pixels 5 to 7), rightCount is 3 (12 to 14) and fullBytes is (15 - 3 -
// 8) / 4 = 1.
ByteSpan MakeByteSpan(int x0, int x1) {
    ByteSpan s;
    if (x1 < x0) return s;
    // A run that fills its byte exactly, such as 4..7, is left to the general case and comes out
    // as one full byte.
    if (x0 / 4 == x1 / 4 && (x0 % 4 != 0 || x1 % 4 != 3)) {
        // Inside one byte: the mask is exactly the run's pixels.
        uint16_t m = 0;
        for (int x = x0; x <= x1; ++x) m |= kPixelMask[x % 4];
        s.leftMask = m;
        s.leftCount = uint16_t(x1 - x0 + 1);
        return s;
    }
    s.leftCount = uint16_t((4 - x0 % 4) % 4);
    s.rightCount = uint16_t((x1 + 1) % 4);
    s.leftMask = kLeftMasks[s.leftCount];
    s.rightMask = kRightMasks[s.rightCount];
    s.fullBytes = uint16_t((x1 + 1 - s.rightCount - (x0 + s.leftCount)) / 4);
    return s;
}

// The layer is not deleted, only told that its drawer is gone; its destructor would otherwise
// follow a dangling pointer.
GuiCanvas::~GuiCanvas() {
    if (layer && layer->drawer == this) layer->drawer = nullptr;
}

void GuiCanvas::Attach(uint8_t* buffer, int16_t w, int16_t h) {
    data = buffer;
    width = w;
    height = h;
    position[0] = position[1] = 0;
    size = uint32_t(std::max<int>(w, 0)) * uint32_t(std::max<int>(h, 0)) / 4;
    savedData = nullptr;
    SelectFont(1);
    textColor = penColor = 0xFF;
    backColor = 0;
    xorMode = transparentText = 0;
    window = clip = {};
    layer = nullptr;
}

void GuiCanvas::ShareBuffer(const GuiCanvas& other) {
    data = other.data;
    size = other.size;
    position[0] = other.position[0];
    position[1] = other.position[1];
    width = other.width;
    height = other.height;
}

// Multiplying by 85 repeats the two-bit value in all four pixels of a byte (2 becomes 0xAA), so
// fills can store whole bytes and single pixels can be masked out of it. The old value, 0 to 3, is
// returned for restoring.
int GuiCanvas::SetTextColor(int c) {
    const int old = textColor & 3;
    textColor = uint8_t((c & 3) * 85);
    return old;
}
int GuiCanvas::SetPenColor(int c) {
    const int old = penColor & 3;
    penColor = uint8_t((c & 3) * 85);
    return old;
}
int GuiCanvas::SetBackColor(int c) {
    const int old = backColor & 3;
    backColor = uint8_t((c & 3) * 85);
    return old;
}

// The window is the origin of later drawing as well as its limit, and the origin is taken after
// cutting: a rect at x -5, 20 wide, gives a window at x 0, 15 wide.
void GuiCanvas::SetClipRect(const GuiRect& rect) {
    window = Intersect(rect, {0, 0, width, height});
    clip = window;
}

// Takes the nearest active layer's drawable part, looking back from the current layer first and
// then forward, or the window when no layer is active.
GuiRect GuiCanvas::BaseClip() const {
    for (const DrawLayer* l = layer; l; l = l->prev)
        if (l->active) return l->clipRect;
    for (const DrawLayer* l = layer ? layer->next : nullptr; l; l = l->next)
        if (l->active) return l->clipRect;
    return window;
}

// Each call starts from BaseClip and not from the present clip, so successive clips replace one
// another instead of nesting.
void GuiCanvas::ToDeviceRect(const GuiRect& rect) {
    GuiRect moved = rect;
    moved.x = int16_t(rect.x + window.x);
    moved.y = int16_t(rect.y + window.y);
    clip = Intersect(moved, BaseClip());
}

void GuiCanvas::ToDeviceRectXYWH(int16_t x, int16_t y, int16_t w, int16_t h) { ToDeviceRect({x, y, w, h}); }

void GuiCanvas::ResetClip() { clip = BaseClip(); }

// Takes buffer coordinates. The clip test is the only bound on the write, so the clip must lie
// within the image.
void GuiCanvas::PutPixel(int x, int y) {
    if (x < clip.x || y < clip.y || x >= clip.x + clip.width || y >= clip.y + clip.height) return;
    uint8_t& b = data[(y * width + x) / 4];
    const uint8_t mask = kPixelMask[x & 3];
    // Inverting flips both bits: colours 0 and 3 swap, as do 1 and 2, and a second pass restores
    // the pixel.
    if (xorMode)
        b ^= mask;
    else
        b = uint8_t((b & ~mask) | (penColor & mask));
}

void GuiCanvas::SetPixel(int x, int y) { PutPixel(x + window.x, y + window.y); }

void GuiCanvas::Clear() {
    if (data) std::memset(data, backColor, size);
}

// Fills the buffer columns x0..x1 of rows y0..y1 (already clipped) with the pen colour, or inverts them.
void GuiCanvas::FillSpan(int x0, int x1, int y0, int y1) {
    const ByteSpan s = MakeByteSpan(x0, x1);
    const int stride = width / 4;
    for (int y = y0; y <= y1; ++y) {
        uint8_t* p = data + y * stride + x0 / 4;
        if (s.leftMask) {
            *p = xorMode ? uint8_t(*p ^ s.leftMask) : uint8_t((*p & ~s.leftMask) | (penColor & s.leftMask));
            ++p;
        }
        if (xorMode) {
            for (int i = 0; i < s.fullBytes; ++i) p[i] = uint8_t(~p[i]);
        } else {
            // penColor holds the colour four times, so it serves directly as the fill byte.
            std::memset(p, penColor, s.fullBytes);
        }
        p += s.fullBytes;
        if (s.rightMask)
            *p = xorMode ? uint8_t(*p ^ s.rightMask) : uint8_t((*p & ~s.rightMask) | (penColor & s.rightMask));
    }
}

void GuiCanvas::FillRect(const GuiRect& rect) {
    GuiRect r = rect;
    r.x = int16_t(rect.x + window.x);
    r.y = int16_t(rect.y + window.y);
    r = Intersect(r, clip);
    if (r.width <= 0 || r.height <= 0) return;
    FillSpan(r.x, r.x + r.width - 1, r.y, r.y + r.height - 1);
}

void GuiCanvas::EraseRect(const GuiRect& rect) {
    const uint8_t pen = penColor;
    penColor = backColor;
    FillRect(rect);
    penColor = pen;
}

// Leaves xorMode at 0, whatever it was before.
void GuiCanvas::InvertRect(const GuiRect& rect) {
    xorMode = 1;
    FillRect(rect);
    xorMode = 0;
}

// The end pixel is left out, so joined segments touch their common point once, which matters when
// inverting.
void GuiCanvas::DrawLine(int x0, int y0, int x1, int y1, bool dashed, bool skipFirst) {
    if (x0 == x1 && y0 == y1) return;
    const int ox = window.x, oy = window.y;
    // The width test is there because PutPixel finds its byte from y * width + x, which agrees
    // with y * stride + x / 4 only for widths divisible by four.
    if (!dashed && !skipFirst && width % 4 == 0 && std::min(x0, x1) + ox >= clip.x && std::min(y0, y1) + oy >= clip.y &&
        std::max(x0, x1) + ox < clip.x + clip.width && std::max(y0, y1) + oy < clip.y + clip.height) {
        // Every pixel is visible: the same pixels as below, written without a clip test for each.
        const int stride = width / 4;
        uint8_t* const image = data;
        const uint8_t pen = penColor;
        const bool invert = xorMode;
        WalkLine(x0 + ox, y0 + oy, x1 + ox, y1 + oy, [=](int x, int y) {
            uint8_t& b = image[y * stride + (x >> 2)];
            const uint8_t m = kPixelMask[x & 3];
            b = invert ? uint8_t(b ^ m) : uint8_t((b & ~m) | (pen & m));
        });
        return;
    }
    int counter = 0;
    bool on = true;
    bool first = true;
    WalkLine(x0, y0, x1, y1, [&](int x, int y) {
        if (dashed) {
            // Every third count switches: pixels 0 and 1 are drawn, 2 to 4 left out, 5 to 7 drawn,
            // 8 to 10 left out. Clipped pixels are counted too, so clipping does not shift the
            // dashes.
            const int old = counter++;
            if (old >= 2) {
                counter = 0;
                on = !on;
            }
        }
        if (on && !(first && skipFirst)) SetPixel(x, y);
        first = false;
    });
}

void GuiCanvas::EraseLine(int x0, int y0, int x1, int y1) {
    const uint8_t pen = penColor;
    penColor = backColor;
    DrawLine(x0, y0, x1, y1);
    penColor = pen;
}

void GuiCanvas::InvertLine(int x0, int y0, int x1, int y1) {
    xorMode = 1;
    DrawLine(x0, y0, x1, y1);
    xorMode = 0;
}

void GuiCanvas::DrawRect(const GuiRect& r, bool dashed) {
    const int x = r.x, y = r.y, w = r.width, h = r.height;
    // The top and right lines aim one past the corner because DrawLine leaves its end out. Each
    // side starts its dashes anew.
    DrawLine(x, y, x + w, y, dashed);
    DrawLine(x + w - 1, y, x + w - 1, y + h, dashed);
    DrawLine(x + w - 1, y + h - 1, x, y + h - 1, dashed);
    DrawLine(x, y + h - 1, x, y, dashed);
}

// The four corner pixels stay untouched: on a 10 by 10 rectangle at (0, 0) the top line covers x 1
// to 8.
void GuiCanvas::DrawBevel(const GuiRect& r, int topLeftColor, int bottomRightColor) {
    const int x = r.x, y = r.y, w = r.width, h = r.height;
    const uint8_t pen = penColor;
    SetPenColor(topLeftColor);
    DrawLine(x + 1, y, x + w - 1, y);
    DrawLine(x, y + 1, x, y + h - 1);
    SetPenColor(bottomRightColor);
    DrawLine(x + 1, y + h - 1, x + w - 1, y + h - 1);
    DrawLine(x + w - 1, y + 1, x + w - 1, y + h - 1);
    penColor = pen;
}

// A point packs a signed x in the low and a signed y in the high 16 bits: 0xFFFE0005 is (5, -2).
// The last point itself is not drawn.
void GuiCanvas::DrawPolyline(const std::vector<uint32_t>& points, bool dashed) {
    if (points.size() < 2 || points.size() >= 65536) return;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const auto x = [](uint32_t p) { return int(int16_t(p & 0xFFFF)); };
        const auto y = [](uint32_t p) { return int(int16_t(p >> 16)); };
        DrawLine(x(points[i]), y(points[i]), x(points[i + 1]), y(points[i + 1]), dashed);
    }
}

const uint8_t* FindBitmap(uint16_t id) {
    // Bit 15 sends the lookup to the user glyphs; the remaining bits are the key, which is why
    // AddUserGlyph accepts none above 0x7FFF.
    if (id & 0x8000) return FindUserGlyph(id & 0x7FFF);
    const uint8_t* const* table = BitmapTable();
    for (int i = 0; i < kMaxBitmaps && table[i]; ++i)
        if (platform::LoadLe16(table[i]) == id) return table[i];
    return nullptr;
}

void GuiCanvas::DrawBitmap(uint16_t id, int x, int y, bool invert, bool xorInk, int color) {
    const uint8_t* rec = FindBitmap(id);
    if (!rec || !data) return;
    const int w = platform::LoadLe16(rec + 6), h = platform::LoadLe16(rec + 8);
    // Rows are padded to 16 bits: 16 pixels take 2 bytes, 17 take 4.
    const int stride = ((w - 1) / 16 + 1) * 2;
    const GuiRect vis = Intersect({int16_t(x + window.x), int16_t(y + window.y), int16_t(w), int16_t(h)}, clip);
    if (vis.width <= 0 || vis.height <= 0) return;
    xorMode = invert ? 1 : 0;
    const int ox = x + window.x, oy = y + window.y;
    const uint8_t* colors = kColorMask[color & 3];
    for (int py = vis.y; py < vis.y + vis.height; ++py) {
        const uint8_t* row = rec + kBitmapHeader + (py - oy) * stride;
        for (int px = vis.x; px < vis.x + vis.width; ++px) {
            const int c = px - ox;
            if (row[c >> 3] & (0x80 >> (c & 7))) continue;  // 1 bits are transparent
            uint8_t& b = data[(py * width + px) / 4];
            const uint8_t m = colors[px & 3];
            if (xorMode || xorInk)
                b ^= m;
            else
                b |= m;
        }
    }
    xorMode = 0;
}

void ClearUserGlyphs() { std::memset(g_userGlyphs, 0, sizeof g_userGlyphs); }

const uint8_t* FindUserGlyph(uint16_t key) {
    // Key 0 marks free slots, so searching for it would return an unused one.
    if (key == 0) return nullptr;
    for (auto& slot : g_userGlyphs)
        if (platform::LoadLe16(slot) == key) return slot;
    return nullptr;
}

// A key already present keeps its first rows and still reports true. False means a bad argument or
// a full table.
bool AddUserGlyph(uint16_t key, const uint16_t rows[16]) {
    if (key == 0 || key > 0x7FFF || !rows) return false;
    if (FindUserGlyph(key)) return true;
    for (auto& slot : g_userGlyphs) {
        if (platform::LoadLe16(slot) != 0) continue;
        // Words 3 and 4 land at bytes 6 and 8, where DrawBitmap reads width and height.
        const uint16_t header[6] = {key, 0, 1, 16, 16, 0};
        for (int i = 0; i < 6; ++i) platform::StoreLe16(slot + 2 * i, header[i]);
        for (int r = 0; r < 16; ++r) {
            // Inverted (0 = ink) and high byte first, so that the record reads like any bitmap.
            const uint16_t v = uint16_t(~rows[r]);
            // Row 0x8001 is stored as 0x7F 0xFE: ink at the leftmost and rightmost pixels.
            slot[kBitmapHeader + 2 * r] = uint8_t(v >> 8);
            slot[kBitmapHeader + 2 * r + 1] = uint8_t(v);
        }
        return true;
    }
    return false;
}

}  // namespace fw
