// The Settings screen: one form list bound to the device settings, each change applied at once, and the
// soft keys for the clock, the sound, the battery disconnect and the versions.
#include <algorithm>
#include <cstdint>

#include "fw/apps/choice_lists.h"
#include "fw/apps/settings.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "fw/ui/settings.h"

namespace fw {

namespace {
constexpr uint16_t kSettingsRowOptions = 0, kSettingsRowStyle = 1;
constexpr uint16_t kIconDateTime = 1001, kIconAudio = 1080, kIconBattery = 1016;
constexpr uint16_t kBatteryMenuId = 3;
// The event on which the application object applies a new interface language.
constexpr uint16_t kEventLanguageChange = 16;

// The second value of each pair is what ends up in the bound setting, not the position in the
// list. The bases therefore differ: the date format stores 1 to 3, while the automatic display and
// the start-up action below store 0 or 1.
constexpr ChoiceText kDateFormats[] = {{texts::kTextDdMmYy, 1}, {texts::kTextMmDdYy, 2}, {texts::kTextYyMmDd, 3}};
constexpr ChoiceText kTimeFormats[] = {{texts::kTextN24Hour, 1}, {texts::kTextN12HourAmPm, 2}};
constexpr ChoiceText kNumberFormats[] = {{texts::kTextEuropean, 1}, {texts::kTextIndic, 2}};
// Stored in seconds, as the field autoPowerOffSeconds expects: the 5-minute choice writes 300.
constexpr ChoiceText kAutoOff[] = {{texts::kTextN2Minutes, 120},
                                   {texts::kTextN5Minutes, 300},
                                   {texts::kTextN10Minutes, 600},
                                   {texts::kTextN30Minutes, 1800},
                                   {texts::kTextN60Minutes, 3600}};
constexpr ChoiceText kBackLight[] = {
    {texts::kTextOff209, 1}, {texts::kTextOn210, 2}, {texts::kTextKeypress10S, 3}, {texts::kTextKeypress30S, 4}};
constexpr ChoiceText kAutoDisplay[] = {{texts::kTextOff219, 0}, {texts::kTextOn220, 1}};
constexpr ChoiceText kStartup[] = {{texts::kTextOpenNewExperiment, 0}, {texts::kTextOpenLastExperiment, 1}};

bool PlatformOnAcPower() { return Kernel().battery.IsOnAcPower(); }
bool PlatformDeviceCommand(int requestClass, uint16_t code) { return DeviceCommand(requestClass, code); }
}  // namespace

// Returns a reference to one static pair of functions, so an assignment through it changes what
// later battery disconnects call. The default pair goes to the real battery and device.
BatteryCalls& SettingsBatteryCalls() {
    static BatteryCalls calls{PlatformOnAcPower, PlatformDeviceCommand};
    return calls;
}

bool SettingsApp::OnCreate() {
    DeviceSettings& s = Settings();
    const GuiRect c = GetClientRect();
    // The list is inset by 2 on each side, hence 4 less in width and height: a 320 by 240 client
    // area gives a list of 316 by 236.
    list = new FormList({int16_t(c.x + 2), int16_t(c.y + 2), int16_t(c.width - 4), int16_t(c.height - 4)},
                        kSettingsListId, u"", this, &canvas);
    AddControl(list);

    // Rows with a choice list pass 0 and 0 as the range, because the list itself limits the
    // values. The row ids given here come back in OnFormItemChanged.
    auto addChoiceRow = [&](uint16_t id, unsigned label, int32_t* value, const std::vector<FormChoice>& choices) {
        auto* row = new FormItem(id, GetUiText(label), 0, kSettingsRowOptions, kSettingsRowStyle);
        row->BindInteger(value, choices.data(), 0, 0, 1, false);
        list->AddItem(row);
    };
    auto* name = new FormItem(1, GetUiText(texts::kTextName), 0, kSettingsRowOptions, kSettingsRowStyle);
    // Room is reserved before the buffer is taken, because growing the string afterwards could
    // move its storage away from the address given to the row. The size passed is capped by the
    // real capacity, so it cannot exceed what was allocated.
    s.name.Reserve(kSettingsTextChars, true);
    name->BindText(s.name.GetBuffer(), size_t(std::min(s.name.GetCapacity(), kSettingsTextChars + 1)));
    list->AddItem(name);
    addChoiceRow(2, texts::kTextDateFormat, &s.dateFormat, Choices(kDateFormats));
    addChoiceRow(3, texts::kTextTimeFormat, &s.timeFormat, Choices(kTimeFormats));
    // The row exists only when the interface is Arabic at the moment the screen is created; the
    // other rows keep their ids either way.
    if (LanguageId() == kLanguageArabic)
        addChoiceRow(kSettingsNumberFormatRow, texts::kTextNumberFormat, &s.numberFormat, Choices(kNumberFormats));
    addChoiceRow(4, texts::kTextAutoPowerOff, &s.autoPowerOffSeconds, Choices(kAutoOff));
    addChoiceRow(5, texts::kTextBackLight, &s.backLight, Choices(kBackLight));
    auto* contrast = new FormItem(6, GetUiText(texts::kTextScreenContrast), 0, kSettingsRowOptions, kSettingsRowStyle);
    // No choice list here: the value moves in steps of 1 between the negative and the positive
    // limit.
    contrast->BindInteger(&s.contrast, nullptr, -kContrastLimit, kContrastLimit, 1, false);
    list->AddItem(contrast);
    auto* language =
        new FormItem(kSettingsLanguageRow, GetUiText(texts::kTextLanguage), 0, kSettingsRowOptions, kSettingsRowStyle);
    // LanguageChoices returns a list built once and kept, so the pointer stays good after this
    // method returns.
    language->BindInteger(&s.language, LanguageChoices(), 0, 0, 1, false);
    list->AddItem(language);
    addChoiceRow(9, texts::kTextSensorAutoDisplay, &s.sensorAutoDisplay, Choices(kAutoDisplay));
    addChoiceRow(10, texts::kTextStartupAction, &s.startupAction, Choices(kStartup));

    // A menu left from an earlier call is freed before the new one is built; deleting a null
    // pointer does nothing.
    delete menu;
    menu = new GuiMenu;
    menu->AddItem(kSettingsSetDateTime, GetUiText(texts::kTextSet), kIconDateTime);
    menu->AddItem(kSettingsSetAudio, GetUiText(texts::kTextSet283), kIconAudio);
    auto* battery = new GuiMenu;
    battery->AddItem(kSettingsDisconnectBattery, GetUiText(texts::kTextDisconnectBattery));
    menu->AddSubmenu(kBatteryMenuId, GetUiText(texts::kTextSet285), battery);
    // The icon is set by item id, so the submenu has to be in the menu already.
    menu->SetItemValue(kBatteryMenuId, kIconBattery);
    // Lines with id 0 post nothing: the submenu only shows the versions.
    auto* versions = new GuiMenu;
    const StartupState& st = Startup();
    for (const WString* v : {&st.firmwareVersionText, &st.coreVersionText, &st.bootVersionText})
        versions->AddItem(0, v->c_str());
    menu->AddSubmenu(0, GetUiText(texts::kTextVersion), versions);
    App().SetSoftKeyMenu(menu);
    return true;
}

bool SettingsApp::OnActivate() {
    SetFocus(kSettingsListId);
    return true;
}

// Only the id is passed on, not the new value. The language is the exception: it is posted as an
// event instead of being applied from inside the form's callback.
void SettingsApp::OnFormItemChanged(uint16_t id) {
    // The application object switches the language on this event (and may ask to save the experiment).
    if (id == kSettingsLanguageRow)
        Kernel().events.Post(kEventLanguageChange, 0, 0);
    else
        App().ApplySetting(id);
}

// Runs the dialog or action behind a soft key and reports every id as handled, unknown ones
// included.
bool SettingsApp::OnMenuCommand(uint16_t id, bool) {
    switch (id) {
        case kSettingsSetDateTime: {
            DateTimeDialog dialog(GetUiText(texts::kTextSetDateAndTime));
            // Apply runs only after OK, and the message appears only when Apply then returns
            // false. Closing the dialog in another way changes nothing here.
            if (dialog.DoModal() == kButtonOk && !dialog.Apply())
                ShowMessageOkF(u"%s", GetUiText(texts::kTextFailedToSetDate));
            break;
        }
        case kSettingsSetAudio: {
            AudioSettingsDialog dialog(GetUiText(texts::kTextAudioSettings));
            // Only Cancel calls Restore; any other result keeps the audio settings as the dialog
            // left them.
            if (dialog.DoModal() == kButtonCancel) dialog.Restore();
            break;
        }
        case kSettingsDisconnectBattery: DisconnectBattery(); break;
        default: break;
    }
    return true;
}

// Refuses on external power, asks for confirmation, sends the command and waits. The closing
// message is reached only by a unit that is still running after the wait, so the order of the last
// three steps is what tells the two cases apart.
void SettingsApp::DisconnectBattery() {
    const BatteryCalls& calls = SettingsBatteryCalls();
    if (calls.isOnAcPower()) {
        ShowMessageOkF(u"%s", GetUiText(texts::kTextCannotDisconnectTheBattery));
        return;
    }
    if (ShowMessageF(u"%s", GetUiText(texts::kTextThisOperationWillDelete)) != kButtonOk) return;
    calls.deviceCommand(kBatteryDisconnectClass, kBatteryDisconnectCode);
    // A unit that can disconnects its battery and goes off during the wait.
    SleepMs(kBatteryDisconnectWaitMs);
    ShowMessageOkF(u"%s", GetUiText(texts::kTextThisOstroDoesNot));
}

void RegisterSettingsApp() {
    // Built before the window is registered, so the kept texts are made at registration and not
    // when the screen is first opened. Later calls return at once.
    BuildSettingsChoices();
    RegisterAppWindow(kAppSettings, {.create = [] { return static_cast<GuiWindow*>(new SettingsApp); }});
}

}  // namespace fw
