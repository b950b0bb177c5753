// The run clock of the main tool bar: a black panel with two coloured status lines at the left (what
// the acquisition is doing, by mode) and the elapsed run time at the right. While a run goes it repaints
// only when the shown time would change noticeably; stopped, it shows the time it is given, so the run's
// length stands at its end. It paints through an off-screen bitmap (CMemDC).
#pragma once
#include <cstdint>

#include "base/WString.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"

// An off-screen context for one paint: drawing goes into a bitmap of the rectangle's size, which is
// copied to the target in one step when the object ends.
class CMemDC {
public:
    CMemDC(platform::gui::DeviceContext& target, const platform::Rect& rect);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;
    platform::gui::DeviceContext& dc() { return memory_; }

private:
    platform::gui::DeviceContext& target_;
    platform::Rect rect_;
    platform::gui::DeviceContext memory_;
    platform::gui::Bitmap bitmap_;
    platform::gui::Bitmap old_;
};

// The time as the clock shows it: "hh:mm:ss" from one hour on, else "mm:ss.s" (the seconds rounded by
// the format only, after the minutes were taken: 59.96 s shows "00:60.0").
WString FormatRunTime(double seconds);

class ToolbarTimer : public platform::gui::Control {
public:
    std::u16string_view ClassName() const override { return u"Static"; }

    void SetMode(int mode);
    // A status line of the mode, as text (the window's text holds both, one per line).
    WString Line(int which) const;
    // Stores and repaints when the time differs by at least 0.09 s from the shown one, or is exactly 0; in
    // the stopped mode (0) at any change.
    void SetTime(double seconds);
    // Sizes the window to its fonts (5 for the status lines, 6 for the time); answers the size.
    platform::Size SizeToFit();

    int mode = 0;
    double time = 0.0;
    int line1Y = 1;
    int line2Y = 10;
    int textX = 2;

protected:
    void Paint(platform::gui::DeviceContext& dc) override;
};
