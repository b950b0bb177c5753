// A device context with GDI's drawing rules, drawing into a window's retained backing image or into a
// bitmap. Coordinates are logical units (mapping mode, window/viewport origins and extents); regions
// given to SelectClipRgn are in device units. Rules kept exactly: a line's end point is not drawn;
// Rectangle/Ellipse/RoundRect exclude their right and bottom edges (one more pixel with a null pen);
// every raster operation is applied once per pixel and primitive, so drawing twice in R2_NOT, R2_XORPEN or
// R2_NOTXORPEN restores the image bit for bit, clipped or not. Text ignores the ROP2 mode, as GDI does.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/gdi.h"

namespace platform::gui {

class Window;
namespace detail {
struct DcState;
}

class DeviceContext {
public:
    DeviceContext();  // null
    ~DeviceContext();
    DeviceContext(DeviceContext&&) noexcept;
    DeviceContext& operator=(DeviceContext&&) noexcept;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // A memory device context (CreateCompatibleDC): draws into the selected bitmap, a 1×1 monochrome one at
    // first.
    static DeviceContext CreateMemory();
    // A context drawing into a bitmap directly.
    static DeviceContext ForBitmap(const Bitmap& bmp);
    // The display context (GetDC of no window): for measuring text and making compatible bitmaps. It
    // draws into a 1×1 colour surface of its own, not onto any window.
    static DeviceContext CreateDisplay();

    bool IsNull() const { return !st_; }
    explicit operator bool() const { return bool(st_); }
    // The window this context draws into, if any.
    Window* GetWindow() const;

    // ---- Objects (selecting returns the previous object) ----
    Pen SelectPen(const Pen& p);
    Brush SelectBrush(const Brush& b);
    Font SelectFont(const Font& f);
    Bitmap SelectBitmap(const Bitmap& b);  // memory contexts only; null elsewhere
    Pen CurrentPen() const;
    Brush CurrentBrush() const;
    Font CurrentFont() const;
    Bitmap CurrentBitmap() const;
    int SaveDC();               // returns the saved state's number, 0 on failure
    bool RestoreDC(int saved);  // a positive number or -1 for the latest

    // ---- Attributes ----
    int SetROP2(int mode);
    int GetROP2() const;
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    int SetPolyFillMode(int mode);
    int SetStretchBltMode(int mode);
    uint32_t SetTextAlign(uint32_t align);
    uint32_t GetTextAlign() const;
    Point SetBrushOrg(Point org);
    uint32_t SetLayout(uint32_t layout);  // LAYOUT_RTL mirrors x; returns the previous layout
    uint32_t GetLayout() const;

    // ---- Mapping ----
    int SetMapMode(int mode);
    int GetMapMode() const;
    Size SetWindowExt(Size ext);
    Size SetViewportExt(Size ext);
    Point SetWindowOrg(Point org);
    Point SetViewportOrg(Point org);
    Point OffsetViewportOrg(int dx, int dy);
    Size GetWindowExt() const;
    Size GetViewportExt() const;
    Point GetWindowOrg() const;
    Point GetViewportOrg() const;
    void LPtoDP(std::span<Point> pts) const;
    void DPtoLP(std::span<Point> pts) const;
    Point LPtoDP(Point p) const;
    Point DPtoLP(Point p) const;

    // ---- Clipping ----
    // Region in device units; nullptr removes the clip. Returns the resulting region type.
    int SelectClipRgn(const Region* rgn);
    int IntersectClipRect(const Rect& logical);
    int ExcludeClipRect(const Rect& logical);
    int GetClipBox(Rect* logical) const;
    bool PtVisible(Point logical) const;

    // ---- Lines and shapes ----
    Point MoveTo(int x, int y);  // returns the previous position
    Point GetCurrentPosition() const;
    bool LineTo(int x, int y);
    bool Polyline(std::span<const Point> pts);
    bool PolylineTo(std::span<const Point> pts);
    bool Polygon(std::span<const Point> pts);
    bool Rectangle(int l, int t, int r, int b);
    bool Rectangle(const Rect& rc) { return Rectangle(rc.left, rc.top, rc.right, rc.bottom); }
    bool RoundRect(int l, int t, int r, int b, int ellipseW, int ellipseH);
    bool Ellipse(int l, int t, int r, int b);
    // Counter-clockwise from the radial through (xs, ys) to the radial through (xe, ye).
    bool Arc(int l, int t, int r, int b, int xs, int ys, int xe, int ye);
    bool Pie(int l, int t, int r, int b, int xs, int ys, int xe, int ye);
    bool FillRect(const Rect& rc, const Brush& brush);   // PATCOPY, no pen
    bool FrameRect(const Rect& rc, const Brush& brush);  // one device pixel wide
    bool InvertRect(const Rect& rc);
    bool PatBlt(int x, int y, int w, int h, uint32_t rop);
    // Alternate pixels of the frame inverted (XOR): drawing it again removes it.
    bool DrawFocusRect(const Rect& rc);
    // Raised/sunken 3-D frame edges (DrawEdge-style) in the system 3-D colours.
    bool Draw3dRect(const Rect& rc, COLORREF topLeft, COLORREF bottomRight);
    COLORREF SetPixel(int x, int y, COLORREF c);  // ignores ROP2; CLR_INVALID when clipped
    COLORREF GetPixel(int x, int y) const;        // CLR_INVALID outside the surface or clip
    // Whether every pixel of the rectangle (right and bottom edges excluded) is colour c: false for an
    // empty rectangle or one not wholly inside the surface and one rectangle of the clip.
    bool AllPixelsAre(const Rect& rc, COLORREF c) const;
    bool DrawIcon(int x, int y, const Icon& icon);

    // ---- Text ----
    bool TextOut(int x, int y, std::u16string_view text);
    bool ExtTextOut(int x, int y, uint32_t options, const Rect* rc, std::u16string_view text);
    Size GetTextExtent(std::u16string_view text) const;
    bool GetTextMetrics(TextMetrics* tm) const;
    // Formatted text in a rectangle; returns the text height (0 on failure). With DT_CALCRECT the
    // rectangle is adjusted to the text and nothing is drawn.
    int DrawText(std::u16string_view text, Rect* rc, uint32_t format);

    // ---- Bitmaps ----
    // Block transfer with a ternary raster code (SRCCOPY, SRCAND, ...; NOMIRRORBITMAP is accepted).
    // src may be null for codes that do not read a source. Colour → monochrome: pixels of the source's
    // background colour become white (1), the rest black. Monochrome → colour: 0 bits take this context's
    // text colour, 1 bits its background colour.
    bool BitBlt(int x, int y, int w, int h, const DeviceContext* src, int sx, int sy, uint32_t rop);
    // Stretching by pixel sampling (COLORONCOLOR). Both rectangles are logical: each side's mapping and
    // layout only place and scale its area on the device; negative sizes (and a right-to-left destination,
    // unless NOMIRRORBITMAP) mirror.
    bool StretchBlt(int x, int y, int w, int h, const DeviceContext* src, int sx, int sy, int sw, int sh, uint32_t rop);
    // Copies every source pixel except those of the key colour (stretching allowed).
    bool TransparentBlt(int x, int y, int w, int h, const DeviceContext* src, int sx, int sy, int sw, int sh,
                        COLORREF key);
    // Copies device-independent pixels straight into the surface (SetDIBitsToDevice).
    bool SetDIBitsToDevice(int x, int y, const DibInfo& info, std::span<const uint8_t> bits);
    // Device-independent pixels (a source rectangle of them) stretched into a destination rectangle.
    bool StretchDIBits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const DibInfo& info,
                       std::span<const uint8_t> bits, uint32_t rop);

    int GetDeviceCaps(int index) const;

    // Internal.
    explicit DeviceContext(std::unique_ptr<detail::DcState> st);
    detail::DcState* state() const { return st_.get(); }

private:
    std::unique_ptr<detail::DcState> st_;
};

// A bitmap compatible with a context: colour for window and display contexts; for a memory context, the
// format of the bitmap selected into it (monochrome for a fresh one, as with the window system).
Bitmap CreateCompatibleBitmap(const DeviceContext& dc, int width, int height);

// One line of text cut into pieces no wider than `width` in the context's font: broken after a space where
// one fits, else (a long path) after the last character that fits, so nothing of the line is lost; the
// spaces at a break are dropped. An empty line gives no piece.
std::vector<std::u16string> WrapLine(const DeviceContext& dc, std::u16string_view line, int width);
// Every line of a text (broken at '\n') wrapped as WrapLine does, in order: what a list of a message's lines
// shows. With keepEmptyLines an empty line gives one empty piece (a text drawn whole keeps its paragraphs).
std::vector<std::u16string> WrapLines(const DeviceContext& dc, std::u16string_view text, int width,
                                      bool keepEmptyLines = false);

}  // namespace platform::gui
