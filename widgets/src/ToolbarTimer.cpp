/*
 * Shows a run's time and state as a small black panel: up to two coloured label lines at the left,
 * the time at the right. SetMode and SetTime store their value and invalidate the panel; Paint
 * later reads both, takes colour and labels from the mode table and draws into an off-screen
 * CMemDC, which copies the finished picture to the target when it is destroyed. SizeToFit measures
 * with the same two fonts and sets the line positions that Paint uses.
 */
#include "widgets/ToolbarTimer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datamodel/AppearanceManager.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Rect;
using platform::Size;

namespace {

// Just under the 0.1 s that the minute form of the time shows, so a clock fed in tenths is not
// held back by rounding.
constexpr double kRepaintStep = 0.09;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(58, 255, 58);
constexpr COLORREF kYellow = RGB(255, 255, 0);

struct ModeLines {
    COLORREF colour;
    unsigned line1, line2;  // 0: no line
};

ModeLines LinesOf(int mode) {
    using namespace veltrix_texts;
    switch (mode) {
        case 0: return {kRed, kTextClockStop, 0};
        case 1: return {kGreen, kTextClockRecording, kTextClockKept};
        case 2:
        case 3: return {kYellow, kTextClockDelay, kTextClockToStart};
        case 4:
        case 5: return {kGreen, kTextClockWatching, kTextClockStop};
        case 6: return {kGreen, kTextClockMonitoring, kTextClockNotKept};
        default: return {0, 0, 0};
    }
}

WString Text(unsigned id) {
    WString s;
    if (id) s.LoadString(id);
    return s;
}

Font AppearanceFont(unsigned type) {
    Font f;
    GetAppearanceManager().GetFont(type, &f);
    return f;
}

}  // namespace

CMemDC::CMemDC(DeviceContext& target, const Rect& rect)
    : target_(target), rect_(rect), memory_(DeviceContext::CreateMemory()) {
    bitmap_ = CreateCompatibleBitmap(target, std::max(rect.Width(), 1), std::max(rect.Height(), 1));
    old_ = memory_.SelectBitmap(bitmap_);
    // Maps the rectangle's corner to the bitmap's (0, 0), so callers draw in the target's own
    // coordinates.
    memory_.SetWindowOrg({rect.left, rect.top});
}

CMemDC::~CMemDC() {
    // The origin goes back first, so that source (0, 0) of the copy is the bitmap's corner again;
    // the copy must come before the old bitmap is selected back.
    memory_.SetWindowOrg({0, 0});
    target_.BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), &memory_, 0, 0, SRCCOPY);
    memory_.SelectBitmap(old_);
}

WString FormatRunTime(double t) {
    const int hours = int(std::trunc(t / 3600));
    // 3725 s: 1 hour, then 125 / 60 cut to 2 minutes, leaving 5 seconds.
    const int minutes = int(std::trunc((t - 3600.0 * hours) / 60));
    const double seconds = t - 3600.0 * hours - 60.0 * minutes;
    char text[64];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, int(seconds));
    else
        std::snprintf(text, sizeof text, "%02d:%04.1f", minutes, seconds);
    return WString(text);
}

void ToolbarTimer::SetMode(int newMode) {
    mode = newMode;
    if (!IsWindow()) return;
    SetText(std::u16string_view((Line(1) + u"\n" + Line(2)).c_str()));
    Invalidate(false);
}

WString ToolbarTimer::Line(int which) const {
    const ModeLines lines = LinesOf(mode);
    return Text(which == 1 ? lines.line1 : lines.line2);
}

void ToolbarTimer::SetTime(double seconds) {
    // The step spares repaints while a run counts; the stopped clock's last time is the run's length.
    const bool stopped = mode == 0;
    // Compared with the last time stored, not the last one passed, so small steps add up: after
    // 10.0, 10.05 is dropped and 10.1 taken. Zero always passes, so a reset shows at once.
    if (std::fabs(seconds - time) >= kRepaintStep || seconds == 0.0 || (stopped && seconds != time)) {
        time = seconds;
        if (IsWindow()) Invalidate(false);
    }
}

Size ToolbarTimer::SizeToFit() {
    using namespace veltrix_texts;
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(AppearanceFont(5));
    int labelWidth = 0;
    for (unsigned id : {kTextClockRecording, kTextClockStop, kTextClockKept, kTextClockDelay, kTextClockWatching,
                        kTextClockMonitoring, kTextClockNotKept})
        labelWidth = std::max(labelWidth, int(dc.GetTextExtent(Text(id).View()).cx));
    const int labelHeight = dc.GetTextExtent(Text(kTextClockRecording).View()).cy;
    line1Y = 3;
    line2Y = labelHeight + 4;
    dc.SelectFont(AppearanceFont(6));
    char sample[32];
    std::snprintf(sample, sizeof sample, "%02d:%02d:%02d", 88, 88, 88);
    const int timeWidth = dc.GetTextExtent(WString(sample).View()).cx;
    // A label height of 13 puts the lines at 3 and 17 and makes the panel 33 high, with 3 pixels
    // free above and below.
    const Size size{timeWidth + labelWidth + (timeWidth + labelWidth) / 6, 2 * labelHeight + 7};
    if (IsWindow()) SetPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return size;
}

void ToolbarTimer::Paint(DeviceContext& target) {
    const Rect client = GetClientRect();
    CMemDC mem(target, client);
    DeviceContext& dc = mem.dc();
    dc.FillRect(client, Brush::CreateSolid(RGB(0, 0, 0)));
    dc.SelectFont(AppearanceFont(5));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    const ModeLines lines = LinesOf(mode);
    dc.SetTextColor(lines.colour);
    if (lines.line1) dc.TextOut(textX, line1Y, Text(lines.line1).View());
    if (lines.line2) dc.TextOut(textX, line2Y, Text(lines.line2).View());

    dc.SelectFont(AppearanceFont(6));
    const WString shown = FormatRunTime(time);
    int16_t ascent = 0, descent = 0;
    GetAppearanceManager().GetFontAscent(6, &ascent);
    GetAppearanceManager().GetFontDescent(6, &descent);
    const int width = dc.GetTextExtent(shown.View()).cx;
    dc.SetTextAlign(TA_BASELINE | TA_LEFT);
    // Centres the font's ascent plus descent: height 33, ascent 16 and descent 4 put the baseline
    // at 22 and the text from 6 to 26.
    dc.TextOut(client.Width() - width - 2, (client.Height() + ascent - descent) / 2, shown.View());
    dc.SetTextAlign(TA_LEFT | TA_TOP);

    dc.Draw3dRect(client, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
}
