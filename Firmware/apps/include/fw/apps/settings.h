// The device settings screen and its two dialogs.
//
// `SettingsApp` holds one form list whose rows are bound straight to the device settings, so a change is in
// the record the moment a row commits it, and applies each change at once; its soft keys open the date and
// time dialog and the audio dialog, offer the battery disconnect and list the version texts.
// `DateTimeDialog` edits a copy of the clock, the time zone and daylight saving; nothing reaches the clock
// before Apply. `AudioSettingsDialog` writes every change into the settings and the sound output at once and
// puts the six values back on Cancel (Restore).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/platform/date_time.h"
#include "fw/string/wstring.h"
#include "fw/ui/form_list.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"

namespace fw {

class SignalGenerator;

// Soft-key commands of the Settings screen.
enum : uint16_t { kSettingsSetDateTime = 1, kSettingsSetAudio = 2, kSettingsDisconnectBattery = 4 };
// The form list's control id and the language row's id.
inline constexpr uint16_t kSettingsListId = 10;
inline constexpr uint16_t kSettingsLanguageRow = 7;
inline constexpr uint16_t kSettingsNumberFormatRow = 11;
// The language that lays screens out right to left and offers Indic digits.
inline constexpr uint16_t kLanguageArabic = 3073;
// The hardware request that disconnects the battery: request class and code.
inline constexpr int kBatteryDisconnectClass = 1000;
inline constexpr uint16_t kBatteryDisconnectCode = 278;
inline constexpr uint32_t kBatteryDisconnectWaitMs = 1000;

// Whether the unit runs on its mains adapter, and the battery disconnect's request; the platform's battery
// manager and device command unless a test replaces them.
struct BatteryCalls {
    bool (*isOnAcPower)() = nullptr;
    bool (*deviceCommand)(int requestClass, uint16_t code) = nullptr;
};
BatteryCalls& SettingsBatteryCalls();

class SettingsApp : public GuiWindow, public FormObserver {
public:
    FormList* list = nullptr;  // child kSettingsListId

    SettingsApp() { focusMode = 1; }
    bool OnCreate() override;
    bool OnActivate() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void OnFormItemChanged(uint16_t id) override;

private:
    void DisconnectBattery();
};

// A full-height popup with OK and Cancel around one focusable form list: the list takes the focus when the
// dialog is shown and the dialog draws only its client area and the list.
class FormDialog : public PopupWindow, public FormObserver {
public:
    FormList* list = nullptr;

    FormDialog(const char16_t* title, uint16_t listId);
    bool OnActivate() override;
    void Draw() override;

protected:
    // The list on the client rectangle shrunk by `inset`, appended to the children.
    void AddList(int inset);

private:
    uint16_t listId_;
};

class DateTimeDialog : public FormDialog {
public:
    std::unique_ptr<DateTime> dateTime;
    std::vector<WString> hourTexts;
    std::vector<FormChoice> hourChoices;  // 24 entries and the terminator
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t timeZone = -1;  // seconds west of GMT
    int32_t daylightSaving = 2;

    explicit DateTimeDialog(const char16_t* title);
    bool OnCreate() override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    void OnFormItemChanged(uint16_t id) override;
    // Stores the zone and daylight saving and sets the clock; false when the dialog holds no date.
    bool Apply();

private:
    void BuildHourChoices();
    void LimitDay();
};

class AudioSettingsDialog : public FormDialog {
public:
    enum { kRate, kBits, kGain, kVolume, kRoute, kMono, kValueCount };
    SignalGenerator* generator = nullptr;  // the system's; none: the rows change nothing
    int32_t working[kValueCount] = {};
    int32_t saved[kValueCount] = {};

    explicit AudioSettingsDialog(const char16_t* title);
    bool OnCreate() override;
    void OnFormItemChanged(uint16_t id) override;
    // After Cancel: the six values as they were at creation, re-applied only where they differ.
    void Restore();
};

// Makes the choice lists whose values (and, for the zones, texts) are kept for the whole run: called once
// at start-up, in the start-up language.
void BuildSettingsChoices();
// The time-zone choices (41 entries with the terminator) and the language choices.
const FormChoice* TimeZoneChoices();
const FormChoice* LanguageChoices();

// Registers the Settings screen with the application core's factory.
void RegisterSettingsApp();

}  // namespace fw
