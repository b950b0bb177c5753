// A control of several pages, each a child control of its own, with a strip of titled tabs along its top
// or left edge. One page is shown; Left and Right or a tap on a tab switch pages when the page itself does
// not use the key. Tabs too long for the strip are squeezed to equal lengths and the selected page's title
// is shown in a band of its own (scroll mode).
#pragma once
#include <cstdint>
#include <vector>

#include "fw/string/wstring.h"
#include "fw/ui/control.h"

namespace fw {

// Style bits.
enum : int32_t {
    kTabsTop = 0x1,
    kTabsLeft = 0x2,
    kTabsAlways = 0x40000000,  // the strip even for one page
    kTabsScroll = int32_t(0x80000000u),
};

struct TabPage {
    GuiRect tab;
    WString title;
    uint8_t enabled = 1;
    uint8_t selected = 0;
    GuiControl* control = nullptr;  // owned
};

class TabControl : public GuiControl {
public:
    std::vector<TabPage*> pages;
    int16_t gap = 2;
    GuiRect strip;
    GuiRect titleBand;
    GuiRect pageArea;
    int16_t selected = -1;
    int32_t style = 0;
    int16_t innerEdge = 0;

    TabControl(const GuiRect& rect, uint16_t id, GuiCanvas* canvas);
    ~TabControl() override;

    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;
    bool CanLoseFocus() override;
    void SetRect(const GuiRect& r) override;
    void SetCanvas(GuiCanvas* c) override;

    // The control is owned from now on.
    void AddPage(const char16_t* title, GuiControl* control);
    void SetStyle(int32_t s);
    void Select(int index, bool redraw);
    GuiControl* GetPage(uint16_t controlId) const;
    void EnablePage(uint16_t controlId, bool redraw);
    void DisablePage(uint16_t controlId, bool redraw);
    bool TabsShown() const;

private:
    bool Top() const { return (style & kTabsTop) != 0; }
    int Thickness() const;
    void LayOut();
    void LayOutTabs();
    void ComputePageArea();
    void KeepSelectedVisible();
    // The next enabled page from `from` in steps of `step` (wrapping); -1 when there is none.
    int NextEnabled(int from, int step) const;
    void DrawTab(GuiCanvas& c, const TabPage& p) const;
    GuiControl* SelectedControl() const;
};

// The height of a form list of `rows` rows inside a tab control of `style` (`spacing` -1 meaning 2): top
// tabs add their strip, and scroll mode the title band as well.
int ComputeTabbedListHeight(int rows, int spacing, int32_t style);

}  // namespace fw
