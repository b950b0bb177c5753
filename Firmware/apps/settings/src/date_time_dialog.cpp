// The date and time dialog: a copy of the clock edited row by row with the day kept valid for its month,
// the zone and daylight saving; OK applies them (Apply), Cancel leaves everything alone.
#include <cstdint>

#include "fw/apps/settings.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/settings.h"
#include "fw/ui/status_bar.h"

namespace fw {

namespace {
// Provides the form base class, which creates, focuses and draws a single list, and the date and
// time form built on it. Rows are bound to plain integer members; when one changes,
// OnFormItemChanged copies the value into the DateTime object and shortens the day range if the
// month requires it. Time zone and daylight saving stay in their members until Apply. OnCreate
// must come first, since it makes both the list and the DateTime object the other steps use.
constexpr uint16_t kDateListId = 1;
constexpr uint16_t kDateNumberOptions = 95, kDateChoiceOptions = 91, kDateRowStyle = 1;
enum : uint16_t { kRowMonth = 1, kRowDay, kRowYear, kRowHour, kRowMinute, kRowSecond, kRowZone, kRowDst };

// The texts are looked up when the dialog is created. The array is static because the row is given
// a pointer to it, and the empty entry ends the list.
FormChoice g_dst[] = {{nullptr, 0, 0}, {nullptr, 0, 1}, {nullptr, 0, 2}, {}};
}  // namespace

FormDialog::FormDialog(const char16_t* title, uint16_t listId)
    : PopupWindow(title, kPopupFullHeight, kButtonOk | kButtonCancel), listId_(listId) {}

// The inset is taken off every side, so 1 makes the list 2 pixels narrower and lower than the
// client area. Derived dialogs call this before adding rows.
void FormDialog::AddList(int inset) {
    const GuiRect c = GetClientRect();
    list = new FormList(
        {int16_t(c.x + inset), int16_t(c.y + inset), int16_t(c.width - 2 * inset), int16_t(c.height - 2 * inset)},
        listId_, u"", this, &canvas);
    list->focusable = 1;
    AddControl(list);
}

bool FormDialog::OnActivate() {
    SetFocus(listId_);
    return true;
}

void FormDialog::Draw() {
    canvas.ToDeviceRect(GetClientRect());
    canvas.SetBackColor(0);
    canvas.EraseRect(GetClientRect());
    DrawControls();
    // The list draws on this same canvas, so text colour and clipping are put back after it.
    canvas.SetTextColor(3);
    canvas.ResetClip();
}

DateTimeDialog::DateTimeDialog(const char16_t* title) : FormDialog(title, kDateListId) {}

void DateTimeDialog::BuildHourChoices() {
    // Sized once before any c_str() is taken: growing the vector later could move the strings and
    // leave the choices pointing at freed text.
    hourTexts.resize(24);
    for (int h = 0; h < 24; ++h) {
        // Hours 0 and 12 both read 12 on the dial, and 13 reads 1. The choice's value remains the
        // hour from 0 to 23.
        const int dial = h % 12 == 0 ? 12 : h % 12;
        hourTexts[size_t(h)].Format(u"%d %s", dial, GetUiText(h < 12 ? texts::kTextAm : texts::kTextPm));
        hourChoices.push_back({hourTexts[size_t(h)].c_str(), 0, h});
    }
    hourChoices.push_back({});
}

bool DateTimeDialog::OnCreate() {
    // BuildHourChoices appends, so running it a second time would double the list.
    if (hourChoices.empty()) BuildHourChoices();
    AddList(1);
    dateTime = std::make_unique<DateTime>(true);
    const DeviceSettings& s = Settings();
    year = dateTime->year;
    month = dateTime->month;
    day = dateTime->day;
    hour = dateTime->hour;
    minute = dateTime->minute;
    second = dateTime->second;
    timeZone = s.timeZone;
    daylightSaving = s.daylightSaving;

    auto number = [&](uint16_t id, unsigned label, int32_t* v, int32_t lo, int32_t hi) {
        auto* row = new FormItem(id, GetUiText(label), 0, kDateNumberOptions, kDateRowStyle);
        row->BindInteger(v, nullptr, lo, hi, 1, false);
        return row;
    };
    FormItem* monthRow = number(kRowMonth, texts::kTextMonth, &month, 1, 12);
    // This limit fits the starting month only; LimitDay replaces it when the month or a February's
    // year changes.
    FormItem* dayRow = number(kRowDay, texts::kTextDay, &day, 1, dateTime->DaysInMonth(month));
    FormItem* yearRow = number(kRowYear, texts::kTextYear, &year, dateTime->firstYear, dateTime->lastYear);
    FormItem* order[3] = {};
    switch (s.dateFormat) {
        case kDateDayMonthYear: order[0] = dayRow, order[1] = monthRow, order[2] = yearRow; break;
        case kDateMonthDayYear: order[0] = monthRow, order[1] = dayRow, order[2] = yearRow; break;
        case kDateYearMonthDay: order[0] = yearRow, order[1] = monthRow, order[2] = dayRow; break;
        default: break;
    }
    if (order[0]) {
        for (FormItem* row : order) list->AddItem(row);
    } else {
        // An unknown date format shows no date rows. The list never received these three, so they
        // are deleted here.
        delete monthRow;
        delete dayRow;
        delete yearRow;
    }
    if (s.timeFormat == kTime24Hour) {
        list->AddItem(number(kRowHour, texts::kTextHour, &hour, 0, 23));
    } else {
        auto* row = new FormItem(kRowHour, GetUiText(texts::kTextHour), 0, kDateChoiceOptions, kDateRowStyle);
        // Both hour rows edit the same 0 to 23 value; the 12-hour one merely shows it through the
        // prepared texts.
        row->BindInteger(&hour, hourChoices.data(), 0, 23, 1, false);
        list->AddItem(row);
    }
    list->AddItem(number(kRowMinute, texts::kTextMinute, &minute, 0, 59));
    list->AddItem(number(kRowSecond, texts::kTextSecond, &second, 0, 59));
    auto* zone = new FormItem(kRowZone, GetUiText(texts::kTextTimeZone), 0, kDateChoiceOptions, kDateRowStyle);
    zone->BindInteger(&timeZone, TimeZoneChoices(), 0, 0, 1, false);
    list->AddItem(zone);
    g_dst[0].text = GetUiText(texts::kTextDstOff);
    g_dst[1].text = GetUiText(texts::kTextDstOn);
    g_dst[2].text = GetUiText(texts::kTextDstNotSet);
    auto* dst = new FormItem(kRowDst, GetUiText(texts::kTextDaylightSavingsTime), 0, kDateChoiceOptions, kDateRowStyle);
    dst->BindInteger(&daylightSaving, g_dst, 0, 0, 1, false);
    list->AddItem(dst);
    return PopupWindow::OnCreate();
}

bool DateTimeDialog::OnKeyHeld(uint16_t key, uint16_t) {
    // Held plus and minus keep stepping the focused row (the application repeats held keys).
    if (key != kKeyPlus && key != kKeyMinus) return false;
    Kernel().events.Post(kEventCharacter, key == kKeyPlus ? u'+' : u'-', 0);
    return true;
}

// Expects the new month and year to be in dateTime already. Going from 31 January to April gives n
// = 30, so the range shrinks and the day becomes 30; a day that still fits is left alone.
void DateTimeDialog::LimitDay() {
    const int n = dateTime->DaysInMonth(dateTime->month);
    list->SetItemChoices(kRowDay, nullptr, 1, n);
    if (day > n) {
        day = n;
        dateTime->day = uint16_t(n);
        // The bound value was changed behind the row's back, so the row has to be told to show it.
        if (FormItem* row = list->FindItem(kRowDay)) row->Refresh(true);
    }
}

void DateTimeDialog::OnFormItemChanged(uint16_t id) {
    if (!dateTime) return;
    switch (id) {
        case kRowMonth:
            dateTime->month = uint16_t(month);
            LimitDay();
            break;
        case kRowDay: dateTime->day = uint16_t(day); break;
        case kRowYear:
            dateTime->year = uint16_t(year);
            // Only February's length depends on the year: 29 February 2024 becomes the 28th when
            // the year is set to 2025.
            if (dateTime->month == 2) LimitDay();
            break;
        case kRowHour: dateTime->hour = uint16_t(hour); break;
        case kRowMinute: dateTime->minute = uint16_t(minute); break;
        case kRowSecond: dateTime->second = uint16_t(second); break;
        default: break;
    }
}

bool DateTimeDialog::Apply() {
    DeviceSettings& s = Settings();
    // Zone and daylight saving are stored even if the result is false, which reports only on
    // setting the clock.
    s.timeZone = timeZone;
    s.daylightSaving = daylightSaving;
    if (!dateTime) return false;
    return dateTime->SetSystemClock();
}

}  // namespace fw
