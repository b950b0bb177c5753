// The measurement properties sheet's general page: the measurement's name and description, and per
// dimension its name, units, kind, range, resolution and decimals, all on the sheet's record. What the
// page writes into its boxes while showing a dimension is not taken back: only the user's own edits
// change the record, so opening the sheet and pressing OK changes no number.
#include <algorithm>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/NumberFormat.h"
#include "base/Utilities.h"
#include "base/WString.h"
#include "platform/gui/controls.h"
#include "toolwindows/OptionSheets.h"

namespace gui = platform::gui;

namespace {

constexpr uint32_t kGeneralTemplate = 369;
constexpr uint32_t kMeasurementName = 1194, kMeasurementDescription = 1182, kDimensionList = 1622,
                   kDimensionUnits = 1185, kDimensionKind = 1550, kRangeLow = 1186, kRangeHigh = 1187,
                   kDimensionResolution = 1188, kDimensionDecimals = 1189;
constexpr size_t kGeneralNameChars = 127, kGeneralDescriptionChars = 511;

template <size_t N>
void GeneralCopyField(char16_t (&field)[N], const std::u16string& text, size_t limit) {
    const size_t n = std::min({text.size(), N - 1, limit});
    std::copy_n(text.data(), n, field);
    field[n] = u'\0';
}

double GeneralNumberOf(const gui::Dialog* page, uint32_t id) {
    return WString(page->GetDlgItemText(id).c_str()).ToDouble();
}

}  // namespace

CMeasurementPropGeneralSettings::CMeasurementPropGeneralSettings()
    : PropertyPage(LanguageResources::Instance().GetLanguageModule(), kGeneralTemplate) {}

CMeasurementPropGeneralSettings::~CMeasurementPropGeneralSettings() {
    if (!initialized || !properties) return;
    GeneralCopyField(properties->description.name, measurementName, kGeneralNameChars);
    GeneralCopyField(properties->description.description, measurementDescription, kGeneralDescriptionChars);
}

void CMeasurementPropGeneralSettings::DoDataExchange(gui::DataExchange& dx) {
    PropertyPage::DoDataExchange(dx);
    dx.Text(kMeasurementName, measurementName, kGeneralNameChars);
    dx.Text(kMeasurementDescription, measurementDescription, kGeneralDescriptionChars);
}

int CMeasurementPropGeneralSettings::FillDimensionList() {
    const bool was = filling_;
    filling_ = true;
    SendDlgItemMessage(kDimensionList, gui::CB_RESETCONTENT);
    int defaultDimension = 1;
    if (properties && properties->dimensionCount >= 1) {
        int firstOther = -1;
        for (int d = 0; d < properties->dimensionCount; ++d) {
            const std::u16string name(properties->dimensions[d].name);
            const auto index =
                SendDlgItemMessage(kDimensionList, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
            SendDlgItemMessage(kDimensionList, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), d);
            if (firstOther < 0 && properties->dimensions[d].kind != 1) firstOther = d;
        }
        if (firstOther >= 0) defaultDimension = firstOther;
    }
    if (SendDlgItemMessage(kDimensionList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(defaultDimension)) >= 0) {
        selectedEntry = defaultDimension;
        dimensionIndex = static_cast<int>(
            SendDlgItemMessage(kDimensionList, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(defaultDimension)));
    }
    filling_ = was;
    return defaultDimension;
}

void CMeasurementPropGeneralSettings::ShowDimension(int d) {
    if (!properties || d < 0 || d >= properties->dimensionCount || d >= kMaxDimensions) return;
    const bool was = filling_;
    filling_ = true;
    const ChannelMeasurementInfo& dim = properties->dimensions[d];
    // 1.
    SendDlgItemMessage(kDimensionList, gui::CB_LIMITTEXT, kGeneralNameChars);
    SetDlgItemText(kDimensionUnits, dim.units);
    SendDlgItemMessage(kDimensionUnits, gui::EM_LIMITTEXT, kGeneralNameChars);
    // 2.
    NumberFormat display;
    if (properties->formats[d]) {
        display = *properties->formats[d];
    } else {
        display.SetDecimalPlaces(DecimalPlacesFor(dim.resolution));
    }
    display.SetZeroSnap(false);
    display.SetLimitMode(0);
    // 3.
    WString text;
    display.FormatValue(text, dim.lowerLimit);
    SetDlgItemText(kRangeLow, text.ToU16());
    display.FormatValue(text, dim.upperLimit);
    SetDlgItemText(kRangeHigh, text.ToU16());
    display.FormatValue(text, dim.resolution);
    SetDlgItemText(kDimensionResolution, text.ToU16());
    // 4.
    const int decimals =
        properties->formats[d] ? properties->formats[d]->GetDecimalPlaces() : DecimalPlacesFor(dim.resolution);
    text.SetDouble(decimals, 0, false);
    SetDlgItemText(kDimensionDecimals, text.ToU16());
    SendDlgItemMessage(kDimensionDecimals, gui::EM_LIMITTEXT, 2);
    // 5.
    const auto count = SendDlgItemMessage(kDimensionKind, gui::CB_GETCOUNT);
    for (gui::LRESULT i = 0; i < count; ++i)
        if (SendDlgItemMessage(kDimensionKind, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(i)) == dim.kind)
            SendDlgItemMessage(kDimensionKind, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(i));
    filling_ = was;
}

bool CMeasurementPropGeneralSettings::OnInitDialog() {
    initialized = true;
    if (properties) {
        measurementName = properties->description.name;
        measurementDescription = properties->description.description;
    }
    filling_ = true;
    PropertyPage::OnInitDialog();
    FillDimensionList();
    const unsigned kindTexts[5] = {veltrix_texts::kTextLinearCalCustom, veltrix_texts::kTextTime,
                                   veltrix_texts::kTextIndexDimension, veltrix_texts::kTextKindDependent,
                                   veltrix_texts::kTextKindCount};
    for (int kind = 0; kind < 5; ++kind) {
        const std::u16string text = LoadResString(kindTexts[kind]).ToU16();
        const auto index =
            SendDlgItemMessage(kDimensionKind, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(text.c_str()));
        SendDlgItemMessage(kDimensionKind, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), kind);
    }
    ShowDimension(dimensionIndex);
    filling_ = false;
    return true;
}

bool CMeasurementPropGeneralSettings::OnSetActive() {
    FillDimensionList();
    ShowDimension(dimensionIndex);
    return PropertyPage::OnSetActive();
}

void CMeasurementPropGeneralSettings::RenameDimension() {
    if (!properties || dimensionIndex < 0 || dimensionIndex >= properties->dimensionCount) return;
    const bool was = filling_;
    filling_ = true;
    const std::u16string name = GetDlgItemText(kDimensionList);
    GeneralCopyField(properties->dimensions[dimensionIndex].name, name, kGeneralNameChars);
    SendDlgItemMessage(kDimensionList, gui::CB_DELETESTRING, static_cast<gui::WPARAM>(selectedEntry));
    const auto index =
        SendDlgItemMessage(kDimensionList, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
    SendDlgItemMessage(kDimensionList, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), dimensionIndex);
    SendDlgItemMessage(kDimensionList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(index));
    selectedEntry = static_cast<int>(index);
    nameEdited = false;
    filling_ = was;
}

bool CMeasurementPropGeneralSettings::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (!properties || filling_ || dimensionIndex < 0 || dimensionIndex >= properties->dimensionCount)
        return PropertyPage::OnCommand(id, code, ctl);
    ChannelMeasurementInfo& dim = properties->dimensions[dimensionIndex];
    if (code == gui::EN_CHANGE) {
        switch (id) {
            case kDimensionUnits: GeneralCopyField(dim.units, GetDlgItemText(id), kGeneralNameChars); return true;
            case kRangeLow: dim.lowerLimit = GeneralNumberOf(this, id); return true;
            case kRangeHigh: dim.upperLimit = GeneralNumberOf(this, id); return true;
            case kDimensionResolution: dim.resolution = GeneralNumberOf(this, id); return true;
            case kDimensionDecimals:
                if (NumberFormat* format = properties->formats[dimensionIndex])
                    format->SetDecimalPlaces(static_cast<int>(GeneralNumberOf(this, id)));
                return true;
            default: break;
        }
    }
    if (id == kDimensionKind && code == gui::CBN_SELCHANGE) {
        const auto sel = SendDlgItemMessage(kDimensionKind, gui::CB_GETCURSEL);
        if (sel >= 0)
            dim.kind = static_cast<int32_t>(
                SendDlgItemMessage(kDimensionKind, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
        return true;
    }
    if (id == kDimensionList) {
        switch (code) {
            case gui::CBN_EDITCHANGE: nameEdited = true; return true;
            case gui::CBN_KILLFOCUS:
            case gui::CBN_DROPDOWN:
                if (nameEdited) RenameDimension();
                return true;
            case gui::CBN_SELCHANGE: {
                const auto sel = SendDlgItemMessage(kDimensionList, gui::CB_GETCURSEL);
                if (sel < 0) return true;
                selectedEntry = static_cast<int>(sel);
                dimensionIndex = static_cast<int>(
                    SendDlgItemMessage(kDimensionList, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
                ShowDimension(dimensionIndex);
                return true;
            }
            default: break;
        }
    }
    return PropertyPage::OnCommand(id, code, ctl);
}
