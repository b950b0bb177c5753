// The curve-fit window: the model list and equation picture, the parameter rows, the fit cycle and the
// Enter key, new, delete and the list of fits, the input through the publisher list or a drop, the user
// formula's function menu, the saved layout and the document template.
#include "toolwindows/CurveFitWindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrixTexts.h"
#include "widgets/DataDropRecords.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/UiShell.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayRecords.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "toolwindows/ToolForms.h"

namespace gui = platform::gui;
namespace vt = veltrix_texts;
using platform::Point;
using platform::Rect;

namespace {

constexpr uint32_t kFitTemplate = 151;
constexpr ToolLayoutTags kFitLayoutTags{400, 401, 402, 403};
// Both ends belong to the range: OnInitialUpdate walks it with <=, which gives 16 commands and so
// 16 entries in the model list.
constexpr unsigned kFitFirstModelCommand = 15932, kFitUserModelCommand = 15947;
// The picture of a built-in model is kFitBitmapBase plus its model number, so model 3 shows bitmap
// 250. kFitNoFitBitmap stands in when there is no current fit.
constexpr unsigned kFitNoFitBitmap = 273, kFitBitmapBase = 247;

// Compares addresses only and never reads through `fit`, so it can be asked about a pointer whose
// fit has already been deleted. A null fit or a missing manager gives false.
bool FitListed(DataManager* dm, CurveFit* fit) {
    for (CurveFit* f = dm ? dm->NextCurveFit(nullptr, SourceKey::Any) : nullptr; f;
         f = dm->NextCurveFit(f, SourceKey::Any))
        if (f == fit) return true;
    return false;
}

// The highest n of the fits named by the default name pattern ("Fit n"); 0 when none is.
int HighestDefaultFitNumber(DataManager* dm) {
    const std::u16string pattern = LoadResString(vt::kTextFitDefaultName).ToU16();
    const size_t at = pattern.find(u"%d");
    if (at == std::u16string::npos) return 0;
    // The two characters of "%d" are skipped, so "Fit %d" splits into the prefix "Fit " and an
    // empty suffix.
    const std::u16string_view prefix(pattern.data(), at), suffix(pattern.data() + at + 2, pattern.size() - at - 2);
    int highest = 0;
    for (CurveFit* f = dm ? dm->NextCurveFit(nullptr, SourceKey::Any) : nullptr; f;
         f = dm->NextCurveFit(f, SourceKey::Any)) {
        const std::u16string_view name(f->Description().name);
        // A name must be longer than prefix and suffix together. That leaves at least one
        // character for the number and keeps the length passed to substr below from wrapping under
        // zero.
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        const std::u16string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // Six digits at most keep n at 999999 or less, so the sum below cannot overflow an int. A
        // name such as "Fit 1234567" is passed over, as is "Fit 2b".
        if (digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            continue;
        int n = 0;
        // For "12" n goes 0, 1, 12.
        for (char16_t c : digits) n = n * 10 + (c - u'0');
        highest = std::max(highest, n);
    }
    return highest;
}

}  // namespace

// Hands each drag event to the view, which decides from its current fit. It holds only a
// reference, so it must not be called once the view is gone; the view's destructor revokes it for
// that reason.
class CurveFitView::FitDropTarget : public gui::DropTarget {
public:
    explicit FitDropTarget(CurveFitView& view) : view_(view) {}
    uint32_t OnDragEnter(gui::Window*, const gui::DataObject& data, uint32_t, Point) override {
        return view_.DragOver(data);
    }
    uint32_t OnDragOver(gui::Window*, const gui::DataObject& data, uint32_t, Point) override {
        return view_.DragOver(data);
    }
    bool OnDrop(gui::Window*, const gui::DataObject& data, uint32_t, Point) override { return view_.Drop(data); }

private:
    CurveFitView& view_;
};

// The drop target is only created here. Registering it waits for OnInitialUpdate, when the view
// has its window.
CurveFitView::CurveFitView() : ToolFormView(kForm, kFitLayoutTags), dropTarget_(new FitDropTarget(*this)) {}

CurveFitView::~CurveFitView() { dropTarget_->Revoke(); }

// Sets up the controls once and ends with Refresh, which needs the buttons, the filled model list
// and the number texts to be in place. The first listed fit, if there is one, becomes current.
void CurveFitView::OnInitialUpdate() {
    FormView::OnInitialUpdate();
    DataManager* dm = DataManager::Get();
    current = dm ? dm->NextCurveFit(nullptr, SourceKey::Any) : nullptr;
    namingCounter = 1;
    functionButton_ = MakePopupButton(this, kFunctions);
    toolButtons_[0] = MakeToolButton(this, kNew, 0, kToolPictureNew, 0, kToolPictureNewOff);
    toolButtons_[1] = MakeToolButton(this, kDelete, 0, kToolPictureDelete, 0, kToolPictureDeleteOff);
    toolButtons_[2] = MakeToolButton(this, kFit, 0, kToolPictureAccept, 0, kToolPictureAcceptOff, true);
    SetMenuArrowIcon(this, kFitList);
    tool_item::Check(this, kAutomatic, true);
    if (gui::Window* list = GetDlgItem(kModelList)) {
        for (unsigned command = kFitFirstModelCommand; command <= kFitUserModelCommand; ++command) {
            WString name;
            CurveFitModelName(command, name);
            // The returned index is used for the item data because a sorting list box may not put
            // the new string last. The item data carries the model number, so no code has to
            // derive a model from a list position.
            const auto at = list->Send(gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
            list->Send(gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(at),
                       static_cast<gui::LPARAM>(CurveFitModelFromCommand(command)));
        }
    }
    SelectModelInList(kModelLinear);
    numbers_.SetTexts(ToolNumberTexts(CancelButton::none));
    dropTarget_->Register(this);
    SetScrollSizes(gui::MM_TEXT, platform::Size{10, 10});
    Refresh();
}

// Looks the model up by item data, not by position. If no entry carries it, the selection stays as
// it was.
void CurveFitView::SelectModelInList(int model) {
    gui::Window* list = GetDlgItem(kModelList);
    if (!list) return;
    const auto n = static_cast<int>(list->Send(gui::CB_GETCOUNT));
    for (int i = 0; i < n; ++i)
        if (static_cast<int>(list->Send(gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(i))) == model) {
            list->Send(gui::CB_SETCURSEL, static_cast<gui::WPARAM>(i));
            return;
        }
}

void CurveFitView::Refresh() {
    // What the window writes into its fields is not the user's typing.
    numbers_.SetFilling(true);
    // Fill returns early when there is no fit. Keeping the flag in this wrapper clears it on both
    // paths; left set, it would make later typing count as the window's own writing.
    Fill();
    numbers_.SetFilling(false);
}

// Brings every control in line with `current`. Rows and term controls are hidden first and shown
// again only as the fit needs them, so nothing of a previously shown fit with more parameters
// remains visible. Call it through Refresh, which marks the writes as the window's own.
void CurveFitView::Fill() {
    // A fit deleted before the change notice arrived is never shown.
    if (current && !FitListed(DataManager::Get(), current)) {
        DataManager* dm = DataManager::Get();
        current = dm ? dm->NextCurveFit(nullptr, SourceKey::Any) : nullptr;
    }
    // 1.
    for (int i = 0; i < 10; ++i) {
        // The four controls of a row have ids at the same offset from their bases: row 2 is
        // kRowName + 2, kRowResult + 2 and so on. OnFit and WindowProc use the same arithmetic.
        for (uint32_t base : {kRowName, kRowResult, kRowValue, kRowCheck})
            tool_item::Show(this, base + static_cast<uint32_t>(i), false);
        tool_item::Check(this, kRowCheck + static_cast<uint32_t>(i), false);
    }
    for (uint32_t id : {kTermsLabel, kTermsValue, kMoreTerms, kFewerTerms}) tool_item::Show(this, id, false);
    // kNew is not in this table, because its state depends on a free slot in the data manager and
    // is set on its own in step 3.
    constexpr uint32_t kFitControls[] = {kAutomatic, kManual, kFitList, kChooseInput, kModelList,      kName,
                                         kInput,     kDelete, kFit,     kOffset,      kShowUncertainty};
    // 2.
    if (!current) {
        for (uint32_t id : kFitControls) tool_item::Enable(this, id, false);
        tool_item::Enable(this, kPicture, false);
        tool_item::SetText(this, kName, u"");
        tool_item::SetText(this, kInput, u"");
        tool_item::Show(this, kFormula, false);
        tool_item::SetText(this, kStatus, LoadResString(vt::kTextFitWindowEmpty).View());
        SelectModelInList(kModelLinear);
        gui::Bitmap none = gui::Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(kFitNoFitBitmap), "fit");
        if (gui::Window* picture = GetDlgItem(kPicture))
            picture->Send(gui::STM_SETIMAGE, gui::IMAGE_BITMAP, reinterpret_cast<gui::LPARAM>(&none));
        // With no rows shown, the status line goes under the place of the first row.
        Layout(0);
        return;
    }
    // 3.
    for (uint32_t id : kFitControls) tool_item::Enable(this, id, true);
    tool_item::Check(this, kOffset, current->GetUseXOffset());
    tool_item::Check(this, kShowUncertainty, current->GetShowUncertainties());
    DataManager* dm = DataManager::Get();
    tool_item::Enable(this, kNew, dm && dm->HasFreeCurveFitSlot());
    tool_item::SetText(this, kName, current->Description().name);
    // 4.
    const int model = current->GetModel();
    const bool user = model == kModelUserFormula;
    // The formula field with its function and angle controls takes the place of the equation
    // picture, so exactly one of the two sets is shown.
    for (uint32_t id : {kFormula, kFunctions, kRadians, kDegrees}) tool_item::Show(this, id, user);
    tool_item::Show(this, kPicture, !user);
    if (user) {
        WString formula;
        // The angle code is 1 for degrees, and every other value is shown as radians. OnFit writes
        // the same coding back, as 1 or 2.
        int angle = 2;
        current->GetUserFormula(formula, &angle);
        tool_item::SetText(this, kFormula, formula.View());
        tool_item::Check(this, kDegrees, angle == 1);
        tool_item::Check(this, kRadians, angle != 1);
    } else {
        gui::Bitmap picture = gui::Bitmap::ReadBmp(
            LanguageResources::Instance().LoadBitmap(kFitBitmapBase + static_cast<unsigned>(model)), "fit");
        if (gui::Window* w = GetDlgItem(kPicture))
            w->Send(gui::STM_SETIMAGE, gui::IMAGE_BITMAP, reinterpret_cast<gui::LPARAM>(&picture));
        tool_item::Enable(this, kAutomatic, true);
        // The linear model cannot be switched to manual here; OnModelChange matches this by
        // setting automatic mode when that model is picked.
        tool_item::Enable(this, kManual, model != kModelLinear);
    }
    SelectModelInList(model);
    // 5.
    tool_item::Check(this, kAutomatic, current->GetMode() == kCurveFitAuto);
    tool_item::Check(this, kManual, current->GetMode() == kCurveFitManual);
    // 6.
    if (current->GetMinTerms() != current->GetMaxTerms()) {
        for (uint32_t id : {kTermsLabel, kTermsValue, kMoreTerms, kFewerTerms}) tool_item::Show(this, id, true);
        const std::string terms = std::to_string(current->GetTermCount());
        // The digits are plain ASCII, so widening each char to char16_t is enough.
        tool_item::SetText(this, kTermsValue, std::u16string(terms.begin(), terms.end()));
    }
    // 7.
    Publisher* input = current->GetInputPublisher();
    // The text names publisher and data set when both are there, the publisher alone without a
    // set, and otherwise says that there is no input.
    DataStore* inputSet = current->GetInputDataSet();
    WString inputText;
    if (input && inputSet)
        inputText.FormatId(vt::kTextFitInputDataSet, input->Description().name, inputSet->GetName().c_str());
    else if (input)
        inputText = WString(input->Description().name);
    else
        inputText.LoadString(vt::kTextFitInputNone);
    tool_item::SetText(this, kInput, inputText.View());
    // 8.
    NumberFormat* format = current->GetFormat(1);
    NumberFormat twoDigits(0.0, 2, 2);
    // The window has ten rows, so parameters past the tenth are neither shown here nor written
    // back in OnFit, which uses the same limit.
    const int count = std::min(current->GetParameterCount(), 10);
    for (int i = 0; i < count; ++i) {
        const FitParameter& p = current->Parameter(i);
        const auto row = static_cast<uint32_t>(i);
        WString name = p.name;
        const WString unit = current->ParameterUnit(i);
        if (!unit.IsEmpty()) name.FormatId(vt::kTextNameUnit, p.name.c_str(), unit.c_str());
        tool_item::SetText(this, kRowName + row, name.View());
        // The number field is bound to this array element by address, and OnFit later reads the
        // element instead of the edit text. The array must therefore live as long as numbers_ uses
        // it.
        startValues_[i] = p.startValue;
        numbers_.Add({.id = kRowValue + row, .value = &startValues_[i], .name = name.ToU16()});
        WString typed, fitted;
        if (format) {
            format->FormatValue(typed, p.startValue);
            format->FormatValue(fitted, p.fittedValue);
        }
        // Both conditions are needed: the user wants uncertainties, and the fit has valid ones.
        // The uncertainty has its own format, separate from the one used for the fitted value.
        if (current->UncertaintiesValid() && current->GetShowUncertainties()) {
            WString u;
            twoDigits.FormatValue(u, p.uncertainty);
            fitted += LoadResString(vt::kTextPlusMinus);
            fitted += u;
        }
        tool_item::SetText(this, kRowValue + row, typed.View());
        tool_item::SetText(this, kRowResult + row, fitted.View());
        tool_item::Check(this, kRowCheck + row, p.shown != 0);
        for (uint32_t base : {kRowName, kRowResult, kRowValue, kRowCheck}) tool_item::Show(this, base + row, true);
    }
    // 9.
    tool_item::SetText(this, kStatus, current->GetStatus().View());
    // Layout takes the index of the last visible row: three parameters give 2, and none gives 0.
    Layout(count > 0 ? count - 1 : 0);
}

// Puts the status line below the edit field of `row`, then sizes the frame to end just under it.
// Fill calls this last, when the number of rows is known. If the status line or the edit field is
// missing, nothing moves.
void CurveFitView::Layout(int row) {
    gui::Window* status = GetDlgItem(kStatus);
    gui::Window* edit = GetDlgItem(kRowValue + static_cast<uint32_t>(std::clamp(row, 0, 9)));
    if (!status || !edit) return;
    const Rect e = ScreenToClient(edit->GetWindowRect());
    // The edit's rectangle was converted to client coordinates because a child window is placed
    // relative to its parent.
    status->SetPos(nullptr, 10, e.bottom + 8 + 2, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
    gui::FrameWnd* frame = GetParentFrame();
    if (!frame) return;
    const Rect f = frame->GetWindowRect();
    // Measured after the status line has moved, as its new bottom edge sets the height. Both
    // values are screen coordinates, so their difference includes the frame's caption and border.
    const int height = status->GetWindowRect().bottom + 6 - f.top;
    // The extremes start reversed, so the first control found replaces both. If none is found,
    // left stays greater than right and the default width is used.
    int left = INT32_MAX, right = INT32_MIN;
    for (uint32_t id : {kStatus, kTermsLabel, kTermsValue, kMoreTerms, kFewerTerms, kChooseInput, kFormula, kFunctions,
                        kFitList, kName, kInput, kNew, kDelete, kFit, kModelList, kPicture})
        if (gui::Window* w = GetDlgItem(id)) {
            // Visibility is not tested, so hidden controls count too and the width does not change
            // when formula and picture trade places.
            const Rect r = w->GetWindowRect();
            left = std::min(left, r.left);
            right = std::max(right, r.right);
        }
    // Controls reaching from 100 to 420 give a width of 342.
    const int width = left < right ? right - left + 22 : kFrameWidth;
    if (auto* fixed = dynamic_cast<FixedToolFrame*>(frame))
        fixed->SetFixedSize(width, std::max(1, height));
    else
        frame->SetPos(nullptr, 0, 0, width, std::max(1, height),
                      gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
}

// ---- Operations ----------------------------------------------------------------------------------------

CurveFit* CurveFitView::FitFromDisplay(Publisher* publisher, DataStore* dataSet, int model) {
    DataManager* dm = DataManager::Get();
    CurveFit* fit = nullptr;
    // On failure null is returned and the current fit stays selected.
    if (!dm || dm->NewCurveFit(&fit) != 0 || !fit) return nullptr;
    current = fit;
    fit->SetModel(model);
    fit->SetInput(publisher, dataSet);
    // Models outside these values keep the name the fit got on creation. No Fit() is called here,
    // unlike in OnNewFit; the caller gets the fit with model and input set.
    if ((model >= 1 && model <= 15) || model == kModelUserFormula) {
        if (model == kModelUserFormula)
            if (gui::FrameWnd* frame = GetParentFrame()) frame->Show(gui::SW_SHOW);
        fit->SetName(CurveFit::GetModelName(model));
    }
    Refresh();
    return fit;
}

void CurveFitView::SelectData(CurveFit* fit) {
    // A null or already deleted fit is ignored, and the present choice stays.
    if (!FitListed(DataManager::Get(), fit)) return;
    current = fit;
    Refresh();
}

void CurveFitView::RemoveData(CurveFit* fit) {
    DataManager* dm = DataManager::Get();
    if (!dm || !fit) return;
    dm->DeleteCurveFit(fit);
    // Only the pointer values are compared, since the fit must not be read after its deletion.
    // Removing a fit that is not current leaves the window as it is.
    if (fit == current) {
        current = dm->NextCurveFit(nullptr, SourceKey::Any);
        Refresh();
    }
}

void CurveFitView::OnDataChanged(CurveFit* fit) {
    // Set even when the window is hidden or another fit is shown. ExperimentChanged later
    // refreshes because of it and clears it.
    dataChanged = true;
    if (fit == current && IsVisible()) Refresh();
}

void CurveFitView::ExperimentChanged() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    CurveFit* before = current;
    // A null `current` is not listed either, so an empty window picks up the first fit as soon as
    // one exists.
    if (!FitListed(dm, current)) current = dm->NextCurveFit(nullptr, SourceKey::Any);
    if (current != before || dataChanged) {
        Refresh();
        dataChanged = false;
    }
}

// ---- Commands ------------------------------------------------------------------------------------------

void CurveFitView::OnFit() {
    // The steps below move what the user entered into the fit before it is calculated. Refresh has
    // to come last, because Fill overwrites the same controls from the fit.
    if (!current) return;
    // A start value that is no number stops the fit, its text kept for correction.
    if (!numbers_.JudgeAll()) return;
    ToolWaitCursor wait;
    // 1.
    current->SetName(WString(tool_item::Text(this, kName).c_str()));
    // 2.
    for (int i = 0; i < std::min(current->GetParameterCount(), 10); ++i) {
        const auto row = static_cast<uint32_t>(i);
        // The value comes from the array the number fields are bound to, not from the edit text,
        // which is why JudgeAll has to come first.
        current->SetParameterValue(i, startValues_[i]);
        current->SetParameterShown(i, tool_item::Checked(this, kRowCheck + row) ? 1 : 0);
    }
    // 3.
    if (current->GetModel() == kModelUserFormula) {
        // A result of 0 means the formula was accepted. With any other result nothing is fitted,
        // but Refresh still runs.
        if (current->SetUserFormula(WString(tool_item::Text(this, kFormula).c_str()),
                                    tool_item::Checked(this, kDegrees) ? 1 : 2) == 0)
            current->Fit();
    } else {
        current->Fit();
    }
    // 4.
    Refresh();
}

bool CurveFitView::FilterKey(gui::Msg& msg) {
    // Other messages and keys give false. Enter gives true whatever OnFit did, also when there is
    // no current fit or a number was refused.
    if (msg.message != gui::WM_KEYDOWN || msg.wParam != gui::VK_RETURN) return false;
    OnFit();
    return true;
}

void CurveFitView::OnNewFit() {
    DataManager* dm = DataManager::Get();
    ToolWaitCursor wait;
    CurveFit* fit = nullptr;
    if (!dm || dm->NewCurveFit(&fit) != 0 || !fit) return;
    current = fit;
    fit->SetModel(kModelLinear);
    fit->Fit();
    // A new fit's number follows every fit made so far and every one still there: a deleted fit's
    // name is never given again, so displays and notes naming it never mean another fit.
    namingCounter = std::max(namingCounter, HighestDefaultFitNumber(dm) + 1);
    WString name;
    // With the counter at 2 and "Fit 3" still listed, the line above raises it to 4; this fit
    // becomes "Fit 4" and the counter moves on to 5.
    name.FormatId(vt::kTextFitDefaultName, namingCounter++);
    fit->SetName(name);
    Refresh();
}

void CurveFitView::OnDeleteFit() {
    DataManager* dm = DataManager::Get();
    if (!dm || !current) return;
    ToolWaitCursor wait;
    dm->DeleteCurveFit(current);
    // `current` still points to the deleted fit here and has to be replaced before anything uses
    // it. After the last fit it becomes null, and Fill shows the empty window.
    current = dm->NextCurveFit(nullptr, SourceKey::Any);
    Refresh();
}

void CurveFitView::OnModelChange() {
    gui::Window* list = GetDlgItem(kModelList);
    if (!current || !list) return;
    const auto sel = list->Send(gui::CB_GETCURSEL);
    // The list answers -1 when nothing is selected, and there would be no item data to read.
    if (sel < 0) return;
    const int model = static_cast<int>(list->Send(gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
    if (model == kModelLinear) current->SetMode(kCurveFitAuto);
    current->SetModel(model);
    Refresh();
    // Must follow Refresh, because Fill writes the fit's own status text. The line stays blank
    // until the next fill.
    tool_item::SetText(this, kStatus, u"");
}

void CurveFitView::OnChooseInput() {
    DataManager* dm = DataManager::Get();
    if (!dm || !current) return;
    DataStore* set = nullptr;
    // Without a chosen publisher the fit keeps its input. The data set comes back through the
    // first argument and may stay null.
    if (Publisher* p = dm->ShowPublisherList(&set, 5, current)) {
        current->SetInput(p, set);
        Refresh();
    }
}

void CurveFitView::OnFitList() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    int n = 0;
    // Lets n run from 0 to 50, at most 51 entries, which matches the command range that WindowProc
    // accepts.
    for (CurveFit* f = dm->NextCurveFit(nullptr, SourceKey::Any); f && n <= 50;
         f = dm->NextCurveFit(f, SourceKey::Any), ++n)
        menu.AppendMenu(gui::MF_STRING | (f == current ? gui::MF_CHECKED : 0), kCmdFitFirst + static_cast<uint32_t>(n),
                        f->Description().name);
    gui::Window* button = GetDlgItem(kFitList);
    const Rect r = button ? button->GetWindowRect() : Rect{};
    // TPM_RETURNCMD makes the call return the chosen command instead of sending it as WM_COMMAND,
    // so the choice is handled right here.
    const uint32_t chosen = gui::TrackPopupMenu(menu, gui::TPM_LEFTALIGN | gui::TPM_RETURNCMD, r.left, r.bottom, this);
    if (chosen >= kCmdFitFirst) ChooseFit(static_cast<int>(chosen - kCmdFitFirst));
}

void CurveFitView::ChooseFit(int n) {
    DataManager* dm = DataManager::Get();
    CurveFit* f = dm ? dm->NextCurveFit(nullptr, SourceKey::Any) : nullptr;
    // The number is a position in the manager's order, the order in which OnFitList built its
    // menu: n = 2 takes the third fit. If the list is shorter, f ends up null and the choice
    // stays.
    for (int i = 0; f && i < n; ++i) f = dm->NextCurveFit(f, SourceKey::Any);
    if (!f) return;
    current = f;
    Refresh();
}

void CurveFitView::OnRename() {
    DataManager* dm = DataManager::Get();
    // The name field can lose focus while an experiment is loading; its text is then not written
    // to the fit.
    if (!current || (dm && dm->IsLoading())) return;
    current->SetName(WString(tool_item::Text(this, kName).c_str()));
}

void CurveFitView::OnFunctionMenu() {
    // Each entry pairs a menu command with a text resource. The same text is the menu label and
    // what goes into the formula, so changing the resource changes both.
    static constexpr struct {
        uint32_t command;
        unsigned text;
    } kItems[] = {{32887, 10053}, {32888, 10038}, {32889, 10058}, {32890, 10041}, {32891, 10046},
                  {32892, 10047}, {32893, 10055}, {32894, 10051}, {32895, 10032}, {32896, 10080},
                  {32909, 10035}, {32910, 10034}, {32911, 10036}};
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    for (const auto& item : kItems) menu.AppendMenu(gui::MF_STRING, item.command, LoadResString(item.text).View());
    gui::Window* button = GetDlgItem(kFunctions);
    const Rect r = button ? button->GetWindowRect() : Rect{};
    const uint32_t chosen = gui::TrackPopupMenu(menu, gui::TPM_LEFTALIGN | gui::TPM_RETURNCMD, r.left, r.bottom, this);
    // A dismissed menu returns 0, which matches no entry, so the formula stays untouched.
    for (const auto& item : kItems)
        if (item.command == chosen)
            if (gui::Window* formula = GetDlgItem(kFormula)) {
                const std::u16string text = LoadResString(item.text).ToU16();
                // Replaces the selected text, or inserts at the caret when nothing is selected;
                // the 1 lets the user undo it. Focus then returns to the field so that typing can
                // go on.
                formula->Send(gui::EM_REPLACESEL, 1, reinterpret_cast<gui::LPARAM>(text.c_str()));
                formula->SetFocus();
            }
}

void CurveFitView::OnMeasurementProperties() {
    if (EditToolMeasurementProperties(current)) Refresh();
}

// ---- Drops ---------------------------------------------------------------------------------------------

uint32_t CurveFitView::DragOver(const gui::DataObject& data) const {
    const std::vector<DataDropRecord> records = ReadDataDropRecords(data);
    // Only the kind of the first record is judged while dragging. Whether a publisher is live, and
    // whether it is itself a curve fit, is decided in Drop.
    return current && !records.empty() && records.front().kind == DataDropKind::Data ? gui::DROPEFFECT_COPY
                                                                                     : gui::DROPEFFECT_NONE;
}

// Returns true when at least one record became the input. Each accepted record replaces the one
// before it, so of several the last stays.
bool CurveFitView::Drop(const gui::DataObject& data) {
    const std::vector<DataDropRecord> records = ReadDataDropRecords(data);
    if (!current || records.empty() || records.front().kind != DataDropKind::Data) return false;
    bool taken = false;
    for (const DataDropRecord& r : records) {
        // Only listed publishers with their own data sets are taken; a fitted curve is never fitted again.
        if (!IsLiveDataDrop(r)) continue;
        // A curve fit as source ends the whole drop, not just this record. Inputs taken from
        // earlier records stay in place, hence the return of `taken`.
        if (r.publisher->GetSourceKey() == SourceKey::CurveFit) return taken;
        auto* set = static_cast<DataStore*>(r.target);
        // A record without a target stands for the publisher as a whole, and its data set 0 is
        // used.
        if (!set) set = r.publisher->GetDataSet(0);
        current->SetInput(r.publisher, set);
        taken = true;
        Refresh();
    }
    return taken;
}

// ---- Messages ------------------------------------------------------------------------------------------

gui::LRESULT CurveFitView::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    // The id of the number field to be judged arrives in wParam.
    if (msg == gui::WM_JUDGE_NUMBER_FIELD) {
        numbers_.JudgeLeft(static_cast<uint32_t>(wParam));
        return 0;
    }
    if (msg == gui::WM_COMMAND) {
        const uint32_t id = gui::LOWORD(wParam), code = gui::HIWORD(wParam);
        // A nonzero lParam marks a notice from a control, as menu commands carry 0. The number
        // fields hear of it before any handler below can refresh the window.
        if (lParam) numbers_.Notice(id, code);
        if (id == kModelList && code == gui::CBN_SELCHANGE) {
            OnModelChange();
            return 0;
        }
        if (id == kName && code == gui::EN_KILLFOCUS) {
            OnRename();
            return 0;
        }
        // BN_CLICKED is 0, the same code a menu command has, so lParam is needed to tell a button
        // from a menu.
        if (code == gui::BN_CLICKED && lParam) {
            if (id >= kRowCheck && id < kRowCheck + 10) {
                // The check takes effect at once, without waiting for the next fit; id minus
                // kRowCheck is the parameter's index.
                if (current)
                    current->SetParameterShown(static_cast<int>(id - kRowCheck), tool_item::Checked(this, id) ? 1 : 0);
                return 0;
            }
            switch (id) {
                case kFit: OnFit(); return 0;
                case kNew: OnNewFit(); return 0;
                case kDelete: OnDeleteFit(); return 0;
                case kChooseInput: OnChooseInput(); return 0;
                case kFitList: OnFitList(); return 0;
                case kAutomatic:
                case kManual:
                    if (current) current->SetMode(id == kAutomatic ? kCurveFitAuto : kCurveFitManual);
                    Refresh();
                    return 0;
                case kOffset:
                    if (current) current->SetXOffset(tool_item::Checked(this, kOffset) ? 1 : 0);
                    return 0;
                case kShowUncertainty:
                    if (current) current->SetShowUncertainties(tool_item::Checked(this, kShowUncertainty) ? 1 : 0);
                    return 0;
                case kMoreTerms:
                case kFewerTerms:
                    if (current) {
                        if (id == kMoreTerms)
                            current->AddTerm();
                        else
                            current->RemoveTerm();
                    }
                    // The number of terms can change the number of parameters, so rows, term count
                    // and frame size are filled again.
                    Refresh();
                    return 0;
                case kFunctions: OnFunctionMenu(); return 0;
                case kProperties: OnMeasurementProperties(); return 0;
                default: break;
            }
        }
        // Accepts the fit commands when they arrive as ordinary menu commands. OnFitList does not
        // depend on this, since its menu returns the choice directly.
        if (code == 0 && !lParam && id >= kCmdFitFirst && id <= kCmdFitFirst + 50) {
            ChooseFit(static_cast<int>(id - kCmdFitFirst));
            return 0;
        }
    }
    if (msg == gui::WM_HELP) return ShowToolHelp(175);
    return FormView::WindowProc(msg, wParam, lParam);
}

// ---- Template ------------------------------------------------------------------------------------------

gui::DocTemplate* MakeCurveFitTemplate(const platform::modules::Module* module) {
    // The factory makes a new view on each call, so no view is shared between windows.
    return MakeToolTemplate(module, kFitTemplate, CurveFitView::kFrameWidth, CurveFitView::kFrameHeight,
                            [] { return new CurveFitView; });
}
