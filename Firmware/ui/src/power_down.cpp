// Power-down: why and when it happened goes into the power-down record, the open experiment is saved when
// it must be, the idle and battery shut-downs count down where the user may still cancel, and a user
// power-down asks to save before the loop ends. Also the countdown popup and the shutdown information.
#include "fw/ui/power_down.h"

#include <iterator>
#include <string_view>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/date_time.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"

namespace fw {

namespace {
constexpr uint16_t kDefaultCountdownSeconds = 30;
constexpr int kCountdownFont = 5;
constexpr uint32_t kCountdownStepMs = 1000;
constexpr const char16_t* kReasons[] = {u"Unknown", u"User powered down", u"Unit was idle", u"Battery was low",
                                        u"Immediate Shutdown"};

bool IsLineSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

void RecordStampAndBattery(PowerDownRecord& record) {
    const BatteryManager& battery = Kernel().battery;
    record.stamp = Kernel().systemSeconds.load(std::memory_order_relaxed);
    record.batteryLevel = battery.percent;
    record.finalVoltage = battery.millivolts;
}
}  // namespace

// ---- CountdownPopup

CountdownPopup::CountdownPopup(const WString& t, const char16_t* f, int n)
    : PopupWindow(t.c_str(), kPopupFullHeight, kButtonOk | kButtonCancel), format(f ? f : u"") {
    count = (n < 0 || (n & 0x8000)) ? int16_t(-1) : int16_t(n);
    deadline = Now() + kCountdownStepMs;
}

WString CountdownPopup::Text() const {
    if (count < 0) return format;
    WString text;
    text.Format(format.c_str(), int(count));
    return text;
}

void CountdownPopup::Draw() {
    ++fullDraws;
    const WString text = Text();
    canvas.SelectFont(kCountdownFont);
    const GuiRect r = GetClientRect();
    const int maxWidth = r.width - 6;
    const int height = canvas.GetFontHeight();
    // The lines as (start, length), a break taking the white space after it.
    struct Line {
        int start, length;
    };
    std::vector<Line> lines;
    const char16_t* all = text.c_str();
    const int total = int(text.GetLength());
    for (int at = 0; at < total;) {
        int n = canvas.WrapPoint(all + at, maxWidth);
        if (n <= 0 && !IsLineSpace(all[at])) n = 1;  // a word wider than the line goes out a character at a time
        lines.push_back({at, n});
        at += n;
        // The break's blanks and one line feed belong to no line.
        while (at < total && (all[at] == u' ' || all[at] == u'\t')) ++at;
        if (at < total && all[at] == u'\r') ++at;
        if (at < total && all[at] == u'\n') ++at;
    }
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    canvas.SetPenColor(0);
    canvas.FillRect(r);
    const int n = int(lines.size());
    int y = r.y + r.height / 2 - height * ((n + 1) / 2) + 2;
    const int x = r.x + 3;
    // Where the number starts in the text: where "%d" stands in the format.
    const size_t mark = std::u16string_view(format.c_str()).find(u"%d");
    const int numberAt = count >= 0 && mark != std::u16string_view::npos ? int(mark) : -1;
    for (const Line& line : lines) {
        const WString part(all + line.start, line.length);
        canvas.DrawString(part.c_str(), x, y);
        if (numberAt >= line.start && numberAt < line.start + line.length) {
            WString number;
            number.Format(u"%d", int(count));
            numberX = int16_t(x + canvas.TextWidth(part.c_str(), numberAt - line.start));
            numberY = int16_t(y);
            lineHeight = int16_t(height);
            numberWidth = int16_t(canvas.TextWidth(number.c_str()));
        }
        y += height;
    }
    DrawControls();
}

void CountdownPopup::OnIdle() {
    if (count < 0) return;
    const uint32_t now = Now();
    if (!Passed(now, deadline)) return;
    --count;
    deadline = now + kCountdownStepMs;
    if (count <= 0) {
        count = 0;
        EventQueue& q = Kernel().events;
        q.Post(kEventKeyDown, kKeyEnter, 0);
        q.Post(kEventKeyUp, kKeyEnter, 0);
        return;
    }
    WString number;
    number.Format(u"%d", int(count));
    canvas.SelectFont(kCountdownFont);
    const int width = canvas.TextWidth(number.c_str());
    if (width > numberWidth || lineHeight == 0) {
        Draw();
        return;
    }
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    canvas.SetPenColor(0);
    canvas.FillRect({numberX, numberY, numberWidth, lineHeight});
    canvas.DrawString(number.c_str(), numberX, numberY);
}

bool CountdownPopup::OnKeyDown(uint16_t key, uint16_t repeat) {
    PopupWindow::OnKeyDown(key, repeat);
    return true;
}
bool CountdownPopup::OnKeyUp(uint16_t key) {
    PopupWindow::OnKeyUp(key);
    return true;
}
bool CountdownPopup::OnKeyHeld(uint16_t, uint16_t) { return true; }
bool CountdownPopup::OnChar(char16_t, bool) { return true; }
bool CountdownPopup::OnMenuCommand(uint16_t id, bool flag) {
    PopupWindow::OnMenuCommand(id, flag);
    return true;
}
bool CountdownPopup::OnCommand(uint16_t) { return true; }
bool CountdownPopup::OnPointerDown(int16_t, int16_t, uint16_t) { return true; }
bool CountdownPopup::OnPointerUp(int16_t, int16_t) { return true; }
bool CountdownPopup::OnPointerMove(int16_t, int16_t) { return true; }

// ---- LoggerApp

bool LoggerApp::RunShutdownCountdown(uint16_t seconds, int kind) {
    if (kind != kPowerDownIdle && kind != kPowerDownBattery) return true;
    powerDownPending = true;
    const unsigned message =
        kind == kPowerDownIdle ? texts::kTextTheOstroWillAutomatically : texts::kTextTheBatteryHasReached;
    CountdownPopup popup(WString(GetUiText(texts::kTextOstroAutoShutDown)), GetUiText(message), seconds);
    if (kind == kPowerDownBattery) popup.buttons = kButtonOk;
    return popup.DoModal() == kButtonOk;
}

int16_t LoggerApp::HandlePowerDown(uint16_t code, uint16_t extra) {
    EventQueue& q = Kernel().events;
    powerDownPending = true;
    // An open popup closes first, and a run stops first; then the event comes again.
    GuiWindow* w = CurrentWindow();
    if (w && w->modal) {
        w->OnKeyDown(kKeyEsc, 0);
        w->OnKeyUp(kKeyEsc);
        q.Post(kEventPowerDown, code, extra);
        return kNextEvent;
    }
    if (IsSampling()) {
        Sampling().stopSamplingRequest.store(1);
        q.Post(kEventPowerDown, code, extra);
        return kIdleMayRun;
    }
    PowerDownRecord& record = powerDownRecord;
    if (code == kPowerDownImmediate) {
        record.reason = 4;
        if (IsExperimentModified()) {
            record.experimentDirty = true;
            SaveExperiment(false);
        }
        RecordStampAndBattery(record);
        // The unit is expected to lose power now. The simulated one has none to lose: its loop ends here, or
        // nothing would ever end the firmware.
        return kLeaveLoop;
    }
    if (code == kPowerDownIdle || code == kPowerDownBattery) {
        record.reason = code == kPowerDownIdle ? 2 : 3;
        if (!RunShutdownCountdown(extra ? extra : kDefaultCountdownSeconds, code)) {
            powerDownPending = false;
            ResetIdleCounter();
            return kNextEvent;
        }
        RecordStampAndBattery(record);
        if (IsExperimentModified()) {
            record.experimentDirty = true;
            const WString name = experimentName;
            const bool untitled = experimentUntitled;
            SaveExperiment(false);
            SetExperimentName(name);
            // The simulated unit goes on with the same experiment: a fresh one stays fresh (the readouts
            // still give their empty boxes the sensors), as it was before the save.
            experimentUntitled = untitled;
            MarkModified(true);
        }
        // The simulated unit keeps running.
        ShowMessageOkF(u"Simulated auto shut down. Press OK to go back to simulator.");
        powerDownPending = false;
        ResetIdleCounter();
        return kNextEvent;
    }
    record.reason = 1;
    RecordStampAndBattery(record);
    if (!QuerySaveChanges()) {
        powerDownPending = false;
        record.reason = 0;
        return kNextEvent;
    }
    const BatteryManager& battery = Kernel().battery;
    // Still charging is the gauge's word: the charger's LED line of the simulated unit reads "charging"
    // for ever, and its close box must still end the firmware.
    if (!battery.IsOnAcPower() || !battery.gaugeCharging) {
        // The loop ends here and now: an end-of-loop event would need a window to reach.
        return kLeaveLoop;
    }
    powerDownPending = false;
    CountdownPopup popup(WString(GetUiText(texts::kTextChargingOstro)), GetUiText(texts::kTextTheOstroIsCurrently), -1);
    popup.buttons = kButtonOk;
    popup.DoModal();
    return kNextEvent;
}

void LoggerApp::ShowShutdownInfo() {
    WString text;
    if (lastPowerDown) {
        const PowerDownRecord& r = *lastPowerDown;
        DateTime d;
        d.FromSeconds(r.stamp);
        WString when;
        when.Format(u"%d/%d/%02d @ %d:%02d:%02d", int(d.month), int(d.day), int(d.year % 100), int(d.hour),
                    int(d.minute), int(d.second));
        char16_t history[100] = {};
        r.FormatHistory(history, uint16_t(std::size(history)));
        const int reason = r.reason >= 0 && r.reason < int(std::size(kReasons)) ? r.reason : 0;
        text.Format(
            u"Reason: %s\nDate/Time: %s\nBattery Level: %d%%\nFinal Voltage Level: %d(%d) mV\nVoltage History: "
            u"%s\nExperiment Dirty: %s\nExperiment Saved: %s",
            kReasons[reason], when.c_str(), int(r.batteryLevel), int(r.finalVoltage), int(r.measuredVoltage), history,
            r.experimentDirty ? u"Yes" : u"No", r.experimentSaved ? u"Yes" : u"No");
    } else {
        text = u"No saved power down info found";
    }
    CountdownPopup popup(WString(u"Shutdown Information"), text.c_str(), -1);
    popup.buttons = kButtonOk;
    popup.DoModal();
}

void LoggerApp::InstallPowerDown() {
    powerDown = [this](uint16_t code, uint16_t extra) { return HandlePowerDown(code, extra); };
    chordServices.shutdownInfo = [this] { ShowShutdownInfo(); };
}

}  // namespace fw
