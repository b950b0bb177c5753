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
#include "toolwindows/ToolForms.h"

namespace gui = platform::gui;

namespace {

// Dialog template and control ids of the general page. They have to match the template in the
// language module, which the base constructor loads by id.
constexpr uint32_t kGeneralTemplate = 369;
constexpr uint32_t kMeasurementName = 1194, kMeasurementDescription = 1182, kDimensionList = 1622,
                   kDimensionUnits = 1185, kDimensionKind = 1550, kRangeLow = 1186, kRangeHigh = 1187,
                   kDimensionResolution = 1188, kDimensionDecimals = 1189;
// The longest texts the page accepts, without the terminator. The same limits go to the edit boxes
// and to GeneralCopyField, so a box takes no more than the copy will keep.
constexpr size_t kGeneralNameChars = 127, kGeneralDescriptionChars = 511;

// Copies a text into one of the record's fixed character arrays, with N deduced from the array so
// the copy cannot run past its end. An empty text leaves just the terminator.
template <size_t N>
void GeneralCopyField(char16_t (&field)[N], const std::u16string& text, size_t limit) {
    // The smallest of three bounds wins, with N - 1 keeping room for the terminator. With a field
    // of 128, a limit of 127 and a text of 200 characters, n is 127 and the terminator lands in
    // field[127], the last element.
    const size_t n = std::min({text.size(), N - 1, limit});
    std::copy_n(text.data(), n, field);
    field[n] = u'\0';
}

}  // namespace

CMeasurementPropGeneralSettings::CMeasurementPropGeneralSettings() : MeasurementDimensionPage(kGeneralTemplate) {}

// The name and description reach the record here, when the page is destroyed, not while the user
// types. The record must therefore outlive the page.
CMeasurementPropGeneralSettings::~CMeasurementPropGeneralSettings() {
    // Both strings stay empty until OnInitDialog has loaded them from the record. Without the
    // initialized test, a page that was created but not opened would overwrite the record's name
    // and description with empty text.
    if (!initialized || !properties) return;
    GeneralCopyField(properties->description.name, measurementName, kGeneralNameChars);
    GeneralCopyField(properties->description.description, measurementDescription, kGeneralDescriptionChars);
}

// Ties the two boxes to the member strings, which hold the texts until the destructor copies them
// to the record. The numbers and the units do not pass through here.
void CMeasurementPropGeneralSettings::DoDataExchange(gui::DataExchange& dx) {
    PropertyPage::DoDataExchange(dx);
    dx.Text(kMeasurementName, measurementName, kGeneralNameChars);
    dx.Text(kMeasurementDescription, measurementDescription, kGeneralDescriptionChars);
}

// ---- MeasurementDimensionPage ---------------------------------------------------------------------

MeasurementDimensionPage::MeasurementDimensionPage(uint32_t templateId)
    : PropertyPage(LanguageResources::Instance().GetLanguageModule(), templateId) {}

// True when dimensionIndex may be used on the record's arrays. It is checked against both the
// record's own count and kMaxDimensions, so a count larger than the arrays cannot lead past their
// end.
bool MeasurementDimensionPage::HasDimension() const {
    return properties && dimensionIndex >= 0 && dimensionIndex < properties->dimensionCount &&
           dimensionIndex < kMaxDimensions;
}

// Rebuilds the dimension list from the record and picks the dimension to show first. Each entry
// carries its dimension index as item data, because a combo box that sorts its entries may place
// them in another order than they were added.
void MeasurementDimensionPage::FillDimensionList() {
    // The earlier flag is saved and put back at the end, because OnInitDialog calls this with
    // filling_ already set. Clearing it outright would let the remaining setup be taken for user
    // edits.
    const bool was = filling_;
    filling_ = true;
    SendDlgItemMessage(kDimensionList, gui::CB_RESETCONTENT);
    // The start entry is the first dimension whose kind is not 1, or entry 1 if there is none.
    // With kinds 1, 2, 1 the loop sets firstOther to 1; with kinds 0, 1 it sets it to 0.
    int defaultDimension = 1;
    if (properties && properties->dimensionCount >= 1) {
        int firstOther = -1;
        for (int d = 0; d < properties->dimensionCount && d < kMaxDimensions; ++d) {
            const std::u16string name(properties->dimensions[d].name);
            const auto index =
                SendDlgItemMessage(kDimensionList, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
            SendDlgItemMessage(kDimensionList, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), d);
            if (firstOther < 0 && properties->dimensions[d].kind != 1) firstOther = d;
        }
        if (firstOther >= 0) defaultDimension = firstOther;
    }
    // CB_SETCURSEL answers with a negative value when the entry does not exist, for example in an
    // empty list. selectedEntry and dimensionIndex then keep their former values.
    if (SendDlgItemMessage(kDimensionList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(defaultDimension)) >= 0) {
        selectedEntry = defaultDimension;
        dimensionIndex = static_cast<int>(
            SendDlgItemMessage(kDimensionList, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(defaultDimension)));
    }
    SendDlgItemMessage(kDimensionList, gui::CB_LIMITTEXT, kGeneralNameChars);
    filling_ = was;
}

// Handles the dimension list for both pages; the result tells the caller whether the notification
// was used up. Typing only marks the name as edited. The rename is carried out when the box loses
// the focus or its list is about to drop down, so the opened list already shows the new name.
bool MeasurementDimensionPage::DimensionListCommand(uint32_t code) {
    switch (code) {
        case gui::CBN_EDITCHANGE: nameEdited = true; return true;
        case gui::CBN_KILLFOCUS:
        case gui::CBN_DROPDOWN: {
            if (!nameEdited || !HasDimension()) return true;
            // The renamed dimension moves to the end of the list and stays selected.
            const bool was = filling_;
            // Deleting, adding and selecting entries below is the page's own work, so
            // notifications that arrive meanwhile must not count as edits.
            filling_ = true;
            // The typed text is fetched before the old entry is deleted, since changing the list
            // can also change what the edit part holds.
            const std::u16string name = GetDlgItemText(kDimensionList);
            GeneralCopyField(properties->dimensions[dimensionIndex].name, name, kGeneralNameChars);
            // The entry is deleted by its remembered position, because typing into the edit part
            // can leave the combo box with no current selection to ask for.
            SendDlgItemMessage(kDimensionList, gui::CB_DELETESTRING, static_cast<gui::WPARAM>(selectedEntry));
            const auto index =
                SendDlgItemMessage(kDimensionList, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
            // The new entry needs its dimension index again, since the item data went with the
            // deleted one. dimensionIndex itself stays the same: a rename moves the list entry,
            // not the dimension in the record.
            SendDlgItemMessage(kDimensionList, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), dimensionIndex);
            SendDlgItemMessage(kDimensionList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(index));
            selectedEntry = static_cast<int>(index);
            nameEdited = false;
            filling_ = was;
            return true;
        }
        case gui::CBN_SELCHANGE: {
            // A negative answer means that nothing is selected; the page then goes on showing the
            // dimension it had.
            const auto sel = SendDlgItemMessage(kDimensionList, gui::CB_GETCURSEL);
            if (sel < 0) return true;
            selectedEntry = static_cast<int>(sel);
            // The list position and the dimension index are separate numbers. If dimension 0 of
            // three is renamed and its entry ends up last, selecting position 2 yields dimension 0
            // through the item data.
            dimensionIndex = static_cast<int>(
                SendDlgItemMessage(kDimensionList, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
            ShowDimension(dimensionIndex);
            return true;
        }
        default: return false;
    }
}

// ---- CMeasurementPropGeneralSettings ---------------------------------------------------------------

void CMeasurementPropGeneralSettings::ShowDimension(int d) {
    // Tests the parameter itself, not dimensionIndex, and leaves the boxes and number fields
    // untouched when it names no dimension.
    if (!properties || d < 0 || d >= properties->dimensionCount || d >= kMaxDimensions) return;
    const bool was = filling_;
    filling_ = true;
    const ChannelMeasurementInfo& dim = properties->dimensions[d];
    // 1.
    SetDlgItemText(kDimensionUnits, dim.units);
    SendDlgItemMessage(kDimensionUnits, gui::EM_LIMITTEXT, kGeneralNameChars);
    // 2.
    NumberFormat display;
    // A copy of the dimension's format is used, so the settings changed below do not reach the
    // record. A dimension without a format gets a default one whose decimals follow from its
    // resolution.
    if (properties->formats[d]) {
        display = *properties->formats[d];
    } else {
        display.SetDecimalPlaces(DecimalPlacesFor(dim.resolution));
    }
    // Zero snap and limit mode are switched off so that the boxes show the stored limits and
    // resolution themselves, not a replacement the format would put in their place.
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
    // The number of decimals is itself written as a number with no decimals.
    text.SetDouble(decimals, 0, false);
    SetDlgItemText(kDimensionDecimals, text.ToU16());
    SendDlgItemMessage(kDimensionDecimals, gui::EM_LIMITTEXT, 2);
    // The typed numbers go straight into the record once each is judged whole.
    ChannelMeasurementInfo& edited = properties->dimensions[d];
    // The field works on this member because the record has no plain number of decimals to point
    // at; the taken handler below passes the value on to the format.
    decimals_ = decimals;
    UseToolNumberTexts(*this, CancelButton::shown);
    // These fields point straight into dimension d of the record, so they have to be set up anew
    // whenever another dimension is shown. Otherwise an edit would land in the one shown before.
    Numbers().Add({.id = kRangeLow, .value = &edited.lowerLimit});
    Numbers().Add(
        {.id = kRangeHigh, .value = &edited.upperLimit, .name = LoadResString(veltrix_texts::kTextRangeTo).ToU16()});
    Numbers().Add({.id = kDimensionResolution, .value = &edited.resolution, .low = 0});
    // Whole numbers from 0 to 15 are accepted. Typing 4 puts 4 into decimals_, and the handler
    // then calls SetDecimalPlaces(4) on the format of dimension d, the one captured when the field
    // was added. A dimension without a format has nothing to update.
    Numbers().Add(
        {.id = kDimensionDecimals, .value = &decimals_, .low = 0, .high = 15, .whole = true, .taken = [this, d] {
             if (NumberFormat* format = properties->formats[d]) format->SetDecimalPlaces(int(decimals_));
         }});
    // 5.
    const auto count = SendDlgItemMessage(kDimensionKind, gui::CB_GETCOUNT);
    // The entry is found by its item data, the kind value, and not by its position, which may
    // differ from the kind if the box sorts its entries.
    for (gui::LRESULT i = 0; i < count; ++i)
        if (SendDlgItemMessage(kDimensionKind, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(i)) == dim.kind)
            SendDlgItemMessage(kDimensionKind, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(i));
    filling_ = was;
}

// Sets up the page in a fixed order: the strings first, then the base class, the dimension list,
// the kind list and finally the dimension. ShowDimension has to come last because it selects from
// the kind list and uses the dimensionIndex chosen by FillDimensionList.
bool CMeasurementPropGeneralSettings::OnInitDialog() {
    // From here on the destructor may write the strings back, since they are loaded just below.
    initialized = true;
    if (properties) {
        measurementName = properties->description.name;
        measurementDescription = properties->description.description;
    }
    // Stays set across the whole setup; the helpers restore it to true, and only the end of this
    // method clears it.
    filling_ = true;
    PropertyPage::OnInitDialog();
    FillDimensionList();
    const unsigned kindTexts[5] = {veltrix_texts::kTextLinearCalCustom, veltrix_texts::kTextTime,
                                   veltrix_texts::kTextIndexDimension, veltrix_texts::kTextKindDependent,
                                   veltrix_texts::kTextKindCount};
    // The position in kindTexts is the kind value stored in the record, so the order of the texts
    // must not change. Entry 1, for example, is the kind that FillDimensionList passes over when
    // it looks for the dimension to show first.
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

// Rebuilds the list each time the page comes to the front, so a dimension renamed on the other
// page appears here under its new name. The selection returns to the default dimension.
bool CMeasurementPropGeneralSettings::OnSetActive() {
    FillDimensionList();
    ShowDimension(dimensionIndex);
    return PropertyPage::OnSetActive();
}

// Takes the user's edits of units, kind and dimension name into the record; what it does not
// handle goes to the base class.
bool CMeasurementPropGeneralSettings::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    // Setting a box's text raises EN_CHANGE just as typing does, so notifications are passed by
    // while filling_ is set. HasDimension has to hold before dimensionIndex is used on the next
    // line.
    if (!HasDimension() || filling_) return PropertyPage::OnCommand(id, code, ctl);
    ChannelMeasurementInfo& dim = properties->dimensions[dimensionIndex];
    if (code == gui::EN_CHANGE) {
        switch (id) {
            case kDimensionUnits: GeneralCopyField(dim.units, GetDlgItemText(id), kGeneralNameChars); return true;
            // The number fields are read whole by the page's number fields, never while typed.
            case kRangeLow:
            case kRangeHigh:
            case kDimensionResolution:
            case kDimensionDecimals: return true;
            default: break;
        }
    }
    if (id == kDimensionKind && code == gui::CBN_SELCHANGE) {
        // The kind is read from the item data of the selected entry, and with no selection the
        // record keeps its kind.
        const auto sel = SendDlgItemMessage(kDimensionKind, gui::CB_GETCURSEL);
        if (sel >= 0)
            dim.kind = static_cast<int32_t>(
                SendDlgItemMessage(kDimensionKind, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
        return true;
    }
    if (id == kDimensionList && DimensionListCommand(code)) return true;
    return PropertyPage::OnCommand(id, code, ctl);
}

// ---- CMeasurementPropNumericSettings ---------------------------------------------------------------

namespace {

constexpr uint32_t kNumericTemplate = 368;
constexpr uint32_t kScientificRadio = 1616, kFixedRadio = 1614, kSignificantRadio = 1615, kEngineeringRadio = 1617;
constexpr uint32_t kFixedDigits = 1634, kSignificantDigits = 1552, kScientificDigits = 1553, kEngineeringDigits = 1554;
constexpr uint32_t kFixedSpin = 1648, kSignificantSpin = 1649, kScientificSpin = 1650, kEngineeringSpin = 1651;
constexpr uint32_t kAutoScientific = 1629, kExponentLow = 1633, kExponentHigh = 1632, kZeroSnap = 1635,
                   kZeroBandLow = 1637, kZeroBandHigh = 1636;

// One line of the preview: a fixed text in one control and the same number, written in the current
// format, in another. text and value must stay equal, or the preview would compare two different
// numbers.
struct LadderRow {
    const char16_t* text;
    uint32_t textId;
    double value;
    uint32_t valueId;
};
// The numbers run from zero through very small to very large, so that a change of notation,
// digits, exponent limits or zero band shows its effect on some line.
constexpr LadderRow kLadder[10] = {
    {u"0", 1638, 0.0, 1645},
    {u"0.0000012345", 1639, 1.2345e-6, 1643},
    {u"0.00123456789", 1640, 0.00123456789, 1647},
    {u"12.3456789", 1641, 12.3456789, 1646},
    {u"123.456789", 1642, 123.456789, 1644},
    {u"1234.56789", 1658, 1234.56789, 1663},
    {u"123456.789", 1659, 123456.789, 1664},
    {u"123456789.123", 1660, 123456789.123, 1665},
    {u"123456789123.456", 1661, 123456789123.456, 1666},
    {u"123456789123456.", 1662, 123456789123456.0, 1667},
};

// The notation's radio button; its digits' edit and spin button.
struct NotationControls {
    int notation;
    uint32_t radio, edit, spin;
};
// The position in this table is also the index into digits_, and the loops that use both count to
// 4. A notation added here needs a place in digits_ and a higher count in those loops.
constexpr NotationControls kNotations[4] = {
    {NotationScientific, kScientificRadio, kScientificDigits, kScientificSpin},
    {NotationFixed, kFixedRadio, kFixedDigits, kFixedSpin},
    {NotationSignificant, kSignificantRadio, kSignificantDigits, kSignificantSpin},
    {NotationEngineering, kEngineeringRadio, kEngineeringDigits, kEngineeringSpin},
};

// Each notation keeps its own digit count in the format, so all four boxes can be filled whichever
// notation is active. A value other than the first three is treated as engineering.
int NumericDigitsOf(const NumberFormat& f, int notation) {
    switch (notation) {
        case NotationScientific: return f.GetScientificDigits();
        case NotationFixed: return f.GetDecimalPlaces();
        case NotationSignificant: return f.GetSignificantDigits();
        default: return f.GetEngineeringDigits();
    }
}

// The counterpart of NumericDigitsOf; both must map a notation to the same digit count, or a box
// would show one setting and change another.
void NumericSetDigits(NumberFormat& f, int notation, int n) {
    switch (notation) {
        case NotationScientific: f.SetScientificDigits(n); break;
        case NotationFixed: f.SetDecimalPlaces(n); break;
        case NotationSignificant: f.SetSignificantDigits(n); break;
        default: f.SetEngineeringDigits(n); break;
    }
}

std::u16string NumericIntText(int n) {
    WString text;
    text.SetInt(n);
    return text.ToU16();
}

}  // namespace

CMeasurementPropNumericSettings::CMeasurementPropNumericSettings() : MeasurementDimensionPage(kNumericTemplate) {}

// The format of the selected dimension, looked up afresh on each call so that handlers set up
// earlier follow the current selection. Callers must expect null, for no valid dimension or one
// without a format.
NumberFormat* CMeasurementPropNumericSettings::Format() {
    return HasDimension() ? properties->formats[dimensionIndex] : nullptr;
}

// Writes every ladder number through the format itself, not a copy with zero snap turned off, so
// the preview shows the effect of all its settings.
void CMeasurementPropNumericSettings::RedrawPreview() {
    NumberFormat* format = Format();
    for (const LadderRow& row : kLadder) {
        SetDlgItemText(row.textId, row.text);
        if (!format) continue;
        WString text;
        format->FormatValue(text, row.value);
        SetDlgItemText(row.valueId, text.ToU16());
        if (gui::Window* w = GetDlgItem(row.valueId)) w->Invalidate();
    }
}

// Loads the boxes and number fields from the format of the selected dimension. The parameter is
// unused: Format goes by dimensionIndex, so that has to be set before the call.
void CMeasurementPropNumericSettings::ShowDimension(int) {
    NumberFormat* format = Format();
    if (!format) return;
    const bool was = filling_;
    filling_ = true;
    // 1.
    for (const NotationControls& n : kNotations)
        SetDlgItemText(n.edit, NumericIntText(NumericDigitsOf(*format, n.notation)));
    // 2.
    CheckDlgButton(kAutoScientific, format->GetAutoScientific() ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    SetDlgItemText(kExponentLow, NumericIntText(format->GetExponentLow()));
    SetDlgItemText(kExponentHigh, NumericIntText(format->GetExponentHigh()));
    // 3.
    NumberFormat ends = *format;
    // The ends of the zero band are shown through a copy without zero snap. With the snap on, they
    // could themselves be written as zero, since they border the very band it acts on.
    ends.SetZeroSnap(false);
    ends.SetLimitMode(0);
    double low = 0.0, high = 0.0;
    format->GetZeroBand(low, high);
    WString text;
    ends.FormatValue(text, low);
    SetDlgItemText(kZeroBandLow, text.ToU16());
    ends.FormatValue(text, high);
    SetDlgItemText(kZeroBandHigh, text.ToU16());
    CheckDlgButton(kZeroSnap, format->GetZeroSnap() ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    // The typed numbers, each judged whole when its field is left; the preview follows.
    UseToolNumberTexts(*this, CancelButton::shown);
    // Each digit box gets its own field with a copy of the count in digits_. The handler captures
    // the index i, not a pointer to the format, and asks Format again when it runs. Significant
    // digits start at 1, the other notations at 0, and all end at 15.
    for (int i = 0; i < 4; ++i) {
        const NotationControls& n = kNotations[i];
        digits_[i] = NumericDigitsOf(*format, n.notation);
        Numbers().Add({.id = n.edit,
                       .value = &digits_[i],
                       .low = n.notation == NotationSignificant ? 1.0 : 0.0,
                       .high = 15,
                       .whole = true,
                       .taken = [this, i] {
                           if (NumberFormat* f = Format())
                               NumericSetDigits(*f, kNotations[i].notation, int(digits_[i]));
                           RedrawPreview();
                       }});
        Numbers().Name(n.edit, CaptionName(*this, n.radio));
    }
    // All four values are loaded before any field can be taken, because the handler below writes
    // them together. A value left over from another dimension would otherwise reach this format
    // when one of the other boxes is edited.
    exponentLow_ = format->GetExponentLow(), exponentHigh_ = format->GetExponentHigh();
    zeroLow_ = low, zeroHigh_ = high;
    // One handler serves the exponent and zero band boxes. If only the upper exponent is changed,
    // the other three are written back with the values they already had.
    const auto taken = [this] {
        if (NumberFormat* f = Format()) {
            f->SetExponentLow(int(exponentLow_));
            f->SetExponentHigh(int(exponentHigh_));
            f->SetZeroBandLow(zeroLow_);
            f->SetZeroBandHigh(zeroHigh_);
        }
        RedrawPreview();
    };
    // The bounds of -308 and 308 match the decimal exponents of ordinary double values.
    Numbers().Add(
        {.id = kExponentLow, .value = &exponentLow_, .low = -308, .high = 308, .whole = true, .taken = taken});
    Numbers().Add(
        {.id = kExponentHigh, .value = &exponentHigh_, .low = -308, .high = 308, .whole = true, .taken = taken});
    Numbers().Add({.id = kZeroBandLow, .value = &zeroLow_, .taken = taken});
    Numbers().Add({.id = kZeroBandHigh, .value = &zeroHigh_, .taken = taken});
    // 4.
    for (const NotationControls& n : kNotations)
        CheckDlgButton(n.radio, format->GetNotation() == n.notation ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    // The flag is restored before the preview is drawn; the preview writes to controls that
    // OnCommand does not treat as input.
    filling_ = was;
    // 5.
    RedrawPreview();
    Invalidate();
}

bool CMeasurementPropNumericSettings::OnInitDialog() {
    filling_ = true;
    PropertyPage::OnInitDialog();
    FillDimensionList();
    ShowDimension(dimensionIndex);
    filling_ = false;
    return true;
}

bool CMeasurementPropNumericSettings::OnSetActive() {
    FillDimensionList();
    ShowDimension(dimensionIndex);
    return PropertyPage::OnSetActive();
}

// Applies radio buttons and check boxes to the format at once and redraws the preview; number
// boxes are left to their fields.
bool CMeasurementPropNumericSettings::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    // The list is served before the format is looked at, so the user can still move away from a
    // dimension that has no format.
    if (id == kDimensionList && !filling_ && DimensionListCommand(code)) return true;
    NumberFormat* format = Format();
    if (!format || filling_) return PropertyPage::OnCommand(id, code, ctl);
    bool changed = false;
    if (code == gui::BN_CLICKED) {
        // Only the button that is now checked sets the notation, so a click message from one that
        // is not checked changes nothing.
        for (const NotationControls& n : kNotations)
            if (id == n.radio && IsDlgButtonChecked(id) == gui::BST_CHECKED) {
                format->SetNotation(n.notation);
                changed = true;
            }
        if (id == kAutoScientific) {
            format->SetAutoScientific(IsDlgButtonChecked(id) == gui::BST_CHECKED);
            changed = true;
        } else if (id == kZeroSnap) {
            format->SetZeroSnap(IsDlgButtonChecked(id) == gui::BST_CHECKED);
            changed = true;
        }
    } else if (code == gui::EN_CHANGE && Numbers().Field(id)) {
        return true;  // read whole by the page's number fields, never while typed
    }
    if (!changed) return PropertyPage::OnCommand(id, code, ctl);
    RedrawPreview();
    return true;
}

// Handles the spin buttons beside the digit boxes. The format changes first, then the field's
// value and the box are read back from it, so both show what the format really accepted.
bool CMeasurementPropNumericSettings::OnNotify(gui::NMHDR* hdr, gui::LRESULT* result) {
    NumberFormat* format = Format();
    if (hdr && hdr->code == gui::UDN_DELTAPOS && format) {
        for (int i = 0; i < 4; ++i) {
            const NotationControls& n = kNotations[i];
            if (hdr->idFrom != n.spin) continue;
            const auto* change = reinterpret_cast<const gui::NmUpDown*>(hdr);
            // A negative step adds a digit and any other step removes one. No bound is tested
            // here; the count is whatever the format reports afterwards.
            if (change->iDelta < 0)
                format->IncrementDigits(n.notation);
            else
                format->DecrementDigits(n.notation);
            const bool was = filling_;
            filling_ = true;
            // Without this the number field would keep the count from before the step.
            digits_[i] = NumericDigitsOf(*format, n.notation);
            SetFieldText(*this, n.edit, NumericIntText(int(digits_[i])));
            filling_ = was;
            RedrawPreview();
            // Zero lets the spin button go on with its own change of position; a nonzero result
            // would stop it.
            if (result) *result = 0;
            return true;
        }
    }
    return PropertyPage::OnNotify(hdr, result);
}
