// The strip at the top of the screen: the clock (and date), the experiment's name, and the Home, activity,
// memory and battery icons, each tappable; the date and time texts in the user's formats for the rest of
// the firmware; and a debug line with the power manager's counters.
//
// What the bar needs of the application object (settings, the signal generator, sampling, the power
// counters, the experiment's New and Save) comes through `StatusBarSource`, which the application object
// implements and hands to the bar when it makes it at start-up. The object's idle pass calls Refresh(0)
// each second and Refresh(1) every 100 ms; a new experiment name reaches SetTitle; the dispatcher hands a
// press inside the bar (HitTest) to OnPointerDown when the current window lets its focus go.
#pragma once
#include <cstdint>

#include "fw/graphics/canvas.h"
#include "fw/string/wstring.h"

namespace fw {

// Date formats 1 day/month/year, 2 month/day/year, 3 year/month/day; time formats 1 24-hour, 2 12-hour.
enum : int { kDateDayMonthYear = 1, kDateMonthDayYear = 2, kDateYearMonthDay = 3 };
enum : int { kTime24Hour = 1, kTime12Hour = 2 };

// Bar modes.
enum : int { kBarClockAndDate = 0, kBarClockOnly = 1, kBarDebug = 3 };

class StatusBarSource {
public:
    virtual ~StatusBarSource() = default;
    virtual WString DeviceName() = 0;
    virtual int DateFormat() = 0;
    virtual int TimeFormat() = 0;
    // The signal generator's state word; false when there is no generator.
    virtual bool GeneratorState(uint32_t& word) = 0;
    // The sensor manager's sampling mode while sampling runs (1 timed, 2 manual, 3 the third mode); 0
    // while it does not.
    virtual int SamplingMode() = 0;
    // The debug line's counters.
    struct PowerCounters {
        uint32_t idleSeconds = 0, maxIdleSeconds = 0, autoOffSeconds = 0;
        bool powerDownPending = false;
    };
    virtual PowerCounters GetPowerCounters() = 0;
    // The file menu's rows: a new experiment (asking to save a modified one) and saving it.
    virtual void NewExperimentFromBar() = 0;
    virtual void SaveExperimentFromBar() = 0;
};

class StatusBar {
public:
    GuiRect rect;
    GuiRect clockRect;
    GuiRect titleRect;
    GuiRect iconRects[4];  // Home, activity, memory, battery
    int mode = kBarClockAndDate;
    WString title;
    WString overrideText;  // replaces the clock while not empty
    uint16_t activityIcon = 0;
    uint8_t blinkCount = 0;
    uint32_t debugDeadline = 0;

    StatusBar(const GuiRect& r, StatusBarSource& source);
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    // After a language or font change (the start-up's language setting included): mode 0 again, the areas
    // measured anew; a title area narrower than the device's default name gives mode 1 (clock only).
    void Relayout();
    void SetTitle(const WString& t) { title = t; }
    static int GetHeight();

    void Draw();
    void DrawSeparator();
    // 0 the whole bar (under a popup only the clock, when no popup covers it), 1 the activity icon.
    void Refresh(int what);
    bool HitTest(int x, int y) const;
    bool OnPointerDown(int x, int y);
    bool OnPointerUp(int, int) { return false; }
    void ShowFileMenu();

    // Now, in the user's formats.
    WString FormatDate() const;
    WString FormatTime() const;
    // Now as month, day, four-digit year, hour, minute, second and "000".
    static WString FormatTimeStamp();
    // The date of start + offset, then a blank and its time.
    WString FormatDateTime(uint32_t startSeconds, float offsetSeconds) const {
        return FormatDateTimeOf(startSeconds, offsetSeconds, source_.DateFormat(), source_.TimeFormat());
    }
    // The same in the given formats, with or without a status bar.
    static WString FormatDateTimeOf(uint32_t startSeconds, float offsetSeconds, int dateFormat, int timeFormat);

    // The texts of one moment in given formats (the bar's own date text starts with two blanks).
    static WString FormatTimeOf(uint32_t seconds, int timeFormat);
    static WString FormatDateOf(uint32_t seconds, int dateFormat);

private:
    void Layout(bool measureDateToo);
    void DrawClock();
    void DrawIcons();
    void DrawMemory(const GuiRect& r);
    void DrawBattery(const GuiRect& r);
    void DrawActivity(uint16_t bitmap);
    void ClipTo(const GuiRect& r);
    void DrawDebugLine();
    static bool PopupIsCurrent();
    // Whether the current popup or a popup below it overlaps `r`.
    static bool PopupCovers(const GuiRect& r);

    StatusBarSource& source_;
    GuiCanvas canvas_;
};

}  // namespace fw
