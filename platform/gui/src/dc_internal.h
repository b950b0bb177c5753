// Internal: the state behind a DeviceContext.
#pragma once
#include <QFont>
#include <QRegion>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "objects.h"
#include "platform/gui/dc.h"
#include "raster.h"

namespace platform::gui::detail {

// What SaveDC saves.
struct DcAttrs {
    Pen pen = Pen::Stock(BLACK_PEN);
    Brush brush = Brush::Stock(WHITE_BRUSH);
    Font font;  // null = the system font
    Bitmap bitmap;
    int rop2 = R2_COPYPEN;
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    int polyFill = ALTERNATE;
    int stretch = BLACKONWHITE;
    uint32_t align = 0;
    Point brushOrg{};
    uint32_t layout = 0;
    int mapMode = MM_TEXT;
    Size wExt{1, 1}, vExt{1, 1};
    Point wOrg{}, vOrg{};
    std::optional<QRegion> clip;  // device units
    Point cp{};
};

// The family of the program's symbol font, whose characters are pictures (markers, run shapes, figures).
inline constexpr char kSymbolFamily[] = "VeltrixSymbol";

// A run of text as a printer page takes it (device units; the baseline starts at x, y).
struct PrintedText {
    QFont font;
    std::u16string text;
    double x = 0, y = 0, angle = 0;  // degrees anticlockwise
    COLORREF color = 0;
    Rect clip{};  // the part of the page it may show in
};

struct DcState {
    DcState() = default;
    DcState(const DcState&) = delete;
    DcState& operator=(const DcState&) = delete;
    // Contexts of windows whose class owns its context hand their attributes back when released.
    ~DcState() {
        if (onRelease) onRelease(a);
    }
    std::function<void(const DcAttrs&)> onRelease;
    // Printer and information contexts answer device capabilities of their own.
    std::function<int(int index)> caps;
    // The print job of a printer context (print.cpp).
    std::shared_ptr<void> printJob;
    // A printer context's document takes text as text (true), not as pixels of its page.
    std::function<bool(const PrintedText&)> printText;
    DcAttrs a;
    std::vector<DcAttrs> saved;
    std::shared_ptr<Surface> surface;
    bool memory = false;
    uint32_t window = 0;  // handle of the window drawn into
    // The part of the window that may be drawn (a paint context's update region), device units.
    std::optional<QRegion> system;
    // The selected font as a mapped context draws it (text.cpp): made again when the font or the scale changes.
    mutable Font scaledSource, scaledFont;
    mutable double scaledX = 1, scaledY = 1;

    // Clip rectangles in device units, recomputed when the clip or the surface size changes.
    const std::vector<Rect>& ClipRects();
    void ClipChanged() { clipValid_ = false; }

    bool Mirrored() const { return (a.layout & LAYOUT_RTL) != 0 && surface; }
    Point L2D(Point p) const;
    Point D2L(Point p) const;
    // A logical rectangle in device units, normalised; mirroring keeps the same pixels mirrored.
    Rect RectL2D(const Rect& r) const;
    Rect RectD2L(const Rect& r) const;
    int WidthL2D(int w) const;

    Paint SolidPaint(COLORREF c) const;
    Paint BrushPaint(const Brush& b) const;
    Paint PenPaint() const;
    // Marks a device rectangle changed (window surfaces refresh their widget).
    void Touched(const Rect& dev) {
        if (surface && !dev.IsEmpty()) surface->Changed(dev);
    }

private:
    std::vector<Rect> clipRects_;
    bool clipValid_ = false;
    int clipW_ = -1, clipH_ = -1;
};

}  // namespace platform::gui::detail
