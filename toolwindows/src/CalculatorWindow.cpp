// The calculator window: the form's rows and their kind menus, the evaluation cycle and the Enter key, the
// function menus, drops of data onto rows, the saved layout and the document template. The constants
// panel and chooser are in CalculatorConstants.cpp.
#include "toolwindows/CalculatorWindow.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "VeltrixTexts.h"
#include "widgets/DataDropRecords.h"
#include "widgets/LanguagePictures.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/UiShell.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayRecords.h"
#include "platform/clock.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "toolwindows/ToolForms.h"
#include "CalculatorParts.h"

namespace gui = platform::gui;
namespace vt = veltrix_texts;
using platform::Point;
using platform::Rect;

namespace {
// The fields whose typing Enter takes into the calculation: the formula and the rows' numbers.
bool CalcTypedField(uint32_t id) {
    using V = CalculatorView;
    for (int i = 0; i < 10; ++i)
        if (id == V::kValueEdits[i] || id == V::kEndEdits[i] || id == V::kCountEdits[i]) return true;
    return id == V::kFormula;
}
}  // namespace

// Swaps a button of the dialog template for an owner-drawn one with the same id, place and
// caption. Everything taken from the old button has to be read before Destroy; a form without that
// id gives null.
std::unique_ptr<CalcPopupButton> MakePopupButton(gui::Window* form, uint32_t id) {
    gui::Window* old = form ? form->GetDlgItem(id) : nullptr;
    if (!old) return nullptr;
    const Rect r = form->ScreenToClient(old->GetWindowRect());
    const std::u16string text = old->GetText();
    // The button type is a number held in the BS_TYPEMASK bits, not a set of flags, so the old
    // type is cleared before BS_OWNERDRAW is put in.
    const uint32_t style = (old->GetStyle() & ~gui::BS_TYPEMASK) | gui::BS_OWNERDRAW;
    old->Destroy();
    auto button = std::make_unique<CalcPopupButton>();
    if (!button->CreateControl(form, id, text, style, 0, r)) return nullptr;
    return button;
}

// Translates the standard check messages to the button's own state, so code that reads or sets a
// check box by message works on this button too. OnAlignToggle and the panel toggle depend on a
// readable check.
gui::LRESULT CalcToolButton::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::BM_GETCHECK) return state ? gui::BST_CHECKED : gui::BST_UNCHECKED;
    if (msg == gui::BM_SETCHECK) {
        SetState(wParam == gui::BST_CHECKED ? 1 : 0, WString(), true);
        return 0;
    }
    return ToolBarButton::WindowProc(msg, wParam, lParam);
}

// Replaces a template button by a picture button that keeps its id, rectangle, check state and tab
// position. Type 1 is passed for the two buttons whose check state this view reads, type 0 for the
// plain push buttons.
std::unique_ptr<CalcToolButton> MakeToolButton(gui::Window* form, uint32_t id, int type, uint16_t normal,
                                               uint16_t pressed, uint16_t disabled, bool defaultButton) {
    gui::Window* old = form ? form->GetDlgItem(id) : nullptr;
    if (!old) return nullptr;
    const Rect r = form->ScreenToClient(old->GetWindowRect());
    const std::u16string text = old->GetText();
    const bool checked = old->Send(gui::BM_GETCHECK) == gui::BST_CHECKED;
    // The icon and bitmap styles go as well as the type, since the new button gets its pictures
    // through SetBitmaps.
    const uint32_t style = old->GetStyle() & ~gui::BS_TYPEMASK & ~(gui::BS_ICON | gui::BS_BITMAP);
    // The neighbour must be asked for while the old button still exists. It is null when the old
    // button came first, and HWND_TOP then puts the new one first again.
    gui::Window* before = old->GetWindow(gui::GW_HWNDPREV);
    old->Destroy();
    auto button = std::make_unique<CalcToolButton>();
    if (!button->Create(WString(), style, r, form, id, type, id)) return nullptr;
    if (!button->SetBitmaps(normal, pressed, 0, disabled) && button->bitmaps[0].IsNull())
        button->SetText(text);  // no picture: the caption keeps the button usable
    button->SetState(checked ? 1 : 0, WString(), false);
    // Back to the old button's place in the tab order.
    button->SetPos(before ? before : gui::HWND_TOP, 0, 0, 0, 0,
                   gui::SWP_NOMOVE | gui::SWP_NOSIZE | gui::SWP_NOACTIVATE);
    button->outlined = defaultButton;  // the dark frame of a default button
    return button;
}

void SetMenuArrowIcon(gui::Window* form, uint32_t id) {
    gui::SetControlIcon(form ? form->GetDlgItem(id) : nullptr, LoadLanguageIcon(kToolPictureMenuArrow));
}

// ---- Row drops -----------------------------------------------------------------------------------------

class CalculatorView::RowDropTarget : public gui::DropTarget {
public:
    // Holds a plain reference to the view, so it must not receive drag calls after the view is
    // gone; the view's destructor revokes it for that reason.
    explicit RowDropTarget(CalculatorView& view) : view_(view) {}
    uint32_t OnDragEnter(gui::Window*, const gui::DataObject& data, uint32_t, Point) override {
        // Entering only tells whether the data could be taken at all. The row under the pointer is
        // first looked up in DragOver, and the final checks are made in Drop.
        return view_.current && CalcDropKind(data) == DataDropKind::Data ? gui::DROPEFFECT_COPY : gui::DROPEFFECT_NONE;
    }
    uint32_t OnDragOver(gui::Window*, const gui::DataObject& data, uint32_t, Point pt) override {
        return view_.DragOver(data, pt);
    }
    void OnDragLeave(gui::Window*) override { view_.DragLeave(); }
    bool OnDrop(gui::Window*, const gui::DataObject& data, uint32_t, Point pt) override { return view_.Drop(data, pt); }

private:
    CalculatorView& view_;
};

// ---- The view ------------------------------------------------------------------------------------------

CalculatorView::CalculatorView() : ToolFormView(kForm, kCalcLayoutTags), dropTarget_(new RowDropTarget(*this)) {}

CalculatorView::~CalculatorView() { dropTarget_->Revoke(); }

// Builds the form in a fixed order: the template's buttons are replaced first, then the panel is
// put in its starting state, and only then are calculation and constant chosen and shown. Refresh
// and EnableControls work on the items by id, so the replacements have to be in place before them.
void CalculatorView::OnInitialUpdate() {
    FormView::OnInitialUpdate();
    if (gui::Window* f = GetDlgItem(kFormula)) f->Send(gui::EM_LIMITTEXT, kCalcFormulaRoom);
    // The real selection is made near the end, from the data manager's lists. Until then both
    // pointers are null, so anything that runs during the set-up finds no calculation to work on.
    current = nullptr;
    currentConstant = nullptr;
    namingCounter = constantCounter = 1;
    dropRow = -1;
    numbers_.SetTexts(ToolNumberTexts(CancelButton::none));
    constantNumbers_.SetTexts(ToolNumberTexts(CancelButton::none));
    constantNumbers_.Add({.id = kConstValue, .name = CaptionName(*this, kConstValueLabel)});
    int b = 0;
    for (uint32_t id : {kScientific, kStatistics, kSpecial}) popupButtons_[b++] = MakePopupButton(this, id);
    int t = 0;
    toolButtons_[t++] = MakeToolButton(this, kAccept, 0, kToolPictureAccept, 0, kToolPictureAcceptOff, true);
    toolButtons_[t++] = MakeToolButton(this, kNew, 0, kToolPictureNew, 0, kToolPictureNewOff);
    toolButtons_[t++] = MakeToolButton(this, kDelete, 0, kToolPictureDelete, 0, kToolPictureDeleteOff);
    toolButtons_[t++] = MakeToolButton(this, kAlign, 1, kToolPictureAlignTime, kToolPictureAlignIndex, 0);
    toolButtons_[t++] = MakeToolButton(this, kPanelToggle, 1, kToolPicturePanel, 0, 0);
    toolButtons_[t++] = MakeToolButton(this, kConstNew, 0, kToolPictureNew, 0, kToolPictureNewOff);
    toolButtons_[t++] = MakeToolButton(this, kConstDelete, 0, kToolPictureDelete, 0, kToolPictureDeleteOff);
    toolButtons_[t++] = MakeToolButton(this, kConstAccept, 0, kToolPictureAccept, 0, kToolPictureAcceptOff);
    for (int i = 0; i < 10; ++i) SetMenuArrowIcon(this, kKindButtons + static_cast<uint32_t>(i));
    SetMenuArrowIcon(this, kList);
    SetMenuArrowIcon(this, kConstList);
    dropTarget_->Register(this);
    // The panel is set open, then toggled: the window starts with it closed.
    ShowConstantsPanel(true);
    tool_item::Check(this, kPanelToggle, false);
    OnPanelToggle();
    SetScrollSizes(gui::MM_TEXT, platform::Size{10, 10});
    DataManager* dm = DataManager::Get();
    // The window opens on the first listed calculation. With none, current stays null, the
    // controls are disabled and Fill shows the empty state.
    current = dm ? dm->NextCalculation(nullptr, SourceKey::Calculation) : nullptr;
    currentConstant = dm ? dm->NextConstant(nullptr, 0) : nullptr;
    EnableControls(current != nullptr);
    Refresh();
    RefreshConstants();
    // Comes last because Refresh ends by writing the status line and would replace the welcome
    // text.
    tool_item::SetText(this, kStatus, CalcText(vt::kTextCalcWelcome));
}

// The default name is given through the formula text, as there is no separate name call. With the
// counter at 1 the first calculation gets the unnumbered text and the counter becomes 2; the next
// one gets the numbered text with 2. ExperimentChanged sets the counter back once no calculation
// is left.
void CalculatorView::GiveDefaultName(Calculation* c) {
    WString name;
    if (namingCounter <= 1)
        name.LoadString(vt::kTextCalcFirstName);
    else
        name.FormatId(vt::kTextCalcNumberedName, namingCounter);
    ++namingCounter;
    c->SetFormula(name);
}

// Makes the new calculation current before returning it, so callers can go straight on to Refresh.
// When the data manager refuses, null is returned and the earlier selection stays.
Calculation* CalculatorView::CreateCalculation() {
    DataManager* dm = DataManager::Get();
    Calculation* c = nullptr;
    if (!dm || dm->NewCalculation(&c, 1) != 0 || !c) return nullptr;
    current = c;
    GiveDefaultName(c);
    return c;
}

// Index 0 is the x axis and 1 the y axis in both arrays. Lower {0, -1} with upper {0, 1} therefore
// gives x from 0 to 0 and y from -1 to 1.
void CalculatorView::NameNewDimensions(Calculation* c, const double (&lower)[2], const double (&upper)[2]) {
    for (int d = 0; d < 2; ++d) {
        ChannelMeasurementInfo info{};
        // The present dimension is read first, so the fields not assigned below go back as they
        // were.
        c->GetDimension(d, &info);
        const std::u16string name =
            CalcCut(CalcText(d == 0 ? vt::kTextNewCalculationX : vt::kTextNewCalculationY), 127);
        // The whole array is cleared before the copy; otherwise a shorter name would leave the end
        // of the old one behind it.
        std::fill(std::begin(info.name), std::end(info.name), u'\0');
        std::copy(name.begin(), name.end(), info.name);
        info.units[0] = 0;
        info.upperLimit = upper[d];
        info.lowerLimit = lower[d];
        info.resolution = 0.001;
        info.numberFormat = nullptr;
        c->SetDimension(d, &info);
    }
}

// The source key matters most here: the menus, CalcListed and ExperimentChanged walk only
// calculations with this key, so without it Fill would treat the new calculation as gone and
// switch to another.
void CalculatorView::MarkNewCalculation(Calculation* c) {
    c->SetSourceKey(SourceKey::Calculation);
    c->AssignVariableName();
    c->SetAngleUnit(tool_item::Checked(this, kDegrees) ? Calculation::kAngleDegrees : Calculation::kAngleRadians);
}

// Gives a calculation that can be evaluated at once: variable 0 becomes a range of 100 points from
// -10 to 10, matching the limits set for both axes.
Calculation* CalculatorView::NewCalculation() {
    Calculation* c = CreateCalculation();
    if (!c) return nullptr;
    NameNewDimensions(c, {-10, -10}, {10, 10});
    MarkNewCalculation(c);
    CalcVariableInfo v;
    c->GetVariable(0, &v);
    v.kind = CalcVarRange;
    v.rangeFrom = -10;
    v.rangeTo = 10;
    v.rangeCount = 100;
    // The start value is held twice, in rangeFrom and in rangeStart, and the two have to be set
    // together. OnAccept and OnKindCommand do the same.
    v.rangeStart.value = -10;
    c->SetVariable(0, &v);
    // The formula is unchanged, but it is handed over again after SetVariable so that it is set
    // with the new binding in place.
    c->SetFormula(WString(c->GetFormula()));
    Refresh();
    EnableControls(true);
    return c;
}

// Takes axes and first variable from the given publisher. A null publisher still makes a
// calculation, with nothing bound; a null data set binds the publisher as a whole, which Fill
// shows with its own row text.
Calculation* CalculatorView::NewCalculationFrom(Publisher* publisher, DataStore* dataSet) {
    if (gui::FrameWnd* frame = GetParentFrame()) frame->Show(gui::SW_SHOW);
    Calculation* c = CreateCalculation();
    if (!c) return nullptr;
    if (publisher)
        for (int d = 0; d < 2; ++d) {
            ChannelMeasurementInfo info{};
            // An axis the publisher cannot describe is skipped, leaving the new calculation's own
            // dimension.
            if (publisher->GetDimension(d, &info) == 0) c->SetDimension(d, &info);
        }
    MarkNewCalculation(c);
    if (publisher) {
        CalcVariableInfo v;
        c->GetVariable(0, &v);
        v.kind = CalcVarMeasurement;
        v.publisher = publisher;
        v.dataSet = dataSet;
        v.bound = 1;
        c->SetVariable(0, &v);
    }
    c->SetFormula(WString(c->GetFormula()));
    Refresh();
    EnableControls(true);
    // Has to follow Refresh, which rewrites the formula field and may move the focus to a row. The
    // hint below likewise replaces the status that Refresh wrote.
    SelectPlaceholder();
    tool_item::SetText(this, kStatus, CalcText(vt::kTextCalcEditHint));
    return c;
}

void CalculatorView::SelectCalculation(Calculation* calculation) {
    // The pointer comes from outside the view, so it is looked up in the list before use; null and
    // unlisted ones leave the selection alone.
    if (!calculation || !CalcListed(DataManager::Get(), calculation)) return;
    current = calculation;
    EnableControls(true);
    Refresh();
}

void CalculatorView::NewIfNone() {
    DataManager* dm = DataManager::Get();
    if (!dm || dm->NextCalculation(nullptr, SourceKey::Calculation)) return;
    // The calculation the window starts with is no edit of the person's: an experiment nobody changed stays
    // unchanged (nothing to ask at New or Exit) until a formula is entered.
    const bool wasModified = dm->IsModified();
    OnNewCalculation();
    // The mark is removed only if it was absent before. Changes made earlier to the experiment
    // keep it, and with it the question about saving.
    if (!wasModified) dm->ClearModified();
}

// Unlike NewCalculation this binds no variable. The formula is left with its placeholder selected,
// ready to be typed over.
void CalculatorView::OnNewCalculation() {
    // Made, current and named; its axes named with their first limits; key, variable name, angle unit.
    Calculation* c = CreateCalculation();
    if (!c) return;
    NameNewDimensions(c, {0, -1}, {0, 1});
    MarkNewCalculation(c);
    Refresh();
    EnableControls(true);
    SelectPlaceholder();
    tool_item::SetText(this, kStatus, CalcText(vt::kTextCalcEditHint));
}

// Chooses the successor before deleting, as the list can no longer be walked from the old
// calculation afterwards. With A, B and C listed, deleting B selects C, deleting C selects B, and
// deleting a lone A leaves nothing selected.
void CalculatorView::OnDeleteCalculation() {
    DataManager* dm = DataManager::Get();
    if (!current || !dm) return;
    Calculation* old = current;
    Calculation* next = dm->NextCalculation(old, SourceKey::Calculation);
    if (!next) {
        Calculation* before = nullptr;
        for (Calculation* x = dm->NextCalculation(nullptr, SourceKey::Calculation); x && x != old;
             x = dm->NextCalculation(x, SourceKey::Calculation))
            before = x;
        next = before;
    }
    // current leaves the old calculation before the delete, so nothing that runs during or after
    // it finds the view still pointing there.
    current = next;
    dm->DeleteCalculation(old);
    tool_item::SetText(this, kFormula, u"");
    // A calculation is itself a publisher, so variables of others may be bound to the deleted one.
    // This call unbinds them before the window is filled again.
    ExperimentChanged();
    Refresh();
    EnableControls(current != nullptr);
    tool_item::Enable(this, kNew, CalcFreeSlot());
    if (!current) LayoutRows(0);
    // The status line says what comes next: the remaining calculation's status, or how to make one.
    tool_item::SetText(this, kStatus, current ? current->GetMessage().View() : CalcText(vt::kTextCalcWindowEmpty));
}

// The row number is clamped to 0..9, the rows the form has. If the last edit ends at 120 and the
// box starts at 20, the box becomes 107 high and the panel moves to 130, three pixels below it.
void CalculatorView::LayoutRows(int lastRow) {
    // 5. The rows' group box ends 7 pixels below the last used row's value edit; the panel follows.
    const Rect box = CalcItemRect(this, kRowsBox);
    const Rect edit = CalcItemRect(this, kValueEdits[std::clamp(lastRow, 0, 9)]);
    if (gui::Window* b = GetDlgItem(kRowsBox))
        b->SetPos(nullptr, 0, 0, box.Width(), std::max(1, edit.bottom + 7 - box.top),
                  gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
    MovePanel(edit.bottom + 7 + 3);
}

// Every rewrite of the fields should go through here rather than through Fill. The filling mark
// keeps the edits' change notices from setting typed, and typed is cleared since the fields now
// show the calculation's stored state.
void CalculatorView::Refresh() {
    // What the window writes into its fields is not the user's typing.
    numbers_.SetFilling(true);
    Fill();
    numbers_.SetFilling(false);
    typed = false;
}

// Starts from all rows hidden and shows only those the calculation has variables for, so rows of a
// calculation with more variables cannot remain from the last fill.
void CalculatorView::Fill() {
    // A calculation deleted before the change notice arrived is never shown.
    if (current && !CalcListed(DataManager::Get(), current)) {
        DataManager* dm = DataManager::Get();
        current = dm ? dm->NextCalculation(nullptr, SourceKey::Calculation) : nullptr;
    }
    // 1.
    for (int i = 0; i < 10; ++i) {
        for (uint32_t id : {kLabels[i], kValueEdits[i], kEndEdits[i], kCountEdits[i], kKindButtons + i})
            tool_item::Show(this, id, false);
        tool_item::SetText(this, kLabels[i], u"");
    }
    // 2.
    if (!current) {
        EnableControls(false);
        LayoutRows(0);
        tool_item::SetText(this, kFormula, u"");
        tool_item::SetText(this, kStatus, CalcText(vt::kTextCalcWindowEmpty));
        return;
    }
    // 3.
    const WString name = CalcPublisherName(current);
    // The field shows name and formula together, and OnAccept hands this whole text back to
    // SetFormula. Whatever is written here must therefore be acceptable as a formula.
    tool_item::SetText(this, kFormula,
                       CalcFormat(vt::kTextCalculationSummary, name.c_str(), current->GetFormula().c_str()).View());
    // 4.
    tool_item::Check(this, kDegrees, current->GetAngleUnit() == Calculation::kAngleDegrees);
    // Every unit other than degrees shows as radians, so exactly one of the two buttons is
    // checked.
    tool_item::Check(this, kRadians, current->GetAngleUnit() != Calculation::kAngleDegrees);
    tool_item::Check(this, kAlign, current->GetAlignmentMode() == Calculation::kAlignByIndex);
    // 5.
    const int count = current->GetVariableCount();
    LayoutRows(count > 0 ? count - 1 : 0);
    // 6.
    gui::DeviceContext dc = GetDC();
    // The label's font must be selected before the loop, because the row widths are measured with
    // this device context and have to match what the labels draw.
    if (auto* label = dynamic_cast<gui::Control*>(GetDlgItem(kLabels[0]))) dc.SelectFont(label->GetFont());
    for (int i = 0; i < count && i < 10; ++i) {
        CalcVariableInfo v;
        // A variable that cannot be read leaves its row hidden, and the rows after it are still
        // filled.
        if (current->GetVariable(i, &v) != 0) continue;
        WString text;
        gui::Window* focus = nullptr;
        switch (v.kind) {
            case CalcVarNumber: {
                text = CalcFormat(vt::kTextCalcRowNumber, v.name.c_str());
                WString value;
                v.number.format.FormatValue(value, v.number.value);
                tool_item::SetText(this, kValueEdits[i], value.View());
                tool_item::Show(this, kValueEdits[i], true);
                // Registers the edit as a number field under the variable's name. OnAccept asks
                // numbers_ to judge the fields before it reads any of them.
                numbers_.Add({.id = kValueEdits[i], .name = v.name.ToU16()});
                focus = GetDlgItem(kValueEdits[i]);
                break;
            }
            case CalcVarConstant: {
                WString value, units;
                // A missing constant leaves value and units empty, and the row falls back to the
                // unnamed text.
                if (v.constant) {
                    v.constant->GetFormat().FormatValue(value, v.constant->GetValue());
                    units = WString(v.constant->dimension.units);
                }
                if (v.constant && v.constant->description.name[0])
                    text = CalcFormat(vt::kTextCalcRowNamedConstant, v.name.c_str(), v.constant->description.name,
                                      value.c_str(), units.c_str());
                else
                    text = CalcFormat(vt::kTextCalcRowConstant, v.name.c_str(), value.c_str(), units.c_str());
                break;
            }
            case CalcVarMeasurement:
                // A bound data set is named along with its publisher; a publisher alone gets the
                // text for all of its data. With neither, the text stays empty and the label
                // shrinks to its smallest width.
                if (v.publisher && v.dataSet)
                    text = CalcFormat(vt::kTextVariableDataSet, v.name.c_str(), CalcPublisherName(v.publisher).c_str(),
                                      v.dataSet->GetName().c_str());
                else if (v.publisher)
                    text = CalcFormat(vt::kTextVariableAll, v.name.c_str(), CalcPublisherName(v.publisher).c_str());
                break;
            case CalcVarRange: {
                text = CalcFormat(vt::kTextCalcRowRange, v.name.c_str());
                // Both ends are written with the start value's format, the one OnAccept sets from
                // what was typed.
                NumberFormat format = v.rangeStart.format;
                WString from, to;
                format.FormatValue(from, v.rangeFrom);
                format.FormatValue(to, v.rangeTo);
                tool_item::SetText(this, kValueEdits[i], from.View());
                tool_item::SetText(this, kEndEdits[i], to.View());
                const std::string count = std::to_string(v.rangeCount);
                tool_item::SetText(this, kCountEdits[i], std::u16string(count.begin(), count.end()));
                for (uint32_t id : {kValueEdits[i], kEndEdits[i], kCountEdits[i]}) tool_item::Show(this, id, true);
                numbers_.Add({.id = kValueEdits[i], .name = text.ToU16()});
                numbers_.Add({.id = kEndEdits[i], .name = CalcFormat(vt::kTextCalcRangeEnd, v.name.c_str()).ToU16()});
                // The count has to be a whole number from 1 to the calculation's point limit. A
                // value outside makes OnAccept stop before anything is stored.
                numbers_.Add({.id = kCountEdits[i],
                              .low = 1,
                              .high = Calculation::kMaxRangePoints,
                              .whole = true,
                              .name = CalcFormat(vt::kTextCalcRangePoints, v.name.c_str()).ToU16()});
                focus = GetDlgItem(kValueEdits[i]);
                break;
            }
            default: text = CalcFormat(vt::kTextCalcRowUndefined, v.name.c_str()); break;
        }
        gui::Window* label = GetDlgItem(kLabels[i]);
        if (!label) continue;
        const Rect lr = ScreenToClient(label->GetWindowRect());
        // The label is fitted to its text and the edits follow it. A text 92 wide gives a label of
        // 100; with its left at 10 and edits 50 wide, they start at 112, 164 and 216, each two
        // pixels after the one before. An empty text counts as 1.
        const int width = (text.IsEmpty() ? 1 : dc.GetTextExtent(text.View()).cx) + 8;
        label->SetPos(nullptr, 0, 0, width, lr.Height(), gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
        const int right = lr.left + width;
        const int w = CalcItemRect(this, kValueEdits[i]).Width();
        CalcMove(this, kValueEdits[i], right + 2, CalcItemRect(this, kValueEdits[i]).top);
        CalcMove(this, kEndEdits[i], right + w + 4, CalcItemRect(this, kEndEdits[i]).top);
        CalcMove(this, kCountEdits[i], right + 2 * w + 6, CalcItemRect(this, kCountEdits[i]).top);
        tool_item::SetText(this, kLabels[i], text.View());
        label->Show(gui::SW_SHOW);
        tool_item::Show(this, kKindButtons + i, true);
        // Each number or range row takes the focus in turn, so the last such row keeps it. Callers
        // that want the formula field focused must do that after Refresh.
        if (focus) focus->SetFocus();
    }
    // 7.
    tool_item::SetText(this, kStatus, current->GetMessage().View());
}

// New does not follow the flag: it has to stay usable with no calculation selected, and depends
// only on a free slot.
void CalculatorView::EnableControls(bool on) {
    tool_item::Enable(this, kNew, CalcFreeSlot());
    for (uint32_t id : {kFormula, kAccept, kDelete, kDegrees, kRadians, kScientific, kStatistics, kSpecial, kList,
                        kProperties, kAlign})
        tool_item::Enable(this, id, on);
}

// Checks the typed fields, stores them in the variables, sets the formula, then refreshes. Refresh
// overwrites the fields and clears typed, so all texts must be read, and typed looked at, before
// it runs. The method is also entered a second time from inside itself, when releasing the accept
// button produces a click.
void CalculatorView::OnAccept() {
    // 1.
    ToolWaitCursor wait;
    // 2.
    if (enterState == 1) {
        enterState = 0;
        return;
    }
    if (!current) return;
    // A typed text that is no number (or a count out of its range) stops here, kept for correction; the
    // accept button Enter pressed is let go without a click, so the refusal is not shown twice.
    if (!numbers_.JudgeAll()) {
        // State 2 means Enter started this. The state must become 1 before the release is sent, as
        // the click it causes arrives here again during Send.
        if (enterState == 2) {
            enterState = 1;
            if (gui::Window* accept = GetDlgItem(kAccept)) accept->Send(gui::WM_LBUTTONUP, 0, gui::MAKELPARAM(5, 5));
            if (enterState == 1) enterState = 0;
        }
        return;
    }
    // 3.
    const uint32_t started = platform::TickCount();
    // 4.
    for (int i = 0; i < current->GetVariableCount() && i < 10; ++i) {
        // The variable is read before it is changed, so name and bindings not edited on the form
        // survive SetVariable. Only number and range rows have fields to take over.
        CalcVariableInfo v;
        if (current->GetVariable(i, &v) != 0) continue;
        if (v.kind == CalcVarNumber) {
            const std::u16string text = CalcCut(tool_item::Text(this, kValueEdits[i]), kCalcNumberRoom);
            double value = 0;
            int digits = 0;
            bool exponent = false;
            CalcParseTyped(text, &value, &digits, &exponent);
            v.number.value = value;
            // The typed text is stored beside the value, and notation and digits are taken from
            // it, so the next Fill shows the number in the form in which it was entered.
            v.number.text = WString(text.c_str());
            v.number.format.SetNotation(exponent ? 0 : 1);
            v.number.format.SetDigits(digits);
            current->SetVariable(i, &v);
        } else if (v.kind == CalcVarRange) {
            const std::u16string start = CalcCut(tool_item::Text(this, kValueEdits[i]), kCalcNumberRoom);
            const std::u16string end = CalcCut(tool_item::Text(this, kEndEdits[i]), kCalcNumberRoom);
            double from = 0, to = 0;
            int d1 = 0, d2 = 0;
            bool e1 = false, e2 = false;
            CalcParseTyped(start, &from, &d1, &e1);
            CalcParseTyped(end, &to, &d2, &e2);
            v.rangeFrom = from;
            v.rangeStart.value = from;
            v.rangeTo = to;
            v.rangeStart.format.SetNotation(e2 ? 0 : 1);
            // The two ends share one format, so the larger digit count is used: counts of 1 and 3
            // give 3, and neither end loses digits when shown.
            v.rangeStart.format.SetDigits(std::max(d1, d2));
            double count = 0;
            if (!gui::ReadTypedNumber(CalcCut(tool_item::Text(this, kCountEdits[i]), kCalcNumberRoom), count))
                count = 0;
            // The bounds are tested before the cast, because converting a double outside the range
            // of uint32_t is undefined. Unreadable text, zero and negative numbers all give 0.
            v.rangeCount = count > 0 && count < 4294967295.0 ? static_cast<uint32_t>(count) : 0;
            current->SetVariable(i, &v);
        }
    }
    // 5.
    current->SetFormula(WString(CalcCut(tool_item::Text(this, kFormula), kCalcFormulaRoom).c_str()));
    // What the person typed and entered is a change of the experiment, asked about before it is closed.
    if (typed)
        if (DataManager* dm = DataManager::Get()) dm->SetModified();
    // 6.
    Refresh();
    // 7.
    if (enterState == 2) {
        // An evaluation that took under a second is followed by a quarter second's wait with the
        // accept button still down, so the press can be seen. A slower one has shown it long
        // enough.
        if (platform::TicksSince(started, platform::TickCount()) < 1000) platform::Sleep(250);
        enterState = 1;
        if (gui::Window* accept = GetDlgItem(kAccept)) accept->Send(gui::WM_LBUTTONUP, 0, gui::MAKELPARAM(5, 5));
        // A release that made no click must not swallow the user's next one.
        if (enterState == 1) enterState = 0;
    }
}

// Returns true when the key has been used up and must not reach the field. Enter is played as a
// press of the accept button: pressed here, evaluated in OnAccept, which also releases it.
bool CalculatorView::FilterKey(gui::Msg& msg) {
    if (msg.message != gui::WM_KEYDOWN) return false;
    if (msg.wParam == gui::VK_RETURN) {
        if (gui::Window* accept = GetDlgItem(kAccept))
            accept->Send(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MAKELPARAM(5, 5));
        enterState = 2;
        OnAccept();
        // OnAccept can return early, for instance with no calculation, and leave the state at 2.
        // Clearing it here keeps a later mouse click from being taken for an Enter.
        enterState = 0;
        return true;
    }
    // Any other key shows the editing hint and goes on to the focused field.
    tool_item::SetText(this, kStatus, CalcText(vt::kTextCalcEditHint));
    return false;
}

// Offers the kinds this row may take, given what the other rows hold. The row is kept in popupRow
// because the menu command that reaches OnKindCommand carries no row.
void CalculatorView::OnKindButton(int row) {
    if (!current || row < 0 || row > 9) return;
    popupRow = row;
    DataManager* dm = DataManager::Get();
    CalcVariableInfo own;
    current->GetVariable(row, &own);
    bool otherRange = false, otherData = false;
    for (int i = 0; i < current->GetVariableCount(); ++i) {
        CalcVariableInfo v;
        // The row itself is left out: its present kind is about to be replaced and must not block
        // the new one.
        if (i == row || current->GetVariable(i, &v) != 0) continue;
        otherRange = otherRange || v.kind == CalcVarRange;
        otherData = otherData || v.kind == CalcVarMeasurement;
    }
    bool anyPublisher = false;
    for (Publisher* p = dm ? dm->NextPublisher(nullptr, SourceKey::Any) : nullptr; p && !anyPublisher;
         p = dm->NextPublisher(p, SourceKey::Any))
        anyPublisher = p != static_cast<Publisher*>(current) && p->IsEnabled();
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    auto add = [&](uint32_t command, unsigned text, int kind, bool disabled) {
        menu.AppendMenu(gui::MF_STRING | (own.kind == kind ? gui::MF_CHECKED : 0) | (disabled ? gui::MF_GRAYED : 0),
                        command, CalcText(text));
    };
    add(kCmdKindUndefined, vt::kTextComputed, CalcVarUnbound, false);
    menu.AppendMenu(gui::MF_SEPARATOR);
    add(kCmdKindNumber, vt::kTextCalcKindNumber, CalcVarNumber, false);
    add(kCmdKindConstant, vt::kTextCalcKindConstant, CalcVarConstant, !dm || !dm->NextConstant(nullptr, 0));
    // One calculation has at most one range, and a range excludes measured data. With a range in
    // row 0, row 1 can be neither data nor range; with data in row 0, row 1 can still be data.
    add(kCmdKindDataSet, vt::kTextCalcKindDataSet, CalcVarMeasurement, otherRange || !anyPublisher);
    add(kCmdKindRange, vt::kTextCalcKindRange, CalcVarRange, otherRange || otherData);
    const uint32_t chosen = CalcTrack(menu, GetDlgItem(kKindButtons + row), this);
    // A command that is greyed in the menu is dropped, so the rules above hold whatever the menu
    // call returns.
    if (chosen && !(menu.GetMenuState(chosen, gui::MF_BYCOMMAND) & gui::MF_GRAYED)) OnKindCommand(chosen);
}

// The question is whether only this data set is meant, and button 2 carries the No text. A result
// of 2 therefore means the whole publisher; without UI services the answer is false and the single
// data set is kept.
bool CalculatorView::AskWholePublisher() {
    UiServices* ui = GetUiServices();
    if (!ui) return false;
    MessageOptions options{};
    // Copies at most room - 1 characters and ends with a zero: a room of 4 keeps three characters
    // of a longer text.
    auto copy = [](char16_t* to, size_t room, const std::u16string& text) {
        const size_t n = std::min(room - 1, text.size());
        std::copy_n(text.begin(), n, to);
        to[n] = 0;
    };
    copy(options.detail, std::size(options.detail), CalcText(vt::kTextCalcWholeRunDetail));
    copy(options.button1, std::size(options.button1), CalcText(vt::kTextYes));
    copy(options.button2, std::size(options.button2), CalcText(vt::kTextNo));
    return ui->ShowMessageById(vt::kTextCalcOnlyThisDataSet, kMessageQuestion, &options, nullptr) == 2;
}

// Puts the row's new kind with starting values into the variable, then runs OnAccept to evaluate.
// An unreadable row, an unknown command or a cancelled choice returns before SetVariable and
// changes nothing.
void CalculatorView::OnKindCommand(uint32_t command) {
    if (!current) return;
    CalcVariableInfo v;
    if (current->GetVariable(popupRow, &v) != 0) return;
    DataManager* dm = DataManager::Get();
    switch (command) {
        case kCmdKindUndefined: v.kind = CalcVarUnbound; break;
        case kCmdKindNumber: {
            v.kind = CalcVarNumber;
            v.number.value = 0;
            v.number.format.SetNotation(1);
            v.number.format.SetDigits(0);
            WString text;
            v.number.format.FormatValue(text, 0);
            // The edit must get the value as well, since OnAccept reads number rows back from
            // their fields. Whatever text was left there would otherwise replace the 0 set above.
            tool_item::SetText(this, kValueEdits[popupRow], text.View());
            break;
        }
        case kCmdKindConstant: {
            CalculatorConstant* c = dm ? dm->ChooseConstant() : nullptr;
            if (!c) return;
            v.kind = CalcVarConstant;
            v.constant = c;
            break;
        }
        case kCmdKindDataSet: {
            DataStore* set = nullptr;
            Publisher* p = dm ? dm->ShowPublisherList(&set, 5, current) : nullptr;
            if (!p) return;
            // Clearing the data set is what binds the variable to the publisher as a whole.
            if (set && AskWholePublisher()) set = nullptr;
            v.kind = CalcVarMeasurement;
            v.publisher = p;
            v.dataSet = set;
            v.bound = 1;
            break;
        }
        case kCmdKindRange: {
            v.kind = CalcVarRange;
            v.rangeFrom = v.rangeStart.value = 0;
            v.rangeTo = 10;
            v.rangeCount = 50;
            v.rangeStart.format.SetNotation(1);
            v.rangeStart.format.SetDigits(0);
            WString from, to;
            v.rangeStart.format.FormatValue(from, 0);
            v.rangeStart.format.FormatValue(to, 10);
            // All three fields are filled to match the variable, 0 to 10 with 50 points, because
            // OnAccept judges and reads them right after this.
            tool_item::SetText(this, kValueEdits[popupRow], from.View());
            tool_item::SetText(this, kEndEdits[popupRow], to.View());
            tool_item::SetText(this, kCountEdits[popupRow], u"50");
            break;
        }
        default: return;
    }
    // Stored before OnAccept, which fetches the variable again and decides by its kind which
    // fields to read.
    current->SetVariable(popupRow, &v);
    OnAccept();
}

// One handler serves the three function buttons; the button's id picks the table. Dismissing the
// menu gives 0 and leaves the formula untouched.
void CalculatorView::OnFunctionMenu(uint32_t button) {
    if (!current) return;
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    auto fill = [&](const auto& table) {
        for (const CalcFunctionItem& item : table) menu.AppendMenu(gui::MF_STRING, item.command, CalcText(item.text));
    };
    if (button == kScientific) fill(kCalcScientific);
    if (button == kStatistics) fill(kCalcStatistics);
    if (button == kSpecial) fill(kCalcSpecial);
    if (const uint32_t chosen = CalcTrack(menu, GetDlgItem(button), this)) InsertFunction(chosen);
}

// Replaces the formula's selection with the function's text and selects the placeholder inside it,
// so that the argument can be typed at once. A command found in none of the tables does nothing.
void CalculatorView::InsertFunction(uint32_t command) {
    const unsigned text = CalcFunctionText(command);
    gui::Window* formula = GetDlgItem(kFormula);
    if (!text || !formula) return;
    const std::u16string insert = CalcText(text);
    uint32_t start = 0, end = 0;
    // The selection's start has to be read before the replacement: it is where the inserted text
    // will begin, and the placeholder's position is counted from it.
    formula->Send(gui::EM_GETSEL, reinterpret_cast<gui::WPARAM>(&start), reinterpret_cast<gui::LPARAM>(&end));
    // The 1 lets the edit's undo take the insertion back.
    formula->Send(gui::EM_REPLACESEL, 1, reinterpret_cast<gui::LPARAM>(insert.c_str()));
    // The placeholder selected is the inserted function's own; a function without one leaves the caret after it.
    const std::u16string mark = CalcText(vt::kTextCalcPlaceholder);
    const size_t at = mark.empty() ? std::u16string::npos : insert.rfind(mark[0]);
    formula->SetFocus();
    if (at == std::u16string::npos) return;
    // at counts within the inserted text, so start is added. Inserted at 4 with the placeholder at
    // index 3, the selection runs from 7 to 8, exactly one character.
    formula->Send(gui::EM_SETSEL, start + at, start + at + 1);
    formula->Send(gui::EM_SCROLLCARET);
}

// Searches the whole formula, unlike InsertFunction, and takes the last placeholder. The field
// gets the focus even when there is none to select.
void CalculatorView::SelectPlaceholder() {
    gui::Window* formula = GetDlgItem(kFormula);
    if (!formula) return;
    const std::u16string mark = CalcText(vt::kTextCalcPlaceholder);
    const std::u16string text = formula->GetText();
    formula->SetFocus();
    if (mark.empty()) return;
    const size_t at = text.rfind(mark[0]);
    if (at == std::u16string::npos) return;
    formula->Send(gui::EM_SETSEL, at, at + 1);
    formula->Send(gui::EM_SCROLLCARET);
}

void CalculatorView::OnCalculationList() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    int n = 0;
    // The test n <= 50 allows 51 entries, positions 0 to 50, which is the same span of commands
    // WindowProc accepts.
    for (Calculation* c = dm->NextCalculation(nullptr, SourceKey::Calculation); c && n <= 50;
         c = dm->NextCalculation(c, SourceKey::Calculation), ++n) {
        const WString name = CalcPublisherName(c);
        const WString text = name.IsEmpty()
                                 ? c->GetFormula()
                                 : CalcFormat(vt::kTextCalculationSummary, name.c_str(), c->GetFormula().c_str());
        menu.AppendMenu(gui::MF_STRING, kCmdCalculationFirst + static_cast<uint32_t>(n), text.View());
    }
    const uint32_t chosen = CalcTrack(menu, GetDlgItem(kList), this);
    // The command's distance from the first one is the list position. ChooseCalculation counts the
    // list again by it, so both walks have to use the same source key.
    if (chosen >= kCmdCalculationFirst) ChooseCalculation(static_cast<int>(chosen - kCmdCalculationFirst));
}

void CalculatorView::ChooseCalculation(int n) {
    if (Calculation* c = CalcNth(DataManager::Get(), n)) {
        current = c;
        EnableControls(true);
        Refresh();
    }
}

void CalculatorView::OnAlignToggle() {
    if (!current) return;
    // The button has already changed when this runs, so unchecked means alignment by index was
    // just switched off. That way needs no question.
    if (!tool_item::Checked(this, kAlign)) {
        current->SetAlignmentMode(Calculation::kAlignInterpolate);
        return;
    }
    UiServices* ui = GetUiServices();
    // Alignment by index is set only after a yes. On a no, or without UI services, the button is
    // unchecked again so that it agrees with the calculation's unchanged mode.
    if (ui && ui->AskSaveChanges(LoadResString(vt::kTextCalcAlignQuestion)))
        current->SetAlignmentMode(Calculation::kAlignByIndex);
    else
        tool_item::Check(this, kAlign, false);
}

void CalculatorView::OnMeasurementProperties() {
    if (EditToolMeasurementProperties(current)) Refresh();
}

// ---- Drops ---------------------------------------------------------------------------------------------

int CalculatorView::RowAt(Point client) const {
    if (!current) return -1;
    for (int i = 0; i < current->GetVariableCount() && i < 10; ++i) {
        gui::Window* label = GetDlgItem(kLabels[i]);
        // Only visible labels count, since hidden rows keep their old rectangles. The edits beside
        // a label are not part of the target.
        if (label && (label->GetStyle() & gui::WS_VISIBLE) && ScreenToClient(label->GetWindowRect()).Contains(client))
            return i;
    }
    return -1;
}

// DrawFocusRect inverts pixels, so drawing the same rectangle twice removes it. dropShown keeps
// the calls paired; a repeated one with the same value would flip the frame the wrong way.
void CalculatorView::DrawDropHighlight(bool on) {
    if (dropRow < 0 || dropShown == on) return;
    if (gui::Window* label = GetDlgItem(kLabels[dropRow])) {
        gui::DeviceContext dc = label->GetDC();
        dc.DrawFocusRect(label->GetClientRect());
    }
    dropShown = on;
}

uint32_t CalculatorView::DragOver(const gui::DataObject& data, Point client) {
    // The old frame is erased while dropRow still names its row. Changing dropRow first would
    // leave that frame behind and invert another label.
    DrawDropHighlight(false);
    dropRow = RowAt(client);
    DrawDropHighlight(true);
    return current && CalcDropKind(data) == DataDropKind::Data ? gui::DROPEFFECT_COPY : gui::DROPEFFECT_NONE;
}

void CalculatorView::DragLeave() {
    DrawDropHighlight(false);
    dropRow = -1;
}

bool CalculatorView::Drop(const gui::DataObject& data, Point client) {
    DrawDropHighlight(false);
    dropRow = -1;
    // The row is worked out from the drop point itself, as dropRow has just been cleared along
    // with the highlight.
    const int row = RowAt(client);
    if (!current || row < 0 || CalcDropKind(data) != DataDropKind::Data) return false;
    for (int i = 0; i < current->GetVariableCount(); ++i) {
        CalcVariableInfo v;
        // The same rule as in the kind menu: no measured data while another row is a range. The
        // target row may be a range, since the drop replaces it.
        if (i != row && current->GetVariable(i, &v) == 0 && v.kind == CalcVarRange) return false;
    }
    bool bound = false;
    // Every usable record is bound to the same row, so with several the last one stays. The result
    // is true if at least one was bound.
    for (const DataDropRecord& r : ReadDataDropRecords(data)) {
        // Only publishers the data manager lists, with one of their own data sets, are bound.
        if (!IsLiveDataDrop(r)) continue;
        auto* set = static_cast<DataStore*>(r.target);
        if (set && AskWholePublisher()) set = nullptr;
        CalcVariableInfo v;
        if (current->GetVariable(row, &v) != 0) continue;
        v.kind = CalcVarMeasurement;
        v.publisher = r.publisher;
        v.dataSet = set;
        v.bound = 1;
        current->SetVariable(row, &v);
        // Run after each binding, so the evaluation and the rows' texts follow the new data.
        OnAccept();
        bound = true;
    }
    return bound;
}

// ---- Experiment changes --------------------------------------------------------------------------------

void CalculatorView::ExperimentChanged() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    // The old pointers are kept only for comparison at the end. They may belong to deleted
    // objects, so they must not be read through.
    Calculation* before = current;
    CalculatorConstant* constantBefore = currentConstant;
    // 1.
    if (!CalcListed(dm, current)) current = dm->NextCalculation(nullptr, SourceKey::Calculation);
    if (!CalcConstantListed(dm, currentConstant)) currentConstant = dm->NextConstant(nullptr, 0);
    // 2.
    for (Calculation* c = dm->NextCalculation(nullptr, SourceKey::Calculation); c;
         c = dm->NextCalculation(c, SourceKey::Calculation)) {
        bool changed = false;
        for (int i = 0; i < c->GetVariableCount(); ++i) {
            CalcVariableInfo v;
            if (c->GetVariable(i, &v) != 0 || v.kind != CalcVarMeasurement || !v.publisher) continue;
            // The order of the tests matters: the publisher is asked about its data set only once
            // it is known to be listed. A null data set means the whole publisher and needs no
            // further check.
            if (CalcPublisherListed(dm, v.publisher) && (!v.dataSet || v.publisher->HasDataSet(v.dataSet))) continue;
            v.kind = CalcVarUnbound;
            v.publisher = nullptr;
            v.dataSet = nullptr;
            c->SetVariable(i, &v);
            if (UiServices* ui = GetUiServices())
                ui->ShowMessageById(vt::kTextCalcDataGone, kMessageWarning, nullptr, nullptr);
            // The calculation that lost its data becomes current, so the window turns to it; with
            // several, the last one is shown.
            current = c;
            changed = true;
        }
        // Set once after all variables have been looked at, so the formula meets the bindings in
        // their final state.
        if (changed) c->SetFormula(WString(c->GetFormula()));
    }
    // 3.
    if (!dm->NextCalculation(nullptr, SourceKey::Calculation)) namingCounter = 1;
    // Numbering starts again from 1 only when the list is empty; while an item is left, the
    // counter goes on.
    if (!dm->NextConstant(nullptr, 0)) constantCounter = 1;
    // 4.
    if (current != before) {
        // Controls are enabled only on the step from no calculation to one. The opposite step is
        // handled in Fill, which disables them.
        if (!before) EnableControls(true);
        Refresh();
    }
    if (currentConstant != constantBefore) RefreshConstants();
}

// Without typing there is nothing to take over, and skipping OnAccept avoids a needless
// evaluation.
void CalculatorView::TakeEditsInProgress() {
    if (typed && current) OnAccept();
}

// ---- Layout record -------------------------------------------------------------------------------------

void CalculatorView::SaveOwnLayout(TaggedFile& file) { file.WriteInt(kCalcLayoutPanel, panelOpen ? 1 : 0); }

void CalculatorView::LoadOwnLayout(TaggedFile& file) {
    int panel = 0;
    // A layout without this record leaves the panel as it is.
    if (file.ReadInt(kCalcLayoutPanel, &panel) == 0) ShowConstantsPanel(panel != 0);
}

gui::LRESULT CalculatorView::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_JUDGE_NUMBER_FIELD) {
        // The message carries only the field's id, so both sets of number fields are given it.
        numbers_.JudgeLeft(static_cast<uint32_t>(wParam));
        constantNumbers_.JudgeLeft(static_cast<uint32_t>(wParam));
        return 0;
    }
    if (msg == gui::WM_COMMAND) {
        const uint32_t id = gui::LOWORD(wParam), code = gui::HIWORD(wParam);
        if (lParam) {
            numbers_.Notice(id, code);
            constantNumbers_.Notice(id, code);
            // Only the person's typing counts: changes made while Refresh fills the form are left
            // out, and so are fields outside the formula and the rows. OnAccept and
            // TakeEditsInProgress rely on this mark.
            if (code == gui::EN_CHANGE && !numbers_.Filling() && CalcTypedField(id)) typed = true;
        }
        if (id == kRefreshNotice && code == 1) {
            Refresh();
            tool_item::SetText(this, kStatus, u"");
            return 0;
        }
        if (id == kConstRefresh && code == 1) {
            RefreshConstants();
            return 0;
        }
        if (code == gui::BN_CLICKED) {
            // The ten kind buttons have consecutive ids, so the distance from the first is the
            // row.
            if (id >= kKindButtons && id < kKindButtons + 10) {
                OnKindButton(static_cast<int>(id - kKindButtons));
                return 0;
            }
            switch (id) {
                case kAccept: OnAccept(); return 0;
                case kNew: OnNewCalculation(); return 0;
                case kDelete: OnDeleteCalculation(); return 0;
                case kList: OnCalculationList(); return 0;
                case kProperties: OnMeasurementProperties(); return 0;
                case kDegrees:
                case kRadians:
                    if (current)
                        current->SetAngleUnit(id == kDegrees ? Calculation::kAngleDegrees : Calculation::kAngleRadians);
                    return 0;
                case kAlign: OnAlignToggle(); return 0;
                case kScientific:
                case kStatistics:
                case kSpecial: OnFunctionMenu(id); return 0;
                case kPanelToggle:
                    // panelOpen gets the state before the click, which OnPanelToggle starts from:
                    // a button that is now checked was unchecked, so panelOpen becomes false.
                    panelOpen = !tool_item::Checked(this, kPanelToggle);  // the click already flipped the button
                    OnPanelToggle();
                    return 0;
                case kConstNew: OnNewConstant(); return 0;
                case kConstDelete: OnDeleteConstant(); return 0;
                case kConstAccept: OnAcceptConstant(); return 0;
                case kConstList: OnConstantList(); return 0;
                default: break;
            }
        }
        // BN_CLICKED is 0, the same code a menu command has. The null lParam is what marks a
        // command that came from no control.
        if (code == 0 && !lParam) {
            if (id >= kCmdKindUndefined && id <= kCmdKindRange) {
                OnKindCommand(id);
                return 0;
            }
            if (id >= kCmdFunctionFirst && id <= kCmdFunctionLast) {
                InsertFunction(id);
                return 0;
            }
            // The 50 is included, giving 51 commands to match the list menu. The two limits have
            // to be changed together.
            if (id >= kCmdCalculationFirst && id <= kCmdCalculationFirst + 50) {
                ChooseCalculation(static_cast<int>(id - kCmdCalculationFirst));
                return 0;
            }
            if (id >= kCmdConstantFirst && id <= kCmdConstantFirst + 50) {
                ChooseConstant(static_cast<int>(id - kCmdConstantFirst));
                return 0;
            }
        }
    }
    if (msg == gui::WM_HELP) return ShowToolHelp(157);
    return FormView::WindowProc(msg, wParam, lParam);
}

// ---- Template ------------------------------------------------------------------------------------------

gui::DocTemplate* MakeCalculatorTemplate(const platform::modules::Module* module) {
    return MakeToolTemplate(module, kCalcTemplate, 300, 400, [] { return new CalculatorView; });
}
