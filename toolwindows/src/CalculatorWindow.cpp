// The calculator window: the form's rows and their kind menus,
// the evaluation cycle and the Enter key, the function menus, drops of data onto rows, the constants panel
// and the constant chooser, the saved layout and the document template.
#include "toolwindows/CalculatorWindow.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "VeltrixTexts.h"
#include "app/DataDropRecords.h"
#include "app/LanguagePictures.h"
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
#include "datamodel/store/MeasurementProperties.h"
#include "display/DisplayRecords.h"
#include "platform/clock.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"

namespace gui = platform::gui;
namespace vt = veltrix_texts;
using platform::Point;
using platform::Rect;

namespace {

constexpr uint32_t kCalcTemplate = 148;
constexpr ToolLayoutTags kCalcLayoutTags{300, 301, 302, 304};
constexpr uint16_t kCalcLayoutPanel = 303;
constexpr int kCalcFormulaRoom = 255, kCalcNumberRoom = 49;
constexpr int kCalcNameRoom = 127, kCalcShortNameRoom = 31, kCalcDescriptionRoom = 511, kCalcUnitsRoom = 127;

class CalcWaitCursor {
public:
    CalcWaitCursor() : previous_(gui::SetCursor(gui::Cursor::System(gui::IDC_WAIT))) {}
    ~CalcWaitCursor() { gui::SetCursor(previous_); }

private:
    gui::Cursor previous_;
};

std::u16string CalcText(unsigned id) { return LoadResString(id).ToU16(); }

std::u16string CalcItemText(gui::Window* parent, uint32_t id) {
    gui::Window* w = parent->GetDlgItem(id);
    return w ? w->GetText() : std::u16string();
}

void CalcSetText(gui::Window* parent, uint32_t id, std::u16string_view text) {
    if (gui::Window* w = parent->GetDlgItem(id)) {
        // Through the message, so that an edit control takes the text as its own.
        const std::u16string copy(text);
        w->Send(gui::WM_SETTEXT, 0, reinterpret_cast<gui::LPARAM>(copy.c_str()));
    }
}

void CalcShow(gui::Window* parent, uint32_t id, bool on) {
    if (gui::Window* w = parent->GetDlgItem(id)) w->Show(on ? gui::SW_SHOW : gui::SW_HIDE);
}

void CalcEnable(gui::Window* parent, uint32_t id, bool on) {
    if (gui::Window* w = parent->GetDlgItem(id)) w->Enable(on);
}

bool CalcChecked(gui::Window* parent, uint32_t id) {
    gui::Window* w = parent->GetDlgItem(id);
    return w && w->Send(gui::BM_GETCHECK) == gui::BST_CHECKED;
}

void CalcCheck(gui::Window* parent, uint32_t id, bool on) {
    if (gui::Window* w = parent->GetDlgItem(id)) w->Send(gui::BM_SETCHECK, on ? gui::BST_CHECKED : gui::BST_UNCHECKED);
}

Rect CalcItemRect(gui::Window* parent, uint32_t id) {
    gui::Window* w = parent->GetDlgItem(id);
    return w ? parent->ScreenToClient(w->GetWindowRect()) : Rect{};
}

void CalcMove(gui::Window* parent, uint32_t id, int x, int y) {
    if (gui::Window* w = parent->GetDlgItem(id))
        w->SetPos(nullptr, x, y, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
}

WString CalcFormat(unsigned id, const char16_t* a, const char16_t* b = u"", const char16_t* c = u"",
                   const char16_t* d = u"") {
    WString out;
    out.FormatId(id, a, b, c, d);
    return out;
}

std::u16string CalcCut(std::u16string text, size_t room) {
    if (text.size() > room) text.resize(room);
    return text;
}

WString CalcPublisherName(Publisher* p) {
    WString name;
    if (p) name = WString(p->Description().name);
    return name;
}

// The number as typed: scientific when an exponent was typed, else fixed, with the parser's digit count.
void CalcParseTyped(const std::u16string& text, double* value, int* digits, bool* exponent) {
    bool bad = false;
    *digits = 0;
    *exponent = false;
    *value = WString(text.c_str()).ParseDouble(&bad, digits, exponent);
}

Calculation* CalcNth(DataManager* dm, int n) {
    Calculation* c = nullptr;
    for (int i = 0; dm && (c = dm->NextCalculation(c, SourceKey::Calculation)) != nullptr; ++i)
        if (i == n) return c;
    return nullptr;
}

CalculatorConstant* CalcNthConstant(DataManager* dm, int n) {
    CalculatorConstant* c = nullptr;
    for (int i = 0; dm && (c = dm->NextConstant(c, 0)) != nullptr; ++i)
        if (i == n) return c;
    return nullptr;
}

bool CalcListed(DataManager* dm, Calculation* c) {
    for (Calculation* x = dm ? dm->NextCalculation(nullptr, SourceKey::Calculation) : nullptr; x;
         x = dm->NextCalculation(x, SourceKey::Calculation))
        if (x == c) return true;
    return false;
}

bool CalcConstantListed(DataManager* dm, CalculatorConstant* c) {
    for (CalculatorConstant* x = dm ? dm->NextConstant(nullptr, 0) : nullptr; x; x = dm->NextConstant(x, 0))
        if (x == c) return true;
    return false;
}

bool CalcPublisherListed(DataManager* dm, Publisher* p) {
    for (Publisher* x = dm ? dm->NextPublisher(nullptr, SourceKey::Any) : nullptr; x;
         x = dm->NextPublisher(x, SourceKey::Any))
        if (x == p) return true;
    return false;
}

int CalcDropKind(const gui::DataObject& data) {
    const std::vector<DataDropRecord> records = ReadDataDropRecords(data);
    return records.empty() ? 0 : records.front().kind;
}

struct CalcFunctionItem {
    uint32_t command;
    unsigned text;
};
constexpr CalcFunctionItem kCalcScientific[] = {
    {32887, 10053}, {32888, 10038}, {32889, 10058}, {32890, 10041}, {32891, 10046}, {32892, 10047}, {32893, 10055},
    {32894, 10051}, {32895, 10032}, {32896, 10080}, {32909, 10035}, {32910, 10034}, {32911, 10036}};
constexpr CalcFunctionItem kCalcStatistics[] = {{32903, 10049}, {32904, 10048}, {32905, 10037},
                                                {32906, 10056}, {32907, 10039}, {32908, 10057}};
constexpr CalcFunctionItem kCalcSpecial[] = {{32897, 10043}, {32898, 10040}, {32899, 10054}, {32900, 10059},
                                             {32901, 10044}, {32902, 10050}, {32912, 10033}, {32913, 10045},
                                             {32914, 10042}, {32915, 10052}};

unsigned CalcFunctionText(uint32_t command) {
    for (const auto* table : {std::data(kCalcScientific), std::data(kCalcStatistics), std::data(kCalcSpecial)}) {
        const size_t n = table == kCalcScientific   ? std::size(kCalcScientific)
                         : table == kCalcStatistics ? std::size(kCalcStatistics)
                                                    : std::size(kCalcSpecial);
        for (size_t i = 0; i < n; ++i)
            if (table[i].command == command) return table[i].text;
    }
    return 0;
}

// New calculations stay possible while the data manager has a free slot, whatever the naming counter.
bool CalcFreeSlot() {
    DataManager* dm = DataManager::Get();
    int n = 0;
    for (Calculation* c = dm ? dm->NextCalculation(nullptr, SourceKey::Any) : nullptr; c;
         c = dm->NextCalculation(c, SourceKey::Any))
        ++n;
    return dm && n < DataManager::kMaxCalculations;
}

uint32_t CalcTrack(const gui::Menu& menu, gui::Window* button, gui::Window* owner) {
    const Rect r = button ? button->GetWindowRect() : Rect{};
    return gui::TrackPopupMenu(menu, gui::TPM_LEFTALIGN | gui::TPM_RETURNCMD, r.left, r.bottom, owner);
}

}  // namespace

std::unique_ptr<CalcPopupButton> MakePopupButton(gui::Window* form, uint32_t id) {
    gui::Window* old = form ? form->GetDlgItem(id) : nullptr;
    if (!old) return nullptr;
    const Rect r = form->ScreenToClient(old->GetWindowRect());
    const std::u16string text = old->GetText();
    const uint32_t style = (old->GetStyle() & ~gui::BS_TYPEMASK) | gui::BS_OWNERDRAW;
    old->Destroy();
    auto button = std::make_unique<CalcPopupButton>();
    if (!button->CreateControl(form, id, text, style, 0, r)) return nullptr;
    return button;
}

gui::LRESULT CalcToolButton::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::BM_GETCHECK) return state ? gui::BST_CHECKED : gui::BST_UNCHECKED;
    if (msg == gui::BM_SETCHECK) {
        SetState(wParam == gui::BST_CHECKED ? 1 : 0, WString(), true);
        return 0;
    }
    return ToolBarButton::WindowProc(msg, wParam, lParam);
}

std::unique_ptr<CalcToolButton> MakeToolButton(gui::Window* form, uint32_t id, int type, uint16_t normal,
                                               uint16_t pressed, uint16_t disabled, bool defaultButton) {
    gui::Window* old = form ? form->GetDlgItem(id) : nullptr;
    if (!old) return nullptr;
    const Rect r = form->ScreenToClient(old->GetWindowRect());
    const std::u16string text = old->GetText();
    const bool checked = old->Send(gui::BM_GETCHECK) == gui::BST_CHECKED;
    const uint32_t style = old->GetStyle() & ~gui::BS_TYPEMASK & ~(gui::BS_ICON | gui::BS_BITMAP);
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
            list->Send(gui::LB_INSERTSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
            list->Send(gui::LB_SETITEMDATA, 0, reinterpret_cast<gui::LPARAM>(c));
        }
    return true;
}

void ChooseConstantDlg::OnOK() {
    gui::Window* list = GetDlgItem(kList);
    const auto sel = list ? static_cast<int>(list->Send(gui::LB_GETCURSEL)) : -1;
    if (sel < 0) return;
    chosen = reinterpret_cast<CalculatorConstant*>(list->Send(gui::LB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
    EndDialog(gui::IDOK);
}

bool ChooseConstantDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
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
    if (GetAppearanceManager().GetFont(2, &font) == 0) dc.SelectFont(font);
    dc.SetBkColor(kBackground);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    dc.DrawText(CalcText(vt::kTextChooseConstantHeader), &band, gui::DT_WORDBREAK | gui::DT_NOPREFIX);
}

bool RunChooseConstantDialog(CalculatorConstant*& constant, gui::Window* owner) {
    ChooseConstantDlg dlg;
    if (dlg.DoModal(owner) != gui::IDOK || !dlg.chosen) return false;
    constant = dlg.chosen;
    return true;
}

bool OptionSheetDialogs::ChooseConstant(CalculatorConstant*& constant) {
    return RunChooseConstantDialog(constant, nullptr);
}

// ---- Row drops -----------------------------------------------------------------------------------------

class CalculatorView::RowDropTarget : public gui::DropTarget {
public:
    explicit RowDropTarget(CalculatorView& view) : view_(view) {}
    uint32_t OnDragEnter(gui::Window*, const gui::DataObject& data, uint32_t, Point) override {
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

CalculatorView::CalculatorView()
    : FormView(LanguageResources::Instance().GetLanguageModule(), kForm), dropTarget_(new RowDropTarget(*this)) {
    EnablePrintCommands();
}

CalculatorView::~CalculatorView() { dropTarget_->Revoke(); }

void CalculatorView::OnInitialUpdate() {
    FormView::OnInitialUpdate();
    if (gui::Window* f = GetDlgItem(kFormula)) f->Send(gui::EM_LIMITTEXT, kCalcFormulaRoom);
    current = nullptr;
    currentConstant = nullptr;
    namingCounter = constantCounter = 1;
    dropRow = -1;
    int e = 0;
    for (int i = 0; i < 10; ++i)
        for (uint32_t id : {kValueEdits[i], kEndEdits[i], kCountEdits[i]}) {
            edits_[e] = std::make_unique<NumberEdit>();
            edits_[e++]->SubclassDlgItem(id, this);
        }
    edits_[e] = std::make_unique<NumberEdit>();
    edits_[e]->SubclassDlgItem(kConstValue, this);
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
    CalcCheck(this, kPanelToggle, false);
    OnPanelToggle();
    SetScrollSizes(gui::MM_TEXT, platform::Size{10, 10});
    DataManager* dm = DataManager::Get();
    current = dm ? dm->NextCalculation(nullptr, SourceKey::Calculation) : nullptr;
    currentConstant = dm ? dm->NextConstant(nullptr, 0) : nullptr;
    EnableControls(current != nullptr);
    Refresh();
    RefreshConstants();
    CalcSetText(this, kStatus, CalcText(vt::kTextCalcWelcome));
}

void CalculatorView::GiveDefaultName(Calculation* c) {
    WString name;
    if (namingCounter <= 1)
        name.LoadString(vt::kTextCalcFirstName);
    else
        name.FormatId(vt::kTextCalcNumberedName, namingCounter);
    ++namingCounter;
    c->SetFormula(name);
}

Calculation* CalculatorView::CreateCalculation() {
    DataManager* dm = DataManager::Get();
    Calculation* c = nullptr;
    if (!dm || dm->NewCalculation(&c, 1) != 0 || !c) return nullptr;
    current = c;
    GiveDefaultName(c);
    return c;
}

void CalculatorView::NameNewDimensions(Calculation* c, const double (&lower)[2], const double (&upper)[2]) {
    for (int d = 0; d < 2; ++d) {
        ChannelMeasurementInfo info{};
        c->GetDimension(d, &info);
        const std::u16string name =
            CalcCut(CalcText(d == 0 ? vt::kTextNewCalculationX : vt::kTextNewCalculationY), 127);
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

void CalculatorView::MarkNewCalculation(Calculation* c) {
    c->SetSourceKey(SourceKey::Calculation);
    c->AssignVariableName();
    c->SetAngleUnit(CalcChecked(this, kDegrees) ? Calculation::kAngleDegrees : Calculation::kAngleRadians);
}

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
    v.rangeStart.value = -10;
    c->SetVariable(0, &v);
    c->SetFormula(WString(c->GetFormula()));
    Refresh();
    EnableControls(true);
    return c;
}

Calculation* CalculatorView::NewCalculationFrom(Publisher* publisher, DataStore* dataSet) {
    if (gui::FrameWnd* frame = GetParentFrame()) frame->Show(gui::SW_SHOW);
    Calculation* c = CreateCalculation();
    if (!c) return nullptr;
    if (publisher)
        for (int d = 0; d < 2; ++d) {
            ChannelMeasurementInfo info{};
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
    SelectPlaceholder();
    CalcSetText(this, kStatus, CalcText(vt::kTextCalcEditHint));
    return c;
}

void CalculatorView::SelectCalculation(Calculation* calculation) {
    if (!calculation || !CalcListed(DataManager::Get(), calculation)) return;
    current = calculation;
    EnableControls(true);
    Refresh();
}

void CalculatorView::NewIfNone() {
    DataManager* dm = DataManager::Get();
    if (dm && !dm->NextCalculation(nullptr, SourceKey::Calculation)) OnNewCalculation();
}

void CalculatorView::OnNewCalculation() {
    // Made, current and named; its axes named with their first limits; key, variable name, angle unit.
    Calculation* c = CreateCalculation();
    if (!c) return;
    NameNewDimensions(c, {0, -1}, {0, 1});
    MarkNewCalculation(c);
    Refresh();
    EnableControls(true);
    SelectPlaceholder();
    CalcSetText(this, kStatus, CalcText(vt::kTextCalcEditHint));
}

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
    current = next;
    dm->DeleteCalculation(old);
    CalcSetText(this, kFormula, u"");
    ExperimentChanged();
    Refresh();
    EnableControls(current != nullptr);
    CalcEnable(this, kNew, CalcFreeSlot());
    if (!current) LayoutRows(0);
    CalcSetText(this, kStatus, u"");
}

void CalculatorView::LayoutRows(int lastRow) {
    // 5. The rows' group box ends 7 pixels below the last used row's value edit; the panel follows.
    const Rect box = CalcItemRect(this, kRowsBox);
    const Rect edit = CalcItemRect(this, kValueEdits[std::clamp(lastRow, 0, 9)]);
    if (gui::Window* b = GetDlgItem(kRowsBox))
        b->SetPos(nullptr, 0, 0, box.Width(), std::max(1, edit.bottom + 7 - box.top),
                  gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
    MovePanel(edit.bottom + 7 + 3);
}

void CalculatorView::Refresh() {
    // A calculation deleted before the change notice arrived is never shown.
    if (current && !CalcListed(DataManager::Get(), current)) {
        DataManager* dm = DataManager::Get();
        current = dm ? dm->NextCalculation(nullptr, SourceKey::Calculation) : nullptr;
    }
    // 1.
    for (int i = 0; i < 10; ++i) {
        for (uint32_t id : {kLabels[i], kValueEdits[i], kEndEdits[i], kCountEdits[i], kKindButtons + i})
            CalcShow(this, id, false);
        CalcSetText(this, kLabels[i], u"");
    }
    // 2.
    if (!current) {
        EnableControls(false);
        LayoutRows(0);
        CalcSetText(this, kFormula, u"");
        CalcSetText(this, kStatus, u"");
        return;
    }
    // 3.
    const WString name = CalcPublisherName(current);
    CalcSetText(this, kFormula,
                CalcFormat(vt::kTextCalculationSummary, name.c_str(), current->GetFormula().c_str()).View());
    // 4.
    CalcCheck(this, kDegrees, current->GetAngleUnit() == Calculation::kAngleDegrees);
    CalcCheck(this, kRadians, current->GetAngleUnit() != Calculation::kAngleDegrees);
    CalcCheck(this, kAlign, current->GetAlignmentMode() == Calculation::kAlignByIndex);
    // 5.
    const int count = current->GetVariableCount();
    LayoutRows(count > 0 ? count - 1 : 0);
    // 6.
    gui::DeviceContext dc = GetDC();
    if (auto* label = dynamic_cast<gui::Control*>(GetDlgItem(kLabels[0]))) dc.SelectFont(label->GetFont());
    for (int i = 0; i < count && i < 10; ++i) {
        CalcVariableInfo v;
        if (current->GetVariable(i, &v) != 0) continue;
        WString text;
        gui::Window* focus = nullptr;
        switch (v.kind) {
            case CalcVarNumber: {
                text = CalcFormat(vt::kTextCalcRowNumber, v.name.c_str());
                WString value;
                v.number.format.FormatValue(value, v.number.value);
                CalcSetText(this, kValueEdits[i], value.View());
                CalcShow(this, kValueEdits[i], true);
                focus = GetDlgItem(kValueEdits[i]);
                break;
            }
            case CalcVarConstant: {
                WString value, units;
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
                if (v.publisher && v.dataSet)
                    text = CalcFormat(vt::kTextVariableDataSet, v.name.c_str(), CalcPublisherName(v.publisher).c_str(),
                                      v.dataSet->GetName().c_str());
                else if (v.publisher)
                    text = CalcFormat(vt::kTextVariableAll, v.name.c_str(), CalcPublisherName(v.publisher).c_str());
                break;
            case CalcVarRange: {
                text = CalcFormat(vt::kTextCalcRowRange, v.name.c_str());
                NumberFormat format = v.rangeStart.format;
                WString from, to;
                format.FormatValue(from, v.rangeFrom);
                format.FormatValue(to, v.rangeTo);
                CalcSetText(this, kValueEdits[i], from.View());
                CalcSetText(this, kEndEdits[i], to.View());
                const std::string count = std::to_string(v.rangeCount);
                CalcSetText(this, kCountEdits[i], std::u16string(count.begin(), count.end()));
                for (uint32_t id : {kValueEdits[i], kEndEdits[i], kCountEdits[i]}) CalcShow(this, id, true);
                focus = GetDlgItem(kValueEdits[i]);
                break;
            }
            default: text = CalcFormat(vt::kTextCalcRowUndefined, v.name.c_str()); break;
        }
        gui::Window* label = GetDlgItem(kLabels[i]);
        if (!label) continue;
        const Rect lr = ScreenToClient(label->GetWindowRect());
        const int width = (text.IsEmpty() ? 1 : dc.GetTextExtent(text.View()).cx) + 8;
        label->SetPos(nullptr, 0, 0, width, lr.Height(), gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
        const int right = lr.left + width;
        const int w = CalcItemRect(this, kValueEdits[i]).Width();
        CalcMove(this, kValueEdits[i], right + 2, CalcItemRect(this, kValueEdits[i]).top);
        CalcMove(this, kEndEdits[i], right + w + 4, CalcItemRect(this, kEndEdits[i]).top);
        CalcMove(this, kCountEdits[i], right + 2 * w + 6, CalcItemRect(this, kCountEdits[i]).top);
        CalcSetText(this, kLabels[i], text.View());
        label->Show(gui::SW_SHOW);
        CalcShow(this, kKindButtons + i, true);
        if (focus) focus->SetFocus();
    }
    // 7.
    CalcSetText(this, kStatus, current->GetMessage().View());
}

void CalculatorView::EnableControls(bool on) {
    CalcEnable(this, kNew, CalcFreeSlot());
    for (uint32_t id : {kFormula, kAccept, kDelete, kDegrees, kRadians, kScientific, kStatistics, kSpecial, kList,
                        kProperties, kAlign})
        CalcEnable(this, id, on);
}

void CalculatorView::OnAccept() {
    // 1.
    CalcWaitCursor wait;
    // 2.
    if (enterState == 1) {
        enterState = 0;
        return;
    }
    if (!current) return;
    // 3.
    const uint32_t started = platform::TickCount();
    // 4.
    for (int i = 0; i < current->GetVariableCount() && i < 10; ++i) {
        CalcVariableInfo v;
        if (current->GetVariable(i, &v) != 0) continue;
        if (v.kind == CalcVarNumber) {
            const std::u16string text = CalcCut(CalcItemText(this, kValueEdits[i]), kCalcNumberRoom);
            double value = 0;
            int digits = 0;
            bool exponent = false;
            CalcParseTyped(text, &value, &digits, &exponent);
            v.number.value = value;
            v.number.text = WString(text.c_str());
            v.number.format.SetNotation(exponent ? 0 : 1);
            v.number.format.SetDigits(digits);
            current->SetVariable(i, &v);
        } else if (v.kind == CalcVarRange) {
            const std::u16string start = CalcCut(CalcItemText(this, kValueEdits[i]), kCalcNumberRoom);
            const std::u16string end = CalcCut(CalcItemText(this, kEndEdits[i]), kCalcNumberRoom);
            double from = 0, to = 0;
            int d1 = 0, d2 = 0;
            bool e1 = false, e2 = false;
            CalcParseTyped(start, &from, &d1, &e1);
            CalcParseTyped(end, &to, &d2, &e2);
            v.rangeFrom = from;
            v.rangeStart.value = from;
            v.rangeTo = to;
            v.rangeStart.format.SetNotation(e2 ? 0 : 1);
            v.rangeStart.format.SetDigits(std::max(d1, d2));
            const double count =
                WString(CalcCut(CalcItemText(this, kCountEdits[i]), kCalcNumberRoom).c_str()).ToDouble();
            v.rangeCount = count > 0 && count < 4294967295.0 ? static_cast<uint32_t>(count) : 0;
            current->SetVariable(i, &v);
        }
    }
    // 5.
    current->SetFormula(WString(CalcCut(CalcItemText(this, kFormula), kCalcFormulaRoom).c_str()));
    // 6.
    Refresh();
    // 7.
    if (enterState == 2) {
        if (platform::TicksSince(started, platform::TickCount()) < 1000) platform::Sleep(250);
        enterState = 1;
        if (gui::Window* accept = GetDlgItem(kAccept)) accept->Send(gui::WM_LBUTTONUP, 0, gui::MAKELPARAM(5, 5));
        // A release that made no click must not swallow the user's next one.
        if (enterState == 1) enterState = 0;
    }
}

bool CalculatorView::FilterKey(gui::Msg& msg) {
    if (msg.message != gui::WM_KEYDOWN) return false;
    if (msg.wParam == gui::VK_RETURN) {
        if (gui::Window* accept = GetDlgItem(kAccept))
            accept->Send(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MAKELPARAM(5, 5));
        enterState = 2;
        OnAccept();
        enterState = 0;
        return true;
    }
    CalcSetText(this, kStatus, CalcText(vt::kTextCalcEditHint));
    return false;
}

void CalculatorView::OnKindButton(int row) {
    if (!current || row < 0 || row > 9) return;
    popupRow = row;
    DataManager* dm = DataManager::Get();
    CalcVariableInfo own;
    current->GetVariable(row, &own);
    bool otherRange = false, otherData = false;
    for (int i = 0; i < current->GetVariableCount(); ++i) {
        CalcVariableInfo v;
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
    add(kCmdKindDataSet, vt::kTextCalcKindDataSet, CalcVarMeasurement, otherRange || !anyPublisher);
    add(kCmdKindRange, vt::kTextCalcKindRange, CalcVarRange, otherRange || otherData);
    const uint32_t chosen = CalcTrack(menu, GetDlgItem(kKindButtons + row), this);
    if (chosen && !(menu.GetMenuState(chosen, gui::MF_BYCOMMAND) & gui::MF_GRAYED)) OnKindCommand(chosen);
}

bool CalculatorView::AskWholePublisher() {
    UiServices* ui = GetUiServices();
    if (!ui) return false;
    MessageOptions options{};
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
            CalcSetText(this, kValueEdits[popupRow], text.View());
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
            CalcSetText(this, kValueEdits[popupRow], from.View());
            CalcSetText(this, kEndEdits[popupRow], to.View());
            CalcSetText(this, kCountEdits[popupRow], u"50");
            break;
        }
        default: return;
    }
    current->SetVariable(popupRow, &v);
    OnAccept();
}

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

void CalculatorView::InsertFunction(uint32_t command) {
    const unsigned text = CalcFunctionText(command);
    gui::Window* formula = GetDlgItem(kFormula);
    if (!text || !formula) return;
    const std::u16string insert = CalcText(text);
    formula->Send(gui::EM_REPLACESEL, 1, reinterpret_cast<gui::LPARAM>(insert.c_str()));
    SelectPlaceholder();
}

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
    for (Calculation* c = dm->NextCalculation(nullptr, SourceKey::Calculation); c && n <= 50;
         c = dm->NextCalculation(c, SourceKey::Calculation), ++n) {
        const WString name = CalcPublisherName(c);
        const WString text = name.IsEmpty()
                                 ? c->GetFormula()
                                 : CalcFormat(vt::kTextCalculationSummary, name.c_str(), c->GetFormula().c_str());
        menu.AppendMenu(gui::MF_STRING, kCmdCalculationFirst + static_cast<uint32_t>(n), text.View());
    }
    const uint32_t chosen = CalcTrack(menu, GetDlgItem(kList), this);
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
    if (!CalcChecked(this, kAlign)) {
        current->SetAlignmentMode(Calculation::kAlignInterpolate);
        return;
    }
    UiServices* ui = GetUiServices();
    if (ui && ui->AskSaveChanges(LoadResString(vt::kTextCalcAlignQuestion)))
        current->SetAlignmentMode(Calculation::kAlignByIndex);
    else
        CalcCheck(this, kAlign, false);
}

void CalculatorView::OnMeasurementProperties() {
    DataManager* dm = DataManager::Get();
    if (!current || !dm) return;
    MeasurementProperties record;
    record.LoadFromPublisher(current, true, current->GetDataSet(0));
    if (!dm->EditMeasurementProperties(&record)) return;
    record.ApplyTo(current, *dm);
    Refresh();
}

// ---- Drops ---------------------------------------------------------------------------------------------

int CalculatorView::RowAt(Point client) const {
    if (!current) return -1;
    for (int i = 0; i < current->GetVariableCount() && i < 10; ++i) {
        gui::Window* label = GetDlgItem(kLabels[i]);
        if (label && (label->GetStyle() & gui::WS_VISIBLE) && ScreenToClient(label->GetWindowRect()).Contains(client))
            return i;
    }
    return -1;
}

void CalculatorView::DrawDropHighlight(bool on) {
    if (dropRow < 0 || dropShown == on) return;
    if (gui::Window* label = GetDlgItem(kLabels[dropRow])) {
        gui::DeviceContext dc = label->GetDC();
        dc.DrawFocusRect(label->GetClientRect());
    }
    dropShown = on;
}

uint32_t CalculatorView::DragOver(const gui::DataObject& data, Point client) {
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
    const int row = RowAt(client);
    if (!current || row < 0 || CalcDropKind(data) != DataDropKind::Data) return false;
    for (int i = 0; i < current->GetVariableCount(); ++i) {
        CalcVariableInfo v;
        if (i != row && current->GetVariable(i, &v) == 0 && v.kind == CalcVarRange) return false;
    }
    bool bound = false;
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
        OnAccept();
        bound = true;
    }
    return bound;
}

// ---- Experiment changes --------------------------------------------------------------------------------

void CalculatorView::ExperimentChanged() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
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
            if (CalcPublisherListed(dm, v.publisher) && (!v.dataSet || v.publisher->HasDataSet(v.dataSet))) continue;
            v.kind = CalcVarUnbound;
            v.publisher = nullptr;
            v.dataSet = nullptr;
            c->SetVariable(i, &v);
            if (UiServices* ui = GetUiServices())
                ui->ShowMessageById(vt::kTextCalcDataGone, kMessageWarning, nullptr, nullptr);
            current = c;
            changed = true;
        }
        if (changed) c->SetFormula(WString(c->GetFormula()));
    }
    // 3.
    if (!dm->NextCalculation(nullptr, SourceKey::Calculation)) namingCounter = 1;
    if (!dm->NextConstant(nullptr, 0)) constantCounter = 1;
    // 4.
    if (current != before) {
        if (!before) EnableControls(true);
        Refresh();
    }
    if (currentConstant != constantBefore) RefreshConstants();
}

// ---- Constants panel -----------------------------------------------------------------------------------

namespace {
constexpr uint32_t kCalcPanelMoved[] = {1237, 1241, 1242, 1019, 1020, 1021, 1238, 1229, 1347, 1346, 1231, 1240};
}

void CalculatorView::ShowConstantsPanel(bool open) {
    panelOpen = open;
    CalcCheck(this, kPanelToggle, open);
    RecalcLayout();
}

void CalculatorView::OnPanelToggle() {
    panelOpen = !panelOpen;
    CalcCheck(this, kPanelToggle, panelOpen);
    RecalcLayout();
    CalcEnable(this, kConstNew, panelOpen);
}

void CalculatorView::MovePanel(int top) {
    const Rect toggle = CalcItemRect(this, kPanelToggle);
    const int dy = top - toggle.top;
    CalcMove(this, kPanelToggle, toggle.left, top);
    CalcShow(this, kPanelToggle, true);
    for (uint32_t id : kCalcPanelMoved) {
        const Rect r = CalcItemRect(this, id);
        CalcMove(this, id, r.left, r.top + dy);
        CalcShow(this, id, true);
    }
    RecalcLayout();
}

void CalculatorView::RecalcLayout() {
    gui::FrameWnd* frame = GetParentFrame();
    if (!frame) return;
    const Rect f = frame->GetWindowRect();
    gui::Window* align = GetDlgItem(kAlign);
    gui::Window* bottomCtl = GetDlgItem(panelOpen ? kConstDescription : kPanelToggle);
    if (!align || !bottomCtl) return;
    const Rect a = align->GetWindowRect();
    const int bottom = bottomCtl->GetWindowRect().bottom + (panelOpen ? 24 : 8);
    int left = f.left, right = a.right + 15;
    if (GetAppearanceManager().IsRightToLeft()) {
        left = a.left - 36;
        if (gui::Window* sci = GetDlgItem(kScientific)) right = sci->GetWindowRect().right;
    }
    const int width = std::max(1, right - left), height = std::max(1, bottom - f.top);
    if (auto* fixed = dynamic_cast<FixedToolFrame*>(frame))
        fixed->SetFixedSize(width, height);
    else
        frame->SetPos(nullptr, 0, 0, width, height, gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
}

void CalculatorView::RefreshConstants() {
    DataManager* dm = DataManager::Get();
    if (currentConstant && !CalcConstantListed(dm, currentConstant))
        currentConstant = dm ? dm->NextConstant(nullptr, 0) : nullptr;
    const bool on = currentConstant != nullptr;
    for (uint32_t id :
         {kConstName, kConstList, kConstDescription, kConstValue, kConstUnits, kConstAccept, kConstDelete})
        CalcEnable(this, id, on);
    if (!on) {
        for (uint32_t id : {kConstName, kConstDescription, kConstValue, kConstUnits}) CalcSetText(this, id, u"");
        return;
    }
    CalcEnable(this, kConstNew, dm && dm->HasFreeConstantSlot());
    CalcSetText(this, kConstName, currentConstant->description.name);
    CalcSetText(this, kConstDescription, currentConstant->description.description);
    CalcSetText(this, kConstUnits, currentConstant->dimension.units);
    WString value;
    currentConstant->GetFormat().FormatValue(value, currentConstant->GetValue());
    CalcSetText(this, kConstValue, value.View());
}

void CalculatorView::OnNewConstant() {
    DataManager* dm = DataManager::Get();
    CalculatorConstant* c = nullptr;
    // 1.
    if (!dm || dm->NewConstant(&c) != 0 || !c) return;
    // 2.
    WString name;
    name.FormatId(vt::kTextCalcConstantName, constantCounter++);
    const std::u16string text = CalcCut(name.ToU16(), kCalcNameRoom);
    std::fill(std::begin(c->description.name), std::end(c->description.name), u'\0');
    std::copy(text.begin(), text.end(), c->description.name);
    c->SetVariableName(CalcCut(text, kCalcShortNameRoom).c_str());
    c->SetValue(0);
    // 3.
    currentConstant = c;
    RefreshConstants();
    if (gui::Window* edit = GetDlgItem(kConstName)) {
        edit->SetFocus();
        edit->Send(gui::EM_SETSEL, 0, static_cast<gui::LPARAM>(-1));
        edit->Send(gui::EM_SCROLLCARET);
    }
}

void CalculatorView::OnAcceptConstant() {
    DataManager* dm = DataManager::Get();
    CalculatorConstant* c = currentConstant;
    if (!c || !dm) return;
    // 1.
    auto put = [](char16_t* to, size_t room, const std::u16string& text) {
        std::fill(to, to + room, u'\0');
        std::copy_n(text.begin(), std::min(room - 1, text.size()), to);
    };
    const std::u16string name = CalcCut(CalcItemText(this, kConstName), kCalcNameRoom);
    put(c->description.name, std::size(c->description.name), name);
    c->SetVariableName(CalcCut(name, kCalcShortNameRoom).c_str());
    put(c->description.description, std::size(c->description.description),
        CalcCut(CalcItemText(this, kConstDescription), kCalcDescriptionRoom));
    double value = 0;
    int digits = 0;
    bool exponent = false;
    CalcParseTyped(CalcItemText(this, kConstValue), &value, &digits, &exponent);
    c->SetValue(value);
    if (exponent) c->GetFormat().SetNotation(0);
    c->GetFormat().SetDigits(digits);
    put(c->dimension.units, std::size(c->dimension.units), CalcCut(CalcItemText(this, kConstUnits), kCalcUnitsRoom));
    // 2.
    RefreshConstants();
    // 3.
    for (Calculation* calc = dm->NextCalculation(nullptr, SourceKey::Calculation); calc;
         calc = dm->NextCalculation(calc, SourceKey::Calculation)) {
        bool uses = false;
        for (int i = 0; i < calc->GetVariableCount() && !uses; ++i) {
            CalcVariableInfo v;
            uses = calc->GetVariable(i, &v) == 0 && v.kind == CalcVarConstant && v.constant == c;
        }
        if (!uses) continue;
        calc->SetFormula(WString(calc->GetFormula()));
        if (calc == current) Refresh();
    }
}

void CalculatorView::OnDeleteConstant() {
    DataManager* dm = DataManager::Get();
    CalculatorConstant* gone = currentConstant;
    if (!gone || !dm) return;
    // 1. (The calculations let go of the constant before it is deleted.)
    CalcSetText(this, kConstName, u"");
    std::vector<Calculation*> changed;
    for (Calculation* calc = dm->NextCalculation(nullptr, SourceKey::Calculation); calc;
         calc = dm->NextCalculation(calc, SourceKey::Calculation)) {
        bool any = false;
        for (int i = 0; i < calc->GetVariableCount(); ++i) {
            CalcVariableInfo v;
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
        calc->SetFormula(WString(calc->GetFormula()));
        if (calc == current) Refresh();
    }
}

void CalculatorView::OnConstantList() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    int n = 0;
    for (CalculatorConstant* c = dm->NextConstant(nullptr, 0); c && n <= 50; c = dm->NextConstant(c, 0), ++n)
        menu.AppendMenu(gui::MF_STRING, kCmdConstantFirst + static_cast<uint32_t>(n), c->description.name);
    const uint32_t chosen = CalcTrack(menu, GetDlgItem(kConstList), this);
    if (chosen >= kCmdConstantFirst) ChooseConstant(static_cast<int>(chosen - kCmdConstantFirst));
}

void CalculatorView::ChooseConstant(int n) {
    if (CalculatorConstant* c = CalcNthConstant(DataManager::Get(), n)) {
        currentConstant = c;
        RefreshConstants();
    }
}

// ---- Layout record -------------------------------------------------------------------------------------

int CalculatorView::SaveLayout(TaggedFile& file) {
    gui::FrameWnd* frame = GetParentFrame();
    if (!WriteToolFramePlace(frame, file, kCalcLayoutTags)) return -1;
    file.WriteInt(kCalcLayoutPanel, panelOpen ? 1 : 0);
    WriteToolFrameIdentity(*frame, file, kCalcLayoutTags);
    return file.GetFileError();
}

int CalculatorView::LoadLayout(TaggedFile& file) {
    if (!ReadToolFramePlace(GetParentFrame(), file, kCalcLayoutTags)) return -1;
    int panel = 0;
    if (file.ReadInt(kCalcLayoutPanel, &panel) == 0) ShowConstantsPanel(panel != 0);
    return file.GetFileError();
}

bool CalculatorView::OnCmdMsg(uint32_t id, int code, gui::CmdUI* ui, gui::Window* sender) {
    if (RouteToolEditCommand(*this, id, ui)) return true;
    return FormView::OnCmdMsg(id, code, ui, sender);
}

gui::LRESULT CalculatorView::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_COMMAND) {
        const uint32_t id = gui::LOWORD(wParam), code = gui::HIWORD(wParam);
        if (id == kRefreshNotice && code == 1) {
            Refresh();
            CalcSetText(this, kStatus, u"");
            return 0;
        }
        if (id == kConstRefresh && code == 1) {
            RefreshConstants();
            return 0;
        }
        if (code == gui::BN_CLICKED) {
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
                    panelOpen = !CalcChecked(this, kPanelToggle);  // the click already flipped the button
                    OnPanelToggle();
                    return 0;
                case kConstNew: OnNewConstant(); return 0;
                case kConstDelete: OnDeleteConstant(); return 0;
                case kConstAccept: OnAcceptConstant(); return 0;
                case kConstList: OnConstantList(); return 0;
                default: break;
            }
        }
        if (code == 0 && !lParam) {
            if (id >= kCmdKindUndefined && id <= kCmdKindRange) {
                OnKindCommand(id);
                return 0;
            }
            if (id >= kCmdFunctionFirst && id <= kCmdFunctionLast) {
                InsertFunction(id);
                return 0;
            }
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
