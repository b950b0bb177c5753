// Building a tabbed settings dialog: measuring the pages, sizing the tab control and placing a page.
#include "display/SettingsTabs.h"

#include <algorithm>
#include <string>

#include "display/DisplayBase.h"
#include "platform/gui/tabctrl.h"

namespace gui = platform::gui;
using platform::Rect;

namespace display_tabs {

void BuildTabs(gui::Dialog& dialog, uint32_t tabId, const int* templateIds, int count,
               platform::modules::DialogTemplate* templates, std::initializer_list<uint32_t> buttonsRightToLeft) {
    const platform::modules::Module* module = dialog.TemplateModule();
    auto* tab = static_cast<gui::TabControl*>(dialog.Item(tabId));
    Rect largest{0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        platform::modules::LoadDialog(module, uint32_t(templateIds[i]), &templates[i]);
        templates[i].style = (templates[i].style & ~gui::WS_VISIBLE) | gui::WS_CHILD | gui::WS_CAPTION;
        gui::Dialog probe(templates[i], module);
        std::u16string caption = templates[i].caption;
        if (probe.CreateModeless(&dialog)) {
            caption = probe.GetText();
            const Rect r = probe.GetClientRect();
            largest.right = std::max(largest.right, r.right), largest.bottom = std::max(largest.bottom, r.bottom);
            probe.Destroy();
        }
        if (tab) tab->InsertItem(i, caption);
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

bool TabPage::OnInitDialog() {
    loading_ = true;
    if (display_) display_->SetCurrentDialog(helpContext_);
    Load();
    loading_ = false;
    return true;
}

bool TabPage::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (loading_) return Dialog::OnCommand(id, code, ctl);
    Store(int(id), code);
    return true;
}

}  // namespace display_tabs
