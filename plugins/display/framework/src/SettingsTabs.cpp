// Building a tabbed settings dialog: measuring the pages, sizing the tab control and placing a page.
#include "display/SettingsTabs.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "display/DisplayCore.h"
#include "platform/gui/controls.h"

#include "DisplayTexts.h"
#include "display/DisplayBase.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/messages.h"
#include "platform/gui/numberfield.h"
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
        // A template that fails to load leaves present[i] false and gets no tab, so later tab
        // numbers fall behind page numbers; TabOf allows for that.
        present[i] = platform::modules::LoadDialog(module, uint32_t(templateIds[i]), &templates[i]);
        if (!present[i]) continue;
        // Kept invisible so that measuring does not flash on screen; the real styles are put back
        // at the end of the loop.
        templates[i].style = (templates[i].style & ~gui::WS_VISIBLE) | gui::WS_CHILD | gui::WS_CAPTION;
        gui::Dialog probe(templates[i], module);
        // Stands in when the probe window cannot be created: the page still gets its tab but adds
        // nothing to the largest size.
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
    // Turns the page area into the outer size of the tab control. The left and top edges may move
    // away from 0, so sizes below are taken as right minus left and bottom minus top.
    tab->AdjustRect(true, &frame);
    const Rect at = tab->GetWindowRect();
    const Rect mine = dialog.GetWindowRect();
    const int left = at.left - mine.left, top = at.top - dialog.ClientToScreen(platform::Point{0, 0}).y;
    tab->Move({left, top, left + frame.right - frame.left, top + frame.bottom - frame.top});
    const int below = top + frame.bottom - frame.top + 8;
    // Starts at the tab control's right edge and walks left. With that edge at 400 and buttons 75
    // wide, the first covers 325 to 400, x steps on to 317 and the second covers 242 to 317.
    int x = left + frame.right - frame.left;
    int bottom = below;
    for (uint32_t id : buttonsRightToLeft) {
        // A button the dialog lacks takes no room in the row.
        if (gui::Window* b = dialog.Item(id)) {
            const Rect r = b->GetClientRect();
            x -= r.right;
            b->Move({x, below, x + r.right, below + r.bottom});
            bottom = std::max(bottom, below + r.bottom);
            x -= 8;
        }
    }
    const Rect client = dialog.GetClientRect();
    // What the window's borders and title add around the client area. Move gets the outer size of
    // the dialog, so this is added to the wanted client size.
    const int extraW = (mine.right - mine.left) - client.right, extraH = (mine.bottom - mine.top) - client.bottom;
    // The margin left of the tab control is repeated at its right and under the buttons.
    const int width = left + frame.right - frame.left + left, height = bottom + left;
    dialog.Move({mine.left, mine.top, mine.left + width + extraW, mine.top + height + extraH});
}

// Creates the page as a child of the dialog and moves it to the corner of the tab's display area,
// keeping the page's own size. False only when the page cannot be created; without a tab control
// it stays where it was created.
bool ShowTabPage(gui::Dialog& dialog, uint32_t tabId, gui::Dialog& page) {
    auto* tab = static_cast<gui::TabControl*>(dialog.Item(tabId));
    if (!page.CreateModeless(&dialog)) return false;
    if (!tab) return true;
    Rect area = tab->GetClientRect();
    tab->AdjustRect(false, &area);
    // The corner is in the tab's coordinates while a child is placed in its parent's, so it goes
    // through screen coordinates.
    const platform::Point origin = dialog.ScreenToClient(tab->ClientToScreen(platform::Point{area.left, area.top}));
    const Rect r = page.GetClientRect();
    page.Move({origin.x, origin.y, origin.x + r.right, origin.y + r.bottom});
    return true;
}

}  // namespace

bool TabPage::OnInitDialog() {
    namespace dt = display_texts;
    // While this is set OnCommand passes notifications to the base class, so controls that report
    // changes as Load fills them do not have half-loaded values stored.
    loading_ = true;
    gui::NumberFields& numbers = Numbers();
    // Number fields of an earlier run are dropped before Load, so that they cannot be judged along
    // with the new ones.
    numbers.Clear();
    numbers.SetTexts(
        {DisplayBase::LoadText(dt::kTextNumberOutOfRange).ToU16(),
         DisplayBase::LoadText(dt::kTextNumberNotANumber).ToU16(),
         DisplayBase::LoadText(dt::kTextNumberNotBelow).ToU16(), DisplayBase::LoadText(dt::kTextNumberAtLeast).ToU16(),
         DisplayBase::LoadText(dt::kTextNumberAtMost).ToU16(), DisplayBase::LoadText(dt::kTextNumberPositive).ToU16()});
    // The earlier state is put back afterwards instead of plain false, so a fill already under way
    // around this call stays marked.
    const bool filling = numbers.Filling();
    numbers.SetFilling(true);
    if (display_) display_->SetCurrentDialog(helpContext_);
    Load();
    numbers.SetFilling(filling);
    loading_ = false;
    return true;
}

int RefusedNumbers() { return gui::NumberFields::Refused(); }

// Passes the page's description on to the shared number fields. The two callbacks are moved out of
// the by-value parameter, so they must not be used here afterwards.
void TabPage::AddNumberField(NumberField field) {
    Numbers().Add({.id = uint32_t(field.id),
                   .value = field.value,
                   .low = field.low,
                   .high = field.high,
                   .whole = field.whole,
                   .below = uint32_t(field.below),
                   .read = std::move(field.read),
                   .taken = std::move(field.taken),
                   .name = field.name.ToU16(),
                   .edited = field.edited});
}

void TabPage::AddRangeFields(int lowId, double& low, int highId, double& high, const std::function<void()>& taken) {
    Numbers().AddRange(uint32_t(lowId), low, uint32_t(highId), high, taken);
}

void TabPage::NameNumberField(int id, const WString& name) { Numbers().Name(uint32_t(id), name.ToU16()); }

// The label's text made fit for use as a name: "&Width: " gives "Width". Every ampersand goes, as
// do colons and blanks at the end; a control without a label gives an empty text.
WString TabPage::LabelText(int id) const {
    std::u16string t;
    if (const Window* label = LabelOf(Item(uint32_t(id))))
        for (char16_t c : label->GetText())
            if (c != u'&') t += c;
    while (!t.empty() && (t.back() == u':' || t.back() == u' ')) t.pop_back();
    return WString(std::u16string_view(t));
}

bool TabPage::JudgeNumbers() { return Numbers().JudgeAll(); }

// Once loaded, each command goes to Store and counts as handled, whatever its id or code, so the
// base class sees none of them.
bool TabPage::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (loading_) return Dialog::OnCommand(id, code, ctl);
    Store(int(id), code);
    return true;
}

namespace {
// An input's line: its source, units and run in the display's choice text. Data without units (entered,
// imported) leave out the units' empty brackets: "Entered data () Stored data" read as a broken line.
WString ChoiceLine(unsigned format, const InputChoice& in) {
    if (in.units && in.units[0]) return DisplayBase::FormatText(format, in.source, in.units, in.run);
    // A control character stands in for the units while formatting, so their place can be found
    // wherever the format text puts them.
    constexpr char16_t kMark[] = u"\x1F";
    std::u16string line(DisplayBase::FormatText(format, in.source, kMark, in.run).View());
    // Longest pattern first: the bare mark would match in every case and leave the brackets
    // behind. "Entered data (mark) Stored data" loses " (mark)" and becomes "Entered data Stored
    // data".
    for (const std::u16string_view empty : {u" (\x1F)", u"(\x1F)", u"\x1F"}) {
        const size_t at = line.find(empty);
        if (at == std::u16string::npos) continue;
        line.erase(at, empty.size());
        break;
    }
    // What stood on both sides of the units meets at one blank.
    for (size_t at = line.find(u"  "); at != std::u16string::npos; at = line.find(u"  ")) line.erase(at, 1);
    return WString(line.c_str());
}

// The help context recorded and the chooser's lines added, unless the dialog edits defaults.
bool OpenChooser(gui::Dialog& dialog, uint32_t chooser, const SettingsOpening& o) {
    // Recorded before the early return, so help works for a dialog without a chooser too.
    if (o.display) o.display->SetCurrentDialog(o.helpContext);
    // Nothing to choose: for the defaults of new displays, or while no data is dropped on the display
    // (an empty chooser showed as a bare highlighted bar).
    if (o.preferences || o.inputs.empty()) return false;
    // Two inputs of one source name, units and run (the same file imported twice) read alike: their lines are
    // named apart ("Level", "Level2").
    const std::vector<std::u16string> lines = NameApart(o.inputs.size(), [&](size_t i, int number) {
        const InputChoice& in = o.inputs[i];
        // Number 0 asks for the plain line; other numbers ask for the line with that number worked
        // into the source name.
        if (number == 0) return std::u16string(ChoiceLine(o.format, in).View());
        // Kept in a named variable because the InputChoice below only points at its characters; a
        // null source counts as empty.
        const std::u16string source = NumberedName(in.source ? in.source : u"", number);
        return std::u16string(ChoiceLine(o.format, {in.number, source.c_str(), in.units, in.run}).View());
    });
    for (size_t i = 0; i < lines.size(); ++i) {
        const InputChoice& in = o.inputs[i];
        // The line carries the input's own number, not its position, and that number is what
        // ChosenListNumber later returns.
        AddListLine(dialog, chooser, WString(lines[i].c_str()), in.number, in.number == o.chosen);
    }
    return true;
}
}  // namespace

void TabbedDialog::Open(const SettingsOpening& opening) {
    if (!OpenChooser(*this, layout_.chooser, opening)) HideChooser();
}

// Beyond hiding the two controls, this sets the flag that makes ShowPage keep them disabled and OK
// skip Accepted. Call it before StartPages, so that the first page shown already respects it.
void TabbedDialog::HideChooser() {
    chooserHidden_ = true;
    for (uint32_t id : {layout_.chooser, layout_.applyToAll}) {
        // Id 0 means the layout has no such control.
        if (id == 0) continue;
        EnableDlgItem(id, false);
        ShowDlgItem(id, gui::SW_HIDE);
    }
}

void TabbedDialog::StartPages(int page, bool applyToAll) {
    // ShowPage and OnNotify clamp the page count in the same way; change all three together or
    // pages and tabs no longer agree.
    const int count = std::clamp(layout_.pageCount, 1, kMaxPages);
    // Must come before ShowPage and TabOf, which read the templates and presence flags filled in
    // here. The help button ends up rightmost, with Cancel and then OK to its left.
    BuildTabs(*this, layout_.tab, layout_.pageTemplates, count, templates_, present_,
              {layout_.help, uint32_t(gui::IDCANCEL), uint32_t(gui::IDOK)});
    page = std::clamp(page, 0, count - 1);
    ShowPage(page);
    // The tab control counts tabs, not pages, so the page index is converted first.
    if (auto* tab = static_cast<gui::TabControl*>(Item(layout_.tab))) tab->SetCurSel(TabOf(page));
    CheckDlgButton(layout_.applyToAll, applyToAll ? 1 : 0);
}

// Replaces the page on show; only one exists at a time. A missing template leaves none, though
// shown_ still moves on. Bit n of displayWidePages marks page n as not belonging to one input:
// with the mask 4, page 2 disables the chooser and the apply-to-all box while page 1 leaves them
// usable.
void TabbedDialog::ShowPage(int index) {
    // The window goes before the object that handles its messages.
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
        // A result of 1 makes the tab control refuse the change. With no page on show there is
        // nothing to judge and the change goes ahead.
        if (result) *result = page_ && !page_->JudgeNumbers() ? 1 : 0;
        return true;
    }
    if (hdr && hdr->idFrom == layout_.tab && hdr->code == gui::TCN_SELCHANGE) {
        auto* tab = static_cast<gui::TabControl*>(Item(layout_.tab));
        const int chosen = tab ? tab->GetCurSel() : 0;
        // Undoes TabOf by taking the last page whose tab number is not above the chosen one. With
        // pages 0 and 2 present and 1 missing, TabOf gives 0, 1, 1, so tab 1 steps past page 1 to
        // page 2.
        int page = 0;
        while (page + 1 < std::clamp(layout_.pageCount, 1, kMaxPages) && TabOf(page + 1) <= chosen) ++page;
        ShowPage(page);
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

bool TabbedDialog::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (id == layout_.chooser && code == gui::CBN_SELCHANGE) {
        // The value is the number stored with the line; -1, for no selection, is not passed on.
        if (const int position = ChosenListNumber(*this, layout_.chooser); position >= 0) InputChosen(position);
        return true;
    }
    if (id == layout_.help) {
        ShowHelp();
        return true;
    }
    if (id == uint32_t(gui::IDOK)) {
        // A refused number keeps the dialog open; the command still counts as handled, so the base
        // class does not close it.
        if (page_ && !page_->JudgeNumbers()) return true;
        // Accepted gets the chooser's and the box's state, which must be read before Close ends
        // the dialog.
        if (!chooserHidden_)
            Accepted(ChosenListNumber(*this, layout_.chooser), IsDlgButtonChecked(layout_.applyToAll) != 0);
        Close(gui::IDOK);
        return true;
    }
    // Leaves without judging the numbers or calling Accepted.
    if (id == uint32_t(gui::IDCANCEL)) {
        Close(gui::IDCANCEL);
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

// Sent through OnCommand so that this way of confirming also judges the numbers and calls
// Accepted.
void TabbedDialog::OnOK() { OnCommand(uint32_t(gui::IDOK), gui::BN_CLICKED, nullptr); }

// Both OK and Cancel end here: the page's window and object go first, while the dialog that is
// their parent still exists.
void TabbedDialog::Close(int result) {
    if (page_) page_->Destroy();
    page_.reset();
    EndDialog(result);
}

// ---- Lists and the one-page dialog

void AddListLine(gui::Dialog& dialog, uint32_t list, const WString& text, int number, bool selected) {
    using gui::LPARAM, gui::WPARAM;
    // The list returns the index it gave the line, which in a sorted list need not be the last, so
    // the number and the selection are set through it.
    const gui::LRESULT at = dialog.SendDlgItemMessage(list, gui::CB_ADDSTRING, 0, LPARAM(text.c_str()));
    dialog.SendDlgItemMessage(list, gui::CB_SETITEMDATA, WPARAM(at), LPARAM(number));
    if (selected) dialog.SendDlgItemMessage(list, gui::CB_SETCURSEL, WPARAM(at));
}

// The number AddListLine stored with the selected line, or -1 when none is selected. Callers test
// for at least 0, so stored numbers must not be negative.
int ChosenListNumber(gui::Dialog& dialog, uint32_t list) {
    const gui::LRESULT at = dialog.SendDlgItemMessage(list, gui::CB_GETCURSEL);
    return at >= 0 ? int(dialog.SendDlgItemMessage(list, gui::CB_GETITEMDATA, gui::WPARAM(at))) : -1;
}

void InputSettingsDialog::Open(const SettingsOpening& opening) {
    // Emptied so that opening again does not add every input a second time. OpenChooser adds
    // nothing for preferences, so the list is left alone then.
    if (!opening.preferences) SendDlgItemMessage(layout_.chooser, gui::CB_RESETCONTENT);
    if (!OpenChooser(*this, layout_.chooser, opening)) HideChooser();
}

void InputSettingsDialog::HideChooser() {
    ::HideDlgItem(this, int(layout_.chooser));
    ::HideDlgItem(this, int(layout_.applyToAll));
}

void InputSettingsDialog::HideTimeFormats() { ::HideDlgItem(this, int(layout_.timeList)); }

// Offers the formats 0 to last, both included, each shown as one hour written in that format,
// unless format 0 has a name of its own. The format number is stored with its line, so a sorted
// list still gives back the right one.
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
    // Reached with a current format outside 0 to last: the first line is selected if the caller
    // asked for that, otherwise the list shows no selection.
    if (!chosen && formats.firstWhenNone) dialog.SendDlgItemMessage(list, gui::CB_SETCURSEL, 0);
}

void InputSettingsDialog::ShowTimeFormats(int last, int current, const char16_t* zeroName) {
    FillTimeFormats(*this, layout_.timeList, {last, zeroName, 1, 2, true}, current);
    ::ShowDlgItem(this, int(layout_.timeList));
}

bool InputSettingsDialog::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    // Filling the lists can raise the same notifications as a user's choice; during loading they
    // must not count as one.
    if (loading_) return Dialog::OnCommand(id, code, ctl);
    if (id == layout_.timeList && code == gui::CBN_SELCHANGE) {
        if (const int format = ChosenListNumber(*this, id); format >= 0) TimeFormatChosen(format);
        return true;
    }
    if (id == layout_.chooser && code == gui::CBN_SELCHANGE) {
        if (const int number = ChosenListNumber(*this, id); number >= 0) {
            // The new input is taken first, then the dialog is initialised again so that its
            // controls are filled for that input.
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
