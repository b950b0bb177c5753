// Internal: the data behind pens, brushes, fonts and regions.
#pragma once
#include <QFont>
#include <QRect>
#include <QRegion>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui/gdi.h"
#include "surface.h"

namespace platform::gui::detail {

inline QRect ToQ(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

struct BrushData {
    int style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<Surface> pattern;  // BS_PATTERN and hatches (hatches: monochrome, 0 = line)
};

struct PenData {
    uint32_t style = PS_SOLID;  // full style word
    int width = 1;
    COLORREF color = 0;
    std::shared_ptr<const BrushData> brush;  // geometric pens with a pattern brush
    uint32_t Kind() const { return style & PS_STYLE_MASK; }
    bool Geometric() const { return (style & PS_TYPE_MASK) == PS_GEOMETRIC; }
};

struct FontData {
    LogFont lf;
    // Built on first use (fonts need the application object).
    mutable std::once_flag once;
    mutable QFont qfont;
    mutable int ascent = 0, descent = 0, height = 0, internalLeading = 0, aveWidth = 0, maxWidth = 0;
    // Fonts that draw alike share one number: the text cache's key (0 before the font is built).
    mutable uint32_t drawId = 0;
    const QFont& Q() const;
};

struct RegionData {
    QRegion r;
};

}  // namespace platform::gui::detail
