// The Stopwatch app: elapsed time to the hundredth of a second under the title "Elapsed Time", F1 starting
// and stopping on the press, F2 resetting while stopped, F4 printing. It counts with the millisecond tick
// and redraws only the digit groups that changed; the hours group appears with the first hour.
#pragma once
#include <cstdint>
#include <string>

#include "fw/string/wstring.h"
#include "fw/ui/window.h"

namespace fw {

class StopwatchApp : public GuiWindow {
public:
    enum : uint16_t { kCommandStartStop = 1, kCommandReset = 2, kCommandPrint = 3 };
    // Digit groups, and their changed bits (1 << group).
    enum Group : int { kHundredths, kTenths, kSecondsUnits, kSecondsTens, kMinutes, kHours, kGroupCount };
    enum : uint32_t { kAllChanged = 0x3F, kHoursShown = 1u << 28, kRelayout = 1u << 29 };
    static constexpr int kTitleFont = 5, kDigitsFont = 4;
    static constexpr uint32_t kUpdateMs = 50;

    WString title, startText, stopText;
    std::u16string timeText;  // "00:00.00", or with "hh:" in front once an hour has passed
    uint8_t seconds = 0;
    uint8_t digits[kHours] = {};  // hundredths, tenths, seconds units, seconds tens, minutes
    uint32_t hours = 0;
    uint32_t flags = 0;
    GuiRect titleBox, timeBox;
    GuiRect groupBox[kGroupCount];
    bool running = false;
    uint32_t nextUpdate = 0, lastReading = 0, intervalStart = 0, accumulated = 0;

    StopwatchApp() { focusMode = 1; }

    bool OnCreate() override;
    void Draw() override;
    void OnIdle() override;
    bool KeepsAwake() override { return running; }
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void OnSoftKeyDown(uint16_t key) override;

    void Update();
    void SplitTime(uint32_t ms);
    void FormatTime();
    void Layout();
    void DrawChangedDigits();
    void Reset();
    void UpdateStartStopKey();

private:
    // The first character of a group in the time text and its length.
    int GroupStart(int group) const;
    int GroupLength(int group) const;
    int HourDigits() const;
};

void RegisterStopwatchApp();

}  // namespace fw
