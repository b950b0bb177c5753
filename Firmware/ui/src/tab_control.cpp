// The tab control: laying the strip, tabs and page area out, selection, keys and taps, and drawing the
// tabs with their cut corners.
#include "fw/ui/tab_control.h"

#include <algorithm>
#include <cmath>

#include "fw/platform/event_queue.h"
#include "fw/ui/form_list.h"
#include "fw/ui/window.h"

namespace fw {

namespace {
int Round(double v) { return int(std::lround(v)); }
// Packs x into the low and y into the high half: (3, 5) becomes 0x00050003. The casts through 16
// bits keep the sign bits of a negative x out of y.
uint32_t Point(int x, int y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }
}  // namespace

TabControl::TabControl(const GuiRect& r, uint16_t i, GuiCanvas* c) : GuiControl(r, i, kKindTabControl, c) {
    pageArea = r;
}

// The control owns its pages and the controls on them, so a control handed to AddPage must not be
// deleted elsewhere.
TabControl::~TabControl() {
    for (TabPage* p : pages) {
        delete p->control;
        delete p;
    }
}

int TabControl::Thickness() const { return ScreenCanvas().GetFontHeight() + gap; }

// A single page gets no tab unless the style asks for it. A true result also means that there is
// at least one page, which the division in LayOutTabs and the indexing in Draw rely on.
bool TabControl::TabsShown() const {
    return (style & (kTabsTop | kTabsLeft)) && (pages.size() > 1 || (pages.size() == 1 && (style & kTabsAlways)));
}

GuiControl* TabControl::SelectedControl() const {
    return selected >= 0 && size_t(selected) < pages.size() ? pages[size_t(selected)]->control : nullptr;
}

// Takes ownership of the control. The first page is selected directly, without the drawing that
// Select can do. The layout at the end may give up all pages, the new one included, so the
// caller's pointer is not certain to outlive this call.
void TabControl::AddPage(const char16_t* title, GuiControl* control) {
    if (control) control->SetCanvas(canvas);
    auto* p = new TabPage;
    p->title = title ? title : u"";
    p->control = control;
    pages.push_back(p);
    if (selected < 0) {
        selected = 0;
        p->selected = 1;
    }
    LayOut();
}

// The layout changes the style itself, by adding the scroll flag or clearing everything. The
// comparison is therefore with the style in force, not with the one last asked for.
void TabControl::SetStyle(int32_t s) {
    if (s == style) return;
    style = s;
    LayOut();
}

void TabControl::SetRect(const GuiRect& r) {
    rect = r;
    LayOut();
}

void TabControl::SetCanvas(GuiCanvas* c) {
    canvas = c;
    for (TabPage* p : pages)
        if (p->control) p->control->SetCanvas(c);
}

// The order matters: the tabs are laid out from the strip, and the page area depends on whether
// that step has switched to scrolling.
void TabControl::LayOut() {
    const int th = Thickness();
    if (Top())
        strip = {rect.x, rect.y, rect.width, int16_t(th)};
    else
        strip = {rect.x, rect.y, int16_t(th), rect.height};
    // The edge lies about a third of the thickness in from the outer side and sets how deep
    // DrawTab cuts the corners. A thickness of 18 gives 18 - 12 = 6 pixels.
    innerEdge = int16_t((Top() ? strip.y : strip.x) + th - Round(th * 2.0 / 3.0));
    if (TabsShown()) LayOutTabs();
    ComputePageArea();
}

void TabControl::LayOutTabs() {
    const int n = int(pages.size());
    const int L = Top() ? strip.width : strip.height;
    GuiCanvas& screen = ScreenCanvas();
    // m is the shortest tab allowed, an equal share or the room for three letters, and M the
    // longest. Four tabs on a strip of 240 have a share of 60 and a limit of 160; a lone tab may
    // fill the strip.
    const int m = std::max(L / n, int(screen.TextWidth(u"iMi")));
    const int M = n == 1 ? L : Round(L * 2.0 / 3.0);
    if (M < m) {
        // A strip too short for its tabs gives up the pages.
        for (TabPage* p : pages) {
            delete p->control;
            delete p;
        }
        pages.clear();
        selected = -1;
        style = 0;
        return;
    }
    int t = 0, remainder = 0;
    if (style & kTabsScroll) {
        t = L / n, remainder = L % n;
    } else {
        // Without scrolling all tabs are as long as the widest title needs, plus an "i" of padding
        // at each end. If that passes the limit, the tabs fall back to equal shares; the flag
        // stays in the style, so later layouts start from there.
        for (const TabPage* p : pages) t = std::max<int>(t, screen.TextWidth(p->title.c_str()));
        t += 2 * screen.GlyphWidth(u'i');
        if (M < t) {
            style |= kTabsScroll;
            t = L / n, remainder = L % n;
        }
    }
    const int length = t >= m ? std::min(M, t) : m;
    const int th = Thickness();
    int at = Top() ? strip.x : strip.y, sum = 0;
    for (TabPage* p : pages) {
        int l = length;
        // Spreads the pixels left over by the division evenly along the strip. With L = 242 and
        // four tabs of 60 the remainder is 2, and the lengths become 60, 61, 60, 61.
        sum += remainder;
        if (sum >= n) {
            ++l;
            sum -= n;
        }
        if (Top())
            p->tab = {int16_t(at), strip.y, int16_t(l), int16_t(th)};
        else
            p->tab = {strip.x, int16_t(at), int16_t(th), int16_t(l)};
        at += l;
    }
    KeepSelectedVisible();
}

// A scrolling strip has a second band of the same thickness for the selected title, and the page
// begins after it. With the strip at y = 20, 18 thick, and a gap of 2, the page starts at 58, or
// at 40 without the band.
void TabControl::ComputePageArea() {
    titleBand = strip;
    pageArea = rect;
    if (!(style & (kTabsTop | kTabsLeft))) {
        style = 0;
    } else if (TabsShown()) {
        const bool scroll = (style & kTabsScroll) != 0;
        if (Top()) {
            if (scroll) titleBand.y = int16_t(strip.y + strip.height);
            pageArea.y = int16_t(titleBand.y + titleBand.height + gap);
            pageArea.height = int16_t(rect.y + rect.height - pageArea.y);
        } else {
            if (scroll) titleBand.x = int16_t(strip.x + strip.width);
            pageArea.x = int16_t(titleBand.x + titleBand.width + gap);
            pageArea.width = int16_t(rect.x + rect.width - pageArea.x);
        }
    }
    // Hidden pages get the rectangle as well, so Select can change pages without a new layout.
    for (TabPage* p : pages)
        if (p->control) p->control->SetRect(pageArea);
}

// Moves all tabs by the same amount, and only when the selected one is not wholly inside the
// strip. The first and last tabs go flush with their end; one in between leaves a quarter of its
// neighbour showing, as a hint that more follows. On a strip of 0 to 100 with tabs of 40, the
// third of four moves from 80 to 50, and 10 pixels of the fourth remain visible.
void TabControl::KeepSelectedVisible() {
    if (selected < 0 || size_t(selected) >= pages.size()) return;
    const bool top = Top();
    auto start = [top](const GuiRect& r) { return top ? r.x : r.y; };
    auto length = [top](const GuiRect& r) { return top ? r.width : r.height; };
    const int s0 = start(strip), s1 = s0 + length(strip);
    const GuiRect& tab = pages[size_t(selected)]->tab;
    const int t0 = start(tab), t1 = t0 + length(tab);
    if (t0 >= s0 && t1 <= s1) return;
    int shift;
    if (selected == 0)
        shift = s0 - t0;
    else if (size_t(selected) == pages.size() - 1)
        shift = s1 - t1;
    else if (t0 < s0)
        shift = s0 + length(pages[size_t(selected - 1)]->tab) / 4 - t0;
    else
        shift = s1 - length(pages[size_t(selected + 1)]->tab) / 4 - t1;
    for (TabPage* p : pages) (top ? p->tab.x : p->tab.y) = int16_t((top ? p->tab.x : p->tab.y) + shift);
}

// An index past the end wraps to the first page and a negative one to the last. A disabled page is
// refused without looking for another; callers that want to skip such pages ask NextEnabled first.
void TabControl::Select(int index, bool redraw) {
    const int n = int(pages.size());
    if (n == 0) return;
    if (index >= n) index = 0;
    if (index < 0) index = n - 1;
    if (index == selected || !pages[size_t(index)]->enabled) return;
    selected = int16_t(index);
    // DrawTab goes by these flags, so they have to follow the index.
    for (int i = 0; i < n; ++i) pages[size_t(i)]->selected = i == index;
    if (TabsShown()) KeepSelectedVisible();
    if (redraw) Draw();
}

GuiControl* TabControl::GetPage(uint16_t controlId) const {
    for (const TabPage* p : pages)
        if (p->control && p->control->id == controlId) return p->control;
    return nullptr;
}

void TabControl::EnablePage(uint16_t controlId, bool redraw) {
    for (TabPage* p : pages)
        if (p->control && p->control->id == controlId) p->enabled = 1;
    if (redraw) Draw();
}

void TabControl::DisablePage(uint16_t controlId, bool redraw) {
    for (size_t i = 0; i < pages.size(); ++i) {
        TabPage* p = pages[i];
        if (!p->control || p->control->id != controlId) continue;
        p->enabled = 0;
        if (int(i) == selected) {
            // If no other page is enabled the disabled one stays selected. The move is made
            // without drawing, since the whole control is redrawn once at the end.
            const int next = NextEnabled(int(i), 1);
            if (next >= 0) Select(next, false);
        }
    }
    if (redraw) Draw();
}

int TabControl::NextEnabled(int from, int step) const {
    const int n = int(pages.size());
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, hence the second step: from 0
        // with step -1 among 4 pages, -1 + 4 gives 3. The last round comes back to the start,
        // which does not count, so -1 means that there is no other enabled page.
        const int i = ((from + step * k) % n + n) % n;
        if (pages[size_t(i)]->enabled && i != from) return i;
    }
    return -1;
}

bool TabControl::OnKeyDown(uint16_t key, uint16_t repeat) {
    GuiControl* c = SelectedControl();
    return c && c->OnKeyDown(key, repeat);
}

// The page has the first claim on the key; tabs change on release, and just for a Left or Right
// that the page left unused. Those two count as handled even when there is no other page to go to.
bool TabControl::OnKeyUp(uint16_t key) {
    GuiControl* c = SelectedControl();
    if (!c) return false;
    if (c->OnKeyUp(key)) return true;
    if (key != kKeyLeft && key != kKeyRight) return false;
    // Top tabs: Right is the next page; left tabs run the other way.
    const int step = (key == kKeyRight) == Top() ? 1 : -1;
    const int next = NextEnabled(selected, step);
    if (next >= 0) Select(next, true);
    return true;
}

bool TabControl::OnKeyHeld(uint16_t key, uint16_t ms) {
    GuiControl* c = SelectedControl();
    return c && c->OnKeyHeld(key, ms);
}

bool TabControl::OnChar(char16_t ch, bool replace) {
    GuiControl* c = SelectedControl();
    return c && c->OnChar(ch, replace);
}

bool TabControl::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    GuiControl* c = SelectedControl();
    if (!c) return false;
    if (c->OnPointerDown(x, y, flag)) return true;
    // The press on the strip is claimed here, but the tab does not change until OnPointerUp.
    return TabsShown() && Inside(strip, x, y);
}

bool TabControl::OnPointerUp(int16_t x, int16_t y) {
    GuiControl* c = SelectedControl();
    if (!c) return false;
    if (c->OnPointerUp(x, y)) return true;
    // The strip is tested before the tabs because scrolled tabs can reach beyond it, and their
    // hidden parts must not react.
    if (!TabsShown() || !Inside(strip, x, y)) return false;
    for (size_t i = 0; i < pages.size(); ++i)
        if (Inside(pages[i]->tab, x, y)) {
            Select(int(i), true);
            return true;
        }
    return false;
}

bool TabControl::OnPointerMove(int16_t x, int16_t y) {
    GuiControl* c = SelectedControl();
    return c && c->OnPointerMove(x, y);
}

bool TabControl::CanLoseFocus() {
    GuiControl* c = SelectedControl();
    return !c || c->CanLoseFocus();
}

void TabControl::DrawTab(GuiCanvas& c, const TabPage& p) const {
    const GuiRect& r = p.tab;
    const bool top = Top();
    const int e = std::max(0, innerEdge - (top ? strip.y : strip.x));
    const int across = top ? r.height : r.width, along = top ? r.width : r.height;
    // Filled row by row (column by column for left tabs), the outer corners cut at 45 degrees.
    c.SetPenColor(p.selected ? 2 : 1);
    // The inset shrinks by one per row until the full length is reached. With e = 6 and a tab 40
    // long, the first row is 28 long and the seventh the full 40.
    for (int k = 0; k < across; ++k) {
        const int inset = std::max(0, e - k);
        if (along - 2 * inset <= 0) continue;
        if (top)
            c.FillRect({int16_t(r.x + inset), int16_t(r.y + k), int16_t(along - 2 * inset), 1});
        else
            c.FillRect({int16_t(r.x + k), int16_t(r.y + inset), 1, int16_t(along - 2 * inset)});
    }
    const int x1 = r.x + r.width - 1, y1 = r.y + r.height - 1;
    // The outline begins and ends at the inner edge and stays open there, where Draw puts the line
    // along the strip.
    std::vector<uint32_t> outline;
    if (top)
        outline = {Point(r.x, y1),     Point(r.x, r.y + e), Point(r.x + e, r.y),
                   Point(x1 - e, r.y), Point(x1, r.y + e),  Point(x1, y1)};
    else
        outline = {Point(x1, r.y),     Point(r.x + e, r.y), Point(r.x, r.y + e),
                   Point(r.x, y1 - e), Point(r.x + e, y1),  Point(x1, y1)};
    c.SetPenColor(3);
    c.DrawPolyline(outline);
    // A scrolling strip shows no titles on its tabs; Draw writes the selected one into the band.
    if (style & kTabsScroll) return;
    c.SetTextColor(p.selected ? 0 : (p.enabled ? 3 : 2));
    c.DrawText(p.title.c_str(), r, top ? 0x822 : 0xC30);
}

void TabControl::Draw() {
    GuiCanvas* cv = DrawingCanvas();
    if (!cv) return;
    GuiCanvas& c = *cv;
    c.SetBackColor(0);
    c.EraseRect(pageArea);
    if (TabsShown()) {
        c.EraseRect(strip);
        // Clipped to the strip, because scrolled tabs may lie partly or wholly outside it. The
        // clip is lifted before the band and the page are drawn.
        c.ToDeviceRect(strip);
        for (const TabPage* p : pages) DrawTab(c, *p);
        c.ResetClip();
        c.SetPenColor(3);
        if (style & kTabsScroll) {
            const TabPage* p = pages[size_t(std::max<int16_t>(selected, 0))];
            c.SetTextColor(3);
            c.SetBackColor(0);
            c.DrawText(p->title.c_str(), titleBand, Top() ? 0x1112 : 0x1512);
            c.SetPenColor(3);
            c.DrawRect(titleBand);
        } else if (Top()) {
            const int y = strip.y + strip.height - 1;
            c.DrawLine(strip.x, y, strip.x + strip.width - 1, y);
        } else {
            const int x = strip.x + strip.width - 1;
            c.DrawLine(x, strip.y, x, strip.y + strip.height - 1);
        }
    }
    if (GuiControl* page = SelectedControl()) page->Draw();
}

// Adds one band for the strip and another for the title band of a scrolling one. With a font
// height of 14 and a spacing of -1, taken as 2, a band is 18, so both together add 36.
int ComputeTabbedListHeight(int rows, int spacing, int32_t style) {
    int h = ComputeListHeight(rows, spacing);
    const int band = ScreenCanvas().GetFontHeight() + 2 * (spacing == -1 ? 2 : spacing);
    if (style & kTabsTop) h += band;
    if (style & kTabsScroll) h += band;
    return h;
}

}  // namespace fw
