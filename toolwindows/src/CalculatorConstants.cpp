// The calculator window's constants: the panel that opens below the rows (the list, new, accept and
// delete) and the dialog that chooses a constant.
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
#include "platform/gui/numberfield.h"
#include "toolwindows/ToolForms.h"
#include "CalculatorParts.h"

namespace gui = platform::gui;
namespace vt = veltrix_texts;
using platform::Point;
using platform::Rect;

// ---- The constant chooser ------------------------------------------------------------------------------

ChooseConstantDlg::ChooseConstantDlg() : ToolSmallDialog(kTemplate, kBitmap, Point{5, 30}) {}

bool ChooseConstantDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    gui::Window* list = GetDlgItem(kList);
    DataManager* dm = DataManager::Get();
    // Each constant goes to the top: the newest is listed first.
    if (list && dm)
        for (CalculatorConstant* c = dm->NextConstant(nullptr, 0); c; c = dm->NextConstant(c, 0)) {
            const std::u16string name(c->description.name);
            // LB_INSERTSTRING keeps the given index without sorting, so the item data set at index
            // 0 on the next line belongs to this very name.
            list->Send(gui::LB_INSERTSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
            list->Send(gui::LB_SETITEMDATA, 0, reinterpret_cast<gui::LPARAM>(c));
        }
    return true;
}

// The pointer stored as item data is the answer, so equal names cannot be confused. With nothing
// selected LB_GETCURSEL gives -1 and the dialog stays open; a missing list is treated the same
// way.
void ChooseConstantDlg::OnOK() {
    gui::Window* list = GetDlgItem(kList);
    const auto sel = list ? static_cast<int>(list->Send(gui::LB_GETCURSEL)) : -1;
    if (sel < 0) return;
    chosen = reinterpret_cast<CalculatorConstant*>(list->Send(gui::LB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
    EndDialog(gui::IDOK);
}

bool ChooseConstantDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    // A double click first selects the row it hits, so it can take the same path as the OK button.
    if (id == kList && code == gui::LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return ToolSmallDialog::OnCommand(id, code, ctl);
}

void ChooseConstantDlg::PaintHeader(gui::DeviceContext& dc) {
    const Rect client = GetClientRect();
    Rect band{client.left + 15, 7, client.right - 15, 30};
    gui::Font font;
    // When the font cannot be had, the text is drawn with the one already selected in the context.
    if (GetAppearanceManager().GetFont(2, &font) == 0) dc.SelectFont(font);
    dc.SetBkColor(kBackground);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    dc.DrawText(CalcText(vt::kTextChooseConstantHeader), &band, gui::DT_WORDBREAK | gui::DT_NOPREFIX);
}

// The caller's pointer is written only after OK with a constant chosen; on cancel it keeps its
// value.
bool RunChooseConstantDialog(CalculatorConstant*& constant, gui::Window* owner) {
    ChooseConstantDlg dlg;
    if (dlg.DoModal(owner) != gui::IDOK || !dlg.chosen) return false;
    constant = dlg.chosen;
    return true;
}

bool OptionSheetDialogs::ChooseConstant(CalculatorConstant*& constant) {
    return RunChooseConstantDialog(constant, nullptr);
}

// ---- Constants panel -----------------------------------------------------------------------------------

namespace {
// Items that travel with the panel toggle. One left out would stay at its old place when MovePanel
// shifts the rest.
constexpr uint32_t kCalcPanelMoved[] = {1237, 1241, 1242, 1019, 1020, 1021, 1238, 1229, 1347, 1346, 1231, 1240};
}

void CalculatorView::ShowConstantsPanel(bool open) {
    // The flag must be set before RecalcLayout, which picks the control that ends the frame by it.
    panelOpen = open;
    tool_item::Check(this, kPanelToggle, open);
    RecalcLayout();
}

void CalculatorView::OnPanelToggle() {
    panelOpen = !panelOpen;
    tool_item::Check(this, kPanelToggle, panelOpen);
    RecalcLayout();
    tool_item::Enable(this, kConstNew, panelOpen);
}

void CalculatorView::MovePanel(int top) {
    const Rect toggle = CalcItemRect(this, kPanelToggle);
    // The distance is taken before the toggle moves and then applied to the whole panel, which
    // keeps its inner spacing. With the toggle at 200 and top at 240, each item goes down by 40.
    const int dy = top - toggle.top;
    CalcMove(this, kPanelToggle, toggle.left, top);
    tool_item::Show(this, kPanelToggle, true);
    for (uint32_t id : kCalcPanelMoved) {
        const Rect r = CalcItemRect(this, id);
        CalcMove(this, id, r.left, r.top + dy);
        tool_item::Show(this, id, true);
    }
    RecalcLayout();
}

// Fits the frame around its controls, measured in screen coordinates, while the frame's top left
// corner stays put. It has to run after the controls have moved or the panel flag has changed,
// since it reads both.
void CalculatorView::RecalcLayout() {
    gui::FrameWnd* frame = GetParentFrame();
    if (!frame) return;
    const Rect f = frame->GetWindowRect();
    gui::Window* align = GetDlgItem(kAlign);
    gui::Window* bottomCtl = GetDlgItem(panelOpen ? kConstDescription : kPanelToggle);
    if (!align || !bottomCtl) return;
    const Rect a = align->GetWindowRect();
    // The lowest control decides the height: the description field plus 24 when the panel is open,
    // the toggle plus 8 when it is closed. A frame top of 100 and a toggle bottom of 380 give a
    // closed height of 288.
    const int bottom = bottomCtl->GetWindowRect().bottom + (panelOpen ? 24 : 8);
    int left = f.left, right = a.right + 15;
    // In a right-to-left layout the width runs from 36 left of the align control to the right edge
    // of the scientific control, instead of from the frame's left edge to 15 beyond the align
    // control.
    if (GetAppearanceManager().IsRightToLeft()) {
        left = a.left - 36;
        if (gui::Window* sci = GetDlgItem(kScientific)) right = sci->GetWindowRect().right;
    }
    const int width = std::max(1, right - left), height = std::max(1, bottom - f.top);
    // A fixed frame answers size queries with its stored size, so the new size has to be stored
    // through SetFixedSize; a plain SetPos would be held to the old one.
    if (auto* fixed = dynamic_cast<FixedToolFrame*>(frame))
        fixed->SetFixedSize(width, height);
    else
        frame->SetPos(nullptr, 0, 0, width, height, gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
}

// Brings the panel's fields in line with currentConstant. The pointer is first looked up in the
// data manager's list, because the constant may have been deleted elsewhere; if it is gone, the
// first listed constant takes its place, or null when none is left.
void CalculatorView::RefreshConstants() {
    DataManager* dm = DataManager::Get();
    if (currentConstant && !CalcConstantListed(dm, currentConstant))
        currentConstant = dm ? dm->NextConstant(nullptr, 0) : nullptr;
    const bool on = currentConstant != nullptr;
    for (uint32_t id :
         {kConstName, kConstList, kConstDescription, kConstValue, kConstUnits, kConstAccept, kConstDelete})
        tool_item::Enable(this, id, on);
    if (!on) {
        // The filling mark keeps these cleared texts from counting as typing, and Untouched drops
        // any earlier mark on the value, so an empty value field is not judged as a wrong entry.
        constantNumbers_.SetFilling(true);
        for (uint32_t id : {kConstName, kConstDescription, kConstValue, kConstUnits}) tool_item::SetText(this, id, u"");
        constantNumbers_.SetFilling(false);
        constantNumbers_.Untouched(kConstValue);
        return;
    }
    // Another constant can be made only while the data manager has a free slot.
    tool_item::Enable(this, kConstNew, dm && dm->HasFreeConstantSlot());
    tool_item::SetText(this, kConstName, currentConstant->description.name);
    tool_item::SetText(this, kConstDescription, currentConstant->description.description);
    tool_item::SetText(this, kConstUnits, currentConstant->dimension.units);
    WString value;
    currentConstant->GetFormat().FormatValue(value, currentConstant->GetValue());
    // The value shown is the constant's, not the user's typing: it is judged again only once typed in.
    constantNumbers_.SetFilling(true);
    tool_item::SetText(this, kConstValue, value.View());
    constantNumbers_.SetFilling(false);
    constantNumbers_.Untouched(kConstValue);
}

// Makes a constant with a numbered default name and the value 0, makes it the current one and puts
// the user into its name field. When the data manager gives none, nothing in the window changes.
void CalculatorView::OnNewConstant() {
    DataManager* dm = DataManager::Get();
    CalculatorConstant* c = nullptr;
    // 1.
    if (!dm || dm->NewConstant(&c) != 0 || !c) return;
    // 2.
    WString name;
    // The counter moves on only once a constant has been obtained, so a refused request uses up no
    // number.
    name.FormatId(vt::kTextCalcConstantName, constantCounter++);
    const std::u16string text = CalcCut(name.ToU16(), kCalcNameRoom);
    // The copy below writes no terminator; the zeroed field supplies it, which needs the cut text
    // to be shorter than the field.
    std::fill(std::begin(c->description.name), std::end(c->description.name), u'\0');
    std::copy(text.begin(), text.end(), c->description.name);
    c->SetVariableName(CalcCut(text, kCalcShortNameRoom).c_str());
    c->SetValue(0);
    // 3.
    currentConstant = c;
    // The refresh comes before the selection, so that the name field already holds the new name
    // when it is selected.
    RefreshConstants();
    if (gui::Window* edit = GetDlgItem(kConstName)) {
        edit->SetFocus();
        // The range 0 to -1 selects the whole text, so the first key typed replaces the default
        // name.
        edit->Send(gui::EM_SETSEL, 0, static_cast<gui::LPARAM>(-1));
        edit->Send(gui::EM_SCROLLCARET);
    }
}

// Takes the panel's fields into the current constant, shows them again as stored, then has the
// calculations that use the constant take their formulas anew. Judging comes before the first
// write, so a refused number leaves no field half changed.
void CalculatorView::OnAcceptConstant() {
    DataManager* dm = DataManager::Get();
    CalculatorConstant* c = currentConstant;
    if (!c || !dm) return;
    // A typed value that is no number stops here: the constant stays as it was and the text is kept,
    // chosen, for correction.
    if (!constantNumbers_.JudgeAll()) return;
    // 1.
    auto put = [](char16_t* to, size_t room, const std::u16string& text) {
        // The field is zeroed to its end and at most room - 1 characters follow, so it stays
        // terminated: a room of 8 takes 7 characters.
        std::fill(to, to + room, u'\0');
        std::copy_n(text.begin(), std::min(room - 1, text.size()), to);
    };
    const std::u16string name = CalcCut(tool_item::Text(this, kConstName), kCalcNameRoom);
    put(c->description.name, std::size(c->description.name), name);
    // The variable name is cut from the already cut name, so both begin with the same characters.
    c->SetVariableName(CalcCut(name, kCalcShortNameRoom).c_str());
    put(c->description.description, std::size(c->description.description),
        CalcCut(tool_item::Text(this, kConstDescription), kCalcDescriptionRoom));
    // The number is the field reader's (what was judged); the parser gives the notation and digits typed.
    // A text the program wrote that reads as no number leaves the value as it was.
    const std::u16string typed = tool_item::Text(this, kConstValue);
    double value = 0, parsed = 0;
    int digits = 0;
    bool exponent = false;
    CalcParseTyped(typed, &parsed, &digits, &exponent);
    if (gui::ReadTypedNumber(typed, value)) c->SetValue(value);
    // Only a typed exponent changes the notation; a number typed without one leaves the constant's
    // notation as it was.
    if (exponent) c->GetFormat().SetNotation(0);
    c->GetFormat().SetDigits(digits);
    put(c->dimension.units, std::size(c->dimension.units), CalcCut(tool_item::Text(this, kConstUnits), kCalcUnitsRoom));
    // 2.
    RefreshConstants();
    // 3.
    for (Calculation* calc = dm->NextCalculation(nullptr, SourceKey::Calculation); calc;
         calc = dm->NextCalculation(calc, SourceKey::Calculation)) {
        bool uses = false;
        for (int i = 0; i < calc->GetVariableCount() && !uses; ++i) {
            CalcVariableInfo v;
            // The match is by the constant's pointer, not its name, so a rename just made does not
            // hide a use. One match is enough to end the search.
            uses = calc->GetVariable(i, &v) == 0 && v.kind == CalcVarConstant && v.constant == c;
        }
        if (!uses) continue;
        // The formula text stays the same; it is set again after the constant has its new name and
        // value.
        calc->SetFormula(WString(calc->GetFormula()));
        if (calc == current) Refresh();
    }
}

// Deletes the current constant in a fixed order: its variables are unbound, the constant is
// deleted, another becomes current, and only then are the affected formulas set again.
void CalculatorView::OnDeleteConstant() {
    DataManager* dm = DataManager::Get();
    CalculatorConstant* gone = currentConstant;
    if (!gone || !dm) return;
    // 1. (The calculations let go of the constant before it is deleted.)
    tool_item::SetText(this, kConstName, u"");
    // The affected calculations are remembered here, because once their variables are unbound
    // nothing in them points to the deleted constant and a second search would not find them.
    std::vector<Calculation*> changed;
    for (Calculation* calc = dm->NextCalculation(nullptr, SourceKey::Calculation); calc;
         calc = dm->NextCalculation(calc, SourceKey::Calculation)) {
        bool any = false;
        for (int i = 0; i < calc->GetVariableCount(); ++i) {
            CalcVariableInfo v;
            // The loop goes through all variables without stopping at the first match, since one
            // left bound would point to a deleted constant.
            if (calc->GetVariable(i, &v) != 0 || v.kind != CalcVarConstant || v.constant != gone) continue;
            v.kind = CalcVarUnbound;
            v.constant = nullptr;
            calc->SetVariable(i, &v);
            any = true;
        }
        if (any) changed.push_back(calc);
    }
    dm->DeleteConstant(gone);
    // 2.
    currentConstant = dm->NextConstant(nullptr, 0);
    RefreshConstants();
    // 3.
    for (Calculation* calc : changed) {
        // Formulas are set again only now, when the constant is no longer in the data manager. The
        // calculation on show also needs its window refreshed.
        calc->SetFormula(WString(calc->GetFormula()));
        if (calc == current) Refresh();
    }
}

void CalculatorView::OnConstantList() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    int n = 0;
    // A menu entry is tied to its constant only by position: the third has n = 2 and the command
    // kCmdConstantFirst + 2. The list ends after 51 entries, n from 0 to 50.
    for (CalculatorConstant* c = dm->NextConstant(nullptr, 0); c && n <= 50; c = dm->NextConstant(c, 0), ++n)
        menu.AppendMenu(gui::MF_STRING, kCmdConstantFirst + static_cast<uint32_t>(n), c->description.name);
    const uint32_t chosen = CalcTrack(menu, GetDlgItem(kConstList), this);
    // Subtracting the first command number gives the position back; a result below it chooses
    // nothing.
    if (chosen >= kCmdConstantFirst) ChooseConstant(static_cast<int>(chosen - kCmdConstantFirst));
}

// The position counts from zero, as in the menu. If no constant is found there, the current one
// stays.
void CalculatorView::ChooseConstant(int n) {
    if (CalculatorConstant* c = CalcNthConstant(DataManager::Get(), n)) {
        currentConstant = c;
        RefreshConstants();
    }
}
