// The sound plug-ins' drawing kit, which they use in place of the display framework's base class: a
// drawing surface over the host window's device context with counted locking, colours and line styles
// from a table every surface of the module shares (built by the first surface, freed by the last),
// inclusive rectangles, 3-D frames, clipping, appearance fonts, and off-screen painting copied to the
// window in one step; and the plug-ins' common base (cursor shapes, help topic, language module).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/WString.h"
#include "display/DisplayBase.h"
#include "platform/geometry.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

class IZarvoAppearanceServices;
class AxisScale;
namespace platform::gui {
class Window;
}

namespace soundkit {
// The shared colours, in the order they are made.
enum Color {
    ColorWhite,
    ColorBlack,
    ColorDarkGray,
    ColorLightGray,
    ColorRed,
    ColorDarkRed,
    ColorYellow,
    ColorDarkYellow,
    ColorGreen,
    ColorDarkGreen,
    ColorCyan,
    ColorDarkCyan,
    ColorBlue,
    ColorDarkBlue,
    ColorMagenta,
    ColorDarkMagenta,
    ColorHighlight,
    ColorTextBackground,
    ColorFrameBlack,
    ColorFrameGray,
    ColorEtchLight,
    ColorEtchShadow,
    Color3DHighlight,
    Color3DLight,
    Color3DDarkShadow,
    Color3DShadow,
    kColorCount
};
// The shared line styles, in the order they are made.
enum Style {
    StyleNormal,
    StyleEtchShadow,
    StyleEtchLight,
    StyleInvert,
    StyleInvertDotted,
    StyleInvertDotted2,
    StyleHighlight,
    kStyleCount
};
// Text alignment of every surface: on the baseline, moving the current position on.
inline constexpr uint32_t kTextAlign = platform::gui::TA_BASELINE | platform::gui::TA_UPDATECP;
// Draw3DFrame's kinds.
inline constexpr int kSunken = 0, kRaised = 1, kEtched = 2;
}  // namespace soundkit

class DrawSurface {
public:
    DrawSurface();
    ~DrawSurface();
    DrawSurface(const DrawSurface&) = delete;
    DrawSurface& operator=(const DrawSurface&) = delete;

    // The module's shared table.
    static ColorEntry& SharedColor(int color);
    static DrawStyle& SharedStyle(int style);
    static int InstanceCount();
    static void SetAppearanceServices(IZarvoAppearanceServices* services);
    static IZarvoAppearanceServices* GetAppearanceServices();
    static void SetRightToLeft(bool on);
    // The host's appearance services taken, with the reading direction they give (left to right without).
    static void TakeAppearance(IZarvoAppearanceServices* services);
    static bool IsRightToLeft();

    void LockDC();
    void UnlockDC();
    // Where drawing goes: the window's DC while locked, the buffer while painting off-screen, or a DC the
    // owner gives (printing, bitmap controls); null when none.
    platform::gui::DeviceContext* CurrentDC() const { return current; }
    void SetCurrentDC(platform::gui::DeviceContext* dc) { current = dc; }

    void SelectLineColor(const ColorEntry& entry);
    void SelectFillColor(const ColorEntry& entry);
    void SelectTextColor(const ColorEntry& entry);
    void SelectDrawStyle(const DrawStyle& style);
    void SetPenWidth(int width);
    void DeletePenSet(ColorEntry& entry);
    bool HasTemporaryPens() const { return temporaryPens; }
    const platform::gui::Pen& LinePen(int width) const { return linePens[width - 1]; }

    // Rectangles include their right and bottom edges.
    void FrameRectangle(const platform::Rect& r);
    void FillRectangle(const platform::Rect& r);
    void Draw3DFrame(platform::Rect r, int kind);
    void SetClipRect(const platform::Rect& r);
    void ClipToRectInside(const platform::Rect& bounds, platform::Rect r);

    void ApplyAppearance(int fontType);
    int GetFontHeight() const { return metrics.height; }
    int GetFontAscent() const { return metrics.ascent; }
    int GetFontDescent() const { return metrics.descent; }
    // 1 for an empty text or a failed measure.
    int GetTextWidth(std::u16string_view text) const;
    static int GetStringWidth(const WString& text, const platform::gui::DeviceContext& dc);
    void DrawString(const WString& text);

    // Ticks, minor divisions and label decimals of an axis (its outputs), labels measured in `dc`.
    void ComputeAxisTicks(AxisScale& axis, int fontType, const platform::gui::DeviceContext* dc) const;

    void PaintOffscreen(bool begin, const platform::Rect* r);
    void PaintOffscreenIfNeeded(bool begin, const platform::Rect* r);
    void CopyBufferToWindow();
    bool IsBuffering() const { return buffering; }
    int BufferWidth() const { return bufferWidth; }
    int BufferHeight() const { return bufferHeight; }
    const platform::gui::Bitmap& BufferBitmap() const { return bufferBitmap; }

    // Set by the owner.
    platform::gui::Window* window = nullptr;
    const platform::Rect* drawingArea = nullptr;
    bool mappingActive = false;  // rendering into a mapped DC (printing): clip rectangles go to device units

private:
    void SelectCurrentPen(const platform::gui::Pen& pen);

    bool temporaryPens = false;
    COLORREF lineColor = 0;
    platform::gui::Pen linePens[3];
    platform::gui::Pen framePen;
    platform::gui::Brush lineBrush;
    COLORREF fillColor = 0;
    platform::gui::Pen fillPen;
    platform::gui::Pen fillFramePen;
    platform::gui::Brush fillBrush;
    platform::gui::TextMetrics metrics{};
    platform::gui::Bitmap bufferBitmap;
    platform::gui::DeviceContext bufferDC;
    platform::gui::DeviceContext windowDC;
    platform::gui::DeviceContext* savedWindowDC = nullptr;
    int lockCount = 0;
    bool buffering = false;
    platform::Rect bufferedRect{};
    int bufferWidth = 0, bufferHeight = 0;
    platform::gui::DeviceContext* current = nullptr;
};

// The first base of both sound display classes.
class SoundPluginBase {
public:
    static constexpr int kArrowCursor = 32512, kSizeWECursor = 32644, kSizeNSCursor = 32645;

    SoundPluginBase();
    virtual ~SoundPluginBase() = default;

    // Nothing for 0; otherwise the system cursor of the id becomes the pointer's shape.
    void SetCursorShape(int cursorId);
    void SetHelpTopic(int topic) { helpTopic = topic; }
    int HelpTopic() const { return helpTopic; }

protected:
    // Render for both: the display laid out and drawn into another context (a printout, a copied page)
    // in `area` with the appearance's print fonts and the surface's mapping, then laid out again in
    // `current`, its own place. Each answers 0, the slot's answer.
    static platform::com::HRESULT RenderInto(IZarvoDisplay& display, DrawSurface& surface,
                                             platform::gui::DeviceContext* target, platform::Rect area,
                                             platform::Rect current);
    // GetDefaultSize for both: the size a new sound display asks for and the least it takes.
    static platform::com::HRESULT DefaultSize(platform::Rect* preferred, platform::Rect* minimum);
    // GetSamplingMode for both: whether the display paces the run itself; neither wants the raw signal.
    static platform::com::HRESULT SamplingMode(bool drives, int32_t* drivesSampling, int32_t* wantsRawSignal);

    int savedCursor = 0;
    int currentCursor = 0;
    int helpTopic = 0;
};
