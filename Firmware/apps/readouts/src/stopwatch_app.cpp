// The Stopwatch app: the time split into digit groups (hundredths rounded with their carry), the time
// text and its group boxes, redrawing only the changed groups, and the start, stop and reset keys.
#include "fw/apps/stopwatch_app.h"

#include <algorithm>
#include <string>

#include "fw/apps/readout_services.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"

namespace fw {

namespace {
// Shows the elapsed time as text divided into digit groups and redraws only the groups that
// changed. While the watch runs, OnIdle calls Update, which adds the time since the last reading,
// splits the sum into digits, rebuilds the text and draws. The bits in flags link these steps:
// they mark changed groups, a visible hours group and the need for a new layout. FormatTime has to
// run before Layout, which measures the finished text.
constexpr uint32_t kGroupBit(int group) { return 1u << group; }
// Writes the last two decimal digits only: 7 gives "07" and 123 gives "23".
void TwoDigits(std::u16string& out, uint32_t v) {
    out += char16_t(u'0' + v / 10 % 10);
    out += char16_t(u'0' + v % 10);
}
// Two digits below 100, else as many as the number has.
std::u16string HoursText(uint32_t hours) {
    std::u16string out;
    if (hours < 100) {
        TwoDigits(out, hours);
        return out;
    }
    for (char c : std::to_string(hours)) out += char16_t(c);
    return out;
}
}  // namespace

bool StopwatchApp::OnCreate() {
    SetSaveState(true);
    canvas.SetPenColor(3);
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    title = GetUiText(texts::kTextElapsedTime);
    startText = GetUiText(texts::kTextStart532);
    stopText = GetUiText(texts::kTextStop);
    canvas.SelectFont(kTitleFont);
    const int w = canvas.TextWidth(title.c_str());
    // Layout places the time below this box, so the title must be measured first.
    titleBox = {int16_t(client.width / 2 - (w + 1) / 2), 5, int16_t(w), int16_t(canvas.GetFontHeight())};
    canvas.SelectFont(kDigitsFont);
    flags = kAllChanged;
    FormatTime();
    Layout();
    menu = new GuiMenu;
    menu->AddItem(kCommandStartStop, startText.c_str());
    menu->AddItem(kCommandReset, GetUiText(texts::kTextReset));
    // The blank item holds the third place, so that Print comes fourth.
    menu->AddItem(0, u"");
    menu->AddItem(kCommandPrint, GetUiText(texts::kTextPrint));
    App().SetSoftKeyMenu(menu);
    UpdateStartStopKey();
    return true;
}

// At least 2. The hours come from a 32-bit millisecond count, so they end at 1193 and need no more
// than 4 digits.
int StopwatchApp::HourDigits() const { return int(HoursText(hours).size()); }

// Returns a group's offset in the text FormatTime builds, so both must change together. In
// "12:34.56" the seconds start at 3 and the tenths at 6; an hours part such as "01:" moves each of
// them by 3.
int StopwatchApp::GroupStart(int group) const {
    const int o = (flags & kHoursShown) ? HourDigits() + 1 : 0;
    switch (group) {
        case kHours: return 0;
        case kMinutes: return o;
        case kSecondsTens: return o + 3;
        case kSecondsUnits: return o + 4;
        case kTenths: return o + 6;
        default: return o + 7;
    }
}

int StopwatchApp::GroupLength(int group) const {
    // Length 0 marks hidden hours: Layout gives them no width and DrawChangedDigits passes over
    // them.
    if (group == kHours) return (flags & kHoursShown) ? HourDigits() : 0;
    return group == kMinutes ? 2 : 1;
}

void StopwatchApp::SplitTime(uint32_t ms) {
    // Only the change marks are cleared; a pending relayout and the visible hours group survive.
    flags &= ~kAllChanged;
    // The hundredths are rounded to the nearest 10 ms and carry into the higher digits.
    const uint64_t t = (uint64_t(ms) + 5) / 10 * 10;
    // The order must follow the group numbers. At 59996 ms, rounding gives 60000, so the minutes
    // become 1 and the seconds and fractions 0, never 60 seconds.
    const uint8_t next[kHours] = {uint8_t(t / 10 % 10), uint8_t(t / 100 % 10), uint8_t(t / 1000 % 60 % 10),
                                  uint8_t(t / 1000 % 60 / 10), uint8_t(t / 60000 % 60)};
    for (int g = 0; g < kHours; ++g)
        if (digits[g] != next[g]) {
            digits[g] = next[g];
            flags |= kGroupBit(g);
        }
    seconds = uint8_t(t / 1000 % 60);
    const uint32_t h = uint32_t(t / 3600000);
    if (h != hours) {
        // The group appears with the first hour and widens at 100 hours: both need a new layout.
        const bool wider = (hours < 100) != (h < 100);
        // Going from 1 to 2 hours marks just the hours group, while 99 to 100 adds a digit and
        // shifts all that follows.
        if (!(flags & kHoursShown) || wider) flags |= kRelayout;
        hours = h;
        flags |= kHoursShown | kGroupBit(kHours);
    }
}

void StopwatchApp::FormatTime() {
    std::u16string s;
    if (flags & kHoursShown) s += HoursText(hours) + u':';
    TwoDigits(s, digits[kMinutes]);
    s += u':';
    s += char16_t(u'0' + digits[kSecondsTens]);
    s += char16_t(u'0' + digits[kSecondsUnits]);
    s += u'.';
    s += char16_t(u'0' + digits[kTenths]);
    s += char16_t(u'0' + digits[kHundredths]);
    timeText = s;
}

void StopwatchApp::Layout() {
    canvas.SelectFont(kDigitsFont);
    const int total = canvas.TextWidth(timeText.c_str());
    const int h = canvas.GetFontHeight();
    timeBox = {int16_t((client.width - total) / 2), int16_t(titleBox.y + titleBox.height + 7), int16_t(total),
               int16_t(h)};
    const int lengthOfText = int(timeText.size());
    for (int g = 0; g < kGroupCount; ++g) {
        // The limit keeps substr from throwing on a start beyond the end of the text.
        const int start = std::min(GroupStart(g), lengthOfText), n = GroupLength(g);
        const int x = timeBox.x + (start ? canvas.TextWidth(timeText.substr(0, size_t(start)).c_str()) : 0);
        const int w = n ? canvas.TextWidth(timeText.substr(size_t(start), size_t(n)).c_str()) : 0;
        groupBox[g] = {int16_t(x), timeBox.y, int16_t(w), int16_t(h)};
    }
}

void StopwatchApp::Draw() {
    GuiWindow::Draw();
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    canvas.SelectFont(kTitleFont);
    canvas.DrawText(title.c_str(), titleBox, kTextCenter, 0, 3);
    canvas.SelectFont(kDigitsFont);
    canvas.DrawString(timeText.c_str(), timeBox.x, timeBox.y);
}

void StopwatchApp::DrawChangedDigits() {
    canvas.SelectFont(kDigitsFont);
    // After a new layout the groups may have moved, so the whole window is drawn instead of single
    // boxes.
    if (flags & kRelayout) {
        flags &= ~kRelayout;
        Draw();
    } else {
        canvas.SetBackColor(0);
        canvas.SetTextColor(3);
        for (int g = 0; g < kGroupCount; ++g) {
            if (!(flags & kGroupBit(g)) || !GroupLength(g)) continue;
            const GuiRect& r = groupBox[g];
            canvas.EraseRect(r);
            canvas.DrawString(timeText.substr(size_t(GroupStart(g)), size_t(GroupLength(g))).c_str(), r.x, r.y);
        }
    }
    flags &= ~kAllChanged;
}

// Callers set lastReading first and call this only while running. Moving intervalStart up to the
// reading keeps a span from being counted twice: from 1000 to 1250 adds 250, and the next span
// begins at 1250.
void StopwatchApp::Update() {
    accumulated += lastReading - intervalStart;
    intervalStart = lastReading;
    SplitTime(accumulated);
    if (flags & (kAllChanged | kRelayout)) {
        FormatTime();
        if (flags & kRelayout) Layout();
        DrawChangedDigits();
    }
}

void StopwatchApp::OnIdle() {
    lastReading = Now();
    // The signed difference still works when the millisecond counter wraps: a reading of
    // 0xFFFFFFF0 against a due time of 0x10 gives -32, so it waits.
    if (int32_t(lastReading - nextUpdate) < 0) return;
    nextUpdate = lastReading + kUpdateMs;
    if (running) Update();
}

void StopwatchApp::OnSoftKeyDown(uint16_t key) {
    // The clock is read before anything else, so the press itself fixes the start or stop time.
    lastReading = Now();
    if (key != kKeyMenu1) return;
    if (running) {
        // Adds the last stretch up to the key press while the watch still counts as running.
        Update();
        flags &= ~kAllChanged;
        running = false;
    } else {
        // Starting a new interval here leaves the paused time out of the sum.
        intervalStart = lastReading;
        running = true;
    }
}

bool StopwatchApp::OnMenuCommand(uint16_t id, bool) {
    switch (id) {
        // The key press has already switched running in OnSoftKeyDown; the command only brings the
        // label into line.
        case kCommandStartStop: UpdateStartStopKey(); break;
        case kCommandReset:
            if (!running) Reset();
            break;
        case kCommandPrint:
            if (const auto& print = Readouts().createPrintJob) print(true);
            break;
        default: break;
    }
    return true;
}

// The label names what the next press will do: stop while running, start otherwise.
void StopwatchApp::UpdateStartStopKey() {
    if (menu) menu->SetItemText(kCommandStartStop, running ? stopText.c_str() : startText.c_str());
    App().RedrawSoftKeyBar();
}

void StopwatchApp::Reset() {
    seconds = 0;
    std::fill(std::begin(digits), std::end(digits), uint8_t(0));
    hours = 0;
    // Also drops the hours flag, so FormatTime and Layout below go back to the short form
    // "00:00.00".
    flags = kAllChanged;
    accumulated = intervalStart = lastReading = 0;
    FormatTime();
    Layout();
    Draw();
}

void RegisterStopwatchApp() {
    AppWindowClass cls;
    cls.create = []() -> GuiWindow* { return new StopwatchApp; };
    RegisterAppWindow(kAppStopwatch, cls);
}

}  // namespace fw
