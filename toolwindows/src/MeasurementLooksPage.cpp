// The measurement properties sheet's appearance page: the data sets (runs) with their names, colours and
// symbol letters, or one colour and one symbol for all of them, a preview line with the symbol on it and
// the selected run's start and stop.
#include <algorithm>

#include "base/LanguageResources.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "toolwindows/OptionSheets.h"

namespace gui = platform::gui;

namespace {

// Edits the styles in properties while the user works: names, and the colours and symbols of
// single runs, go straight into dataSetStyles. A colour or symbol meant for all runs is held in
// commonColour or commonSymbol and reaches the runs only in the destructor, so properties must
// outlive the page. dataSetIndex is the run's index in properties and selectedEntry its position
// in the list; item data leads from the second to the first. Changes to the look call Invalidate,
// and the WM_PAINT that follows redraws the preview from the current state.
constexpr uint32_t kLooksTemplate = 370;
constexpr uint32_t kDataSetList = 1620, kSymbolList = 1664, kColourButton = 1658, kOneColourBox = 1662,
                   kOneSymbolBox = 1665, kPreviewFrame = 1661, kRunStart = 1612, kRunStop = 1613;
constexpr uint32_t kSymbolFont = 21;
// The longest name in characters without the closing zero, so a style's name needs room for 128.
constexpr size_t kLooksNameChars = 127;

// The colour dialog's sixteen custom colours, in COLORREF order with red in the lowest byte:
// 0x0000DE is a red of 222. The table is shared by all instances of the page, and the dialog gets
// a pointer to it.
gui::COLORREF gLooksCustomColours[16] = {0x0000DE, 0x00AB00, 0xDE0000, 0x3366FF, 0xC80096, 0x00007D, 0x005000, 0x550000,
                                         0xE000E0, 0,        0,        0,        0,        0,        0,        0};

// The font may come back null, which OnInitDialog checks before giving it to the symbol list.
gui::Font LooksSymbolFont() {
    gui::Font font;
    GetAppearanceManager().GetFont(kSymbolFont, &font);
    return font;
}

}  // namespace

CMeasuremenPropVisualSettings::CMeasuremenPropVisualSettings()
    : PropertyPage(LanguageResources::Instance().GetLanguageModule(), kLooksTemplate) {}

gui::COLORREF* CMeasuremenPropVisualSettings::CustomColours() { return gLooksCustomColours; }

// The index is checked against the count and against the size of the arrays, since dataSetCount
// may be larger than kMaxDataSets. The methods that index by dataSetIndex test this first.
bool CMeasuremenPropVisualSettings::HasDataSet() const {
    return properties && dataSetIndex >= 0 && dataSetIndex < properties->dataSetCount &&
           dataSetIndex < MeasurementProperties::kMaxDataSets;
}

// Writes the common colour and symbol to the runs, up to kMaxDataSets of them. When a box is not
// ticked, the matching flag and value are set to 0 and the runs keep what they have in their own
// styles.
CMeasuremenPropVisualSettings::~CMeasuremenPropVisualSettings() {
    if (!properties) return;
    const int count = std::min(properties->dataSetCount, MeasurementProperties::kMaxDataSets);
    if (oneColour) {
        for (int i = 0; i < count; ++i) properties->dataSetStyles[i].colour = commonColour;
        properties->ownColour = 1;
        properties->colour = commonColour;
    } else {
        properties->ownColour = 0;
        properties->colour = 0;
    }
    if (oneSymbol) {
        for (int i = 0; i < count; ++i) properties->dataSetStyles[i].symbol = commonSymbol;
        properties->ownSymbol = 1;
        properties->symbol = commonSymbol;
    } else {
        properties->ownSymbol = 0;
        properties->symbol = 0;
    }
}

bool CMeasuremenPropVisualSettings::OnInitDialog() {
    // While this is set, OnCommand passes notifications to the base class, so filling the controls
    // is not taken for the user's input.
    filling_ = true;
    PropertyPage::OnInitDialog();
    if (!properties) {
        filling_ = false;
        return true;
    }
    // 2.
    const int count = std::min(properties->dataSetCount, MeasurementProperties::kMaxDataSets);
    for (int i = 0; i < count; ++i) {
        const std::u16string name(properties->dataSetStyles[i].name);
        const auto index =
            SendDlgItemMessage(kDataSetList, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
        // The run's index goes into the item data because a line's position can differ from it in
        // a sorted list.
        SendDlgItemMessage(kDataSetList, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), i);
        // A selectedRun of 0 means that no run is asked for; otherwise the run with that number
        // becomes the current one.
        if (properties->selectedRun != 0 && properties->dataSetRuns[i] == properties->selectedRun) dataSetIndex = i;
    }
    SendDlgItemMessage(kDataSetList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(dataSetIndex));
    SendDlgItemMessage(kDataSetList, gui::CB_LIMITTEXT, kLooksNameChars);
    selectedEntry = dataSetIndex;
    // 3.
    for (char16_t letter = u'A'; letter <= u'N'; ++letter) {
        const char16_t text[2] = {letter, 0};
        const auto index = SendDlgItemMessage(kSymbolList, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(text));
        SendDlgItemMessage(kSymbolList, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), letter);
    }
    if (HasDataSet()) {
        const char16_t symbol = properties->dataSetStyles[dataSetIndex].symbol;
        // The position follows from the letter: C gives 2. A symbol outside A to N has no line, so
        // nothing is selected.
        if (symbol >= u'A' && symbol <= u'N')
            SendDlgItemMessage(kSymbolList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(symbol - u'A'));
    }
    // The font is kept in a member because a control goes on using the font it is given and does
    // not own it.
    symbolFont_ = LooksSymbolFont();
    if (gui::Window* list = GetDlgItem(kSymbolList); list && !symbolFont_.IsNull())
        list->Send(gui::WM_SETFONT, reinterpret_cast<gui::WPARAM>(&symbolFont_), 0);
    // 4.
    CheckDlgButton(kOneColourBox, properties->ownColour ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    // The common colour starts from the current run's style, and without a valid run the option
    // stays off. The symbol below follows the same rule.
    if (properties->ownColour && HasDataSet()) {
        oneColour = true;
        commonColour = properties->dataSetStyles[dataSetIndex].colour;
    }
    CheckDlgButton(kOneSymbolBox, properties->ownSymbol ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    if (properties->ownSymbol && HasDataSet()) {
        oneSymbol = true;
        commonSymbol = properties->dataSetStyles[dataSetIndex].symbol;
    }
    // 5.
    const auto sel = SendDlgItemMessage(kDataSetList, gui::CB_GETCURSEL);
    if (sel >= 0)
        dataSetIndex =
            static_cast<int>(SendDlgItemMessage(kDataSetList, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
    ShowRunTimes();
    filling_ = false;
    return true;
}

// Shows the current run's start and stop, and leaves both fields as they are when there is no
// valid run or GetRun does not return 0.
void CMeasuremenPropVisualSettings::ShowRunTimes() {
    DataManager* dm = DataManager::Get();
    if (!dm || !HasDataSet()) return;
    RunRecord run{};
    if (dm->GetRun(static_cast<int>(properties->dataSetRuns[dataSetIndex]), &run) != 0) return;
    const char16_t* times[2] = {run.startTime, run.stopTime};
    const uint32_t ids[2] = {kRunStart, kRunStop};
    for (int i = 0; i < 2; ++i) {
        NumberFormat format;
        WString text;
        // SetStartTime serves here to read either time. If it refuses the text, the field is set
        // to an empty string.
        if (format.SetStartTime(times[i])) {
            format.SetLongDate(true);
            format.FormatDateTime(text);
        }
        SetDlgItemText(ids[i], text.ToU16());
    }
}

bool CMeasuremenPropVisualSettings::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (!HasDataSet() || filling_) return PropertyPage::OnCommand(id, code, ctl);
    // This refers to the run that is current on entry. The selection branch changes dataSetIndex,
    // so style must not be used after that.
    DataSetStyle& style = properties->dataSetStyles[dataSetIndex];
    if (id == kDataSetList) {
        switch (code) {
            // Typing only sets a flag; the name is stored when the box loses the focus or its list
            // is opened.
            case gui::CBN_EDITCHANGE: nameEdited = true; return true;
            case gui::CBN_KILLFOCUS:
            case gui::CBN_DROPDOWN: {
                // Without this test, merely leaving the box would mark the name as changed.
                if (!nameEdited) return true;
                filling_ = true;
                const std::u16string name = GetDlgItemText(kDataSetList);
                // The length is cut to 127 so that the closing zero lands at index 127 at most.
                const size_t n = std::min(name.size(), kLooksNameChars);
                std::copy_n(name.data(), n, style.name);
                style.name[n] = u'\0';
                properties->nameChanged[dataSetIndex] = 1;
                // A combo box has no message to change a line's text, so the line is deleted and
                // added again. The new line can land elsewhere and starts without item data, so
                // the index, the selection and selectedEntry are all set anew.
                SendDlgItemMessage(kDataSetList, gui::CB_DELETESTRING, static_cast<gui::WPARAM>(selectedEntry));
                const auto index =
                    SendDlgItemMessage(kDataSetList, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(style.name));
                SendDlgItemMessage(kDataSetList, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), dataSetIndex);
                SendDlgItemMessage(kDataSetList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(index));
                selectedEntry = static_cast<int>(index);
                nameEdited = false;
                filling_ = false;
                return true;
            }
            case gui::CBN_SELCHANGE: {
                const auto sel = SendDlgItemMessage(kDataSetList, gui::CB_GETCURSEL);
                if (sel < 0) return true;
                // Both values must change together: selectedEntry is the line that a later rename
                // deletes, dataSetIndex the run that it changes.
                selectedEntry = static_cast<int>(sel);
                dataSetIndex = static_cast<int>(
                    SendDlgItemMessage(kDataSetList, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
                ShowRunTimes();
                Invalidate();
                return true;
            }
            default: return PropertyPage::OnCommand(id, code, ctl);
        }
    }
    if (id == kSymbolList && code == gui::CBN_SELCHANGE) {
        const auto sel = SendDlgItemMessage(kSymbolList, gui::CB_GETCURSEL);
        if (sel >= 0) {
            // The letter goes to the common symbol while one symbol serves all runs, and otherwise
            // to the current run alone.
            const auto letter = static_cast<char16_t>(
                SendDlgItemMessage(kSymbolList, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
            (oneSymbol ? commonSymbol : style.symbol) = letter;
        }
        Invalidate();
        return true;
    }
    if (code != gui::BN_CLICKED) return PropertyPage::OnCommand(id, code, ctl);
    switch (id) {
        case kColourButton: {
            gui::ColorDialogRequest request;
            request.owner = this;
            request.initial = style.colour;
            request.customColors = gLooksCustomColours;
            gui::COLORREF chosen = 0;
            // If the dialog is cancelled, neither colour changes.
            if (gui::ChooseColor(request, &chosen)) (oneColour ? commonColour : style.colour) = chosen;
            Invalidate();
            return true;
        }
        case kOneColourBox:
            oneColour = IsDlgButtonChecked(id) == gui::BST_CHECKED;
            // Ticking the box starts the common colour from the current run. The runs' own colours
            // are not touched until the destructor, so unticking brings them back in the preview;
            // the symbol box works in the same way.
            if (oneColour) commonColour = style.colour;
            Invalidate();
            return true;
        case kOneSymbolBox:
            oneSymbol = IsDlgButtonChecked(id) == gui::BST_CHECKED;
            if (oneSymbol) commonSymbol = style.symbol;
            Invalidate();
            return true;
        default: return PropertyPage::OnCommand(id, code, ctl);
    }
}

void CMeasuremenPropVisualSettings::DrawPreview(gui::DeviceContext& dc) {
    gui::Window* frame = GetDlgItem(kPreviewFrame);
    if (!frame || !HasDataSet()) return;
    platform::Rect r = ScreenToClient(frame->GetWindowRect());
    r.left += 5;
    r.top += 15;
    r.right -= 5;
    r.bottom -= 5;
    dc.FillRect(r, gui::Brush::CreateSolid(0xFFFFFF));
    const DataSetStyle& style = properties->dataSetStyles[dataSetIndex];
    // The common values take precedence here, so the preview shows what the destructor will write.
    const gui::COLORREF colour = oneColour ? commonColour : style.colour;
    const char16_t symbol = oneSymbol ? commonSymbol : style.symbol;
    const int middle = (r.top + r.bottom) / 2;
    const gui::Pen oldPen = dc.SelectPen(gui::Pen::Create(gui::PS_SOLID, 1, colour));
    dc.MoveTo(r.left + 5, middle);
    dc.LineTo(r.right - 5, middle);
    // The former pen goes back before the new one is released, as GDI does not allow deleting a
    // selected pen.
    dc.SelectPen(oldPen);
    const gui::Font oldFont = dc.SelectFont(LooksSymbolFont());
    dc.SetTextAlign(gui::TA_CENTER | gui::TA_BASELINE);
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextColor(colour);
    const int w = r.Width();
    const char16_t text[2] = {symbol, 0};
    // Places five symbols at sixths of the width: with w = 120 they stand 20, 40, 60, 80 and 100
    // from the left edge. Multiplying before dividing keeps the rounding from adding up. A symbol
    // of 0 draws nothing.
    for (int i = 1; i <= 5; ++i) dc.TextOut(r.left + i * w / 6, middle, std::u16string_view(text, symbol ? 1 : 0));
    dc.SelectFont(oldFont);
}

gui::LRESULT CMeasuremenPropVisualSettings::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    // BeginPaint clears the area waiting to be painted, without which WM_PAINT would keep coming,
    // and it must be paired with EndPaint even when DrawPreview returns early.
    if (msg == gui::WM_PAINT) {
        gui::PaintStruct ps;
        gui::DeviceContext dc = BeginPaint(&ps);
        DrawPreview(dc);
        EndPaint(ps);
        return 0;
    }
    return PropertyPage::WindowProc(msg, wParam, lParam);
}
