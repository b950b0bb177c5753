// The calibration dialog. Each calibrated measurement has two points (reference, raw reading); its line
// gives the raw reading per unit of the reference. The live reading is the average of 16 readings taken
// every 31 ms; a linked calibration then reads every other ready sensor of the same units in turn and
// gives each the same point.
#include "toolwindows/CommonCalDlg.h"

#include <cmath>

#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoManager.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/DataSource.h"
#include "toolwindows/ToolForms.h"

namespace gui = platform::gui;

namespace {

constexpr uint32_t kTemplate = 135;
constexpr uint32_t kSensorCombo = 1043, kMeasurementCombo = 1042;
constexpr uint32_t kTypeTwoPoints = 1049, kTypeSlope = 1051, kTypeOffset = 1050, kTypeOther = 1052;
constexpr uint32_t kReference1 = 1700, kReading1 = 1702, kReference2 = 1138, kReading2 = 1137;
constexpr uint32_t kReference1Units = 1701, kReading1Units = 1703, kReference2Units = 1705, kReading2Units = 1706;
constexpr uint32_t kRead1 = 1704, kRead2 = 1139;
constexpr uint32_t kSlope = 1140, kOffset = 1141, kSlopeUnits = 1707, kOffsetUnits = 1708;
constexpr uint32_t kInitialSlope = 1692, kInitialOffset = 1693, kInitialSlopeUnits = 1694, kInitialOffsetUnits = 1695;
constexpr uint32_t kLiveRaw = 1698, kLiveRawUnits = 1699, kLiveValue = 1696, kLiveValueUnits = 1697;
constexpr uint32_t kLinked = 1039;
constexpr uint32_t kWhyEmpty = 1709;  // says why the dialog holds no sensor

void CalEnable(gui::Window* dlg, uint32_t id, bool on) {
    if (gui::Window* w = dlg->GetDlgItem(id)) w->Enable(on);
}

// The two points of an entry, made when a source gave fewer.
void EnsureTwoPoints(SensorCalibrationDef& entry) {
    // Points already present keep their values and places, so an entry that has two is untouched
    // and addresses taken into its points stay good.
    if (entry.points.size() < 2) entry.points.resize(2);
}

// The line through the two points; false when they share a reference or a reading.
bool LineThrough(const SensorCalibrationDef& e, double* slope, double* offset) {
    // Needs both points to be there, so callers run EnsureTwoPoints first.
    const double ref1 = e.points[0].value, read1 = e.points[0].raw;
    const double ref2 = e.points[1].value, read2 = e.points[1].raw;
    // Equal references would divide by zero here. Equal readings would give a zero slope, which
    // CalibratedValue could not invert.
    if (ref2 == ref1 || read2 == read1) return false;
    const double s = (read2 - read1) / (ref2 - ref1);
    // The offset is the reading at reference zero, averaged over both points. With (reference 0,
    // reading 0.5) and (10, 4.5), the slope is 0.4 and the offset (5 - 0.4 * 10) / 2 = 0.5.
    const double o = (read2 + read1 - s * (ref2 + ref1)) / 2.0;
    // The outputs are written only on success, so on false the caller keeps the values it passed
    // in.
    if (!std::isfinite(s) || !std::isfinite(o)) return false;
    *slope = s;
    *offset = o;
    return true;
}

}  // namespace

CommonCalDlg::CommonCalDlg() : Dialog(LanguageResources::Instance().GetLanguageModule(), kTemplate) {}

CommonCalDlg::~CommonCalDlg() = default;

// Modal: returns when the dialog is closed, with 1 whether it ended by OK or otherwise.
int CommonCalDlg::RunCalibrationDialog() {
    CommonCalDlg dialog;
    dialog.DoModal(nullptr);
    return 1;
}

std::u16string CommonCalDlg::FormatNumber(double value) {
    // An undefined value, such as the NAN from CalibratedValue, leaves its field blank.
    if (!std::isfinite(value)) return u"";
    WString text;
    format.FormatValue(text, value);
    return text.ToU16();
}

void CommonCalDlg::ShowNumber(uint32_t id, double value) { SetFieldText(*this, id, FormatNumber(value)); }

// Point values the dialog writes itself are not read back from their text.
void CommonCalDlg::ShowPointEdit(uint32_t id, double value) {
    // The former state is put back instead of true, so a call made while edits are off leaves them
    // off.
    const bool live = editsLive;
    editsLive = false;
    ShowNumber(id, value);
    editsLive = live;
}

void CommonCalDlg::StartTimer() {
    SetTimer(kTimerId, kTimerPeriod);
    timerRunning = true;
}

void CommonCalDlg::StopTimer() {
    KillTimer(kTimerId);
    timerRunning = false;
}

// Turns a raw reading back into the measured value, the inverse of LineThrough. With points (0,
// 0.5) and (10, 4.5), s is 2.5 and a raw 2.5 gives (10 - 2.5 * 5) / 2 + 2.5 * 2.5 = 5. Too few or
// coinciding points give NAN.
double CommonCalDlg::CalibratedValue(const SensorCalibrationDef& e, double raw) {
    if (e.points.size() < 2) return NAN;
    const double ref1 = e.points[0].value, read1 = e.points[0].raw;
    const double ref2 = e.points[1].value, read2 = e.points[1].raw;
    if (read2 == read1 || ref2 == ref1) return NAN;
    const double s = (ref2 - ref1) / (read2 - read1);
    return (ref2 + ref1 - s * (read2 + read1)) / 2.0 + s * raw;
}

bool CommonCalDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    UseToolNumberTexts(*this, CancelButton::shown);
    // 1.
    DataManager* dm = DataManager::Get();
    // The dialog holds this list until it closes. The current, linked and read pointers, as well
    // as the keys of lines_, all lead into its setups.
    setups.reset(dm ? dm->NewCalibratableSensorList() : nullptr);
    if (!setups || setups->empty()) {
        // An empty dialog says why: the sensors there calibrate themselves.
        SetDlgItemText(kWhyEmpty, LoadResString(veltrix_texts::kTextNothingToCalibrate).View());
        if (gui::Window* why = GetDlgItem(kWhyEmpty)) why->Show(gui::SW_SHOWNA);
        for (uint32_t id : {kSensorCombo, kMeasurementCombo, kTypeTwoPoints, kTypeSlope, kTypeOffset, kTypeOther,
                            kReference1, kReading1, kReference2, kReading2, kRead1, kRead2, kLinked})
            CalEnable(this, id, false);
        return false;
    }
    // 2.
    for (size_t i = 0; i < setups->size(); ++i) {
        SensorSetupRecord* s = (*setups)[i];
        // The combo box returns the position the name landed at, which in a sorted list need not
        // be i. The list index therefore travels as item data, and SelectSensor reads it back from
        // there.
        const auto item =
            SendDlgItemMessage(kSensorCombo, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(s->name.c_str()));
        SendDlgItemMessage(kSensorCombo, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(item),
                           static_cast<gui::LPARAM>(i));
        for (SensorCalibrationDef& e : s->calibrations) {
            EnsureTwoPoints(e);
            // Lines are keyed by the address of the calibration, so a setup's calibrations must
            // not be added to or moved while the dialog is open.
            Line& line = lines_[&e];
            line.valid = LineThrough(e, &line.slope, &line.offset);
            // This copy feeds the initial slope and offset fields. Later recomputing changes only
            // slope, offset and valid.
            line.initialSlope = line.slope;
            line.initialOffset = line.offset;
            line.initialValid = line.valid;
        }
    }
    // 3.
    format.SetNotation(NotationSignificant);
    // The number format has to be complete before SelectSensor below, which already fills fields
    // through it.
    format.SetSignificantDigits(5);
    format.SetZeroSnap(true);
    format.SetZeroBand(1e-8);
    format.SetAutoScientific(true);
    format.SetExponentRange(-4, 4);
    // Setting the selection from code sends no CBN_SELCHANGE, so SelectSensor is called by hand.
    SendDlgItemMessage(kSensorCombo, gui::CB_SETCURSEL, 0);
    SelectSensor(0);
    return true;
}

void CommonCalDlg::SelectSensor(int index) {
    // The index is a combo box position. It is negative when nothing is selected.
    if (!setups || index < 0) return;
    const auto data = SendDlgItemMessage(kSensorCombo, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(index));
    // A failed query gives CB_ERR, which is negative.
    if (data < 0 || static_cast<size_t>(data) >= setups->size()) return;
    currentSetup = (*setups)[static_cast<size_t>(data)];
    SendDlgItemMessage(kMeasurementCombo, gui::CB_RESETCONTENT);
    for (size_t i = 0; i < currentSetup->calibrations.size(); ++i) {
        const auto item =
            SendDlgItemMessage(kMeasurementCombo, gui::CB_ADDSTRING, 0,
                               reinterpret_cast<gui::LPARAM>(currentSetup->calibrations[i].displayName.c_str()));
        SendDlgItemMessage(kMeasurementCombo, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(item),
                           static_cast<gui::LPARAM>(i));
    }
    SendDlgItemMessage(kMeasurementCombo, gui::CB_SETCURSEL, 0);
    // Comes before the timer starts, because it chooses the setup and entry that the ticks read.
    SelectMeasurement(0);
    if (Ready(currentSetup))
        StartTimer();
    else
        StopTimer();
}

void CommonCalDlg::SelectMeasurement(int index) {
    if (!currentSetup || index < 0) return;
    const auto data = SendDlgItemMessage(kMeasurementCombo, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(index));
    if (data < 0 || static_cast<size_t>(data) >= currentSetup->calibrations.size()) return;
    currentEntry = &currentSetup->calibrations[static_cast<size_t>(data)];
    SensorCalibrationDef& e = *currentEntry;
    const Line& line = lines_[currentEntry];
    // 1.
    const std::u16string slopeUnits = e.rawUnits.ToU16() + u"/" + e.units.ToU16();
    // Stays blank when the points the dialog opened with gave no line.
    SetDlgItemText(kInitialSlope, line.initialValid ? FormatNumber(line.initialSlope) : u"");
    SetDlgItemText(kInitialOffset, line.initialValid ? FormatNumber(line.initialOffset) : u"");
    // A slope is raw reading per unit of the reference, so raw V against m shows V/m. The offset
    // is itself a raw reading and takes the raw units alone.
    SetDlgItemText(kInitialSlopeUnits, slopeUnits);
    SetDlgItemText(kInitialOffsetUnits, e.rawUnits.View());
    SetDlgItemText(kLiveRaw, u"");
    SetDlgItemText(kLiveValue, u"");
    SetDlgItemText(kLiveRawUnits, e.rawUnits.View());
    SetDlgItemText(kLiveValueUnits, e.units.View());
    // 2.
    const uint32_t radio = e.kind == kTwoPoints    ? kTypeTwoPoints
                           : e.kind == kSlopeOnly  ? kTypeSlope
                           : e.kind == kOffsetOnly ? kTypeOffset
                                                   : kTypeOther;
    // The call needs the four type buttons to have consecutive ids, here 1049 to 1052.
    CheckRadioButton(kTypeTwoPoints, kTypeOther, radio);
    for (uint32_t id : {kTypeTwoPoints, kTypeSlope, kTypeOffset, kTypeOther})
        CheckDlgButton(id, id == radio ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    // Checking a button from code sends no click, so the type is applied here.
    ApplyType(radio);
    // 3.
    SetDlgItemText(kReference1Units, e.units.View());
    SetDlgItemText(kReference2Units, e.units.View());
    SetDlgItemText(kReading1Units, e.rawUnits.View());
    SetDlgItemText(kReading2Units, e.rawUnits.View());
    SetDlgItemText(kSlopeUnits, slopeUnits);
    SetDlgItemText(kOffsetUnits, e.rawUnits.View());
    // 4.
    editsLive = false;
    ShowNumber(kReference1, e.points[0].value);
    ShowNumber(kReading1, e.points[0].raw);
    ShowNumber(kReference2, e.points[1].value);
    ShowNumber(kReading2, e.points[1].raw);
    editsLive = true;
    // A typed point is taken whole when its field is left (or at OK), then the line follows.
    const auto taken = [this] {
        if (!currentEntry) return;
        // Marks the entry for OnOK, which refuses a changed calibration that has no valid line.
        lines_[currentEntry].changed = true;
        Recompute();
    };
    const WString reading1 = LoadResString(veltrix_texts::kTextCalPoint1Reading);
    const WString reading2 = LoadResString(veltrix_texts::kTextCalPoint2Reading);
    // The number fields write straight into the points through these addresses, so the points of
    // an entry must not be resized while it is shown.
    Numbers().Add({.id = kReference1, .value = &e.points[0].value, .taken = taken});
    Numbers().Add({.id = kReading1, .value = &e.points[0].raw, .taken = taken, .name = reading1.ToU16()});
    Numbers().Add({.id = kReference2, .value = &e.points[1].value, .taken = taken});
    Numbers().Add({.id = kReading2, .value = &e.points[1].raw, .taken = taken, .name = reading2.ToU16()});
    // Fills the slope and offset fields and, for the slope and offset types, the point that is
    // derived from the line.
    Recompute();
    // 5.
    if (Ready(currentSetup)) {
        // One reading that first brings the sensor's settings up to date.
        SampleRecord sample{};
        // The sample itself is dropped; the averages come from OnTimerTick. A null source fails
        // the cast and is then caught by the second test.
        if (auto* pnp = dynamic_cast<PlindoManager*>(currentSetup->source))
            pnp->ReadValue(e.rawMeasurementId, &sample, true);
        else if (currentSetup->source)
            currentSetup->source->ReadValue(e.rawMeasurementId, &sample);
        readSetup = currentSetup;
        readEntry = currentEntry;
        // Samples of the measurement shown before must not enter the new average, and a sweep
        // still under way ends here.
        sum = 0.0;
        count = 0;
        sweepIndex = -1;
    } else {
        // Without a setup and entry to read, OnTimerTick returns at once.
        readSetup = nullptr;
        readEntry = nullptr;
    }
    // 6.
    linkedSetups.clear();
    linkedEntries.clear();
    // The two lists run in parallel: the same index gives a calibration and the setup it belongs
    // to. They are built anew for each selection, since the units to match change with it.
    for (SensorSetupRecord* s : *setups) {
        if (!Ready(s)) continue;
        // Only the current entry is left out, so another calibration of the same sensor with equal
        // units is linked too. The raw units are not compared.
        for (SensorCalibrationDef& other : s->calibrations)
            if (&other != currentEntry && other.units.View() == e.units.View()) {
                linkedSetups.push_back(s);
                linkedEntries.push_back(&other);
            }
    }
}

void CommonCalDlg::ApplyType(uint32_t radioId) {
    if (!currentEntry) return;
    const bool ready = Ready(currentSetup);
    switch (radioId) {
        case kTypeTwoPoints:
            // The type goes directly into the setup's entry, and RecomputeEntry later goes by it.
            currentEntry->kind = kTwoPoints;
            for (uint32_t id : {kReference1, kReading1, kReference2, kReading2}) CalEnable(this, id, true);
            // Taking a reading needs a ready sensor, while points can be typed without one.
            CalEnable(this, kRead1, ready);
            CalEnable(this, kRead2, ready);
            break;
        case kTypeSlope:
            currentEntry->kind = kSlopeOnly;
            // The first point is derived from the kept offset, so only the second is open to
            // entry.
            for (uint32_t id : {kReference1, kReading1, kRead1}) CalEnable(this, id, false);
            CalEnable(this, kReference2, true);
            CalEnable(this, kReading2, true);
            CalEnable(this, kRead2, ready);
            break;
        case kTypeOffset:
            currentEntry->kind = kOffsetOnly;
            CalEnable(this, kReference1, true);
            CalEnable(this, kReading1, true);
            CalEnable(this, kRead1, ready);
            // The second point is derived from the kept slope, so only the first is open to entry.
            for (uint32_t id : {kReference2, kReading2, kRead2}) CalEnable(this, id, false);
            break;
        // Any other type leaves the kind and the enabled fields as they are.
        default: break;
    }
}

void CommonCalDlg::RecomputeEntry(SensorCalibrationDef& e) {
    EnsureTwoPoints(e);
    Line& line = lines_[&e];
    if (e.kind == kSlopeOnly) {
        // Pins the first point to the offset, so that only the slope follows the second. With
        // offset 0.5 and a second point (10, 6.5), the line becomes slope 0.6, offset still 0.5.
        e.points[0].value = 0.0;
        e.points[0].raw = line.offset;
    } else if (e.kind == kOffsetOnly) {
        // Moves the second reading so that the slope is kept. With slope 0.4, a first point (0,
        // 0.7) and a second reference of 10, the reading becomes 10 * 0.4 + 0.7 = 4.7.
        e.points[1].raw = (e.points[1].value - e.points[0].value) * line.slope + e.points[0].raw;
    }
    // Separate variables let the last valid slope and offset survive points that coincide; the two
    // branches above build on them next time.
    double slope = 0.0, offset = 0.0;
    line.valid = LineThrough(e, &slope, &offset);
    if (line.valid) {
        line.slope = slope;
        line.offset = offset;
    }
}

void CommonCalDlg::Recompute() {
    if (!currentEntry) return;
    SensorCalibrationDef& e = *currentEntry;
    RecomputeEntry(e);
    if (e.kind == kSlopeOnly) {
        // RecomputeEntry may have moved this derived point, so its fields are written again.
        ShowPointEdit(kReference1, e.points[0].value);
        ShowPointEdit(kReading1, e.points[0].raw);
    } else if (e.kind == kOffsetOnly) {
        ShowPointEdit(kReference2, e.points[1].value);
        ShowPointEdit(kReading2, e.points[1].raw);
    }
    const Line& line = lines_[currentEntry];
    // An invalid line shows blank, although the last valid values are still stored.
    SetDlgItemText(kSlope, line.valid ? FormatNumber(line.slope) : u"");
    SetDlgItemText(kOffset, line.valid ? FormatNumber(line.offset) : u"");
}

void CommonCalDlg::TakeReading(int point) {
    // The value taken is lastReading, the latest full average, not a new sample.
    if (!currentEntry || !Ready(currentSetup) || (point != 1 && point != 2)) return;
    SensorCalibrationDef& e = *currentEntry;
    CalibrationPoint& p = e.points[static_cast<size_t>(point - 1)];
    const bool linked = IsDlgButtonChecked(kLinked) == gui::BST_CHECKED;
    // 1. The reference follows the line, so that the line does not move.
    if (linked && e.kind != kTwoPoints) {
        // Must come before the raw value is replaced, since it uses the line through the old
        // points. On slope 0.4 and offset 0.5, a reading of 2.5 gives reference 5, a point on that
        // same line. Without a line the reference stays as it was.
        const double value = CalibratedValue(e, lastReading);
        if (std::isfinite(value)) {
            p.value = value;
            ShowPointEdit(point == 1 ? kReference1 : kReference2, value);
        }
    }
    // 2.
    p.raw = lastReading;
    ShowPointEdit(point == 1 ? kReading1 : kReading2, lastReading);
    lines_[currentEntry].changed = true;
    Recompute();
    // 3.
    if (linked && !linkedEntries.empty()) {
        // From here the ticks read the linked sensors one after another. The sum starts afresh so
        // that samples of the current sensor do not enter the first linked average.
        sweepIndex = 0;
        sweepPoint = point;
        readSetup = linkedSetups[0];
        readEntry = linkedEntries[0];
        sum = 0.0;
        count = 0;
        // During a sweep this field shows which sensor is being read. The current one counts as
        // the first, so the linked ones start at 2.
        SetDlgItemText(kLiveRaw, u"2");
        SetDlgItemText(kLiveValue, u"");
    }
}

void CommonCalDlg::OnTimerTick() {
    if (!readSetup || !readEntry) return;
    // 1.
    SampleRecord sample{};
    if (!readSetup->source || readSetup->source->ReadValue(readEntry->rawMeasurementId, &sample) != 0 ||
        sample.valueCount < 1) {
        SetDlgItemText(kLiveRaw, u"");
        SetDlgItemText(kLiveValue, u"");
        // A failed read ends everything at once: the sensor is marked as not connected, a sweep is
        // dropped and the timer stops. Linked calibrations already done keep their new points.
        readSetup->connected = 0;
        readSetup = nullptr;
        readEntry = nullptr;
        sweepIndex = -1;
        StopTimer();
        return;
    }
    // 2.
    sum += sample.values[0];
    // Only the tick that completes the set goes on; the ones before it just add to the sum.
    if (++count < averageCount) return;
    const double average = sum / averageCount;
    sum = 0.0;
    count = 0;
    // 3.
    if (sweepIndex < 0 || readEntry == currentEntry) {
        // This is the value TakeReading uses. It is not touched while a sweep reads other sensors.
        lastReading = average;
        ShowNumber(kLiveRaw, average);
        if (currentEntry) ShowNumber(kLiveValue, CalibratedValue(*currentEntry, average));
        return;
    }
    // 4.
    SensorCalibrationDef& linked = *linkedEntries[static_cast<size_t>(sweepIndex)];
    EnsureTwoPoints(linked);
    CalibrationPoint& p = linked.points[static_cast<size_t>(sweepPoint - 1)];
    // The linked point shares the reference of the current one but keeps its own sensor's average
    // as the reading.
    p.value = currentEntry->points[static_cast<size_t>(sweepPoint - 1)].value;
    p.raw = average;
    // Has to be set before RecomputeEntry, which chooses the derived point by kind.
    linked.kind = currentEntry->kind;
    lines_[&linked].changed = true;
    RecomputeEntry(linked);
    ++sweepIndex;
    if (static_cast<size_t>(sweepIndex) < linkedEntries.size()) {
        readSetup = linkedSetups[static_cast<size_t>(sweepIndex)];
        readEntry = linkedEntries[static_cast<size_t>(sweepIndex)];
        WString text;
        // Index 1 is the second linked sensor and so shows as 3.
        text.Format(u"%d", static_cast<int32_t>(sweepIndex + 2));
        SetDlgItemText(kLiveRaw, text.View());
    } else {
        // The sweep is done, and the ticks return to the live reading of the current sensor.
        sweepIndex = -1;
        readSetup = currentSetup;
        readEntry = currentEntry;
        SetDlgItemText(kLiveRaw, u"");
    }
}

void CommonCalDlg::OnOK() {
    // Takes in values still being typed before the lines are checked. When one is refused, the
    // dialog stays open.
    if (!Numbers().JudgeAll()) return;
    // A changed calibration whose points coincide would reach the sensor as an infinite slope.
    if (setups)
        for (SensorSetupRecord* s : *setups)
            for (SensorCalibrationDef& e : s->calibrations) {
                const Line& line = lines_[&e];
                // A calibration that had no line from the start and was not changed does not hold
                // up OK.
                if (!line.changed || line.valid) continue;
                WString text;
                text.FormatId(veltrix_texts::kTextCalibrationPointsCoincide, e.displayName.c_str());
                if (UiServices* ui = GetUiServices()) ui->ShowMessage(text, kMessageWarning, nullptr, nullptr);
                // The dialog stays open and its timer keeps running, so the points can be
                // corrected.
                return;
            }
    // Stopped first, so that no tick reads a sensor while the changes are handed over.
    StopTimer();
    // Each setup is told, whether or not its calibrations were changed.
    if (setups)
        for (SensorSetupRecord* s : *setups) s->Changed(kSetupChangeCalibration);
    EndDialog(gui::IDOK);
}

bool CommonCalDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kSensorCombo && code == gui::CBN_SELCHANGE) {
        SelectSensor(static_cast<int>(SendDlgItemMessage(kSensorCombo, gui::CB_GETCURSEL)));
        return true;
    }
    if (id == kMeasurementCombo && code == gui::CBN_SELCHANGE) {
        SelectMeasurement(static_cast<int>(SendDlgItemMessage(kMeasurementCombo, gui::CB_GETCURSEL)));
        return true;
    }
    if (code == gui::BN_CLICKED &&
        (id == kTypeTwoPoints || id == kTypeSlope || id == kTypeOffset || id == kTypeOther)) {
        ApplyType(id);
        return true;
    }
    if (code == gui::BN_CLICKED && (id == kRead1 || id == kRead2)) {
        TakeReading(id == kRead1 ? 1 : 2);
        return true;
    }
    // The point fields are read whole by the dialog's number fields, never while typed.
    if (code == gui::EN_CHANGE && (id == kReference1 || id == kReading1 || id == kReference2 || id == kReading2))
        return true;
    return Dialog::OnCommand(id, code, ctl);
}

gui::LRESULT CommonCalDlg::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_TIMER && wParam == kTimerId) {
        // A tick already queued can still arrive after KillTimer, and the flag discards it.
        if (timerRunning) OnTimerTick();
        return 0;
    }
    // Covers the ways of closing that do not pass through OnOK, such as Cancel.
    if (msg == gui::WM_DESTROY) StopTimer();
    return Dialog::WindowProc(msg, wParam, lParam);
}
