// The Data Properties dialog: a column's name, units and number format (style, digits, the exponents of
// automatic scientific notation and the zero band) in one form. Nothing reaches the column before OK (or
// "Graph" when the dialog was opened for a new keyboard column); every edited row marks the experiment
// changed at once.
#include <cmath>
#include <cstdint>

#include "fw/apps/sensors.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"

namespace fw {

namespace {

// How the form shows a float with a number format's digits.
FormNumberFormat RowFormat(const ::NumberFormat& f) {
    FormNumberFormat out;
    // Geographic style shows three decimals whatever digit count is stored, matching the 3 that
    // choosing this style sets.
    out.decimals = int16_t(f.GetNotation() == NotationGeographic ? 3 : f.GetDigits());
    out.autoExponent = f.GetNotation() != NotationFixed;
    return out;
}

void CopyText(const WString& from, char16_t* to) {
    const std::u16string_view v = from.View();
    // One place is held back for the terminating zero, so a longer name or unit is cut to
    // kFieldChars - 1 characters.
    const size_t n = std::min(v.size(), DataPropertiesValues::kFieldChars - 1);
    std::copy_n(v.data(), n, to);
    to[n] = 0;
}

}  // namespace

DataPropertiesValues& SharedDataProperties() {
    // One instance serves every dialog and outlives each of them: the rows bind to its fields, and
    // EditDataProperties reads the result after the dialog is destroyed. Two of these dialogs open
    // at once would overwrite each other's values.
    static DataPropertiesValues values;
    return values;
}

DataPropertiesDialog::DataPropertiesDialog(LoggerDataSource* s)
    : FormDialog(GetUiText(texts::kTextDataProperties), kSensorsListId), source(s) {
    // Works on a copy of the column's format, from which OnCreate fills the edit fields.
    if (source) SharedDataProperties().format = source->GetNumberFormat(1);
}

bool DataPropertiesDialog::OnCreate() {
    PopupWindow::OnCreate();
    if (extraKeys && menu) {
        menu->SetItemText(kButtonCancel, GetUiText(texts::kTextNoData));
        // Graph ends up in EditDataProperties as an answer of its own and stores the values just
        // as OK does.
        menu->AddItem(uint16_t(kDataPropertiesGraph), GetUiText(texts::kTextGraph));
    }
    DataPropertiesValues& v = SharedDataProperties();
    // The style texts follow the current language; the values stay.
    const FormChoice styles[] = {{GetUiText(texts::kTextFixedDecimals), 0, NotationFixed},
                                 {GetUiText(texts::kTextSignificantFigures), 0, NotationSignificant},
                                 {GetUiText(texts::kTextScientificNotation), 0, NotationScientific},
                                 {GetUiText(texts::kTextEngineeringNotation), 0, NotationEngineering},
                                 {u"NSEW 000°00.000", 0, kNotationGeographic},
                                 {}};
    std::copy(std::begin(styles), std::end(styles), v.styles);
    CopyText(source->GetName(), v.name);
    CopyText(source->GetUnits(), v.units);
    // The rows need plain variables to bind to, so the format is unpacked here; OnFormItemChanged
    // carries each edit back into v.format.
    v.notation = v.format.GetNotation();
    v.digits = v.format.GetDigits();
    v.exponentLow = v.format.GetExponentLow();
    v.exponentHigh = v.format.GetExponentHigh();
    double low = 0, high = 0;
    v.format.GetZeroBand(low, high);
    // A format with zero snapping off shows a band of 0, and the sign of the lower bound is
    // dropped: a band from -0.01 to 0.01 is edited as 0.01.
    v.zeroBand = v.format.GetZeroSnap() ? float(std::fabs(low)) : 0.0f;

    AddList(2);
    auto* name = new FormItem(kRowName, GetUiText(texts::kTextMeasurementName), 0, 0, 1);
    name->BindText(v.name, DataPropertiesValues::kFieldChars);
    list->AddItem(name);
    auto* units = new FormItem(kRowUnits, GetUiText(texts::kTextMeasurementUnit), 0, 0, 1);
    units->BindText(v.units, DataPropertiesValues::kFieldChars);
    list->AddItem(units);
    // A text column has no number format, so its form ends after name and units.
    if (source->IsText(1)) return true;

    auto* style = new FormItem(kRowStyle, GetUiText(texts::kTextNumericStyle), 0, 0, 1);
    style->BindInteger(&v.notation, v.styles, 0, 0, 1, false);
    list->AddItem(style);
    digitsRow = new FormItem(kRowDigits, GetUiText(texts::kTextNumberOfDigits), 0, 0, 1);
    digitsRow->BindInteger(&v.digits, nullptr, 0, 10, 1, false);
    list->AddItem(digitsRow);
    auto* lowRow = new FormItem(kRowLow, GetUiText(texts::kTextEeForExponent), 0, 0, 1);
    lowRow->BindInteger(&v.exponentLow, nullptr, -10, 10, 1, false);
    list->AddItem(lowRow);
    auto* highRow = new FormItem(kRowHigh, GetUiText(texts::kTextEeForExponent529), 0, 0, 1);
    highRow->BindInteger(&v.exponentHigh, nullptr, -10, 10, 1, false);
    list->AddItem(highRow);
    display = v.format;
    display.SetZeroSnap(false);
    display.SetLimitCheck(false);
    zeroRow = new FormItem(kRowZero, GetUiText(texts::kTextZeroValue), 0, 0, 1);
    zeroRow->BindFloat(&v.zeroBand, RowFormat(display), 0, 0, 1.0f, false);
    list->AddItem(zeroRow);
    return true;
}

// Binds the digits row again with new limits and redraws it, which also brings a digit count
// changed by code onto the screen.
void DataPropertiesDialog::BindDigits(int32_t minimum, int32_t maximum) {
    if (!digitsRow) return;
    digitsRow->BindInteger(&SharedDataProperties().digits, nullptr, minimum, maximum, 1, false);
    digitsRow->Refresh(true);
}

// The zero band is written in the style being edited, so each change of style, digits or exponents
// has to pass through here.
void DataPropertiesDialog::RefreshZeroFormat() {
    if (!zeroRow) return;
    display = SharedDataProperties().format;
    display.SetZeroSnap(false);
    display.SetLimitCheck(false);
    zeroRow->BindFloat(&SharedDataProperties().zeroBand, RowFormat(display), 0, 0, 1.0f, false);
    zeroRow->Refresh(true);
}

void DataPropertiesDialog::OnFormItemChanged(uint16_t id) {
    App().MarkModified(true);
    DataPropertiesValues& v = SharedDataProperties();
    switch (id) {
        case kRowStyle:
            // Leaving the geographic style replaces its digit count with 6. This test needs the
            // old notation, so it comes before SetNotation.
            if (v.format.GetNotation() == kNotationGeographic && v.notation != kNotationGeographic) {
                v.digits = 6;
                v.format.SetDigits(6);
                BindDigits(0, 10);
            }
            v.format.SetNotation(v.notation);
            v.format.SetDigits(v.digits);
            if (v.notation == kNotationGeographic && source) {
                float lowest = 0, highest = 0;
                // The limits come from the column's own data; without a range the format keeps
                // those it had.
                if (source->GetRange(1, 0, lowest, highest)) v.format.SetLimits(lowest, highest);
                // Edit field and format are set together; otherwise the next change of style would
                // write the old count back.
                v.digits = 3;
                v.format.SetDecimalPlaces(3);
                BindDigits(0, 10);
            }
            RefreshZeroFormat();
            break;
        case kRowDigits:
            v.format.SetDigits(v.digits);
            RefreshZeroFormat();
            break;
        case kRowLow:
            v.format.SetExponentLow(v.exponentLow);
            RefreshZeroFormat();
            break;
        case kRowHigh:
            v.format.SetExponentHigh(v.exponentHigh);
            RefreshZeroFormat();
            break;
        // A negative entry counts by its size: -0.01 gives the same band as 0.01.
        case kRowZero: v.format.SetZeroBand(std::fabs(double(v.zeroBand))); break;
        default: break;  // name and units live in their buffers until OK
    }
}

int16_t EditDataProperties(LoggerDataSource* source, bool extraKeys) {
    if (!source) return kButtonCancel;
    // The inner block destroys the dialog before the column is changed; the edited values survive
    // in the shared instance.
    int16_t answer;
    {
        DataPropertiesDialog dialog(source);
        dialog.extraKeys = extraKeys;
        answer = dialog.DoModal();
    }
    // Any other answer leaves the column as it was.
    if (answer == kButtonOk || answer == kDataPropertiesGraph) {
        const DataPropertiesValues& v = SharedDataProperties();
        source->SetName(WString(v.name));
        source->SetUnits(WString(v.units));
        if (!source->IsText(1)) source->SetNumberFormat(v.format, 1);
    }
    return answer;
}

}  // namespace fw
