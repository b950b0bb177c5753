// The tabbed settings dialogs' layout: pages measured once, the tab control sized to the largest and the
// dialog fitted around it and its buttons.
#include "display/TabbedDialog.h"

#include <algorithm>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"

namespace gui = platform::gui;
using platform::Rect;

namespace display_dialogs {

// Lays out a tabbed dialog whose tab control has id 249 and whose input chooser has id 259. The
// layout call comes first: it loads and measures the pages and leaves the templates styled for
// real use. The caller creates a page from one of them and has it placed inside the tab, then asks
// on each notification whether another tab was chosen. The chooser's lines carry a slot number
// that is read back from the selection.
void LayOutTabbedDialog(gui::Dialog& dialog, const int* templateIds, int count,
                        platform::modules::DialogTemplate* templates, bool* present) {
    const platform::modules::Module* module = dialog.TemplateModule();
    auto* tab = static_cast<gui::TabControl*>(dialog.Item(249));
    Rect largest{0, 0, 0, 0};
    int tabs = 0;
    for (int i = 0; i < count; ++i) {
        present[i] = platform::modules::LoadDialog(module, uint32_t(templateIds[i]), &templates[i]);
        if (!present[i]) continue;
        // The caption style and invisibility serve the measuring only; both are reversed after the
        // tab is added.
        templates[i].style = (templates[i].style & ~gui::WS_VISIBLE) | gui::WS_CHILD | gui::WS_CAPTION;
        gui::Dialog probe(templates[i], module);
        std::u16string caption = templates[i].caption;
        if (probe.CreateModeless(&dialog)) {
            caption = probe.GetText();
            const Rect r = probe.GetClientRect();
            largest.right = std::max(largest.right, r.right), largest.bottom = std::max(largest.bottom, r.bottom);
            probe.Destroy();
        }
        // Only loaded templates advance the tab number: with the second of three missing, the
        // third page sits on tab 1.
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
    // Placed from right to left, so 273 is rightmost; an id the dialog lacks leaves no gap.
    for (int id : {273, 2, 1}) {
        if (gui::Window* b = dialog.Item(uint32_t(id))) {
            const Rect r = b->GetClientRect();
            x -= r.right;
            b->Move({x, below, x + r.right, below + r.bottom});
            bottom = std::max(bottom, below + r.bottom);
            x -= 8;
        }
    }
    // The dialog grows or shrinks to hold the tab control and the buttons below it.
    const Rect client = dialog.GetClientRect();
    // Border and title sizes, needed because Move sets the outer size while width and height below
    // describe the client area.
    const int extraW = (mine.right - mine.left) - client.right, extraH = (mine.bottom - mine.top) - client.bottom;
    const int width = left + frame.right - frame.left + left, height = bottom + left;
    dialog.Move({mine.left, mine.top, mine.left + width + extraW, mine.top + height + extraH});
}

// Expects a page window that already exists. It moves to the corner of the tab's display area and
// keeps its own size, which fits because the tab was sized to the largest page.
void PlacePageInTab(gui::Dialog& dialog, gui::Dialog& page) {
    auto* tab = static_cast<gui::TabControl*>(dialog.Item(249));
    if (!tab) return;
    Rect area = tab->GetClientRect();
    tab->AdjustRect(false, &area);
    const platform::Point origin = dialog.ScreenToClient(tab->ClientToScreen(platform::Point{area.left, area.top}));
    const Rect r = page.GetClientRect();
    page.Move({origin.x, origin.y, origin.x + r.right, origin.y + r.bottom});
}

// Returns -1 for every notification other than a finished tab change, so 0 is a real answer. The
// result counts tabs, which differs from the template index once a template before it is missing.
int ChangedTab(gui::Dialog& dialog, const gui::NMHDR* hdr) {
    if (!hdr || hdr->idFrom != 249 || hdr->code != gui::TCN_SELCHANGE) return -1;
    auto* tab = static_cast<gui::TabControl*>(dialog.Item(249));
    return tab ? tab->GetCurSel() : 0;
}

void AddInputChoice(gui::Dialog& dialog, const char16_t* text, int slot, bool chosen) {
    // The index returned is where the list put the line, so the slot lands on the right one even
    // if the list sorts.
    const gui::LRESULT at = dialog.SendDlgItemMessage(259, gui::CB_ADDSTRING, 0, gui::LPARAM(text));
    dialog.SendDlgItemMessage(259, gui::CB_SETITEMDATA, gui::WPARAM(at), gui::LPARAM(slot));
    if (chosen) dialog.SendDlgItemMessage(259, gui::CB_SETCURSEL, gui::WPARAM(at));
}

// Gives the slot stored by AddInputChoice, not the line's position, and -1 when nothing is
// selected.
int ChosenInput(gui::Dialog& dialog) {
    const gui::LRESULT at = dialog.SendDlgItemMessage(259, gui::CB_GETCURSEL);
    return at >= 0 ? int(dialog.SendDlgItemMessage(259, gui::CB_GETITEMDATA, gui::WPARAM(at))) : -1;
}

}  // namespace display_dialogs
