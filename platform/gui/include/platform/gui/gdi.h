// GDI-style drawing objects: colours, pens, brushes, fonts, regions, bitmaps and icons.
// Objects are shared handles: copying one shares the object, and it lives as long as any copy does
// (a device context keeps what is selected into it alive), so there is no DeleteObject.
// The numeric constants keep the values the drawing code was written against.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace platform::gui {

// ---- Colours: 0x00BBGGRR --------------------------------------------------------------------------
using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t(c >> 16); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// ---- Raster operations ----------------------------------------------------------------------------
inline constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
                     R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
                     R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
inline constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                          SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                          MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                          PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                          WHITENESS = 0x00FF0062, NOMIRRORBITMAP = 0x80000000;
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
inline constexpr int ALTERNATE = 1, WINDING = 2;
inline constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;

// ---- Pens and brushes -----------------------------------------------------------------------------
inline constexpr uint32_t PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
                          PS_INSIDEFRAME = 6, PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF, PS_ENDCAP_ROUND = 0,
                          PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00, PS_JOIN_ROUND = 0,
                          PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000, PS_COSMETIC = 0,
                          PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;
inline constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3;
inline constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
                     HS_DIAGCROSS = 5;
// Stock objects.
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                     NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10,
                     ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14,
                     SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17;

// ---- Regions --------------------------------------------------------------------------------------
inline constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

// ---- Text -----------------------------------------------------------------------------------------
inline constexpr uint32_t TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                          TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256;
inline constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_RTLREADING = 128;
inline constexpr uint32_t DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                          DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_TABSTOP = 0x80,
                          DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
                          DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000,
                          DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000, DT_RTLREADING = 0x20000,
                          DT_WORD_ELLIPSIS = 0x40000;
inline constexpr int FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
                     FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900;

// ---- Mapping, layout and device capabilities ------------------------------------------------------
inline constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
                     MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
inline constexpr uint32_t LAYOUT_RTL = 1, LAYOUT_BITMAPORIENTATIONPRESERVED = 8;
inline constexpr int DRIVERVERSION = 0, TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10,
                     BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24, ASPECTX = 40, ASPECTY = 42, ASPECTXY = 44,
                     LOGPIXELSX = 88, LOGPIXELSY = 90, RASTERCAPS = 38, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111,
                     PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;
inline constexpr int DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2;
inline constexpr int RC_BITBLT = 1, RC_BANDING = 2, RC_SCALING = 4, RC_BITMAP64 = 8, RC_DI_BITMAP = 0x80,
                     RC_PALETTE = 0x100, RC_DIBTODEV = 0x200, RC_STRETCHBLT = 0x800, RC_STRETCHDIB = 0x2000;

// ---- Bitmaps --------------------------------------------------------------------------------------
inline constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

// Layout of device-independent pixels: a negative height means top-down rows. Rows are padded to
// 4 bytes. colors holds the palette (0x00RRGGBB, as the file's RGBQUADs) for 1/4/8 bits; masks hold
// the red/green/blue masks of 16/32-bit BI_BITFIELDS data.
struct DibInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 32;
    uint32_t compression = BI_RGB;
    uint32_t masks[3] = {0, 0, 0};
    std::vector<uint32_t> colors;

    static size_t Stride(int32_t width, int bitCount) { return ((size_t(width) * bitCount + 31) / 32) * 4; }
    size_t ImageSize() const { return Stride(width, bitCount) * size_t(height < 0 ? -int64_t(height) : height); }
};

namespace detail {
struct Surface;
struct PenData;
struct BrushData;
struct FontData;
struct RegionData;
}  // namespace detail

// A device-dependent bitmap: 32-bit colour or monochrome (black and white only).
class Bitmap {
public:
    Bitmap() = default;
    // A zero-filled (black) bitmap; bitsPerPixel 1 makes a monochrome bitmap, anything else colour.
    static Bitmap Create(int width, int height, int bitsPerPixel);
    // From device-independent pixels (CreateDIBitmap with initialisation); null on a bad layout or short data.
    static Bitmap FromDib(const DibInfo& info, std::span<const uint8_t> bits);
    // BMP files. On failure: a null bitmap and, in *error, a message naming the file and the bad field.
    static Bitmap ReadBmp(std::span<const uint8_t> data, std::string_view name, std::string* error = nullptr);
    static Bitmap ReadBmpFile(const std::string& path, std::string* error = nullptr);

    bool IsNull() const { return !s_; }
    explicit operator bool() const { return bool(s_); }
    int Width() const;
    int Height() const;
    Size GetSize() const { return {Width(), Height()}; }
    int BitsPerPixel() const;  // 1 or 32
    bool IsMonochrome() const { return BitsPerPixel() == 1; }
    COLORREF GetPixel(int x, int y) const;  // CLR_INVALID outside
    void SetPixel(int x, int y, COLORREF c);
    // A deep copy.
    Bitmap Clone() const;

    // Device-independent copy (GetDIBits): fill info.width/height (sign chooses the row order) and
    // info.bitCount (1, 4, 8, 16, 24 or 32); the palette is filled in for 1/4/8 bits (1-bit: black and white;
    // 4/8: a palette of the colours used, nearest colour when there are too many).
    bool GetDib(DibInfo& info, std::vector<uint8_t>& bits) const;
    // BMP file image (bitCount 1, 4, 8, 24 or 32; 0 = 1 for monochrome, else 24).
    std::vector<uint8_t> WriteBmp(int bitCount = 0) const;
    bool WriteBmpFile(const std::string& path, int bitCount = 0, std::string* error = nullptr) const;
    // PNG, for tests and screenshots.
    bool SavePng(const std::string& path) const;

    bool operator==(const Bitmap& o) const { return s_ == o.s_; }

    // Internal.
    explicit Bitmap(std::shared_ptr<detail::Surface> s) : s_(std::move(s)) {}
    const std::shared_ptr<detail::Surface>& surface() const { return s_; }

private:
    std::shared_ptr<detail::Surface> s_;
};

class Brush;

class Pen {
public:
    Pen() = default;  // null: selecting it changes nothing
    // Cosmetic pens (CreatePen). Widths above 1 draw as geometric round-ended pens; styles other than
    // solid and inside-frame only apply to width 0/1.
    static Pen Create(uint32_t style, int width, COLORREF color);
    // Geometric pens (ExtCreatePen): end caps, joins and a brush (solid or pattern).
    static Pen CreateGeometric(uint32_t style, int width, const Brush& brush);
    static Pen Stock(int id);

    bool IsNull() const { return !d_; }
    uint32_t Style() const;
    int Width() const;
    COLORREF Color() const;
    bool operator==(const Pen& o) const { return d_ == o.d_; }

    const std::shared_ptr<const detail::PenData>& data() const { return d_; }

private:
    std::shared_ptr<const detail::PenData> d_;
};

class Brush {
public:
    Brush() = default;
    static Brush CreateSolid(COLORREF color);
    static Brush CreateHatch(int hatchStyle, COLORREF color);
    // Pattern brush from a bitmap: a monochrome pattern draws 0 bits in the text colour and 1 bits in the
    // background colour of the device context it is used in.
    static Brush CreatePattern(const Bitmap& pattern);
    static Brush CreateNull();
    static Brush Stock(int id);

    bool IsNull() const { return !d_; }
    int Style() const;  // BS_*
    COLORREF Color() const;
    bool operator==(const Brush& o) const { return d_ == o.d_; }

    const std::shared_ptr<const detail::BrushData>& data() const { return d_; }

private:
    std::shared_ptr<const detail::BrushData> d_;
};

// The logical description of a font. height < 0: character (em) height in pixels; height > 0: cell height
// (ascent + descent); 0: a default size. escapement in tenths of a degree, counter-clockwise.
struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = FW_NORMAL;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::u16string faceName;  // at most 31 characters are used
};

struct TextMetrics {
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underlined = 0;
    uint8_t pitchAndFamily = 0;
    uint8_t charSet = 0;
};

// Fonts come from the bundled Liberation families; other faces map onto them ("Arial", "MS Sans Serif",
// "Helvetica" → Liberation Sans; "Times New Roman" → Liberation Serif; "Courier New" → Liberation Mono).
// "VeltrixSymbol" is the program's own symbol font: "@" a round marker dot, "A" to "N" one run shape each.
class Font {
public:
    Font() = default;
    static Font Create(const LogFont& lf);
    static Font Stock(int id);

    bool IsNull() const { return !d_; }
    LogFont GetLogFont() const;
    bool operator==(const Font& o) const { return d_ == o.d_; }

    const std::shared_ptr<const detail::FontData>& data() const { return d_; }

private:
    std::shared_ptr<const detail::FontData> d_;
};

// A set of pixels made of rectangles, in device units.
class Region {
public:
    Region();  // empty
    explicit Region(const Rect& r);
    static Region FromRects(std::span<const Rect> rects);
    Region(const Region&);
    Region& operator=(const Region&);
    Region(Region&&) noexcept;
    Region& operator=(Region&&) noexcept;
    ~Region();

    // Combines a and b into this region (RGN_AND/OR/XOR/DIFF/COPY); returns the region type.
    int Combine(const Region& a, const Region& b, int mode);
    void Offset(int dx, int dy);
    bool Contains(Point p) const;
    bool Intersects(const Rect& r) const;
    Rect Box() const;  // GetRgnBox
    int Type() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
    bool IsEmpty() const { return Type() == NULLREGION; }
    std::vector<Rect> Rects() const;  // non-overlapping, sorted by rows
    bool operator==(const Region& o) const;

    const detail::RegionData& data() const { return *d_; }
    detail::RegionData& data() { return *d_; }

private:
    std::unique_ptr<detail::RegionData> d_;
};

// An icon: colour image plus monochrome AND mask (1 = keep the destination), drawn as
// dst = (dst AND mask) XOR colour.
class Icon {
public:
    Icon() = default;
    static Icon FromBitmaps(const Bitmap& color, const Bitmap& mask);
    // Mask made from a key colour: pixels of that colour are transparent.
    static Icon FromKeyColor(const Bitmap& color, COLORREF key);
    // An ICO or CUR file: the image whose width is closest to size (DIB images of 1, 4, 8, 24 or 32 bits
    // with their AND mask or alpha channel, and PNG images). hotSpot receives a cursor's hot spot.
    // On failure: a null icon and, in *error, a message naming the file and the bad field.
    static Icon ReadIco(std::span<const uint8_t> data, std::string_view name, int size = 32,
                        std::string* error = nullptr, Point* hotSpot = nullptr);
    bool IsNull() const { return color_.IsNull(); }
    Size GetSize() const { return color_.GetSize(); }
    const Bitmap& color() const { return color_; }
    const Bitmap& mask() const { return mask_; }

private:
    Bitmap color_, mask_;
};

// System colours for GetSysColor-style look-ups (the classic 3-D scheme).
inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_WINDOW = 5,
                     COLOR_WINDOWFRAME = 6, COLOR_MENU = 4, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9,
                     COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
                     COLOR_3DFACE = 15, COLOR_BTNSHADOW = 16, COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17,
                     COLOR_BTNTEXT = 18, COLOR_BTNHIGHLIGHT = 20, COLOR_3DHILIGHT = 20, COLOR_3DDKSHADOW = 21,
                     COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24;
COLORREF GetSysColor(int index);
Brush GetSysColorBrush(int index);

// A bitmap's recorded dimension (SetBitmapDimensionEx-style): a size its owner keeps with the bitmap,
// shared by every copy of the handle; drawing never uses it. {0, 0} until set; a null bitmap keeps none.
// Setting returns the previous dimension.
Size SetBitmapDimension(const Bitmap& bmp, Size dimension);
Size GetBitmapDimension(const Bitmap& bmp);

}  // namespace platform::gui
