// The Calibrate Sensors dialog: the two-point linear calibrations of the sensors' derived measurements,
// edited as "2 Point", "1 Point Slope" or "1 Point Offset", for one measurement or for every similar one,
// with the raw reading shown live. Nothing reaches a measurement before OK; a row whose two points share
// their calibrated or raw value defines no line and keeps the measurement's old points.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fw/apps/choice_lists.h"
#include "fw/apps/sensors.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"

namespace fw {

namespace {

constexpr uint8_t kDerivedLinear = 7;  // the datasheet type of a measurement with a two-point calibration
// Both choice lists of the form stop at this length. Groups and measurements beyond it cannot be
// picked, yet they stay in groups, so ApplyToSimilar and WriteAll still reach them.
constexpr size_t kMaxChoices = 31;
constexpr uint16_t kIconCalibrated = 1020, kIconRaw = 1072;
constexpr int kReadoutFont = 1;
// Stands in the readout for the calibrated value while the row's points define no line.
constexpr const char16_t* kNoLine = u"\u2010\u2010\u2010\u2010";

constexpr ChoiceText kSimilarChoices[] = {{texts::kTextCalibrateAllSimilarMeasurements, 1},
                                          {texts::kTextCalibrateSelectedMeasurementOnly, 0}};
// The values are the codes CalibrationRow::type holds, tested here as plain numbers: 1 leaves both
// points free, 2 derives point 1 and 3 derives the raw value of point 2.
constexpr ChoiceText kTypeChoices[] = {
    {texts::kTextN2Point, 1}, {texts::kTextN1PointSlope, 2}, {texts::kTextN1PointOffset, 3}};

}  // namespace

// Keeps the points and the line raw = slope * cal + intercept in step after an edit. The point the
// method does not let the user edit is first derived from the last slope or intercept, then both
// are worked out again from the two points, so the stored line has to be current before the edit.
void CalibrationRow::Recompute() {
    if (type == 2) {
        // One-point slope pins the line where it crosses calibrated 0, so only the second point
        // can turn it.
        cal1 = 0;
        raw1 = intercept;
    } else if (type == 3) {
        // One-point offset keeps the slope and shifts the line. With slope 0.2 and calibrated
        // values 0 and 10, changing raw1 from 1 to 2 moves raw2 to 2 + 10 * 0.2 = 4.
        raw2 = raw1 + (cal2 - cal1) * slope;
    }
    // Points that define no line keep the last slope; OK refuses to write them.
    if (!Defined()) return;
    slope = (raw2 - raw1) / (cal2 - cal1);
    // The line passes through the midpoint of both points. For (cal, raw) points (0, 1) and (10,
    // 3) the slope is 0.2 and the intercept is (4 - 0.2 * 10) / 2 = 1.
    intercept = ((raw1 + raw2) - slope * (cal1 + cal2)) / 2;
}

// Runs the line the other way, from raw to calibrated, straight from the points and not from slope
// and intercept. With points (0, 1) and (10, 3), raw 2 gives k = 5 and 5 * 2 + (10 - 5 * 4) / 2 =
// 5. On false, out is left unwritten, so callers must test the result.
bool CalibrationRow::Calibrated(double raw, double* out) const {
    if (!Defined()) return false;
    const double k = (cal2 - cal1) / (raw2 - raw1);
    *out = k * raw + ((cal1 + cal2) - k * (raw1 + raw2)) / 2;
    return true;
}

// Copies each linear calibration into an editable row. The form later binds to the addresses of
// row fields, so neither groups nor their rows may be added or removed once BuildForm has run.
CalibrateSensorsDialog::CalibrateSensorsDialog(const std::vector<Sensor*>& sensors, Sensor* initial)
    : FormDialog(GetUiText(texts::kTextCalibrateSensors), kSensorsListId), initialSensor(initial) {
    for (Sensor* s : sensors) {
        CalibrationGroup group{s, {}};
        for (SensorMeasurement* m = s->measurements; m; m = m->next) {
            if (m->dataType != kDerivedLinear) continue;
            CalibrationRow row;
            row.source = m->dataSource;
            // Measurements are remembered by id, and WriteAll looks them up again on OK.
            row.measurementId = m->id;
            const WString name = row.source ? row.source->GetName() : m->name;
            row.units = row.source ? row.source->GetUnits() : m->axis[1].units;
            if (row.units.IsEmpty())
                row.label = name;
            else
                row.label.Format(GetUiText(texts::kTextSymbol564), name.c_str(), row.units.c_str());
            // The first source id names the measurement whose live value this one is computed
            // from; ReadAverage is called with it.
            row.rawId = uint16_t(m->sourceIds[0]);
            const SensorMeasurement* raw = s->FindMeasurement(row.rawId);
            row.rawUnits = raw ? (raw->dataSource ? raw->dataSource->GetUnits() : raw->axis[1].units) : WString();
            if (row.rawUnits.IsEmpty()) row.rawUnits = WString(u"Units");
            row.sensorActive = s->IsActive();
            // Only when both flags are set does the row open with two free points; otherwise it
            // opens as a one-point slope.
            row.type = m->type7Flags[0] && m->type7Flags[2] ? 1 : 2;
            // The constants alternate raw and calibrated for point 1, then point 2. WriteAll must
            // store them in the same order.
            row.raw1 = m->constants[0];
            row.cal1 = m->constants[1];
            row.raw2 = m->constants[2];
            row.cal2 = m->constants[3];
            // Equal points would divide by zero here, so such a row keeps its initial slope and
            // intercept.
            if (row.Defined()) {
                row.slope = (row.raw2 - row.raw1) / (row.cal2 - row.cal1);
                row.intercept = ((row.raw1 + row.raw2) - row.slope * (row.cal1 + row.cal2)) / 2;
            }
            group.rows.push_back(row);
        }
        // A sensor without a linear calibration gets no group. With no groups at all,
        // RunCalibrateSensorsDialog shows a message and never opens the form.
        if (!group.rows.empty()) groups.push_back(std::move(group));
    }
    numberFormat.SetNotation(NotationSignificant);
    numberFormat.SetSignificantDigits(4);
    numberFormat.SetAutoScientific(true);
    numberFormat.SetExponentRange(-4, 4);
    numberFormat.SetZeroSnap(true);
    numberFormat.SetZeroBand(1e-8);
}

bool CalibrateSensorsDialog::OnCreate() {
    PopupWindow::OnCreate();
    if (menu) {
        // The keys start without text; BuildForm labels just those whose point the calibration
        // type lets the user read.
        menu->AddItem(kReadPoint1, u"");
        menu->AddItem(kReadPoint2, u"");
    }
    const GuiRect c = GetClientRect();
    const int16_t line = int16_t(GetFontHeightById(kReadoutFont));
    readout = {c.x, int16_t(c.y + c.height - line), c.width, line};
    // The list ends one text line early, so that the live readout has the bottom strip to itself.
    list = new FormList({int16_t(c.x + 2), int16_t(c.y + 2), int16_t(c.width - 4), int16_t(c.height - 4 - line)},
                        kSensorsListId, u"", this, &canvas);
    list->focusable = 1;
    AddControl(list);
    // -1 means not chosen yet; BuildForm turns it into a real index.
    selectedGroup = selectedRow = -1;
    allSimilar = 0;
    return true;
}

bool CalibrateSensorsDialog::OnActivate() {
    SetFocus(kSensorsListId);
    BuildForm();
    return true;
}

void CalibrateSensorsDialog::Draw() {
    FormDialog::Draw();
    readoutShown = false;
}

// Gives null for an unset or outdated selection, so callers test the pointer in place of checking
// both indexes.
CalibrationRow* CalibrateSensorsDialog::SelectedRow() {
    if (selectedGroup < 0 || size_t(selectedGroup) >= groups.size()) return nullptr;
    std::vector<CalibrationRow>& rows = groups[size_t(selectedGroup)].rows;
    return selectedRow >= 0 && size_t(selectedRow) < rows.size() ? &rows[size_t(selectedRow)] : nullptr;
}

WString CalibrateSensorsDialog::FormatNumber(double v) {
    numberFormat.SetValue(v);
    return WString(numberFormat.FormatText().c_str());
}

// Rebuilds the whole form, since the group, the measurement and the calibration type decide which
// rows exist. The rows bind straight to the selected CalibrationRow, so edits land there without a
// copy step.
void CalibrateSensorsDialog::BuildForm() {
    // Taken before Clear(), so that the cursor can return to the same line after the rebuild.
    const int remembered = list->selectedRow;
    list->Clear();
    if (selectedGroup < 0 && !groups.empty()) selectedGroup = 0;
    if (initialSensor) {
        for (size_t g = 0; g < groups.size(); ++g)
            if (groups[g].sensor == initialSensor) {
                selectedGroup = int32_t(g);
                // The initial sensor counts once; left set, it would override the user's own
                // choice of group at the next rebuild.
                initialSensor = nullptr;
                break;
            }
    }
    groupChoices.clear();
    for (size_t g = 0; g < groups.size() && g < kMaxChoices; ++g)
        groupChoices.push_back({groups[g].sensor->name.c_str(), 0, int32_t(g)});
    groupChoices.push_back({});
    rowChoices.clear();
    if (selectedGroup >= 0 && size_t(selectedGroup) < groups.size()) {
        const CalibrationGroup& group = groups[size_t(selectedGroup)];
        for (size_t r = 0; r < group.rows.size() && r < kMaxChoices; ++r)
            rowChoices.push_back({group.rows[r].label.c_str(), 0, int32_t(r)});
        if (selectedRow < 0)
            selectedRow = group.sensor->sensorId == kSensorIdClassicAdapter && group.rows.size() > 1 ? 1 : 0;
    }
    rowChoices.push_back({});
    if (menu) {
        // Both read keys are blanked first, so a key of the former type does not keep its label.
        menu->SetItemText(kReadPoint1, u"");
        menu->SetItemText(kReadPoint2, u"");
    }
    if (CalibrationRow* row = SelectedRow()) {
        auto add = [this](uint16_t id, const char16_t* label, int32_t icon) {
            auto* item = new FormItem(id, label, icon, 0, 1);
            list->AddItem(item);
            return item;
        };
        add(kRowGroup, u"", 0)->BindInteger(&selectedGroup, groupChoices.data(), 0, 0, 1, false);
        add(kRowMeasurement, u"", 0)->BindInteger(&selectedRow, rowChoices.data(), 0, 0, 1, false);
        add(kRowSimilar, u"", 0)->BindInteger(&allSimilar, Choices(kSimilarChoices).data(), 0, 0, 1, false);
        add(kRowType, GetUiText(texts::kTextCalibrationType), 0)
            ->BindInteger(&row->type, Choices(kTypeChoices).data(), 0, 0, 1, false);
        const FormNumberFormat f{4, true};
        auto point = [&](uint16_t id, unsigned text, const WString& units, int32_t icon, double* value) {
            WString label;
            label.Format(GetUiText(text), units.c_str());
            add(id, label.c_str(), icon)->BindDouble(value, f, 0, 0, 1.0, false);
        };
        if (row->type == 1 || row->type == 3) {
            point(kRowCal1, texts::kTextPt1, row->units, kIconCalibrated, &row->cal1);
            point(kRowRaw1, texts::kTextPt1, row->rawUnits, kIconRaw, &row->raw1);
            if (menu) menu->SetItemText(kReadPoint1, GetUiText(texts::kTextReadPt1));
        }
        if (row->type == 1 || row->type == 2) {
            point(kRowCal2, texts::kTextPt2, row->units, kIconCalibrated, &row->cal2);
            point(kRowRaw2, texts::kTextPt2, row->rawUnits, kIconRaw, &row->raw2);
            if (menu) menu->SetItemText(kReadPoint2, GetUiText(texts::kTextReadPt2));
        }
    }
    Draw();
    list->SelectRow(remembered, true);
    App().SetSoftKeyMenu(menu);
    // The next idle reading asks the manager to start, as the selection may now point at another
    // sensor.
    firstReading = true;
}

void CalibrateSensorsDialog::OnFormItemChanged(uint16_t id) {
    switch (id) {
        case kRowGroup:
            // The old index belongs to the former group; -1 lets BuildForm pick that group's
            // default row.
            selectedRow = -1;
            BuildForm();
            break;
        case kRowMeasurement:
        case kRowType: BuildForm(); break;
        case kRowCal1:
        case kRowRaw1:
        case kRowCal2:
        case kRowRaw2:
            if (CalibrationRow* row = SelectedRow()) {
                row->Recompute();
                // The points the method keeps are shown anew.
                list->RefreshAll();
                list->Draw();
            }
            break;
        default: break;
    }
}

// Averages kLiveReadings readings taken in a row. A single failed one fails the whole average and
// leaves out unwritten.
bool CalibrateSensorsDialog::ReadAverage(Sensor* sensor, uint16_t rawId, bool start, double* out) {
    SensorManager* manager = TheSensorManager();
    if (!manager) return false;
    double sum = 0;
    for (int i = 0; i < kLiveReadings; ++i) {
        double v = 0;
        // The start request goes with the first reading of the series only.
        if (manager->ReadLiveValue(sensor, rawId, &v, start && i == 0) != 0) return false;
        sum += v;
    }
    *out = sum / kLiveReadings;
    return true;
}

void CalibrateSensorsDialog::EraseReadout() {
    canvas.SetBackColor(0);
    canvas.EraseRect(readout);
    readoutShown = false;
}

void CalibrateSensorsDialog::DrawReadout(const CalibrationRow& row) {
    canvas.SetPenColor(1);
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    canvas.SelectFont(kReadoutFont);
    double calibrated = 0;
    const WString value = row.Calibrated(liveAverage, &calibrated) ? FormatNumber(calibrated) : WString(kNoLine);
    WString left, right;
    left.Format(GetUiText(texts::kTextSymbol564), value.c_str(), row.units.c_str());
    right.Format(GetUiText(texts::kTextSymbol564), FormatNumber(liveAverage).c_str(), row.rawUnits.c_str());
    // The right half takes the remainder of an odd width: 161 pixels split into 80 and 81.
    const int16_t half = int16_t(readout.width / 2);
    canvas.DrawText(left.c_str(), {readout.x, readout.y, half, readout.height}, kTextErase | kTextClip,
                    kIconCalibrated);
    canvas.DrawText(right.c_str(),
                    {int16_t(readout.x + half), readout.y, int16_t(readout.width - half), readout.height},
                    kTextErase | kTextClip, kIconRaw);
    readoutShown = true;
}

void CalibrateSensorsDialog::OnIdle() {
    if (sensorGone) return;
    const uint32_t now = Now();
    // Unsigned subtraction keeps the interval right even when the millisecond counter wraps past
    // zero.
    if (now - lastRead < kReadIntervalMs) return;
    lastRead = now;
    CalibrationRow* row = SelectedRow();
    if (!row || !row->sensorActive) return;
    double average = 0;
    if (!ReadAverage(groups[size_t(selectedGroup)].sensor, row->rawId, firstReading, &average)) {
        EraseReadout();
        // A failed read stops further polling of this row, and ReadPoint refuses it from then on.
        row->sensorActive = false;
        return;
    }
    firstReading = false;
    liveAverage = average;
    DrawReadout(*row);
}

// Gives the chosen row's calibrated value to each other active row with the same units, and pairs
// it with that row's own raw average. All these sensors are therefore expected to be measuring the
// same quantity at this moment.
void CalibrateSensorsDialog::ApplyToSimilar(int point) {
    CalibrationRow* chosen = SelectedRow();
    if (!chosen) return;
    for (CalibrationGroup& group : groups)
        for (CalibrationRow& row : group.rows) {
            if (&row == chosen || !group.sensor->IsActive() || !row.sensorActive) continue;
            // Units are compared as text, so rows in different units of one quantity do not match.
            if (row.units.View() != chosen->units.View()) continue;
            (point == 1 ? row.cal1 : row.cal2) = point == 1 ? chosen->cal1 : chosen->cal2;
            row.type = chosen->type;
            double average = 0;
            if (!ReadAverage(group.sensor, row.rawId, false, &average)) {
                EraseReadout();
                row.sensorActive = false;
                continue;
            }
            (point == 1 ? row.raw1 : row.raw2) = average;
            // The row's own slope or intercept fills in its other point; only the type and one
            // calibrated value come from the chosen row.
            row.Recompute();
        }
}

// Takes the last average OnIdle stored as the raw value of the point. A point that the calibration
// type derives is refused, because Recompute would overwrite it.
void CalibrateSensorsDialog::ReadPoint(int point) {
    CalibrationRow* row = SelectedRow();
    if (sensorGone || !row || !row->sensorActive) return;
    if (point == 1) {
        if (row->type != 1 && row->type != 3) return;
        double calibrated = 0;
        // For an offset shared with similar sensors the chosen one is the reference: its present
        // calibrated reading becomes the target value, its own line stays where it is, and the
        // others are shifted to match.
        if (row->type == 3 && allSimilar && row->Calibrated(liveAverage, &calibrated)) row->cal1 = calibrated;
        row->raw1 = liveAverage;
    } else {
        if (row->type != 1 && row->type != 2) return;
        row->raw2 = liveAverage;
    }
    row->Recompute();
    list->RefreshAll();
    list->Draw();
    // Must follow the update of the chosen row, whose calibrated value and type are handed on.
    if (allSimilar) ApplyToSimilar(point);
}

// Copies the rows into the measurements, narrowing double to float. Rows that define no line are
// skipped and named together in one message at the end.
bool CalibrateSensorsDialog::WriteAll() {
    WString refused;
    for (CalibrationGroup& group : groups) {
        for (const CalibrationRow& row : group.rows) {
            SensorMeasurement* m = group.sensor->FindMeasurement(row.measurementId);
            if (!m) continue;
            if (!row.Defined()) {
                if (!refused.IsEmpty()) refused += WString(u", ");
                refused += row.label;
                continue;
            }
            m->constants[0] = float(row.raw1);
            m->constants[1] = float(row.cal1);
            m->constants[2] = float(row.raw2);
            m->constants[3] = float(row.cal2);
        }
        // Runs once per sensor, after all its constants are in place.
        group.sensor->RecomputeCalibration(true);
    }
    App().MarkModified(true);
    App().experimentUntitled = false;
    if (!refused.IsEmpty()) ShowMessageOkF(GetUiText(texts::kTextCalibrationPointsEqual), refused.c_str());
    return true;
}

bool CalibrateSensorsDialog::OnMenuCommand(uint16_t id, bool flag) {
    switch (id) {
        case kReadPoint1: ReadPoint(1); return true;
        case kReadPoint2: ReadPoint(2); return true;
        case kButtonOk:
            // After a detach the sensor pointers in groups may no longer be valid, so nothing is
            // written.
            if (!sensorGone) WriteAll();
            break;
        default: break;
    }
    return PopupWindow::OnMenuCommand(id, flag);
}

void CalibrateSensorsDialog::OnSensorDetached(uint32_t key) {
    // The sensor may be gone already: nothing of the groups is touched again.
    sensorGone = true;
    EndModal(kButtonCancel);
    if (owner) owner->OnSensorDetached(key);
}

bool RunCalibrateSensorsDialog(const std::vector<Sensor*>& sensors, Sensor* initial) {
    CalibrateSensorsDialog dialog(sensors, initial);
    // An empty form would leave the user guessing: without a measurement to calibrate the box says why.
    if (dialog.groups.empty()) {
        if (initial)
            ShowMessageOkF(GetUiText(texts::kTextNothingToCalibrateOn), initial->name.c_str());
        else
            ShowMessageOkF(u"%ls", GetUiText(texts::kTextNothingToCalibrate));
        return false;
    }
    // True only for OK; a cancelled dialog drops the edited rows together with the dialog object.
    return dialog.DoModal() == kButtonOk;
}

}  // namespace fw
