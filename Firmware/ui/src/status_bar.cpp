// The status bar: layout from sample texts, drawing in its three modes, the activity icon's animation and
// blinking, taps on its icons, the file menu, and the date and time texts.
#include "fw/ui/status_bar.h"

#include <algorithm>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/date_time.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/window.h"

namespace fw {

namespace {
// Bitmaps of the bar.
enum : uint16_t {
    kIconHome = 1033,
    kIconIdle = 1034,
    kIconMemory = 1015,
    kIconBattery = 1016,
    kIconMains = 1070,
    kIconMainsCharged = 1071,
    kIconBlank = 1055,
    kIconGeneratorBoth = 1080,
    kIconGenerator = 1081,
    kIconSamplingFirst = 1100,
    kIconSamplingLast = 1107,
    kIconManual = 1007,
    kIconThirdMode = 1059,
};
// The icons start 18 pixels apart and are 16 wide, so 2 pixels stay free between neighbours and
// the last one ends at 318. The order is that of the icon indices below; both must change
// together.
constexpr int kIconX[4] = {248, 266, 284, 302};
constexpr int kIconSize = 16;
enum { kHomeIcon = 0, kActivityIcon = 1, kMemoryIcon = 2, kBatteryIcon = 3 };
constexpr uint16_t kCommandOpenSettings = kCommandFirstApp + kAppSettings;    // 0xFFF5
constexpr uint16_t kCommandOpenDataFiles = kCommandFirstApp + kAppDataFiles;  // 0xFFF8
constexpr uint32_t kDebugRefreshMs = 5000;
constexpr uint32_t kFileMenuTimeoutMs = 15000;
constexpr uint32_t kSavingPauseMs = 750;
// The device's default name: a title area narrower than it leaves no room for the date.
constexpr const char16_t* kDefaultDeviceName = u"WayvinOstro";

constexpr const char16_t* kTimeFormat12 = u"%2d:%02d:%02d %s";
constexpr const char16_t* kTimeFormat24 = u"%2d:%02d:%02d";
constexpr const char16_t* kDateFormat = u"%02d/%02d/%02d";

// The right and bottom edges are outside, so a point between two adjoining rectangles belongs to
// one of them at most.
bool PointIn(const GuiRect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height; }

DateTime At(uint32_t seconds) {
    DateTime d;
    d.FromSeconds(seconds);
    return d;
}

WString TimeText(const DateTime& d, int timeFormat) {
    WString s;
    if (timeFormat == kTime12Hour) {
        // Hours 0..11 are AM as they stand (midnight shows 0), 12..23 PM with 13..23 less 12.
        const bool pm = d.hour >= 12;
        const int hour = d.hour > 12 ? d.hour - 12 : d.hour;
        s.Format(kTimeFormat12, hour, int(d.minute), int(d.second), GetUiText(pm ? texts::kTextPm : texts::kTextAm));
    } else {
        s.Format(kTimeFormat24, int(d.hour), int(d.minute), int(d.second));
    }
    return s;
}

// Month, day, year is the order for any format value other than the two tested. 5 March 2024 gives
// 03/05/24, then 05/03/24 with the day first and 24/03/05 with the year first.
WString DateText(const DateTime& d, int dateFormat) {
    const int year = d.year - 2000;
    int a = d.month, b = d.day, c = year;
    if (dateFormat == kDateDayMonthYear) {
        a = d.day;
        b = d.month;
    } else if (dateFormat == kDateYearMonthDay) {
        a = year;
        b = d.month;
        c = d.day;
    }
    WString s;
    s.Format(kDateFormat, a, b, c);
    return s;
}

// A relaxed load is enough: the counter stands alone, and no other data is read on the strength of
// its value.
uint32_t Seconds() { return Kernel().systemSeconds.load(std::memory_order_relaxed); }
}  // namespace

// The canvas draws straight into the screen's buffer. The first layout assumes that the date fits;
// Relayout is what tests this and drops the date if need be.
StatusBar::StatusBar(const GuiRect& r, StatusBarSource& source) : rect(r), source_(source) {
    canvas_.ShareBuffer(ScreenCanvas());
    Layout(true);
}

int StatusBar::GetHeight() { return LoggerApp::StatusBarHeight(); }

bool StatusBar::PopupIsCurrent() {
    const GuiWindow* w = CurrentWindow();
    return w && w->modal;
}

// Walks from the current window down its owners and stops at the first one that is not modal.
// Hidden popups are passed over, and rectangles that merely touch do not count as overlapping.
bool StatusBar::PopupCovers(const GuiRect& r) {
    for (const GuiWindow* w = CurrentWindow(); w && w->modal; w = w->owner) {
        const GuiRect& p = w->rect;
        if (w->visible && p.x < r.x + r.width && r.x < p.x + p.width && p.y < r.y + r.height && r.y < p.y + p.height)
            return true;
    }
    return false;
}

// The font is taken over from the screen before anything is measured, because the clock's width,
// and with it the title's place, depends on it.
void StatusBar::Layout(bool measureDateToo) {
    canvas_.font = ScreenCanvas().font;
    rect.height = int16_t(GetHeight());
    // The widest clock: the time "12:00:00 AM", with the date "12/31/99" after two blanks.
    WString sample;
    sample.Format(kTimeFormat12, 12, 0, 0, GetUiText(texts::kTextAm));
    if (measureDateToo) {
        WString date;
        date.Format(u"  %02d/%02d/%02d", 12, 31, 99);
        sample += date;
    }
    const int clockWidth = canvas_.TextWidth(sample.c_str());
    clockRect = {int16_t(rect.x + 2), rect.y, int16_t(clockWidth), rect.height};
    // The width is chosen so that the title ends at x = 246, two pixels before the first icon.
    // With the bar at x = 0 and a clock 100 wide, the title starts at 104 and is 142 wide.
    titleRect = {int16_t(clockRect.x + clockWidth + 2), rect.y, int16_t(244 - clockWidth - clockRect.x), rect.height};
    for (int i = 0; i < 4; ++i)
        iconRects[i] = {int16_t(kIconX[i]), int16_t(rect.y + rect.height / 2 - 7), kIconSize, kIconSize};
}

// Tries the layout with the date first and measures again without it if the title comes out too
// narrow. Setting the mode here also ends the debug display.
void StatusBar::Relayout() {
    mode = kBarClockAndDate;
    Layout(true);
    if (titleRect.width < canvas_.TextWidth(kDefaultDeviceName)) {
        mode = kBarClockOnly;
        Layout(false);
    }
}

WString StatusBar::FormatTimeOf(uint32_t seconds, int timeFormat) { return TimeText(At(seconds), timeFormat); }

WString StatusBar::FormatDateOf(uint32_t seconds, int dateFormat) { return DateText(At(seconds), dateFormat); }

WString StatusBar::FormatTime() const { return FormatTimeOf(Seconds(), source_.TimeFormat()); }

WString StatusBar::FormatDate() const { return FormatDateOf(Seconds(), source_.DateFormat()); }

// Fixed width and independent of the user's date and time formats: month, day, four-digit year,
// hour, minute, second and three constant zeros. 5 March 2024, 14:07:09 gives 03052024140709000.
WString StatusBar::FormatTimeStamp() {
    const DateTime d = At(Seconds());
    WString s;
    s.Format(u"%02d%02d%04d%02d%02d%02d000", int(d.month), int(d.day), int(d.year), int(d.hour), int(d.minute),
             int(d.second));
    return s;
}

WString StatusBar::FormatDateTimeOf(uint32_t startSeconds, float offsetSeconds, int dateFormat, int timeFormat) {
    // A run's offset comes from its samples: anything outside the clock's range is held at its ends.
    const double at = double(startSeconds) + double(offsetSeconds);
    // The sum is made in double because a float cannot hold present-day second counts exactly. A
    // start of 1000 with an offset of -2000 gives 0, and so does an offset that is not a number,
    // since the first comparison is then false.
    const DateTime d = At(at > 0 ? (at < 4294967295.0 ? uint32_t(at) : 0xFFFFFFFFu) : 0u);
    return DateText(d, dateFormat) + u" " + TimeText(d, timeFormat);
}

// Each call starts again from the whole display, so that the clip left by an earlier, smaller area
// does not cut into this one.
void StatusBar::ClipTo(const GuiRect& r) {
    // Screen coordinates throughout; only the clip changes.
    canvas_.SetClipRect({0, 0, kLcdWidth, kLcdHeight});
    canvas_.ToDeviceRect(r);
}

void StatusBar::DrawSeparator() {
    ClipTo(rect);
    canvas_.SetPenColor(3);
    const int y = rect.y + rect.height - 1;
    canvas_.DrawLine(rect.x, y, rect.x + rect.width, y);
}

// The debug line takes the whole width, so that mode returns before the clock, title and icons.
// The separator comes last in both paths, on top of whatever reached the bar's bottom row.
void StatusBar::Draw() {
    canvas_.font = ScreenCanvas().font;
    ClipTo(rect);
    canvas_.EraseRect(rect);
    canvas_.SetTextColor(3);
    if (mode == kBarDebug) {
        DrawDebugLine();
        DrawSeparator();
        return;
    }
    DrawClock();
    const WString shown = title.IsEmpty() ? source_.DeviceName() : title;
    canvas_.DrawText(shown.c_str(), titleRect, kTextClip | kTextVCenter | kTextCenter);
    DrawIcons();
    DrawSeparator();
}

// A non-empty override text takes the place of both time and date. Nothing is erased here: the
// caller must have cleared the clock's area and set the clip and the text colour.
void StatusBar::DrawClock() {
    WString clock = overrideText;
    if (clock.IsEmpty()) {
        clock = FormatTime();
        if (mode == kBarClockAndDate) clock += u"  " + FormatDate();
    }
    canvas_.DrawText(clock.c_str(), clockRect, kTextClip | kTextVCenter | kTextLeft);
}

void StatusBar::DrawIcons() {
    ClipTo(rect);
    const GuiRect& home = iconRects[kHomeIcon];
    canvas_.DrawBitmap(kIconHome, home.x, home.y, false, false, 3);
    const GuiRect& activity = iconRects[kActivityIcon];
    // Zero stands for nothing active and shows the idle bitmap. During sampling the field holds
    // the current animation frame, so a full redraw does not set the animation back.
    canvas_.DrawBitmap(activityIcon ? activityIcon : uint16_t(kIconIdle), activity.x, activity.y, false, false, 3);
    DrawMemory(iconRects[kMemoryIcon]);
    DrawBattery(iconRects[kBatteryIcon]);
}

void StatusBar::DrawMemory(const GuiRect& r) {
    canvas_.DrawBitmap(kIconMemory, r.x, r.y, false, false, 3);
    RamVolume* ram = RamDisk();
    if (!ram) return;
    const uint32_t total = ram->TotalKB();
    if (total == 0) return;
    // A gauge of 10 x 7 pixels filled from the bottom: whole rows, then the top row's part, rounded up.
    constexpr int kWidth = 10, kHeight = 7;
    // Usage is capped at the total so that the gauge cannot grow past its 70 pixels, and 64 bits
    // keep the multiplication from overflowing. With 250 of 1000 KB used, (17500 + 999) / 1000
    // gives 18 pixels: one full row and 8 pixels of the next.
    const uint64_t used = std::min<uint64_t>(ram->UsedKB(), total);
    const int pixels = int((used * kWidth * kHeight + total - 1) / total);
    const int rows = pixels / kWidth, rest = pixels % kWidth;
    const int left = r.x + 3, bottom = r.y + 5 + kHeight;
    canvas_.SetPenColor(2);
    if (rows > 0) canvas_.FillRect({int16_t(left), int16_t(bottom - rows), kWidth, int16_t(rows)});
    if (rest > 0) canvas_.DrawLine(left, bottom - rows - 1, left + rest, bottom - rows - 1);
}

void StatusBar::DrawBattery(const GuiRect& r) {
    const BatteryManager& battery = Kernel().battery;
    if (battery.IsOnAcPower()) {
        canvas_.DrawBitmap(battery.chargeState == 1 ? kIconMainsCharged : kIconMains, r.x, r.y, false, false, 3);
        return;
    }
    canvas_.DrawBitmap(kIconBattery, r.x, r.y, false, false, 3);
    const int percent = std::max(0, std::min(battery.percent, 100));
    // Rounded up over 12 pixels, so that any charge above zero is visible: 1 percent gives 1
    // pixel, 50 percent 6 and 100 percent 12. The clamp above keeps an out-of-range reading inside
    // the icon.
    const int width = (percent * (kIconSize - 4) + 99) / 100;
    if (width == 0) return;
    canvas_.SetPenColor(2);
    canvas_.FillRect({int16_t(r.x + 1), int16_t(r.y + 6), int16_t(width), int16_t(kIconSize - 12)});
}

void StatusBar::DrawDebugLine() {
    BatteryManager& battery = Kernel().battery;
    const uint32_t now = Now();
    // The battery is read anew at most every 5 seconds, however often the line is drawn; a zero
    // deadline forces the first reading. The signed difference survives the wrap of the
    // millisecond counter: now = 0x10 against a deadline of 0xFFFFFFF0 gives 32, so it is due.
    if (debugDeadline == 0 || int32_t(now - debugDeadline) >= 0) {
        battery.Update();
        debugDeadline = now + kDebugRefreshMs;
    }
    const StatusBarSource::PowerCounters c = source_.GetPowerCounters();
    WString line;
    line.Format(u"IT:%d(%d),SDT:%d,SS:%s,CD:%s,P:%d,V:%d(%d)", int(c.idleSeconds), int(c.maxIdleSeconds),
                int(c.autoOffSeconds), c.powerDownPending ? u"T" : u"F", battery.chargeState == 1 ? u"T" : u"F",
                battery.percent, battery.millivolts, battery.cachedReading * 1000 / 409);
    canvas_.DrawText(line.c_str(), rect, kTextClip | kTextVCenter | kTextLeft);
}

// 0 redraws the bar, or just the clock under a popup; 1 moves the activity icon on by one step;
// other values do nothing. The blink and the animation count calls, so their speed is that of the
// calls with 1.
void StatusBar::Refresh(int what) {
    if (what == 0) {
        if (!PopupIsCurrent()) {
            Draw();
        } else if (mode != kBarDebug && !PopupCovers(clockRect)) {
            // The clock goes on under a popup that leaves it free; the rest of the bar waits for the popup.
            canvas_.font = ScreenCanvas().font;
            ClipTo(clockRect);
            canvas_.EraseRect(clockRect);
            canvas_.SetTextColor(3);
            DrawClock();
            // The separator's piece under the clock.
            canvas_.SetPenColor(3);
            const int y = rect.y + rect.height - 1;
            canvas_.DrawLine(clockRect.x, y, clockRect.x + clockRect.width, y);
        }
        return;
    }
    if (what != 1) return;
    uint32_t word = 0;
    // When the state cannot be had, the icon and its blink count stay as they are.
    if (!source_.GeneratorState(word)) return;
    uint16_t active = 0;
    // The generator goes before sampling. The first icon needs both bit 1 and bit 31, as in
    // 0x80000002; a word of 0x3 fails that test and gets the plain generator icon through bit 0.
    if ((word & 0x2) && (word & 0x80000000u))
        active = kIconGeneratorBoth;
    else if (word & 0x1)
        active = kIconGenerator;
    else
        switch (source_.SamplingMode()) {
            case 1: active = kIconSamplingFirst; break;
            case 2: active = kIconManual; break;
            case 3: active = kIconThirdMode; break;
            default: break;
        }
    // An icon once chosen stays until nothing is active any more.
    if (activityIcon == 0) {
        activityIcon = active;
        blinkCount = 0;
    } else if (active == 0) {
        activityIcon = 0;
    }
    // With nothing active nothing is drawn here; the idle bitmap comes with the next full Draw.
    if (activityIcon == 0) return;
    uint16_t drawn = activityIcon;
    if (activityIcon >= kIconSamplingFirst && activityIcon <= kIconSamplingLast) {
        // The frame advances before it is drawn, so a run's first step here shows the second
        // frame; after the last one the cycle returns to the first.
        activityIcon = activityIcon == kIconSamplingLast ? uint16_t(kIconSamplingFirst) : uint16_t(activityIcon + 1);
        drawn = activityIcon;
    } else {
        // Shown on counts 0..2, blank on 3..6: 300 ms of every 700.
        if (blinkCount >= 3) drawn = kIconBlank;
        blinkCount = uint8_t((blinkCount + 1) % 7);
    }
    DrawActivity(drawn);
}

void StatusBar::DrawActivity(uint16_t bitmap) {
    const GuiRect& r = iconRects[kActivityIcon];
    ClipTo(r);
    canvas_.EraseRect(r);
    canvas_.DrawBitmap(bitmap, r.x, r.y, false, false, 3);
}

// While a modal window is current the bar takes no taps, even where the popup leaves it free.
bool StatusBar::HitTest(int x, int y) const { return PointIn(rect, x, y) && !PopupIsCurrent(); }

// Most actions are posted to the event queue and happen after this returns; the file menu alone
// runs inside the call. The point must have passed HitTest, since whatever misses the icons opens
// the settings. That last case returns false although it has posted its command.
bool StatusBar::OnPointerDown(int x, int y) {
    EventQueue& q = Kernel().events;
    if (PointIn(iconRects[kHomeIcon], x, y)) {
        q.Post(kEventMenuCommand, kCommandOpenHome, 0);
    } else if (PointIn(iconRects[kActivityIcon], x, y)) {
        // Down and up are posted as a pair, so that the tap looks like a complete press of the
        // key.
        q.Post(kEventKeyDown, kKeyStartStop, 0);
        q.Post(kEventKeyUp, kKeyStartStop, 0);
    } else if (PointIn(iconRects[kMemoryIcon], x, y)) {
        ShowFileMenu();
    } else if (PointIn(iconRects[kBatteryIcon], x, y)) {
        q.Post(kEventMenuCommand, kCommandOpenSettings, 0);
    } else {
        q.Post(kEventMenuCommand, kCommandOpenSettings, 0);
        return false;
    }
    return true;
}

// Blocks until a row is chosen or the list times out after 15 seconds. The icon is inverted while
// the list is open, and the second inversion restores it.
void StatusBar::ShowFileMenu() {
    GuiWindow* current = CurrentWindow();
    if (!current) return;
    const GuiRect& icon = iconRects[kMemoryIcon];
    ClipTo(icon);
    canvas_.InvertRect(icon);
    GuiStringList rows;
    rows.AddRow(GetUiText(texts::kTextDataFiles), 0);
    rows.AddRow(GetUiText(texts::kTextNewFile535), 0);
    rows.AddRow(GetUiText(texts::kTextSaveFile), 0);
    GuiRect anchor = icon;
    // The list is placed in the current window's coordinates, whereas the icon's rectangle is in
    // screen coordinates.
    current->ScreenToClient(anchor.x, anchor.y);
    PopupMenuWindow list;
    const int16_t chosen = list.RunList(&rows, anchor, 0, 0, kFileMenuTimeoutMs);
    // The clip is set again because Refresh draws through the same canvas and leaves its own clip
    // there.
    ClipTo(icon);
    canvas_.InvertRect(icon);
    // The cases are the positions of the rows added above, so a row inserted there shifts these
    // numbers. Any other result leaves everything as it was.
    switch (chosen) {
        case 0: Kernel().events.Post(kEventMenuCommand, kCommandOpenDataFiles, 0); break;
        case 1: source_.NewExperimentFromBar(); break;
        case 2:
            // The text must be set before Draw, which shows it in the clock's place. The pause
            // keeps it readable however quick the save is; it has to be emptied again before the
            // last Draw, or the clock would not come back.
            overrideText = GetUiText(texts::kTextSaving);
            Draw();
            SleepMs(kSavingPauseMs);
            source_.SaveExperimentFromBar();
            overrideText.Empty();
            Draw();
            break;
        default: break;
    }
}

}  // namespace fw
