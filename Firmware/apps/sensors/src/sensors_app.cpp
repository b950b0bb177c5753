// The Sensors screen: a strip of the experiment's sensors across the top (by port, portless ones last) and
// below it the selected sensor's rows: sample rate and its unit, averaging, the options of particular
// sensors and one row per measurement group. Its soft keys pick the sampling mode, switch the internal
// microphone, add, remove and calibrate sensors, open a measurement's data properties and print.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/link/QXSensorDatabase.h"
#include "fw/apps/choice_lists.h"
#include "fw/apps/sensors.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"
#include "fw/ui/print_job.h"

namespace fw {

namespace {

// Ports count from 0. This one carries the internal microphone, which the microphone menu switches
// between two sensor ids and absent.
constexpr int kInternalPort = 7;
constexpr uint16_t kIconContinuous = 1001, kIconManual = 1007, kIconSoundSensor = 1029, kIconSoundLevel = 1084,
                   kIconAudioNotes = 1007;
constexpr int kBoxWidth = 16, kBoxHeight = 32, kBoxPitch = 24;

// Pairs a literal label with its value, for entries that need no lookup in the language table.
struct FixedChoice {
    const char16_t* text;
    int32_t value;
};
// Labels that are numbers or fixed words, not texts of the language table.
constexpr FixedChoice kRatesPerSecond[] = {
    {u"1", 1},         {u"2", 2},         {u"5", 5},         {u"10", 10},      {u"20", 20},     {u"25", 25},
    {u"40", 40},       {u"50", 50},       {u"100", 100},     {u"200", 200},    {u"250", 250},   {u"500", 500},
    {u"1000", 1000},   {u"2000", 2000},   {u"2500", 2500},   {u"4000", 4000},  {u"5000", 5000}, {u"10000", 10000},
    {u"20000", 20000}, {u"25000", 25000}, {u"40000", 40000}, {u"50000", 50000}};
constexpr FixedChoice kSoundRates[] = {{u"1000", 1000},   {u"2000", 2000},   {u"2500", 2500},   {u"4000", 4000},
                                       {u"5000", 5000},   {u"8000", 8000},   {u"10000", 10000}, {u"11025", 11025},
                                       {u"20000", 20000}, {u"22050", 22050}, {u"25000", 25000}, {u"40000", 40000},
                                       {u"44100", 44100}, {u"48000", 48000}, {u"50000", 50000}};
constexpr FixedChoice kSecondsOrMinutes[] = {{u"1", 1},   {u"2", 2},   {u"5", 5},  {u"10", 10},
                                             {u"15", 15}, {u"30", 30}, {u"60", 60}};
constexpr FixedChoice kHours[] = {{u"1", 1}, {u"2", 2}, {u"3", 3}, {u"4", 4}};
// The values are mode bytes, one for each channel; BuildRows unpacks them from the sensor's mode
// value and OnFormItemChanged packs them again. 0 hides the channel.
constexpr FixedChoice kFastVoltageRanges[] = {
    {u"Voltage 24 V", 1}, {u"Voltage 750 mV", 32}, {u"Current Probe", 3}, {u"Not Visible", 0}};
constexpr FixedChoice kHighSpeedRanges[] = {
    {u"Voltage 10 V", 1}, {u"Voltage 1 V", 10}, {u"Voltage 0.1 V", 100}, {u"Not Visible", 0}};
constexpr const char16_t* kChannelLabels[] = {u"Channel 1", u"Channel 2"};
// Position scales of the linear position sensor's pulleys; the table ends at 0.
constexpr float kScales[] = {0.0798f, 0.03f, 0.09f, 0.15f, 0.175f, 0.0f};
constexpr uint16_t kScaleMeasurement = 7;

// Fixed labels within [minimum, maximum] (no limits when both are 0), ended by an empty entry.
template <size_t N>
std::vector<FormChoice> FixedChoices(const FixedChoice (&list)[N], int32_t minimum = 0, int32_t maximum = 0) {
    // Both limits are inclusive. The sound rates limited to 1000 to 10000 keep seven entries, from
    // 1000 up to 10000, before the empty one.
    std::vector<FormChoice> out;
    for (const FixedChoice& c : list) {
        if ((minimum || maximum) && (c.value < minimum || c.value > maximum)) continue;
        out.push_back({c.text, 0, c.value});
    }
    out.push_back({});
    return out;
}

bool SensorsRtl() { return LanguageId() == kArabicLanguage; }
bool SamplingRuns() { return App().IsSampling(); }

// The settings of the internal sensors are configured by their datasheets, not by the user.
bool SettingsHidden(const Sensor& s) { return s.sensorId == kTimingSensorIdA || s.sensorId == kTimingSensorIdB; }

// An inactive sensor has no port to address, so -1 is passed to SetMode instead.
int32_t PortRecordFor(Sensor& s) { return s.IsActive() ? s.port : -1; }

// Switching off also clears the offsets already taken and recomputes the calibration, so readings
// return to their unshifted values. Switching on sets just the flag.
void SetZeroOnStart(Sensor& s, bool on) {
    s.SetKeepZero(on);
    if (on) return;
    for (SensorMeasurement* m = s.measurements; m; m = m->next)
        if (m->zeroOnDemand || m->continueAtStart) m->zeroOffset = 0;
    s.RecomputeCalibration(true);
}

}  // namespace

// Picks the unit the rate row is edited in: 0 samples per second, 1 seconds, 2 minutes, 3 hours. A
// period of 0.5 s gives 0, exactly 1 s gives 1 and 90 s gives 2. BuildRows, SetRateChoices and
// ApplyRate share these codes.
int32_t RateUnitForPeriod(float seconds) {
    if (seconds < 1.0f) return 0;
    if (seconds < 60.0f) return 1;
    if (seconds < 3600.0f) return 2;
    return 3;
}

// Builds the soft-key menu, the separate menu of classic sensors and the list; the sensors
// themselves are loaded in OnActivate.
bool SensorsApp::OnCreate() {
    delete menu;
    menu = new GuiMenu;
    auto* mode = new GuiMenu;
    mode->AddItem(kMenuContinuous, GetUiText(texts::kTextContinuous), kIconContinuous);
    mode->AddItem(kMenuManual, GetUiText(texts::kTextManual), kIconManual);
    menu->AddSubmenu(kMenuMode, GetUiText(texts::kTextMode), mode);
    menu->AddItem(kMenuProperties, GetUiText(texts::kTextProperties));
    auto* microphone = new GuiMenu;
    microphone->AddItem(kMenuSoundSensor, GetUiText(texts::kTextSoundSensor), kIconSoundSensor);
    microphone->AddItem(kMenuSoundLevel, GetUiText(texts::kTextSoundLevel), kIconSoundLevel);
    microphone->AddItem(kMenuAudioNotes, GetUiText(texts::kTextAudioNotes), kIconAudioNotes);
    menu->AddSubmenu(kMenuMicrophone, GetUiText(texts::kTextMicrophone), microphone);
    auto* sheets = new GuiMenu;
    std::vector<DataSheetIndexEntry> available;
    ListAvailableDataSheets(available);
    // The id carries the position in the index, which AddFromDataSheet turns back into an entry by
    // listing the datasheets again. Both listings must therefore have the same order, and the ids
    // must stay below kMenuFirstClassic, where OnMenuCommand ends the range.
    for (size_t i = 0; i < available.size(); ++i)
        sheets->AddItem(uint16_t(kMenuFirstDataSheet + i), available[i].sensorName.c_str(),
                        uint16_t(available[i].iconId));
    auto* sensorsMenu = new GuiMenu;
    sensorsMenu->AddSubmenu(kMenuAdd, GetUiText(texts::kTextAdd), sheets);
    sensorsMenu->AddItem(kMenuRemove, GetUiText(texts::kTextRemove));
    sensorsMenu->AddItem(kMenuCalibrate, GetUiText(texts::kTextCalibrate));
    sensorsMenu->AddItem(kMenuPrint, GetUiText(texts::kTextPrint));
    menu->AddSubmenu(kMenuSensors, GetUiText(texts::kTextSensors330), sensorsMenu);
    const SensorManager* manager = TheSensorManager();
    // Any stored mode other than manual, or a missing manager, counts as continuous.
    const uint16_t current = manager && manager->samplingMode == kMenuManual ? kMenuManual : kMenuContinuous;
    mode->SetItemFlags(current, kItemChecked);
    menu->SetItemValue(kMenuMode, mode->GetItemValue(current));

    classicEntries.clear();
    ListQXSensors(classicEntries);
    // Kept as a member next to classicEntries, because the ids chosen later in ChooseQXSensor are
    // indexes into that vector.
    classicMenu = std::make_unique<GuiMenu>();
    for (size_t j = 0; j < classicEntries.size(); ++j)
        classicMenu->AddItem(uint16_t(kMenuFirstClassic + j), classicEntries[j]->name);

    const GuiRect c = GetClientRect();
    // The 40 pixels hold the port numbers, icons and selection frame; the extra text line below
    // them takes the selected sensor's name.
    header = {c.x, c.y, c.width, int16_t(canvas.GetFontHeight() + 40)};
    list = new FormList({int16_t(c.x + 2), int16_t(header.y + header.height + 2), int16_t(c.width - 4),
                         int16_t(c.height - header.height - 4)},
                        kSensorsListId, u"", this, &canvas);
    AddControl(list);
    return true;
}

bool SensorsApp::OnActivate() {
    SetFocus(kSensorsListId);
    App().SetSoftKeyMenu(menu);
    ReloadSensors();
    return true;
}

// Gives null when nothing is selected or the index has run past the list, so each caller has to
// test it.
Sensor* SensorsApp::SelectedSensor() const {
    return selected >= 0 && size_t(selected) < sensors.size() ? sensors[size_t(selected)] : nullptr;
}

// Rebuilds the pointer list from the manager, sets the microphone check marks and selects again.
// It has to run after sensors come or go, as the other methods use these pointers without asking
// the manager.
void SensorsApp::ReloadSensors() {
    if (GuiMenu* microphone = menu ? menu->FindSubmenu(kMenuMicrophone) : nullptr) {
        // All marks are cleared first; the loop below sets the one that fits if the internal port
        // has a sensor, and audio notes is marked when it has none.
        microphone->ClearItemFlags(kMenuSoundSensor, kItemChecked);
        microphone->ClearItemFlags(kMenuSoundLevel, kItemChecked);
        SensorPort* internal = GetSensorPort(kInternalPort);
        if (internal && internal->IsSensorPresent())
            microphone->ClearItemFlags(kMenuAudioNotes, kItemChecked);
        else
            microphone->SetItemFlags(kMenuAudioNotes, kItemChecked);
    }
    sensors.clear();
    const SensorManager* manager = TheSensorManager();
    for (Sensor* s = manager ? manager->NextSensor(nullptr) : nullptr; s; s = manager->NextSensor(s)) {
        if (s->port >= 0) {
            // Inserts before the first portless sensor or higher port: with ports 0, 2 and -1 in
            // the list, port 1 lands between 0 and 2. Equal ports keep the manager's order.
            auto at = std::find_if(sensors.begin(), sensors.end(),
                                   [s](const Sensor* o) { return o->port < 0 || o->port > s->port; });
            sensors.insert(at, s);
        } else {
            sensors.push_back(s);
        }
        if (s->port == kInternalPort && menu) {
            GuiMenu* microphone = menu->FindSubmenu(kMenuMicrophone);
            if (microphone && s->sensorId == kSensorIdPortSevenA)
                microphone->SetItemFlags(kMenuSoundSensor, kItemChecked);
            if (microphone && s->sensorId == kSensorIdPortSevenB)
                microphone->SetItemFlags(kMenuSoundLevel, kItemChecked);
        }
    }
    int16_t index = selected;
    // After a removal the selection moves to the new last sensor: index 3 with two sensors left
    // becomes 1, and an empty list gives -1.
    if (index >= int16_t(sensors.size())) index = int16_t(int(sensors.size()) - 1);
    if (index < 0 && !sensors.empty()) index = 0;
    SelectSensor(index);
}

// Fills the rate list for the current unit and attaches it to the row. rateChoices_ is a member,
// so the list outlives this call.
void SensorsApp::SetRateChoices(Sensor* s, FormItem* row) {
    int32_t minimum = 1, maximum = 60;
    switch (rateUnit) {
        case 0:
            minimum = s && s->sensorId == kSensorIdSoundSensor ? 1000 : 1;
            // The shortest period sets the highest rate, rounded to a whole number: 0.005 s gives
            // 200, so the list ends at 200 per second. Without a sensor or a stated period the
            // limit is 50000.
            maximum = !s ? 50000 : s->fastestPeriod > 0 ? int32_t(1.0 / s->fastestPeriod + 0.5) : 50000;
            rateChoices_ = s && s->sensorId == kSensorIdSoundSensor ? FixedChoices(kSoundRates, minimum, maximum)
                                                                    : FixedChoices(kRatesPerSecond, minimum, maximum);
            break;
        case 1:
        case 2: rateChoices_ = FixedChoices(kSecondsOrMinutes); break;
        default:
            maximum = 4;
            rateChoices_ = FixedChoices(kHours);
            break;
    }
    if (!row) return;
    // A row that already has its control just gets the new list; a new row must be bound to
    // rateValue first.
    if (row->control)
        row->SetChoices(rateChoices_.data(), minimum, maximum);
    else
        row->BindInteger(&rateValue, rateChoices_.data(), minimum, maximum, 1, false);
}

// Copies the sensor's settings into members and binds the form rows to them. Nothing goes back to
// the sensor here; OnFormItemChanged does that when a row changes. The rows for particular sensors
// appear by sensor id.
void SensorsApp::BuildRows(Sensor* s) {
    auto add = [this](uint16_t id, const char16_t* label, int32_t* value, const FormChoice* choices, int32_t minimum,
                      int32_t maximum, int32_t icon = 0) {
        auto* row = new FormItem(id, label, icon, 0, 1);
        row->BindInteger(value, choices, minimum, maximum, 1, false);
        list->AddItem(row);
        return row;
    };
    // Choice lists are copied by the rows; their texts live in the language table or in the constants above.
    const double period = s->GetSamplePeriod();
    rateUnit = RateUnitForPeriod(float(period));
    switch (rateUnit) {
        // Adding 0.5 rounds to the nearest rate, so that a period stored slightly off still shows
        // a whole number: 0.0004 s reads 2500. Period 0 would divide by zero and shows 1.
        case 0: rateValue = period > 0 ? int32_t(1.0 / period + 0.5) : 1; break;
        case 1: rateValue = int32_t(period); break;
        case 2: rateValue = int32_t(period / 60 + 0.5); break;
        default: rateValue = int32_t(period / 3600 + 0.5); break;
    }
    static constexpr ChoiceText kUnits[] = {
        {texts::kTextSamplesS, 0}, {texts::kTextSeconds, 1}, {texts::kTextMinutes, 2}, {texts::kTextHours, 3}};
    add(kRowRateUnit, GetUiText(texts::kTextSampleRateUnit), &rateUnit, Choices(kUnits).data(), 0, 0);
    auto* rate = new FormItem(kRowRate, GetUiText(texts::kTextSampleRate310), 0, 0, 1);
    SetRateChoices(s, rate);
    list->AddItem(rate);

    averaging = int32_t(s->averagingCount);
    static constexpr ChoiceText kAveraging[] = {{texts::kTextOff312, 0},     {texts::kTextN2Points, 2},
                                                {texts::kTextN5Points, 5},   {texts::kTextN10Points, 10},
                                                {texts::kTextN20Points, 20}, {texts::kTextN50Points, 50}};
    add(kRowAveraging, GetUiText(texts::kTextReduceSmoothAveraging), &averaging, Choices(kAveraging).data(), 0, 0);

    if (s->sensorId == kSensorIdSoundSensor)
        if (SignalGenerator* g = CurrentSignalGenerator()) {
            // The gain belongs to the signal generator and not to the sensor, so without a
            // generator there is no such row.
            microphoneSensitivity = g->inputGain();
            add(kRowMicrophone, GetUiText(texts::kTextSensitivity), &microphoneSensitivity,
                TenthSteps(texts::kTextAutomatic, texts::kTextMax596).data(), 0, kTenthSteps);
        }
    if (s->sensorId == kSensorIdFastVoltage || s->sensorId == kSensorIdHighSpeedVoltage) {
        const std::vector<FormChoice> c =
            s->sensorId == kSensorIdFastVoltage ? FixedChoices(kFastVoltageRanges) : FixedChoices(kHighSpeedRanges);
        for (int ch = 0; ch < 2; ++ch) {
            // Each channel takes one byte of the mode value, channel 1 the lowest. 0x0120 unpacks
            // to 32 (750 mV) for channel 1 and 1 (24 V) for channel 2.
            channelRanges[ch] = (s->modeValue >> (8 * ch)) & 0xFF;
            add(kRowChannel, kChannelLabels[ch], &channelRanges[ch], c.data(), 0, 0);
        }
    }
    if (s->sensorId == kSensorIdClassicAdapter) {
        adapterSensitivity = s->modeValue;
        static constexpr ChoiceText kGains[] = {
            {texts::kTextLow1x, 1}, {texts::kTextMedium10x, 10}, {texts::kTextHigh100x, 100}};
        add(kRowAdapter, GetUiText(texts::kTextSensitivity), &adapterSensitivity, Choices(kGains).data(), 1, 100);
    }
    const bool linearPosition = s->sensorId == kSensorIdLinearPosition || s->subSensorId == kSensorIdLinearPosition;
    if (linearPosition) {
        // Stays at the first pulley when the measurement is absent or its scale matches no entry.
        scaleIndex = 0;
        if (const SensorMeasurement* m = s->FindMeasurement(kScaleMeasurement))
            for (int i = 0; kScales[i] != 0.0f; ++i)
                if (std::fabs(kScales[i] - m->scale) < 0.001f) {
                    scaleIndex = i;
                    break;
                }
        static constexpr ChoiceText kPulleys[] = {{texts::kTextRack, 0},
                                                  {texts::kTextSmPulleyGroove, 1},
                                                  {texts::kTextMedPulleyGroove, 2},
                                                  {texts::kTextLgPulleyGroove, 3},
                                                  {texts::kTextLgPulleyORing, 4}};
        add(kRowScale, GetUiText(texts::kTextLinearPositionScale), &scaleIndex, Choices(kPulleys).data(), 0, 0);
    }
    if (s->subSensorId == kSensorIdLinearPosition) {
        resolution = s->modeValue;
        static constexpr ChoiceText kResolutions[] = {{texts::kTextHigh, 4}, {texts::kTextLow, 3}};
        add(kRowResolution, GetUiText(texts::kTextResolution), &resolution, Choices(kResolutions).data(), 0, 0);
    }
    if (s->hasZeroMeasurements) {
        zeroSetting = s->keepZero;
        static constexpr ChoiceText kZero[] = {
            {texts::kTextOff219, 0}, {texts::kTextOn220, 1}, {texts::kTextZeroSensorNow, kZeroNow}};
        add(kRowZero, GetUiText(texts::kTextZeroAutomaticallyOnStart), &zeroSetting, Choices(kZero).data(), 0, 0);
    }
    // These sensors show or hide their channels through the "Not Visible" entry of the channel
    // rows, so they get no measurement rows.
    if (s->sensorId == kSensorIdFastVoltage || s->sensorId == kSensorIdHighSpeedVoltage) return;
    static constexpr ChoiceText kVisibility[] = {{texts::kTextNotVisible, 0}, {texts::kTextVisible, 1}};
    const std::vector<FormChoice> visibility = Choices(kVisibility);
    // Groups: a measurement and its chain of partners; internal groups are left out.
    for (SensorMeasurement* head = s->measurements; head; head = head->nextGroup) {
        if (head->hidden) continue;
        MeasurementRow entry{head->id, 0};
        // The group counts as visible as soon as one partner is. Changing the row later sets all
        // partners alike.
        for (SensorMeasurement* m = head; m; m = m->alternateNext)
            if (m->visible) entry.visible = 1;
        measurementRows.push_back(entry);
        const WString label = head->dataSource ? head->dataSource->GetName() : head->name;
        // The row id encodes the index into measurementRows, which OnFormItemChanged and the
        // Properties command decode. The row also holds the address of the entry's visible field,
        // so entries must stay in place while the rows exist.
        add(uint16_t(kRowFirstMeasurement + measurementRows.size() - 1), label.c_str(), &measurementRows.back().visible,
            visibility.data(), 0, 0, int32_t(s->iconNumber));
    }
}

// Makes a sensor current and rebuilds its rows. An index outside the list is ignored, so the arrow
// keys simply stop at both ends; -1 is accepted only while there are no sensors.
void SensorsApp::SelectSensor(int16_t index) {
    if (index >= int16_t(sensors.size()) || index < -1 || (index < 0 && !sensors.empty())) return;
    // Must be read before selected changes: rebuilding the same sensor keeps the cursor's line,
    // another sensor starts at the top.
    const int reselect = index == selected ? list->selectedRow : 0;
    selected = index;
    // The rows point into measurementRows, so they go first and the entries after them.
    list->Clear();
    measurementRows.clear();
    if (index == -1) {
        rateValue = 10;
        rateUnit = 0;
        scaleIndex = 0;
    } else if (!SettingsHidden(*sensors[size_t(index)])) {
        BuildRows(sensors[size_t(index)]);
    }
    UpdateMenu();
    Draw();
    list->SelectRow(reselect, true);
}

// Properties works on a measurement, so it is enabled only while the cursor is on a measurement
// row. Everything that can move the cursor calls this afterwards.
void SensorsApp::UpdateMenu() {
    if (!menu) return;
    if (list && list->GetSelectedId() >= kRowFirstMeasurement)
        menu->ClearItemFlags(kMenuProperties, kItemDisabled);
    else
        menu->SetItemFlags(kMenuProperties, kItemDisabled);
    // The soft-key bar is shared, so it is redrawn only while this window is the current one.
    if (CurrentWindow() == this) App().RedrawSoftKeyBar();
}

// Mirrors the strip for right-to-left text. With a header 320 wide at x 0, the first box is at 8
// from the left, or at 296, which leaves the same 8 pixels free on the right of its 16.
int SensorsApp::BoxX(int i) const {
    return SensorsRtl() ? header.x + header.width - kBoxPitch - i * kBoxPitch : header.x + 8 + i * kBoxPitch;
}

// Draws the sensor strip over the base window. OnPointerDown finds the boxes through the same
// BoxX, so drawing and touch agree on their horizontal places.
void SensorsApp::Draw() {
    GuiWindow::Draw();
    canvas.SetBackColor(0);
    canvas.EraseRect(header);
    canvas.SetTextColor(3);
    canvas.SetPenColor(3);
    const bool rtl = SensorsRtl();
    const int16_t lineHeight = int16_t(canvas.GetFontHeight());
    if (sensors.empty()) {
        const char16_t* text = GetUiText(texts::kTextConnectASensor);
        const int16_t width = int16_t(canvas.TextWidth(text));
        const int16_t x = rtl ? int16_t(header.x + header.width - 8 - width) : int16_t(header.x + 8);
        canvas.DrawText(text, {x, int16_t(header.y + 2), width, lineHeight}, kTextLeft | kTextRightFixed);
    }
    for (size_t i = 0; i < sensors.size(); ++i) {
        const Sensor& s = *sensors[i];
        const GuiRect box{int16_t(BoxX(int(i))), int16_t(header.y + 4), kBoxWidth, kBoxHeight};
        // Ports 0 to 3 are labelled 1 to 4. Higher ports, such as the internal one, get no label,
        // and a portless sensor shows the not-connected icon unless it is a spectrometer.
        if (s.port >= 0 && s.port <= 3) {
            const char16_t number[2] = {char16_t(u'1' + s.port), 0};
            canvas.DrawText(number, {box.x, box.y, box.width, 16}, kTextCenter);
        } else if (s.port < 0 && s.sensorId != kSensorIdSpectrometer) {
            canvas.DrawBitmap(kIconNotConnected, box.x, box.y, false, false, 3);
        }
        canvas.DrawBitmap(uint16_t(s.iconNumber), box.x, box.y + 16, false, false, 3);
        if (int(i) != selected) continue;
        const GuiRect frame{int16_t(box.x - 2), int16_t(box.y - 2), int16_t(box.width + 4), int16_t(box.height + 4)};
        canvas.DrawRect(frame);
        const int16_t width = int16_t(canvas.TextWidth(s.name.c_str()));
        const int16_t x = rtl ? int16_t(frame.x + frame.width - width) : frame.x;
        canvas.DrawText(s.name.c_str(), {x, int16_t(header.y + 40), width, lineHeight}, kTextLeft | kTextRightFixed);
    }
    const int y = header.y + header.height;
    canvas.DrawLine(header.x, y, header.x + header.width, y);
}

// The base window has the first go at a key, so arrows and backspace act on the strip only when
// nothing there used them.
bool SensorsApp::OnKeyDown(uint16_t key, uint16_t repeat) {
    if (GuiWindow::OnKeyDown(key, repeat)) {
        UpdateMenu();
        return true;
    }
    UpdateMenu();
    // In the mirrored strip the next sensor lies to the left, so the right arrow steps to the
    // lower index.
    const int step = SensorsRtl() ? -1 : 1;
    switch (key) {
        case kKeyRight: SelectSensor(int16_t(selected + step)); return true;
        case kKeyLeft: SelectSensor(int16_t(selected - step)); return true;
        case kKeyBackspace: RemoveSelected(); return true;
        default: return false;
    }
}

// The strip is tested before the base class, which receives only touches outside the boxes.
bool SensorsApp::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    for (size_t i = 0; i < sensors.size(); ++i) {
        const int bx = BoxX(int(i));
        if (x >= bx && x < bx + kBoxWidth && y >= header.y + 2 && y < header.y + 34) {
            SelectSensor(int16_t(i));
            return true;
        }
    }
    const bool handled = GuiWindow::OnPointerDown(x, y, flag);
    UpdateMenu();
    return handled;
}

bool SensorsApp::OnPointerUp(int16_t x, int16_t y) {
    const bool handled = GuiWindow::OnPointerUp(x, y);
    UpdateMenu();
    return handled;
}

void SensorsApp::OnSensorAttached() {
    ReloadSensors();
    SelectSensor(int16_t(int(sensors.size()) - 1));
    Draw();
}

void SensorsApp::OnSensorDetached(uint32_t) {
    // The key is not needed: the whole list is read again from the manager, and ReloadSensors
    // corrects the index.
    ReloadSensors();
    SelectSensor(selected);
    Draw();
}

// Turns value and unit back into a period in seconds: 20 in unit 0 gives 0.05, 5 in unit 2 gives
// 300.
void SensorsApp::ApplyRate(Sensor* s) {
    static constexpr double kUnitSeconds[] = {0, 1, 60, 3600};
    // Keeps zero out of the division and negative periods away from the sensor.
    if (rateValue <= 0) return;
    // Unit 0 is a rate and is inverted, so the first table entry is not used; the clamp keeps any
    // other unit inside the table.
    const double period = rateUnit == 0 ? 1.0 / rateValue : rateValue * kUnitSeconds[std::clamp(rateUnit, 1, 3)];
    s->SetSamplePeriod(period);
}

// Writes the changed row's bound member back to the sensor at once; this screen has no OK step.
void SensorsApp::OnFormItemChanged(uint16_t id) {
    App().MarkModified(true);
    Sensor* s = SelectedSensor();
    if (id == kRowRateUnit) {
        // The old number means something else in the new unit, so it starts again at 1: choosing
        // minutes sets a period of 60 s at once.
        rateValue = 1;
        if (FormItem* rate = list->FindItem(kRowRate)) {
            SetRateChoices(s, rate);
            rate->Refresh(true);
        }
        if (s) ApplyRate(s);
        return;
    }
    if (!s) return;
    switch (id) {
        case kRowRate: ApplyRate(s); break;
        case kRowAveraging: s->averagingCount = uint32_t(std::max(averaging, 0)); break;
        case kRowScale:
            if (s->sensorId == kSensorIdLinearPosition || s->subSensorId == kSensorIdLinearPosition)
                if (SensorMeasurement* m = s->FindMeasurement(kScaleMeasurement))
                    m->scale = kScales[std::clamp(scaleIndex, 0, 4)];
            break;
        case kRowResolution:
            if (s->subSensorId == kSensorIdLinearPosition) s->SetMode(resolution, -1);
            break;
        case kRowMicrophone:
            if (SignalGenerator* g = CurrentSignalGenerator()) {
                // 0 hands the level to the automatic gain; other values set a fixed gain.
                if (microphoneSensitivity == 0)
                    g->SetAgcMode(3);
                else
                    g->SetInputGain(microphoneSensitivity, 0);
            }
            break;
        case kRowAdapter: s->SetMode(adapterSensitivity, PortRecordFor(*s)); break;
        case kRowZero:
            if (zeroSetting == kZeroNow) {
                // Switching off resets the stored offsets, so it comes before Zero(); afterwards
                // it would discard an offset just taken.
                SetZeroOnStart(*s, false);
                if (!SamplingRuns()) s->Zero();
                // "Zero now" is an action and not a state, so the row falls back to off.
                zeroSetting = 0;
                if (FormItem* row = list->FindItem(kRowZero)) row->Refresh(true);
            } else {
                SetZeroOnStart(*s, zeroSetting != 0);
            }
            App().MarkModified(true);
            break;
        case kRowChannel: {
            // The reverse of the unpacking in BuildRows: 32 for channel 1 and 1 for channel 2 give
            // 0x0120. Both bytes go out together, as the sensor has a single mode value.
            const int32_t word = (channelRanges[0] & 0xFF) | ((channelRanges[1] & 0xFF) << 8);
            s->SetMode(word, PortRecordFor(*s));
            // Posted and not called directly, because the rebuild clears the list while one of its
            // rows is still reporting this change.
            Kernel().events.Post(kEventMenuCommand, kMenuRebuild, 0);
            break;
        }
        default:
            if (id >= kRowFirstMeasurement && size_t(id - kRowFirstMeasurement) < measurementRows.size()) {
                const MeasurementRow& entry = measurementRows[size_t(id - kRowFirstMeasurement)];
                // Goes through the same chain of partners that BuildRows merged into this one row.
                for (SensorMeasurement* m = s->FindMeasurement(uint16_t(entry.id)); m; m = m->alternateNext)
                    m->visible = entry.visible != 0 ? 1 : 0;
            }
            break;
    }
}

void SensorsApp::SetSamplingMode(uint16_t mode) {
    SensorManager* manager = TheSensorManager();
    GuiMenu* modes = menu ? menu->FindSubmenu(kMenuMode) : nullptr;
    if (!manager || !modes) return;
    // The old mark is found from the stored mode, so it must be cleared before samplingMode is
    // overwritten.
    modes->ClearItemFlags(manager->samplingMode == kMenuManual ? kMenuManual : kMenuContinuous, kItemChecked);
    manager->samplingMode = mode;
    modes->SetItemFlags(mode, kItemChecked);
    menu->SetItemValue(kMenuMode, modes->GetItemValue(mode));
    App().SetSoftKeyMenu(menu);
    App().MarkModified(true);
}

void SensorsApp::RemoveSelected() {
    Sensor* s = SelectedSensor();
    SensorManager* manager = TheSensorManager();
    if (!s || !manager) return;
    // Asks only when data would be lost; Cancel keeps the sensor.
    if (s->HasData() && ShowMessageF(u"%s", GetUiText(texts::kTextDoYouWantTo)) == kButtonCancel) return;
    manager->RemoveSensor(s);
}

void SensorsApp::AddFromDataSheet(uint16_t id) {
    std::vector<DataSheetIndexEntry> available;
    ListAvailableDataSheets(available);
    const size_t position = size_t(id - kMenuFirstDataSheet);
    // The index may have become shorter since the menu was built, so an outdated position is
    // ignored.
    if (position < available.size())
        if (SensorManager* manager = TheSensorManager()) manager->AddSensor(available[position].sensorId);
}

bool SensorsApp::OnMenuCommand(uint16_t id, bool) {
    Sensor* s = SelectedSensor();
    switch (id) {
        case kMenuProperties: {
            const uint16_t row = list->GetSelectedId();
            // The row may be a setting and not a measurement; both ends are checked before the id
            // is used as an index.
            if (!s || row < kRowFirstMeasurement || size_t(row - kRowFirstMeasurement) >= measurementRows.size()) break;
            LoggerDataSource* source =
                s->GetMeasurementSource(uint16_t(measurementRows[row - kRowFirstMeasurement].id));
            // A null source comes back as Cancel, so GetName() is reached only with a real one.
            // The row's label is a copy and has to follow the new name.
            if (EditDataProperties(source, false) == kButtonOk)
                if (FormItem* item = list->FindItem(row)) item->label = source->GetName();
            Draw();
            break;
        }
        case kMenuRemove: RemoveSelected(); break;
        case kMenuContinuous:
        case kMenuManual:
            // Manual sampling keeps the typed values in the "Keyboard Data" column.
            if (id == kMenuManual && !App().EnsureKeyboardData()) break;
            SetSamplingMode(id);
            break;
        case kMenuSoundSensor:
        case kMenuSoundLevel:
        case kMenuAudioNotes:
            if (SensorPort* internal = GetSensorPort(kInternalPort))
                internal->SetPresence(id != kMenuAudioNotes, id == kMenuSoundSensor  ? kSensorIdPortSevenA
                                                             : id == kMenuSoundLevel ? kSensorIdPortSevenB
                                                                                     : 0);
            break;
        case kMenuPrint:
        case kMenuPrintAll: {
            PrintJob job(800, 1000, 960, 800);
            job.Start(this, id == kMenuPrint, true, false);
            break;
        }
        case kMenuCalibrate:
            // Calibration takes live readings and rewrites the constants, so it is not offered
            // while sampling runs.
            if (!SamplingRuns()) {
                RunCalibrateSensorsDialog(sensors, s);
                Draw();
            }
            break;
        case kMenuRebuild: SelectSensor(selected); break;
        case kMenuAdd: {
            // The soft-key list opens one level of submenus: the datasheets open from here.
            GuiMenu* sensorsMenu = menu ? menu->FindSubmenu(kMenuSensors) : nullptr;
            GuiMenu* sheets = sensorsMenu ? sensorsMenu->FindSubmenu(kMenuAdd) : nullptr;
            PopupMenuWindow popup;
            const GuiMenuItem* chosen =
                sheets ? popup.TrackMenu(sheets, PopupMenuWindow::ControlAnchor(0), 0, -1, kFocusTimeoutMs) : nullptr;
            if (chosen) AddFromDataSheet(chosen->id);
            break;
        }
        default:
            // Datasheet ids fill the range from kMenuFirstDataSheet up to the classic ids; the
            // rest have no action here.
            if (id >= kMenuFirstDataSheet && id < kMenuFirstClassic)
                AddFromDataSheet(id);
            else
                ShowUnderConstruction();
            break;
    }
    return true;
}

// Opens the classic-sensor menu at the lower right corner and loads the chosen entry. The caller
// owns the result and must expect null, for a closed menu as well as for a window whose OnCreate
// has not run.
std::unique_ptr<QXSensor> SensorsApp::ChooseQXSensor() {
    const GuiRect anchor{int16_t(client.width - 80), client.height, 80, 20};
    PopupMenuWindow popup;
    const GuiMenuItem* chosen = classicMenu ? popup.TrackMenu(classicMenu.get(), anchor, 0, -1, 0) : nullptr;
    if (!chosen || chosen->id < kMenuFirstClassic) return nullptr;
    const size_t j = size_t(chosen->id - kMenuFirstClassic);
    return j < classicEntries.size() ? LoadQXSensorEntry(*classicEntries[j]) : nullptr;
}

}  // namespace fw
