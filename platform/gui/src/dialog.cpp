// Dialogs from templates: creation, the dialog manager's keys and focus rules, routing of control notices,
// the modal loop, helpers by control number and data exchange.
#include "platform/gui/dialog.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "controls_internal.h"
#include "platform/gui/commondlg.h"
#include "window_internal.h"
#include "platform/gui/loop.h"

namespace platform::gui {

using detail::ParseInt;
using detail::ToU16;

namespace {

// Builds dialog windows from templates and runs them, modal or modeless. CreateFromTemplate makes
// the window and its controls, sends WM_INITDIALOG and leaves the tab order in tabOrder_, which
// focus moves, labels and data exchange all read. Keys and commands meet in WindowProc, which ends
// in OnOK, OnCancel or a derived handler; EndDialog then sets ended_, the flag DoModal's loop
// watches. UpdateData runs one DoDataExchange in both directions through a DataExchange, which
// stops at the first refused field.
ModalDialogHook g_modalHook;
// A message in the window system's own range that no control uses: runs the test hook.
constexpr uint32_t kMsgModalHook = 0x03F0;

// Rounds to nearest, halves away from zero, by adding half the divisor in the sign of the product:
// 8 * 96 / 72 is (768 + 36) / 72 = 11, and -8 gives -11. The product is formed in 64 bits so that
// it cannot overflow; a zero divisor gives 0.
int MulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    long long p = (long long)a * b;
    long long half = (c > 0 ? c : -c) / 2;
    long long r = p >= 0 ? (p + half) / c : (p - half) / c;
    return int(r);
}

std::u16string LowerName(std::u16string_view s) {
    std::u16string r(s);
    // Folds ASCII letters alone, which is enough to compare class names such as "Button" and
    // "BUTTON".
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return r;
}

bool IsClass(const Window* w, std::u16string_view name) {
    return w && LowerName(w->GetClass().name) == LowerName(name);
}

bool IsPushButton(const Window* w) {
    if (!IsClass(w, u"Button")) return false;
    // The button kinds are values of one masked field, not separate bits, so they are compared
    // whole after masking.
    uint32_t t = w->GetStyle() & BS_TYPEMASK;
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_OWNERDRAW || t == BS_USERBUTTON;
}

bool IsAutoRadio(const Window* w) {
    return IsClass(w, u"Button") && (w->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

bool CanFocus(const Window* w) { return w && w->IsVisible() && w->IsEnabled(); }

std::string Narrow(std::u16string_view s) {
    std::string r;
    for (char16_t c : s) r += c < 0x80 ? char(c) : '?';
    return r;
}

}  // namespace

void SetModalDialogHook(ModalDialogHook hook) { g_modalHook = std::move(hook); }

// The search starts with w itself, so a dialog yields itself and a control yields the nearest
// dialog around it. Null gives null.
Dialog* DialogOf(Window* w) {
    for (; w; w = w->GetParent())
        if (auto* d = dynamic_cast<Dialog*>(w)) return d;
    return nullptr;
}

Size DialogBaseUnits(const Font& font) {
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(font);
    Size ext = dc.GetTextExtent(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    TextMetrics tm;
    dc.GetTextMetrics(&tm);
    // The width is the average over 52 letters, rounded: an extent of 338 gives 338 / 26 = 13,
    // then (13 + 1) / 2 = 7 for a true average of 6.5. MapDialogRect scales template units by this
    // pair.
    return {(ext.cx / 26 + 1) / 2, std::max(1, int(tm.height))};
}

Font DialogTemplateFont(const modules::DialogTemplate& tpl) {
    if (tpl.fontSize == 0) return Font::Stock(DEFAULT_GUI_FONT);
    LogFont lf;
    // Points become pixels at 96 dpi, so 8 points give -11. The negative sign asks for a character
    // height rather than a cell height.
    lf.height = -MulDiv(tpl.fontSize, 96, 72);
    lf.weight = FW_NORMAL;
    lf.faceName = tpl.fontName.empty() ? u"MS Sans Serif" : tpl.fontName;
    return Font::Create(lf);
}

// ---- Helpers by number ------------------------------------------------------------------------------

bool SetDlgItemText(Window* dlg, uint32_t id, std::u16string_view text) {
    Window* w = dlg ? dlg->GetDlgItem(id) : nullptr;
    if (!w) return false;
    // The view need not end in a null, and WM_SETTEXT takes a null-terminated string, hence the
    // copy.
    std::u16string t(text);
    w->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
    return true;
}

std::u16string GetDlgItemText(const Window* dlg, uint32_t id) {
    Window* w = dlg ? dlg->GetDlgItem(id) : nullptr;
    if (!w) return {};
    LRESULT len = w->Send(WM_GETTEXTLENGTH);
    if (len <= 0) return {};
    // One more than the length, for the terminator that WM_GETTEXT writes: five characters need a
    // buffer of six. The clamp below then drops the terminator and copes with a count outside the
    // expected range.
    std::u16string s(size_t(len) + 1, u'\0');
    LRESULT n = w->Send(WM_GETTEXT, WPARAM(s.size()), reinterpret_cast<LPARAM>(s.data()));
    s.resize(size_t(std::clamp<LRESULT>(n, 0, len)));
    return s;
}

bool SetDlgItemInt(Window* dlg, uint32_t id, int value, bool isSigned) {
    if (isSigned) return SetDlgItemText(dlg, id, ToU16(value));
    char buf[16];
    // Shows the same 32 bits as unsigned, so -1 appears as 4294967295; ten digits and the
    // terminator fit the buffer.
    std::snprintf(buf, sizeof buf, "%u", unsigned(value));
    return SetDlgItemText(dlg, id, std::u16string(buf, buf + std::char_traits<char>::length(buf)));
}

// Failure returns 0, which is also a valid number, so callers that care must pass ok. An unsigned
// value above INT32_MAX comes back as the int with the same bits: 4294967295 returns -1, to be
// cast back by the caller.
int GetDlgItemInt(const Window* dlg, uint32_t id, bool* ok, bool isSigned) {
    long long v = 0;
    bool good = dlg && dlg->GetDlgItem(id) && ParseInt(GetDlgItemText(dlg, id), &v, isSigned);
    if (good && isSigned && (v < INT32_MIN || v > INT32_MAX)) good = false;
    if (good && !isSigned && (v < 0 || v > UINT32_MAX)) good = false;
    if (ok) *ok = good;
    return good ? int(uint32_t(v)) : 0;
}

bool CheckDlgButton(Window* dlg, uint32_t id, int state) {
    Window* w = dlg ? dlg->GetDlgItem(id) : nullptr;
    if (!w) return false;
    w->Send(BM_SETCHECK, WPARAM(state));
    return true;
}

// A missing control reads as 0, the same as an unchecked one.
int IsDlgButtonChecked(const Window* dlg, uint32_t id) {
    Window* w = dlg ? dlg->GetDlgItem(id) : nullptr;
    return w ? int(w->Send(BM_GETCHECK)) : 0;
}

LRESULT SendDlgItemMessage(Window* dlg, uint32_t id, uint32_t msg, WPARAM wp, LPARAM lp) {
    Window* w = dlg ? dlg->GetDlgItem(id) : nullptr;
    return w ? w->Send(msg, wp, lp) : 0;
}

// ---- Dialog -----------------------------------------------------------------------------------------

Dialog::Dialog() = default;

Dialog::Dialog(const modules::Module* module, uint32_t templateId) : module_(module), templateId_(templateId) {}

// The template is already complete here, so LoadTemplate won't consult the module; it serves just
// for the pictures of the controls.
Dialog::Dialog(modules::DialogTemplate tpl, const modules::Module* module)
    : tpl_(std::move(tpl)), haveTemplate_(true), module_(module) {}

// Virtual calls made from here no longer reach classes derived from Dialog. A derived class that
// needs its own handlers during destruction must destroy the window in its own destructor.
Dialog::~Dialog() {
    if (IsWindow()) Destroy();
}

void Dialog::SetTemplate(const modules::Module* module, uint32_t templateId) {
    module_ = module;
    templateId_ = templateId;
    // Clearing the flag makes the next LoadTemplate read the new resource. A window that already
    // exists is not rebuilt.
    haveTemplate_ = false;
    tpl_ = {};
}

void Dialog::SetTemplate(modules::DialogTemplate tpl, const modules::Module* module) {
    tpl_ = std::move(tpl);
    module_ = module;
    haveTemplate_ = true;
}

// Reads the resource once and keeps it. Later calls return the same tpl_, so changes made to it
// through Template() or by DoModal survive until the window is created.
bool Dialog::LoadTemplate() {
    if (haveTemplate_) return true;
    if (!module_ || !modules::LoadDialog(module_, templateId_, &tpl_)) return false;
    haveTemplate_ = true;
    return true;
}

modules::DialogTemplate* Dialog::Template() { return LoadTemplate() ? &tpl_ : nullptr; }

// Horizontal units are quarters of the base width and vertical units eighths of the base height:
// with base units 6 by 13, a 50 by 14 button at the origin becomes 75 by 23 pixels. Each edge is
// rounded by itself, so controls that share an edge in the template still share it in pixels.
Rect Dialog::MapDialogRect(const Rect& du) const {
    return {MulDiv(du.left, baseUnits_.cx, 4), MulDiv(du.top, baseUnits_.cy, 8), MulDiv(du.right, baseUnits_.cx, 4),
            MulDiv(du.bottom, baseUnits_.cy, 8)};
}

// Returns false if the window exists already, the template cannot be loaded, a required control
// fails, or the dialog is destroyed while it is being set up. The caller shows a modal dialog; a
// modeless one is shown here at the end.
bool Dialog::CreateFromTemplate(Window* parentOrOwner, bool forModal) {
    if (IsWindow() || !LoadTemplate()) return false;
    // The object can be created again after its window is gone, so what the last run left is
    // cleared. ended_ and result_ must be reset before WM_INITDIALOG, as OnInitDialog may already
    // call EndDialog.
    tabOrder_.clear();
    labels_.clear();
    ended_ = false;
    result_ = 0;
    font_ = DialogTemplateFont(tpl_);
    baseUnits_ = DialogBaseUnits(font_);
    Rect size = MapDialogRect({0, 0, tpl_.cx, tpl_.cy});
    // A rectangle with no extent, used to convert the template's position as a point.
    Rect pos = MapDialogRect({tpl_.x, tpl_.y, tpl_.x, tpl_.y});
    bool child = (tpl_.style & WS_CHILD) != 0;
    Rect rc;
    if (child) {
        rc = {pos.left, pos.top, pos.left + size.Width(), pos.top + size.Height()};
    } else {
        Window* owner = parentOrOwner ? parentOrOwner->GetTopLevel() : nullptr;
        const Rect screen{0, 0, GetScreenSize().cx, GetScreenSize().cy};
        Rect area = owner ? owner->GetWindowRect() : screen;
        // The template's position is added to this origin: the owner's client corner, or the
        // screen's corner when there is no owner or DS_ABSALIGN is set.
        Point origin{0, 0};
        // A template without a position of its own (or asking for it) opens centred over its owner.
        if ((tpl_.style & DS_CENTER) || (tpl_.x == 0 && tpl_.y == 0)) {
            // For an owner spanning 100 to 900 across and a dialog 300 wide, the left edge is 100
            // + (800 - 300) / 2 = 350. Clearing pos keeps the template's offset from being added
            // on top.
            origin = {area.left + (area.Width() - size.Width()) / 2, area.top + (area.Height() - size.Height()) / 2};
            pos = {};
        } else if (owner && !(tpl_.style & DS_ABSALIGN)) {
            origin = owner->ClientToScreen(Point{0, 0});
        }
        rc = {origin.x + pos.left, origin.y + pos.top, origin.x + pos.left + size.Width(),
              origin.y + pos.top + size.Height()};
        // Never off the screen: moved in, its top-left corner kept visible first.
        const int dx = std::max(screen.left - rc.left, std::min(0, screen.right - rc.right));
        const int dy = std::max(screen.top - rc.top, std::min(0, screen.bottom - rc.bottom));
        rc = {rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy};
    }
    // Static because cp and the created window refer to the class by address, and one class serves
    // all dialogs made here.
    static WindowClass cls{u"#32770", CS_DBLCLKS, Cursor(), GetSysColorBrush(COLOR_BTNFACE), Icon()};
    CreateParams cp;
    cp.windowClass = &cls;
    // Created hidden, so that the controls and the work of OnInitDialog are in place before the
    // dialog appears.
    cp.style = tpl_.style & ~WS_VISIBLE;
    cp.exStyle = tpl_.exStyle;
    cp.title = tpl_.caption;
    cp.rect = rc;
    if (child)
        cp.parent = parentOrOwner;
    else
        cp.owner = parentOrOwner;
    modal_ = forModal;
    if (!Window::Create(cp)) return false;
    // Handlers that run during creation may destroy the dialog. The handle, kept in a local, lets
    // each later step ask whether it still exists before going on.
    uint32_t self = Handle();
    for (const modules::DialogControl& c : tpl_.controls) {
        Rect r = MapDialogRect({c.x, c.y, c.x + c.cx, c.y + c.cy});
        Control* ctl = platform::gui::CreateControl(c.className, this, c.id, c.text, c.style, c.exStyle, r);
        if (!FromHandle(self)) return false;
        if (!ctl) {
            // With DS_NOFAILCREATE a control that cannot be made is left out, and the dialog opens
            // without it.
            if (tpl_.style & DS_NOFAILCREATE) continue;
            std::fprintf(stderr, "dialog %u: cannot create control %u of class \"%s\"\n", unsigned(templateId_),
                         unsigned(c.id), Narrow(c.className).c_str());
            Destroy();
            return false;
        }
        // Creation order is the tab order: each new control goes below the ones before it.
        ctl->SetPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // Handles are kept rather than pointers, so a control destroyed later drops out on lookup
        // instead of dangling.
        tabOrder_.push_back(ctl->Handle());
        if (c.imageId && module_) {
            uint32_t type = IsClass(ctl, u"Static") ? (c.style & SS_TYPEMASK) : 0;
            // Statics name their kind in the type field, while for other controls BS_ICON is a
            // separate flag. Without the icon kind the image is loaded as a bitmap.
            bool icon = IsClass(ctl, u"Static") ? type == SS_ICON : (c.style & BS_ICON) != 0;
            if (icon) {
                auto bytes = modules::LoadIconBytes(module_, c.imageId);
                if (!bytes.empty()) SetControlIcon(ctl, Icon::ReadIco(bytes, "icon", 32));
            } else {
                auto bytes = modules::LoadBitmapBytes(module_, c.imageId);
                if (!bytes.empty()) SetControlBitmap(ctl, Bitmap::ReadBmp(bytes, "bitmap"));
            }
        }
        // If the template marks several default buttons, the last one wins.
        if (IsPushButton(ctl) && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) defId_ = c.id;
    }
    // Needs the complete tabOrder_, because labels are recognised by standing directly before
    // their control.
    FindLabels();
    // Group boxes go to the bottom so that they never cover the controls they frame (the tab order
    // keeps the template's order).
    for (Window* c : ControlsInOrder())
        if (IsClass(c, u"Button") && (c->GetStyle() & BS_TYPEMASK) == BS_GROUPBOX)
            c->SetPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Window* first = GetNextDlgTabItem(nullptr, false);
    Send(WM_INITDIALOG, first ? first->Handle() : 0, 0);
    // WM_INITDIALOG runs the program's code, which may have destroyed the dialog; no member may be
    // touched before this check.
    if (!FromHandle(self)) return false;
    // A dialog that ended itself in OnInitDialog is not shown at all.
    if (!ended_ && !forModal && (tpl_.style & WS_VISIBLE)) Show(child ? SW_SHOWNA : SW_SHOW);
    return IsWindow();
}

namespace {

// A static that shows text (not a picture, frame or line).
bool IsTextStatic(const Window* w) {
    if (!IsClass(w, u"Static")) return false;
    // The comparison with SS_RIGHT takes in the left, centred and right-aligned kinds, which have
    // the lowest numbers.
    const uint32_t type = w->GetStyle() & SS_TYPEMASK;
    return (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) && !w->GetText().empty();
}

// A control a label names: one without a text of its own.
bool TakesLabel(const Window* w) { return !IsClass(w, u"Static") && !IsClass(w, u"Button"); }

}  // namespace

void Dialog::FindLabels() {
    // Looks at neighbours in template order: a static "Name:" followed by an edit makes a pair,
    // while a static followed by a button or another static does not.
    for (size_t i = 1; i < tabOrder_.size(); ++i) {
        Window* label = FromHandle(tabOrder_[i - 1]);
        Window* control = FromHandle(tabOrder_[i]);
        if (!label || !control || !IsTextStatic(label) || !TakesLabel(control)) continue;
        labels_.push_back({control->Handle(), label->Handle()});
        // A control the template hides hides its label too.
        if (!(control->GetStyle() & WS_VISIBLE)) label->Show(SW_HIDE);
    }
}

// Gives null for a control without a label and for one whose label has since been destroyed.
Window* Dialog::LabelOf(const Window* control) const {
    for (const auto& [c, l] : labels_)
        if (control && c == control->Handle()) return FromHandle(l);
    return nullptr;
}

void Dialog::ControlShown(const Window* control, bool shown) {
    if (Window* label = LabelOf(control)) label->Show(shown ? SW_SHOWNA : SW_HIDE);
}

bool Dialog::CreateModeless(Window* parentOrOwner) { return CreateFromTemplate(parentOrOwner, false); }

// Returns the value given to EndDialog, or -1 if the dialog could not be opened or already has a
// window. The Dialog object must outlive the call, since its members are read after the loop even
// if the window has gone.
intptr_t Dialog::DoModal(Window* owner) {
    if (IsWindow()) return -1;
    if (!owner) owner = Window::GetActive();
    if (owner) owner = owner->GetTopLevel();
    // The owner may be destroyed while the dialog runs, so it is looked up again by handle when it
    // is restored.
    uint32_t ownerHandle = owner ? owner->Handle() : 0;
    // The focus goes back where it was once the dialog is over (this dialog takes it before the owner
    // is deactivated, so the owner cannot note it itself).
    uint32_t prevFocus = GetFocus() ? GetFocus()->Handle() : 0;
    // An owner already disabled, for instance by an outer modal dialog, must stay disabled when
    // this one closes.
    bool ownerWasEnabled = owner && owner->IsEnabled();
    // Loading comes before the style change below, because it would overwrite tpl_.
    // CreateFromTemplate then finds the template loaded and keeps the change.
    if (!LoadTemplate()) return -1;
    // A modal dialog is always top-level, whatever the template says.
    tpl_.style &= ~WS_CHILD;
    if (ownerWasEnabled) owner->Enable(false);
    auto restoreOwner = [&] {
        Window* o = FromHandle(ownerHandle);
        if (o && ownerWasEnabled) o->Enable(true);
        if (o) o->SetActive();
        Window* f = FromHandle(prevFocus);
        // Focus goes back just to a window that can still take it and, if the owner is still
        // there, lies within the owner.
        if (f && f->IsVisible() && f->IsEnabled() && (!o || f == o || o->IsChild(f))) f->SetFocus();
    };
    if (!CreateFromTemplate(owner, true)) {
        restoreOwner();
        return -1;
    }
    uint32_t self = Handle();
    // One of the program's questions while it runs: brought forward with the program.
    QWidget* widget = detail::WidgetOf(this);
    detail::QuestionUp(widget);
    if (!ended_ && FromHandle(self) == this) Show(SW_SHOW);
    // The test hook runs from the loop, once the dialog is up.
    if (g_modalHook && !ended_) Post(kMsgModalHook);
    // The loop ends when EndDialog is called or the window is gone. If OnInitDialog ended the
    // dialog, the condition is false from the start and result_ already holds the answer.
    bool quit = !RunModalLoop([&] { return !ended_ && FromHandle(self) == this; });
    detail::QuestionDown(widget);
    // A loop cut short by quitting counts as Cancel, unless EndDialog had already given a result.
    if (quit && !ended_) result_ = IDCANCEL;
    // The owner is enabled and activated before the dialog's window is destroyed, so that
    // activation has somewhere to go within the program.
    restoreOwner();
    if (FromHandle(self) == this) Destroy();
    modal_ = false;
    return result_;
}

// Records the result and hides the window without destroying it. DoModal destroys it after its
// loop; a modeless dialog stays hidden until its owner calls Destroy or deletes the object.
void Dialog::EndDialog(intptr_t result) {
    result_ = result;
    ended_ = true;
    if (IsWindow()) Show(SW_HIDE);
}

// Returning true lets WindowProc focus the first tab stop. An override that sets the focus itself
// returns false.
bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    // A refused field keeps the dialog open, with the focus moved to it by DataExchange::Fail if
    // that is where it was refused.
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

// False means not handled, and WindowProc goes on to the standard OK, Cancel and Help commands.
bool Dialog::OnCommand(uint32_t, uint32_t, Window*) { return false; }

bool Dialog::OnNotify(NMHDR*, LRESULT*) { return false; }

bool Dialog::OnHelp(const HelpInfo& info) {
    // Help nobody handled climbs: a parent or owner that is a Dialog runs its own OnHelp in turn,
    // until one returns true or there is nothing above.
    Window* to = GetParent() ? GetParent() : GetOwner();
    if (!to) return false;
    HelpInfo copy = info;
    return to->Send(WM_HELP, 0, reinterpret_cast<LPARAM>(&copy)) != 0;
}

// A null brush leaves the colours to the default.
Brush Dialog::OnCtlColor(DeviceContext&, Window*, uint32_t) { return {}; }

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::UpdateData(bool save) {
    // Number fields are judged before a save, and a refusal there stops it with no value stored. A
    // refusal during the exchange itself leaves the values of the earlier fields already stored.
    if (save && !numbers_.JudgeAll()) return false;
    DataExchange dx(this, save);
    DoDataExchange(dx);
    return !dx.Failed();
}

// These members hide the free functions of the same name, so the qualified call is needed to keep
// them from calling themselves.
bool Dialog::SetDlgItemText(uint32_t id, std::u16string_view t) { return platform::gui::SetDlgItemText(this, id, t); }
std::u16string Dialog::GetDlgItemText(uint32_t id) const { return platform::gui::GetDlgItemText(this, id); }
bool Dialog::SetDlgItemInt(uint32_t id, int v, bool s) { return platform::gui::SetDlgItemInt(this, id, v, s); }
int Dialog::GetDlgItemInt(uint32_t id, bool* ok, bool s) const { return platform::gui::GetDlgItemInt(this, id, ok, s); }
bool Dialog::CheckDlgButton(uint32_t id, int state) { return platform::gui::CheckDlgButton(this, id, state); }
int Dialog::IsDlgButtonChecked(uint32_t id) const { return platform::gui::IsDlgButtonChecked(this, id); }
LRESULT Dialog::SendDlgItemMessage(uint32_t id, uint32_t msg, WPARAM wp, LPARAM lp) {
    return platform::gui::SendDlgItemMessage(this, id, msg, wp, lp);
}

// Works by number range, not by WS_GROUP. With first 100, last 102 and check 101, button 101 is
// set and the others are cleared; a check outside the range clears them all. False means no
// control lies in the range.
bool Dialog::CheckRadioButton(uint32_t first, uint32_t last, uint32_t check) {
    bool any = false;
    for (Window* c : GetChildren()) {
        uint32_t id = c->GetDlgCtrlID();
        if (id < first || id > last) continue;
        c->Send(BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED);
        any = true;
    }
    return any;
}

// 0 stands for none checked.
uint32_t Dialog::GetCheckedRadioButton(uint32_t first, uint32_t last) const {
    for (Window* c : GetChildren()) {
        uint32_t id = c->GetDlgCtrlID();
        if (id >= first && id <= last && c->Send(BM_GETCHECK) == BST_CHECKED) return id;
    }
    return 0;
}

bool Dialog::EnableDlgItem(uint32_t id, bool enable) {
    Window* w = GetDlgItem(id);
    if (!w) return false;
    w->Enable(enable);
    return true;
}

bool Dialog::ShowDlgItem(uint32_t id, int cmd) {
    Window* w = GetDlgItem(id);
    if (!w) return false;
    w->Show(cmd);
    return true;
}

bool Dialog::MoveDlgItem(uint32_t id, const Rect& rc) {
    Window* w = GetDlgItem(id);
    return w && w->Move(rc, true);
}

void Dialog::GotoDlgCtrl(Window* ctl) {
    // Callers pass lookups straight in, so null and destroyed controls are accepted and ignored.
    if (!ctl || !ctl->IsWindow()) return;
    ctl->SetFocus();
    // Selects the whole text, so that typing replaces it, in controls that say they have a
    // selection.
    if (ctl->Send(WM_GETDLGCODE) & DLGC_HASSETSEL) ctl->Send(EM_SETSEL, 0, -1);
}

void Dialog::NextDlgCtrl() {
    Window* f = GetFocus();
    // With the focus outside the dialog the search has no starting point and gives the first tab
    // stop; PrevDlgCtrl likewise gives the last.
    GotoDlgCtrl(GetNextDlgTabItem(f && IsChild(f) ? f : nullptr, false));
}

void Dialog::PrevDlgCtrl() {
    Window* f = GetFocus();
    GotoDlgCtrl(GetNextDlgTabItem(f && IsChild(f) ? f : nullptr, true));
}

std::vector<Window*> Dialog::ControlsInOrder() const {
    std::vector<Window*> out;
    std::vector<Window*> kids = GetChildren();
    // Template controls come first in template order, whatever their stacking; those destroyed or
    // moved to another parent are skipped. Controls the program added later follow at the end.
    for (uint32_t h : tabOrder_)
        if (Window* w = FromHandle(h); w && w->GetParent() == this) out.push_back(w);
    for (Window* w : kids)
        if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
    return out;
}

namespace {
// The tab order with the controls of shown child dialogs (property pages) in place of the page itself,
// so that Tab moves between a page's controls and the sheet's own.
void FlattenTabOrder(const Dialog* d, std::vector<Window*>& out) {
    // For a sheet holding a tab control, OK, Cancel and a shown page with fields a and b, the
    // result is tab, a, b, OK, Cancel.
    std::vector<Window*> kids = d->ControlsInOrder();
    // Pages come right after the tab control that shows them, ahead of the sheet's buttons.
    auto tab = std::find_if(kids.begin(), kids.end(), [](Window* w) {
        auto* c = dynamic_cast<Control*>(w);
        return c && c->ClassName() == u"SysTabControl32";
    });
    if (tab != kids.end()) {
        std::vector<Window*> pages;
        for (Window* w : kids)
            if (auto* p = dynamic_cast<Dialog*>(w); p && (p->GetStyle() & WS_CHILD)) pages.push_back(w);
        for (Window* p : pages) std::erase(kids, p);
        // Erasing the pages invalidated the iterator and may have shifted the tab control, so it
        // is found again before the insert.
        tab = std::find_if(kids.begin(), kids.end(), [](Window* w) {
            auto* c = dynamic_cast<Control*>(w);
            return c && c->ClassName() == u"SysTabControl32";
        });
        kids.insert(tab + 1, pages.begin(), pages.end());
    }
    for (Window* w : kids) {
        auto* page = dynamic_cast<Dialog*>(w);
        // A shown page is replaced by its controls, recursively. A hidden page stays in the list
        // as itself, so its controls cannot be reached by Tab.
        if (page && (page->GetStyle() & WS_CHILD) && (page->GetStyle() & WS_VISIBLE))
            FlattenTabOrder(page, out);
        else
            out.push_back(w);
    }
}
}  // namespace

Window* Dialog::GetNextDlgTabItem(Window* ctl, bool previous) const {
    std::vector<Window*> kids;
    FlattenTabOrder(this, kids);
    if (kids.empty()) return nullptr;
    // A control inside a nested child (an editable combo's field) counts as the control it belongs to.
    while (ctl && ctl != this && std::find(kids.begin(), kids.end(), ctl) == kids.end()) ctl = ctl->GetParent();
    int n = int(kids.size());
    // -1 means no starting point: the first step then looks at item 0 going forward, or at the
    // last item going back.
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (kids[size_t(i)] == ctl) start = i;
    // n steps bring the search round to the starting control itself, so a lone tab stop is
    // returned again. Adding n before the second remainder keeps the index positive: from 0
    // backwards in a list of 5, (-1 + 5) % 5 = 4.
    for (int step = 1; step <= n; ++step) {
        int i;
        if (start < 0)
            i = previous ? n - step : step - 1;
        else
            i = ((start + (previous ? -step : step)) % n + n) % n;
        Window* w = kids[size_t(i)];
        if ((w->GetStyle() & WS_TABSTOP) && CanFocus(w)) return w;
    }
    return nullptr;
}

Window* Dialog::GetNextDlgGroupItem(Window* ctl, bool previous) const {
    // The group runs from the nearest WS_GROUP control at or before ctl up to the next one. The
    // tab-stop style plays no part, as the unselected radio buttons of a group often lack it.
    std::vector<Window*> kids = ControlsInOrder();
    while (ctl && ctl->GetParent() && ctl->GetParent() != this) ctl = ctl->GetParent();
    auto it = std::find(kids.begin(), kids.end(), ctl);
    if (it == kids.end()) return nullptr;
    size_t at = size_t(it - kids.begin());
    size_t first = at;
    while (first > 0 && !(kids[first]->GetStyle() & WS_GROUP)) --first;
    size_t end = at + 1;
    while (end < kids.size() && !(kids[end]->GetStyle() & WS_GROUP)) ++end;
    size_t count = end - first;
    for (size_t step = 1; step < count; ++step) {
        size_t rel = at - first;
        // Wraps within the group: for items 3 to 5, forward from 5 gives 3 + (2 + 1) % 3 = 3, and
        // back from 3 gives 3 + (0 + 3 - 1) % 3 = 5.
        size_t i = first + (previous ? (rel + count - step) % count : (rel + step) % count);
        if (CanFocus(kids[i])) return kids[i];
    }
    // No other member can take the focus, so the caller gets the same control back and does not
    // move.
    return ctl;
}

void Dialog::SetDefID(uint32_t id) {
    Window* old = GetDlgItem(defId_);
    if (old && IsPushButton(old)) old->Send(BM_SETSTYLE, BS_PUSHBUTTON, 1);
    defId_ = id;
    Window* now = GetDlgItem(id);
    // The kinds share one style field, so BS_DEFPUSHBUTTON would replace BS_OWNERDRAW. Such a
    // button keeps its look, and defId_ is enough for Enter to find it.
    if (now && IsPushButton(now) && (now->GetStyle() & BS_TYPEMASK) != BS_OWNERDRAW)
        now->Send(BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
}

void Dialog::Click(uint32_t id) {
    Window* c = GetDlgItem(id);
    if (c && !c->IsEnabled()) {
        MessageBeep(0);
        return;
    }
    // Sent even if the dialog has no control with this number, so Escape cancels a dialog without
    // a Cancel button. A disabled control, by contrast, blocks the command with a beep.
    Send(WM_COMMAND, MAKEWPARAM(int(id), int(BN_CLICKED)), LPARAM(c ? c->Handle() : 0));
}

// Returns true when the key is used up. Arrows and F1 are handled by the page itself, because
// groups and help items belong to the dialog that holds them.
bool Dialog::HandleDialogKey(uint32_t vk, Window* from) {
    // A child dialog (a page) leaves Enter, Escape and Tab to the dialog it sits in.
    if ((vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB) && (GetStyle() & WS_CHILD))
        if (Dialog* outer = DialogOf(GetParent())) return outer->HandleDialogKey(vk, from);
    switch (vk) {
        case VK_ESCAPE: Click(cancelId_); return true;
        case VK_RETURN:
            // A focused push button takes Enter ahead of the default button; from other controls
            // Enter presses the default.
            if (from && from != this && IsPushButton(from))
                Click(from->GetDlgCtrlID());
            else
                Click(defId_);
            return true;
        case VK_TAB: {
            // The high bit of the key state, and so a negative value, means that Shift is down.
            bool prev = GetKeyState(VK_SHIFT) < 0;
            if (Window* n = GetNextDlgTabItem(from == this ? nullptr : from, prev)) {
                // The next control may sit on a page: that page selects its text.
                Dialog* owner = DialogOf(n->GetParent());
                (owner ? owner : this)->GotoDlgCtrl(n);
            }
            return true;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            // Without a control to move from, the arrow is left for ordinary processing.
            if (!from || from == this) return false;
            Window* n = GetNextDlgGroupItem(from, vk == VK_LEFT || vk == VK_UP);
            if (n && n != from) {
                GotoDlgCtrl(n);
                // Moving to an automatic radio button also selects it, so that focus and choice go
                // together.
                if (IsAutoRadio(n)) n->Send(BM_CLICK);
            }
            return true;
        }
        case VK_F1: {
            HelpInfo hi;
            Window* item = from ? from : this;
            // Number 0 tells the help handler that the request is for the dialog as a whole.
            hi.iCtrlId = item == this ? 0 : int(item->GetDlgCtrlID());
            hi.hItemHandle = item->Handle();
            hi.MousePos = GetCursorPos();
            Send(WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
            return true;
        }
        default: return false;
    }
}

LRESULT Dialog::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kMsgModalHook:
            if (modal_ && !ended_ && g_modalHook) {
                // Calls a copy, so the hook may install another through SetModalDialogHook while
                // it is running.
                ModalDialogHook hook = g_modalHook;
                hook(*this);
            }
            return 0;
        case WM_JUDGE_NUMBER_FIELD: numbers_.JudgeLeft(uint32_t(wp)); return 0;
        case WM_INITDIALOG: {
            // Texts the dialog puts in its number fields are not the user's typing.
            const bool filling = numbers_.Filling();
            numbers_.SetFilling(true);
            bool focusFirst = OnInitDialog();
            numbers_.SetFilling(filling);
            // OnInitDialog may have destroyed the window, in which case there is nothing to focus.
            if (focusFirst && IsWindow())
                if (Window* f = GetNextDlgTabItem(nullptr, false)) GotoDlgCtrl(f);
            return focusFirst ? 1 : 0;
        }
        case WM_COMMAND: {
            uint32_t id = uint32_t(LOWORD(wp)), code = uint32_t(HIWORD(wp));
            Window* ctl = lp ? FromHandle(uint32_t(lp)) : nullptr;
            // The number fields hear of the notice before OnCommand, which may consume it.
            if (ctl) numbers_.Notice(id, code);
            if (OnCommand(id, code, ctl)) return 0;
            // Other notices from a control end here, so an edit numbered IDOK does not press OK by
            // changing its text. Commands without a control pass whatever their code, which lets
            // an accelerator (code 1) reach OK or Cancel.
            if (code != BN_CLICKED && ctl) return 0;
            if (id == IDOK)
                OnOK();
            else if (id == IDCANCEL)
                OnCancel();
            else if (id == IDHELP || id == ID_HELP) {
                HelpInfo hi;
                hi.iCtrlId = int(id);
                hi.hItemHandle = ctl ? ctl->Handle() : Handle();
                hi.MousePos = GetCursorPos();
                OnHelp(hi);
            }
            return 0;
        }
        case WM_NOTIFY: {
            LRESULT r = 0;
            if (lp && OnNotify(reinterpret_cast<NMHDR*>(lp), &r)) return r;
            return 0;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            auto* dc = reinterpret_cast<DeviceContext*>(wp);
            if (!dc) return 0;
            Window* ctl = FromHandle(uint32_t(lp));
            Brush b = OnCtlColor(*dc, ctl ? ctl : this, msg);
            if (b.IsNull()) return 0;
            // The caller gets a pointer to the brush, so it is kept in a member that outlasts this
            // call. The next colour query that yields a brush overwrites it.
            ctlBrush_ = b;
            return reinterpret_cast<LRESULT>(&ctlBrush_);
        }
        case WM_ERASEBKGND: {
            auto* dc = reinterpret_cast<DeviceContext*>(wp);
            if (!dc) return 0;
            Brush b = OnCtlColor(*dc, this, WM_CTLCOLORDLG);
            // Without a brush from OnCtlColor the class background is used. Filling just the clip
            // box limits the work to the part being redrawn.
            if (b.IsNull()) b = GetClass().background;
            Rect box;
            dc->GetClipBox(&box);
            if (!b.IsNull()) dc->FillRect(box, b);
            return 1;
        }
        case WM_KEYDOWN:
            if (HandleDialogKey(uint32_t(wp), this)) return 0;
            break;
        // Closing the window counts as pressing Cancel, so a disabled Cancel button also keeps the
        // dialog from closing this way.
        case WM_CLOSE: Click(cancelId_); return 0;
        case WM_HELP:
            if (lp) return OnHelp(*reinterpret_cast<const HelpInfo*>(lp)) ? 1 : 0;
            return 0;
        case DM_GETDEFID: return MAKELPARAM(int(defId_), int(DC_HASDEFID));
        case DM_SETDEFID: SetDefID(uint32_t(wp)); return 1;
        case WM_NEXTDLGCTL:
            // With lp set, wp is the handle of the control to focus; otherwise wp is a direction,
            // nonzero meaning back.
            if (lp)
                GotoDlgCtrl(FromHandle(uint32_t(wp)));
            else if (wp)
                PrevDlgCtrl();
            else
                NextDlgCtrl();
            return 0;
        case WM_SETFOCUS: {
            // Focus given to the dialog goes on to its first control.
            if (Window* f = GetNextDlgTabItem(nullptr, false)) GotoDlgCtrl(f);
            return 0;
        }
        case WM_ACTIVATE: {
            Window* f = GetFocus();
            bool inside = f && (f == this || IsChild(f));
            if (LOWORD(wp) == WA_INACTIVE) {
                // Remember where the focus was, for when the dialog comes back (after a message box).
                if (inside) lastFocus_ = f->Handle();
                return 0;
            }
            // The focus is already in the dialog, so it is left where it is.
            if (inside) return 0;
            // The remembered control may have been destroyed, hidden or disabled meanwhile; then
            // the first tab stop takes over, and failing that the dialog itself. Plain SetFocus on
            // the remembered control leaves its selection alone, unlike GotoDlgCtrl.
            Window* last = FromHandle(lastFocus_);
            if (last && IsChild(last) && last->IsVisible() && last->IsEnabled())
                last->SetFocus();
            else if (Window* n = GetNextDlgTabItem(nullptr, false))
                GotoDlgCtrl(n);
            else
                SetFocus();
            return 0;
        }
        default: break;
    }
    return DefWindowProc(msg, wp, lp);
}

// ---- Data exchange ----------------------------------------------------------------------------------

DataExchange::DataExchange(Window* dialog, bool saving) : dlg_(dialog), saving_(saving) {}

namespace {
// The controls of a window in tab order.
std::vector<Window*> InOrder(Window* dlg) {
    // A plain window has no template order, so its children are taken as GetChildren lists them.
    if (auto* d = dynamic_cast<Dialog*>(dlg)) return d->ControlsInOrder();
    return dlg ? dlg->GetChildren() : std::vector<Window*>{};
}
}  // namespace

// Without a given name, walks back from the control over statics and group boxes to the nearest
// one with text: "&Width:" gives "Width". Another kind of control ends the walk, since a label
// beyond it belongs to that control. The last resort is the number, as in "#1001".
std::u16string DataExchange::FieldName(uint32_t id, std::u16string_view given) const {
    if (!given.empty()) return std::u16string(given);
    std::vector<Window*> kids = InOrder(dlg_);
    Window* w = dlg_ ? dlg_->GetDlgItem(id) : nullptr;
    auto at = std::find(kids.begin(), kids.end(), w);
    for (auto it = at; w && it != kids.begin();) {
        Window* p = *--it;
        if (!IsClass(p, u"Static") && !(IsClass(p, u"Button") && (p->GetStyle() & BS_TYPEMASK) == BS_GROUPBOX)) break;
        std::u16string t;
        for (char16_t c : p->GetText())
            if (c != u'&') t += c;
        while (!t.empty() && (t.back() == u':' || t.back() == u' ')) t.pop_back();
        if (!t.empty()) return t;
    }
    return u"#" + ToU16(int(id));
}

void DataExchange::Fail(uint32_t id, std::u16string_view text) {
    // From here on the other exchange calls return at once, so one save reports one refusal and
    // changes no further values.
    failed_ = true;
    MessageBox(dlg_, text, dlg_ ? dlg_->GetText() : std::u16string(), MB_OK | MB_ICONEXCLAMATION);
    Window* w = dlg_ ? dlg_->GetDlgItem(id) : nullptr;
    if (!w) return;
    if (Dialog* d = DialogOf(dlg_))
        d->GotoDlgCtrl(w);
    else
        w->SetFocus();
}

void DataExchange::Text(uint32_t id, std::u16string& value, size_t maxLength, std::u16string_view name) {
    if (failed_ || !dlg_ || !dlg_->GetDlgItem(id)) return;
    if (!saving_) {
        if (maxLength) SendDlgItemMessage(dlg_, id, EM_LIMITTEXT, maxLength);
        SetDlgItemText(dlg_, id, value);
        return;
    }
    std::u16string t = GetDlgItemText(dlg_, id);
    // Checked again on saving, because EM_LIMITTEXT restrains typing but not text set by the
    // program. The caller's value stays unchanged on refusal.
    if (maxLength && t.size() > maxLength) {
        Fail(id, u"\"" + FieldName(id, name) + u"\" may hold at most " + ToU16(int(maxLength)) + u" characters.");
        return;
    }
    value = std::move(t);
}

namespace {
// A refused number's words: the dialog's number texts (the caller's), naming the field and its range.
std::u16string NumberRefusal(Window* dlg, const std::u16string& name, double low, double high, bool whole) {
    const Dialog* d = DialogOf(dlg);
    const NumberFieldTexts texts = d ? d->Numbers().Texts() : NumberFieldTexts{};
    return NumberRangeRefusal(texts, name, low, high, whole);
}
}  // namespace

void DataExchange::Int(uint32_t id, int& value, std::optional<int> min, std::optional<int> max,
                       std::u16string_view name) {
    if (failed_ || !dlg_ || !dlg_->GetDlgItem(id)) return;
    if (!saving_) {
        SetDlgItemInt(dlg_, id, value, true);
        return;
    }
    // A missing bound becomes the limit of int, so the conversion at the end cannot overflow.
    // Double holds each 32-bit integer exactly, so the comparisons are exact.
    const double low = min.value_or(INT32_MIN), high = max.value_or(INT32_MAX);
    double v = 0;
    // The comparison with floor refuses fractions: 2.5 differs from 2 and is turned down, not
    // rounded.
    if (!ReadTypedNumber(GetDlgItemText(dlg_, id), v) || v != std::floor(v) || v < low || v > high) {
        Fail(id, NumberRefusal(dlg_, FieldName(id, name), low, high, true));
        return;
    }
    value = int(v);
}

void DataExchange::Double(uint32_t id, double& value, const FormatDouble& format, std::optional<double> min,
                          std::optional<double> max, std::u16string_view name) {
    if (failed_ || !dlg_ || !dlg_->GetDlgItem(id)) return;
    if (!saving_) {
        // Without a format the control keeps the text it has, and just the saving direction works.
        if (format) SetDlgItemText(dlg_, id, format(value));
        return;
    }
    // Missing bounds become the largest finite doubles, so an infinite value is refused.
    const double low = min.value_or(-DBL_MAX), high = max.value_or(DBL_MAX);
    double v = 0;
    if (!ReadTypedNumber(GetDlgItemText(dlg_, id), v) || v < low || v > high) {
        Fail(id, NumberRefusal(dlg_, FieldName(id, name), low, high, false));
        return;
    }
    value = v;
}

void DataExchange::Check(uint32_t id, int& state) {
    if (failed_ || !dlg_ || !dlg_->GetDlgItem(id)) return;
    if (saving_)
        state = IsDlgButtonChecked(dlg_, id);
    else
        CheckDlgButton(dlg_, id, state);
}

// The index counts the radio buttons of the group from 0, skipping other controls between them.
// With the second of three checked, saving gives 1; with none checked it gives -1, and loading -1
// clears them all.
void DataExchange::Radio(uint32_t firstId, int& index) {
    if (failed_ || !dlg_) return;
    Window* first = dlg_->GetDlgItem(firstId);
    if (!first) return;
    // The group: from the first button up to the next control that starts a group.
    std::vector<Window*> group;
    std::vector<Window*> kids = InOrder(dlg_);
    for (auto it = std::find(kids.begin(), kids.end(), first); it != kids.end(); ++it) {
        Window* w = *it;
        // The first button normally carries WS_GROUP itself, so it is exempt from ending the
        // group.
        if (w != first && (w->GetStyle() & WS_GROUP)) break;
        uint32_t t = w->GetStyle() & BS_TYPEMASK;
        if (IsClass(w, u"Button") && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON)) group.push_back(w);
    }
    if (saving_) {
        index = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i]->Send(BM_GETCHECK) == BST_CHECKED) index = int(i);
        return;
    }
    for (size_t i = 0; i < group.size(); ++i)
        group[i]->Send(BM_SETCHECK, int(i) == index ? BST_CHECKED : BST_UNCHECKED);
}

void DataExchange::ListIndex(uint32_t id, int& index) {
    if (failed_ || !dlg_) return;
    Window* w = dlg_->GetDlgItem(id);
    if (!w) return;
    // Combo boxes and list boxes do the same work through different message numbers; a control
    // that is not a combo is treated as a list box. An index of -1 stands for no selection in both
    // directions.
    bool combo = IsClass(w, u"ComboBox");
    if (saving_)
        index = int(w->Send(combo ? CB_GETCURSEL : LB_GETCURSEL));
    else
        w->Send(combo ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(index));
}

void DataExchange::ListText(uint32_t id, std::u16string& value) {
    if (failed_ || !dlg_) return;
    Window* w = dlg_->GetDlgItem(id);
    if (!w) return;
    bool combo = IsClass(w, u"ComboBox");
    // The low two bits hold the combo's kind. Kinds other than the drop-down list have a text
    // field, whose content may match no item in the list.
    bool editable = combo && (w->GetStyle() & 3) != CBS_DROPDOWNLIST;
    if (saving_) {
        if (editable) {
            value = GetDlgItemText(dlg_, id);
            return;
        }
        int sel = int(w->Send(combo ? CB_GETCURSEL : LB_GETCURSEL));
        // No selection saves as an empty string.
        value = sel < 0 ? std::u16string() : GetListText(w, sel);
        return;
    }
    // Starting at -1 searches the list from its first item.
    LRESULT r = w->Send(combo ? CB_SELECTSTRING : LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(value.c_str()));
    // A text that is not in the list can still be shown in an editable combo; elsewhere the failed
    // search is simply ignored.
    if (r < 0 && editable) SetDlgItemText(dlg_, id, value);
}

}  // namespace platform::gui
