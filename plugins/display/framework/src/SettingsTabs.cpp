// Building a tabbed settings dialog: measuring the pages, sizing the tab control and placing a page.
#include "display/SettingsTabs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <initializer_list>
#include <string>

#include "platform/gui/controls.h"

#include "DisplayTexts.h"
#include "display/DisplayBase.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/messages.h"
#include "platform/gui/tabctrl.h"

namespace gui = platform::gui;
using platform::Rect;

namespace display_tabs {
namespace {

// Loads each page template (present[i] false for one the module lacks), creates it once as a captioned
// child to measure it and learn its caption, adds a tab with that caption, sizes the tab control to the
// largest page and moves the buttons (given from right to left) below it; the dialog grows or shrinks to
// hold them. The templates come back styled as visible children.
void BuildTabs(gui::Dialog& dialog, uint32_t tabId, const int* templateIds, int count,
               platform::modules::DialogTemplate* templates, bool* present,
               std::initializer_list<uint32_t> buttonsRightToLeft) {
    const platform::modules::Module* module = dialog.TemplateModule();
    auto* tab = static_cast<gui::TabControl*>(dialog.Item(tabId));
    Rect largest{0, 0, 0, 0};
    int tabs = 0;
    for (int i = 0; i < count; ++i) {
        present[i] = platform::modules::LoadDialog(module, uint32_t(templateIds[i]), &templates[i]);
        if (!present[i]) continue;
        templates[i].style = (templates[i].style & ~gui::WS_VISIBLE) | gui::WS_CHILD | gui::WS_CAPTION;
        gui::Dialog probe(templates[i], module);
        std::u16string caption = templates[i].caption;
        if (probe.CreateModeless(&dialog)) {
            caption = probe.GetText();
            const Rect r = probe.GetClientRect();
            largest.right = std::max(largest.right, r.right), largest.bottom = std::max(largest.bottom, r.bottom);
            probe.Destroy();
        }
        if (tab) tab->InsertItem(tabs++, caption);
        templates[i].style = (templates[i].style & ~gui::WS_CAPTION) | gui::WS_CHILD | gui::WS_VISIBLE;
    }
    if (!tab) return;
    Rect frame = largest;
    tab->AdjustRect(true, &frame);
    const Rect at = tab->GetWindowRect();
    const Rect mine = dialog.GetWindowRect();
    const int left = at.left - mine.left, top = at.top - dialog.ClientToScreen(platform::Point{0, 0}).y;
    tab->Move({left, top, left + frame.right - frame.left, top + frame.bottom - frame.top});
    const int below = top + frame.bottom - frame.top + 8;
    int x = left + frame.right - frame.left;
    int bottom = below;
    for (uint32_t id : buttonsRightToLeft) {
        if (gui::Window* b = dialog.Item(id)) {
            const Rect r = b->GetClientRect();
            x -= r.right;
            b->Move({x, below, x + r.right, below + r.bottom});
            bottom = std::max(bottom, below + r.bottom);
            x -= 8;
        }
    }
    const Rect client = dialog.GetClientRect();
    const int extraW = (mine.right - mine.left) - client.right, extraH = (mine.bottom - mine.top) - client.bottom;
    const int width = left + frame.right - frame.left + left, height = bottom + left;
    dialog.Move({mine.left, mine.top, mine.left + width + extraW, mine.top + height + extraH});
}

bool ShowTabPage(gui::Dialog& dialog, uint32_t tabId, gui::Dialog& page) {
    auto* tab = static_cast<gui::TabControl*>(dialog.Item(tabId));
    if (!page.CreateModeless(&dialog)) return false;
    if (!tab) return true;
    Rect area = tab->GetClientRect();
    tab->AdjustRect(false, &area);
    const platform::Point origin = dialog.ScreenToClient(tab->ClientToScreen(platform::Point{area.left, area.top}));
    const Rect r = page.GetClientRect();
    page.Move({origin.x, origin.y, origin.x + r.right, origin.y + r.bottom});
    return true;
}

}  // namespace

bool TabPage::OnInitDialog() {
    loading_ = true;
    numbers_.clear();
    if (display_) display_->SetCurrentDialog(helpContext_);
    Load();
    loading_ = false;
    return true;
}

namespace {
int refusedNumbers = 0;
// Posted by a number field the user left: judged once the focus has settled.
constexpr uint32_t kJudgeLeftField = gui::WM_APP + 0x140;
}  // namespace

int RefusedNumbers() { return refusedNumbers; }

bool ReadTypedNumber(std::u16string_view text, double& out) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    // The grammar (signs, one point, one exponent, the locale's separator) is the system's number reader's.
    bool bad = false;
    WString(text).ParseDouble(&bad, nullptr, nullptr);
    if (bad || text.empty()) return false;
    // The value itself is read here, exactly: the system's reader limits exponents, which would turn
    // 1e999 into a number.
    std::string ascii;
    bool digits = false;
    for (char16_t c : text) {
        const bool plain = (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E' || c == u'.';
        digits = digits || (c >= u'0' && c <= u'9');
        ascii += plain ? char(c) : '.';  // the only other character the grammar lets through is the separator
    }
    const size_t e = ascii.find_first_of("eE");
    if (!digits || ascii.find_first_of("0123456789") > e) return false;  // a sign, a point or "e5" alone
    const char* first = ascii.c_str();
    const char* last = first + ascii.size();
    if (*first == '+') ++first;
    double v = 0;
    const auto [end, error] = std::from_chars(first, last, v);
    if (error != std::errc() || end != last || !std::isfinite(v)) return false;
    out = v == 0 ? 0.0 : v;
    return true;
}

void TabPage::AddNumberField(NumberField field) {
    for (NumberField& f : numbers_)
        if (f.id == field.id) {
            f = std::move(field);
            return;
        }
    numbers_.push_back(std::move(field));
}

void TabPage::AddRangeFields(int lowId, double& low, int highId, double& high, const std::function<void()>& taken) {
    AddNumberField({.id = lowId, .value = &low, .below = highId, .taken = taken});
    AddNumberField({.id = highId, .value = &high, .taken = taken});
}

const NumberField* TabPage::FieldOf(int id) const {
    for (const NumberField& f : numbers_)
        if (f.id == id) return &f;
    return nullptr;
}

void TabPage::NameNumberField(int id, const WString& name) {
    for (NumberField& f : numbers_)
        if (f.id == id) f.name = name;
}

WString TabPage::FieldName(const NumberField& field) const {
    return field.name.IsEmpty() ? LabelText(field.id) : field.name;
}

WString TabPage::LabelText(int id) const {
    std::u16string t;
    if (const Window* label = LabelOf(Item(uint32_t(id))))
        for (char16_t c : label->GetText())
            if (c != u'&') t += c;
    while (!t.empty() && (t.back() == u':' || t.back() == u' ')) t.pop_back();
    return WString(std::u16string_view(t));
}

namespace {
WString BoundText(double v, bool whole) {
    WString t;
    t.Format(whole ? u"%.0f" : u"%.6G", v);
    return t;
}
}  // namespace

void TabPage::Refuse(const NumberField& field, const WString& message) {
    ++refusedNumbers;
    judging_ = true;
    Window* owner = GetParent() ? GetParent() : this;
    gui::MessageBox(owner, std::u16string_view(message.c_str()), owner->GetText(),
                    gui::MB_OK | gui::MB_ICONEXCLAMATION);
    judging_ = false;
    // The text stays as typed, chosen whole, for the user to correct.
    if (Window* edit = Item(uint32_t(field.id))) {
        edit->SetFocus();
        edit->Send(gui::EM_SETSEL, 0, -1);
    }
}

bool TabPage::Judge(const NumberField& field, bool withPartner) {
    namespace dt = display_texts;
    const std::u16string text = GetDlgItemText(uint32_t(field.id));
    double v = 0;
    const bool read = field.read ? field.read(text, v) : ReadTypedNumber(text, v);
    if (!read || !(v >= field.low && v <= field.high) || (field.whole && v != std::floor(v))) {
        Refuse(field, DisplayBase::FormatText(dt::kTextNumberOutOfRange, FieldName(field).c_str(),
                                              BoundText(field.low, field.whole).c_str(),
                                              BoundText(field.high, field.whole).c_str()));
        return false;
    }
    if (const NumberField* partner = withPartner && field.below ? FieldOf(field.below) : nullptr) {
        double high = *partner->value;
        const std::u16string partnerText = GetDlgItemText(uint32_t(partner->id));
        if (partner->read ? !partner->read(partnerText, high) : !ReadTypedNumber(partnerText, high))
            high = *partner->value;
        if (!(v < high)) {
            Refuse(field, DisplayBase::FormatText(dt::kTextNumberNotBelow, FieldName(field).c_str(),
                                                  FieldName(*partner).c_str(), partnerText.c_str()));
            return false;
        }
    }
    *field.value = v;
    if (field.taken) field.taken();
    return true;
}

bool TabPage::JudgeNumbers() {
    if (judging_) return false;
    // Fields the user typed in (and can still reach), each alone first, then the ranges, so a message
    // about a range names two good numbers.
    auto typed = [this](const NumberField& f) {
        const Window* edit = Item(uint32_t(f.id));
        return f.edited && edit && edit->IsEnabled();
    };
    for (const NumberField& f : numbers_)
        if (typed(f) && !Judge(f, false)) return false;
    for (const NumberField& f : numbers_) {
        const NumberField* partner = f.below ? FieldOf(f.below) : nullptr;
        if (partner && (typed(f) || typed(*partner)) && !Judge(f, true)) return false;
    }
    return true;
}

gui::LRESULT TabPage::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg != kJudgeLeftField) return Dialog::WindowProc(msg, wParam, lParam);
    const NumberField* field = FieldOf(int(wParam));
    Window* focus = GetFocus();
    Window* top = GetParent() ? GetParent() : this;
    // Not when the user went back to the field, left the dialog, or is cancelling it.
    if (!field || !field->edited || judging_ || !focus || focus == Item(uint32_t(field->id)) || !top->IsChild(focus) ||
        focus->GetDlgCtrlID() == gui::IDCANCEL)
        return 0;
    Judge(*field, false);
    return 0;
}

bool TabPage::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (loading_) return Dialog::OnCommand(id, code, ctl);
    for (NumberField& f : numbers_)
        if (f.id == int(id) && code == gui::EN_CHANGE) f.edited = true;
    if (code == gui::EN_KILLFOCUS && FieldOf(int(id))) Post(kJudgeLeftField, id);
    Store(int(id), code);
    return true;
}

namespace {
// The help context recorded and the chooser's lines added, unless the dialog edits defaults.
bool OpenChooser(gui::Dialog& dialog, uint32_t chooser, const SettingsOpening& o) {
    if (o.display) o.display->SetCurrentDialog(o.helpContext);
    // Nothing to choose: for the defaults of new displays, or while no data is dropped on the display
    // (an empty chooser showed as a bare highlighted bar).
    if (o.preferences || o.inputs.empty()) return false;
    for (const InputChoice& in : o.inputs)
        AddListLine(dialog, chooser, DisplayBase::FormatText(o.format, in.source, in.units, in.run), in.number,
                    in.number == o.chosen);
    return true;
}
}  // namespace

void TabbedDialog::Open(const SettingsOpening& opening) {
    if (!OpenChooser(*this, layout_.chooser, opening)) HideChooser();
}

void TabbedDialog::HideChooser() {
    chooserHidden_ = true;
    for (uint32_t id : {layout_.chooser, layout_.applyToAll}) {
        if (id == 0) continue;
        EnableDlgItem(id, false);
        ShowDlgItem(id, gui::SW_HIDE);
    }
}

void TabbedDialog::StartPages(int page, bool applyToAll) {
    const int count = std::clamp(layout_.pageCount, 1, kMaxPages);
    BuildTabs(*this, layout_.tab, layout_.pageTemplates, count, templates_, present_,
              {layout_.help, uint32_t(gui::IDCANCEL), uint32_t(gui::IDOK)});
    page = std::clamp(page, 0, count - 1);
    ShowPage(page);
    if (auto* tab = static_cast<gui::TabControl*>(Item(layout_.tab))) tab->SetCurSel(TabOf(page));
    CheckDlgButton(layout_.applyToAll, applyToAll ? 1 : 0);
}

void TabbedDialog::ShowPage(int index) {
    if (page_) page_->Destroy();
    page_.reset();
    shown_ = index = std::clamp(index, 0, std::clamp(layout_.pageCount, 1, kMaxPages) - 1);
    if (present_[index]) page_ = MakePage(index, templates_[index]);
    if (page_) ShowTabPage(*this, layout_.tab, *page_);
    // In preferences mode the hidden chooser and box stay disabled.
    const bool forInput = !chooserHidden_ && !(layout_.displayWidePages >> index & 1u);
    // Id 0 is no control: the pages themselves carry it.
    if (layout_.chooser) EnableDlgItem(layout_.chooser, forInput);
    if (layout_.applyToAll) EnableDlgItem(layout_.applyToAll, forInput);
}

// The tab of a page: pages without a template have none before it.
int TabbedDialog::TabOf(int page) const { return int(std::count(present_, present_ + page, true)); }

bool TabbedDialog::OnNotify(gui::NMHDR* hdr, gui::LRESULT* result) {
    // A page whose numbers are not all good keeps its tab (its message has been shown).
    if (hdr && hdr->idFrom == layout_.tab && hdr->code == gui::TCN_SELCHANGING) {
        if (result) *result = page_ && !page_->JudgeNumbers() ? 1 : 0;
        return true;
    }
    if (hdr && hdr->idFrom == layout_.tab && hdr->code == gui::TCN_SELCHANGE) {
        auto* tab = static_cast<gui::TabControl*>(Item(layout_.tab));
        const int chosen = tab ? tab->GetCurSel() : 0;
        int page = 0;
        while (page + 1 < std::clamp(layout_.pageCount, 1, kMaxPages) && TabOf(page + 1) <= chosen) ++page;
        ShowPage(page);
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

bool TabbedDialog::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (id == layout_.chooser && code == gui::CBN_SELCHANGE) {
        if (const int position = ChosenListNumber(*this, layout_.chooser); position >= 0) InputChosen(position);
        return true;
    }
    if (id == layout_.help) {
        ShowHelp();
        return true;
    }
    if (id == uint32_t(gui::IDOK)) {
        if (page_ && !page_->JudgeNumbers()) return true;
        if (!chooserHidden_)
            Accepted(ChosenListNumber(*this, layout_.chooser), IsDlgButtonChecked(layout_.applyToAll) != 0);
        Close(gui::IDOK);
        return true;
    }
    if (id == uint32_t(gui::IDCANCEL)) {
        Close(gui::IDCANCEL);
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

void TabbedDialog::OnOK() { OnCommand(uint32_t(gui::IDOK), gui::BN_CLICKED, nullptr); }

void TabbedDialog::Close(int result) {
    if (page_) page_->Destroy();
    page_.reset();
    EndDialog(result);
}

// ---- Lists and the one-page dialog

void AddListLine(gui::Dialog& dialog, uint32_t list, const WString& text, int number, bool selected) {
    using gui::LPARAM, gui::WPARAM;
    const gui::LRESULT at = dialog.SendDlgItemMessage(list, gui::CB_ADDSTRING, 0, LPARAM(text.c_str()));
    dialog.SendDlgItemMessage(list, gui::CB_SETITEMDATA, WPARAM(at), LPARAM(number));
    if (selected) dialog.SendDlgItemMessage(list, gui::CB_SETCURSEL, WPARAM(at));
}

int ChosenListNumber(gui::Dialog& dialog, uint32_t list) {
    const gui::LRESULT at = dialog.SendDlgItemMessage(list, gui::CB_GETCURSEL);
    return at >= 0 ? int(dialog.SendDlgItemMessage(list, gui::CB_GETITEMDATA, gui::WPARAM(at))) : -1;
}

void InputSettingsDialog::Open(const SettingsOpening& opening) {
    if (!opening.preferences) SendDlgItemMessage(layout_.chooser, gui::CB_RESETCONTENT);
    if (!OpenChooser(*this, layout_.chooser, opening)) HideChooser();
}

void InputSettingsDialog::HideChooser() {
    ::HideDlgItem(this, int(layout_.chooser));
    ::HideDlgItem(this, int(layout_.applyToAll));
}

void InputSettingsDialog::HideTimeFormats() { ::HideDlgItem(this, int(layout_.timeList)); }

void FillTimeFormats(gui::Dialog& dialog, uint32_t list, const TimeFormatList& formats, int current) {
    dialog.SendDlgItemMessage(list, gui::CB_RESETCONTENT);
    bool chosen = false;
    for (int format = 0; format <= formats.last; ++format) {
        WString t;
        if (format == 0 && formats.zeroName)
            t = formats.zeroName;
        else
            DisplayBase::FormatTimeValue(kSecondsPerHour, format, formats.digits, formats.mode, t);
        AddListLine(dialog, list, t, format, format == current);
        chosen = chosen || format == current;
    }
    if (!chosen && formats.firstWhenNone) dialog.SendDlgItemMessage(list, gui::CB_SETCURSEL, 0);
}

void InputSettingsDialog::ShowTimeFormats(int last, int current, const char16_t* zeroName) {
    FillTimeFormats(*this, layout_.timeList, {last, zeroName, 1, 2, true}, current);
    ::ShowDlgItem(this, int(layout_.timeList));
}

bool InputSettingsDialog::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (loading_) return Dialog::OnCommand(id, code, ctl);
    if (id == layout_.timeList && code == gui::CBN_SELCHANGE) {
        if (const int format = ChosenListNumber(*this, id); format >= 0) TimeFormatChosen(format);
        return true;
    }
    if (id == layout_.chooser && code == gui::CBN_SELCHANGE) {
        if (const int number = ChosenListNumber(*this, id); number >= 0) {
            InputChosen(number);
            OnInitDialog();
        }
        return true;
    }
    if (id == layout_.help) {
        ShowHelp();
        return true;
    }
    if (id == uint32_t(gui::IDOK)) {
        OnOK();
        return true;
    }
    if (id == uint32_t(gui::IDCANCEL)) {
        OnCancel();
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

}  // namespace display_tabs
