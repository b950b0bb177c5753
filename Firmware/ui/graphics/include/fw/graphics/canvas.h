// The firmware's one drawing interface: a canvas on a two-bit image (four pixels a byte, leftmost pixel in
// bits 7-6, 0 the lightest grey, 3 black), with byte-wise fills, lines, one-bit bitmaps, text in the
// compiled-in fonts, and off-screen layers that are copied to the image in one piece.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fw {

inline constexpr int kLcdWidth = 320, kLcdHeight = 240;
inline constexpr int kLcdStride = kLcdWidth / 4;
inline constexpr int kLcdBytes = kLcdStride * kLcdHeight;  // 19200

// One screen image: the firmware start-up's canvas draws into it, the shell paints it.
struct LcdFrameBuffer {
    uint8_t bytes[kLcdBytes];
};

struct GuiRect {
    int16_t x = 0, y = 0, width = 0, height = 0;
};

// Whether (x, y) lies in the rectangle (its right and bottom edges outside).
inline bool Inside(const GuiRect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Pixel masks by x mod 4, and the colour-by-position masks of bitmap drawing.
inline constexpr uint8_t kPixelMask[4] = {0xC0, 0x30, 0x0C, 0x03};
inline constexpr uint8_t kColorMask[4][4] = {
    {0x00, 0x00, 0x00, 0x00}, {0x40, 0x10, 0x04, 0x01}, {0x80, 0x20, 0x08, 0x02}, {0xC0, 0x30, 0x0C, 0x03}};
inline constexpr uint8_t kLeftMasks[4] = {0x00, 0x03, 0x0F, 0x3F};
inline constexpr uint8_t kRightMasks[4] = {0x00, 0xC0, 0xF0, 0xFC};

// How the pixels x0..x1 of one row fall onto bytes.
struct ByteSpan {
    uint16_t fullBytes = 0;
    uint16_t leftMask = 0;
    uint16_t rightMask = 0;
    uint16_t leftCount = 0;
    uint16_t rightCount = 0;
};
ByteSpan MakeByteSpan(int x0, int x1);

// A font page: compiled-in bytes (u16 little-endian fields): stripWidth at 0, height at 2, advance[256] at 68,
// bitOffset[256] at 580, the strip of height rows of stripWidth / 16 words at 1092.
struct FontPage;
inline constexpr int kFontPageAdvance = 68, kFontPageBitOffset = 580, kFontPageStrip = 1092;
uint16_t PageStripWidth(const FontPage* page);
uint16_t PageHeight(const FontPage* page);
uint16_t PageAdvance(const FontPage* page, uint8_t low);
uint16_t PageBitOffset(const FontPage* page, uint8_t low);
bool PageInk(const FontPage* page, uint8_t low, int row, int column);

// 256 pages by the high byte of the code; null where the font has no glyphs.
struct Font {
    const FontPage* pages[256];
};
inline constexpr int kFontSlots = 12;
const Font* FontByIndex(int id);
uint16_t GetFontHeightById(int id);

// Values the rest of the firmware hands in: the user-interface language (LCID), the number format of the
// settings (2 = Arabic-Indic digits) and the millisecond tick (the kernel's counter, read where it lies).
void SetLanguageId(uint16_t lcid);
uint16_t LanguageId();
void SetNumberFormat(uint8_t format);
uint8_t NumberFormat();
void SetTickSource(const volatile uint32_t* milliseconds);
uint32_t CurrentTick();

struct GuiCanvas;

// An off-screen copy of part of an image that a canvas draws into; layers link into chains.
struct DrawLayer {
    uint8_t active = 0;
    uint8_t dirty = 1;
    GuiRect rect;
    GuiRect windowRect;
    GuiRect clipRect;
    uint8_t* bits = nullptr;
    uint16_t size = 0;
    uint32_t deadline = 0;
    uint32_t interval = 0;
    DrawLayer* next = nullptr;
    uint8_t owned = 0;
    uint16_t screenStride = 0;
    uint16_t rowBytes = 0;
    DrawLayer* prev = nullptr;
    ByteSpan span;
    // The canvas drawing into this layer now: it gets its image back before the layer goes away or is
    // made inactive by another layer of the chain, so that nothing draws into freed or stale bits.
    GuiCanvas* drawer = nullptr;

    DrawLayer() = default;
    DrawLayer(const DrawLayer&) = delete;
    DrawLayer& operator=(const DrawLayer&) = delete;
    ~DrawLayer();
    void MarkActive(bool on);
    void MarkFollowersDirty();
    uint32_t SetFlushInterval(uint32_t ms);
    void RestartFlushTimer();
};

// Text flags of DrawText.
enum : uint32_t {
    kTextRight = 0x1,
    kTextCenter = 0x2,
    kTextLeft = 0x4,
    kTextVCenter = 0x10,
    kTextBottom = 0x20,
    kTextRightFixed = 0x40,
    kTextErase = 0x100,
    kTextInverse = 0x200,
    kTextVertical = 0x400,
    kTextTransparent = 0x800,
    kTextClip = 0x1000,
    kTextFrame = 0x4000,
    kTextDropDown = 0x8000,
    kTextIconFar = 0x10000,
};

inline constexpr uint16_t kDropDownBitmap = 1018;

struct GuiCanvas {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    DrawLayer* layer = nullptr;
    uint8_t* savedData = nullptr;
    // Geometry before the first layer was selected: position, size, window and clip.
    int16_t savedPosition[2] = {0, 0};
    int16_t savedSize[2] = {0, 0};
    GuiRect savedWindow;
    GuiRect savedClip;
    uint8_t textColor = 0xFF, penColor = 0xFF, backColor = 0;
    uint8_t xorMode = 0;
    uint8_t transparentText = 0;
    const Font* font = nullptr;
    GuiRect clip;
    GuiRect window;
    int16_t position[2] = {0, 0};
    int16_t width = 0, height = 0;

    GuiCanvas() = default;
    GuiCanvas(const GuiCanvas&) = delete;
    GuiCanvas& operator=(const GuiCanvas&) = delete;
    ~GuiCanvas();

    // Set-up and state.
    void Attach(uint8_t* buffer, int16_t width, int16_t height);
    void ShareBuffer(const GuiCanvas& other);
    int SetTextColor(int c);
    int SetPenColor(int c);
    int SetBackColor(int c);
    const Font* SelectFont(int id);
    uint16_t GetFontHeight() const;
    void SetClipRect(const GuiRect& rect);
    void ToDeviceRect(const GuiRect& rect);
    void ToDeviceRectXYWH(int16_t x, int16_t y, int16_t w, int16_t h);
    void ResetClip();

    // Drawing.
    void SetPixel(int x, int y);
    void Clear();
    void FillRect(const GuiRect& rect);
    void EraseRect(const GuiRect& rect);
    void InvertRect(const GuiRect& rect);
    void DrawLine(int x0, int y0, int x1, int y1, bool dashed = false, bool skipFirst = false);
    void EraseLine(int x0, int y0, int x1, int y1);
    void InvertLine(int x0, int y0, int x1, int y1);
    void DrawRect(const GuiRect& rect, bool dashed = false);
    void DrawBevel(const GuiRect& rect, int topLeftColor, int bottomRightColor);
    void DrawPolyline(const std::vector<uint32_t>& points, bool dashed = false);
    void DrawBitmap(uint16_t id, int x, int y, bool invert, bool xorInk, int color);
    uint16_t DrawGlyph(char16_t ch, int x, int y, bool horizontal = true);
    void DrawString(const char16_t* text, int x, int y, bool horizontal = true);
    void DrawText(const char16_t* text, const GuiRect& rect, uint32_t flags, uint16_t iconId = 0, int iconColor = 3);

    // Measuring.
    uint16_t GlyphWidth(char16_t ch) const;
    uint16_t TextWidth(const char16_t* text, int count = -1) const;
    int CaretOffset(const char16_t* text, int index, int* totalOut, int length = 0) const;
    uint16_t CharsThatFit(const char16_t* text, int maxWidth) const;
    int WrapPoint(const char16_t* text, int maxWidth) const;
    // The text as it fits in maxWidth pixels: whole when it fits, else its longest head (blanks at its end
    // dropped) followed by "...", so a shortened text shows that it was shortened instead of a cut glyph.
    std::u16string Shortened(const char16_t* text, int maxWidth) const;

    // Layers.
    DrawLayer* CreateLayer(const GuiRect& rect);
    bool SelectLayer(DrawLayer* layer);
    bool BeginLayer(const GuiRect& rect);
    bool FlushLayer(bool force);
    void CopyLayerBits(const DrawLayer* layer);
    DrawLayer* AppendLayer(DrawLayer* layer);
    bool HasActiveLayer(const DrawLayer* layer) const;
    // Gives the canvas its image and geometry back without copying the layer (the layer is going away).
    void ReleaseLayer();

private:
    void FillSpan(int x0, int x1, int y0, int y1);
    void PutPixel(int x, int y);
    const FontPage* GlyphPage(char16_t& ch) const;
    uint16_t PlainWidth(const char16_t* text, int count) const;
    void CopyToImage(const DrawLayer& layer, uint8_t* image) const;
    GuiRect BaseClip() const;
};

// User glyphs: 100 cached 16 x 16 pictures (drawn with DrawBitmap (0x8000 | key)).
inline constexpr int kUserGlyphSlots = 100;
void ClearUserGlyphs();
bool AddUserGlyph(uint16_t key, const uint16_t rows[16]);
// The record of a cached glyph (12 header bytes, 32 bytes of rows), null when the key is not cached.
const uint8_t* FindUserGlyph(uint16_t key);

// Bitmap records (u16 little-endian: id, 0, depth 1, width, height, 0, then rows; a 0 bit is ink).
inline constexpr int kBitmapHeader = 12;
inline constexpr int kMaxBitmaps = 1000;
const uint8_t* FindBitmap(uint16_t id);
// The compiled-in table, in ascending id order, ended by null.
const uint8_t* const* BitmapTable();

}  // namespace fw
