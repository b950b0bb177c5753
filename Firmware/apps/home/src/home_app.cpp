// The launcher: icon layout, drawing, selection by arrows and pointer, and opening the chosen app.
#include <cstdint>

#include "fw/apps/home.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"

namespace fw {

// Lays out a grid of icons, keeps one selected and switches to the app behind it. Creation works
// out the cells and builds a soft-key menu for the bottom row; drawing and pointer hits then read
// those same cells, so creation must come first. Arrow presses and pointer presses change the
// selection, while releasing Enter or the pointer opens an app. The table's order ties it
// together: an index gives the grid place, the cell and the menu item.
const HomeIcon HomeIconTable[kHomeIconCount] = {
    {kAppDataFiles, 2008, texts::kTextDataFiles},   {kAppDigits, 2002, texts::kTextDigits},
    {kAppMeter, 2003, texts::kTextMeter},           {kAppStopwatch, 2004, texts::kTextStopwatch},
    {kAppTiming, 2009, texts::kTextTiming},         {kAppSettings, 2007, texts::kTextSettings},
    {kAppOutput, 2010, texts::kTextOutput},         {kAppNotes, 2011, texts::kTextNotes},
    {kAppGraph, 2000, texts::kTextGraph},           {kAppTable, 2001, texts::kTextTable},
    {kAppCalculator, 2005, texts::kTextCalculator}, {kAppSensors, 2006, texts::kTextSensors},
};

GuiRect HomeApp::cells[kHomeIconCount];

namespace {
constexpr int kHomeCellWidth = 72;
constexpr int kMinSpare = 6;
constexpr uint16_t kSmallIconHeight = 46;
// Index of the first bottom-row icon. The Up and Down wraps add a column to it or compare with it,
// so it must stay a multiple of kHomeColumns.
constexpr int kBottomRow = 8;
constexpr int kLabelledIcons = 8;

// The soft-key item of a bottom-row icon: the application object's command that opens its app.
uint16_t SoftKeyId(const HomeIcon& icon) { return uint16_t(icon.appType - 19); }
}  // namespace

bool HomeApp::OnCreate() {
    // Frees the menu of an earlier creation, so that creating the window again does not leak it.
    delete menu;
    menu = new GuiMenu;
    const GuiRect c = GetClientRect();
    iconHeight = 48;
    labelHeight = canvas.GetFontHeight();
    // Three rows of icons but only two of labels: the bottom row's names are on the soft keys.
    int spare = c.height - 2 * labelHeight - 3 * iconHeight;
    // Too low a client area shrinks the icons once and the labels a pixel a step; the labels stop at
    // nothing, so the loop ends whatever the height.
    while (spare < kMinSpare && !(labelHeight == 0 && iconHeight == kSmallIconHeight)) {
        // With a client height of 170 and a font height of 14, spare starts at -2; one pass gives
        // labels of 13 and icons of 46, so spare becomes 6 and the gap 2.
        if (labelHeight > 0) --labelHeight;
        iconHeight = kSmallIconHeight;
        spare = c.height - 2 * labelHeight - 3 * iconHeight;
    }
    const int gap = spare / 3;
    const int q = c.width / kHomeColumns;
    for (int i = 0; i < kHomeIconCount; ++i) {
        if (!HomeIconTable[i].bitmapId) continue;
        const int cellHeight = labelHeight + iconHeight;
        // Centres the cell in its column: if q is 80, the second column's cells start at 80 + 4 =
        // 84.
        cells[i] = {int16_t((i % kHomeColumns) * q + (q - kHomeCellWidth) / 2),
                    int16_t(gap + (i / kHomeColumns) * (gap + cellHeight)), int16_t(kHomeCellWidth),
                    int16_t(cellHeight)};
    }
    for (int i = kBottomRow; i < kHomeIconCount; ++i)
        menu->AddItem(SoftKeyId(HomeIconTable[i]), GetUiText(HomeIconTable[i].textId));
    return true;
}

void HomeApp::Draw() {
    canvas.SetBackColor(0);
    canvas.EraseRect(GetClientRect());
    for (int i = 0; i < kHomeIconCount; ++i) {
        const HomeIcon& icon = HomeIconTable[i];
        if (!icon.bitmapId) continue;
        const bool sel = i == selected;
        canvas.SetTextColor(sel ? 0 : 3);
        canvas.SetPenColor(sel ? 2 : 1);
        // The label is drawn with kTextErase, so the back colour has to follow the selection too.
        canvas.SetBackColor(sel ? 2 : 1);
        const GuiRect& cell = cells[i];
        canvas.DrawBitmap(icon.bitmapId, cell.x, cell.y, sel, false, 3);
        canvas.DrawRect(cell);
        if (i < kLabelledIcons)
            canvas.DrawText(GetUiText(icon.textId),
                            {cell.x, int16_t(cell.y + iconHeight), int16_t(kHomeCellWidth), int16_t(labelHeight)},
                            kTextCenter | kTextVCenter | kTextClip | kTextErase);
    }
}

// The base window gets the key first. Left and Right wrap within the row, Up and Down within the
// column: with four columns, Left from 4 gives 7 and Up from 1 gives 9.
bool HomeApp::OnKeyDown(uint16_t key, uint16_t repeat) {
    if (GuiWindow::OnKeyDown(key, repeat)) return true;
    const int s = selected, c = s % kHomeColumns, r = s - c;
    int next;
    switch (key) {
        case kKeyLeft: next = c == 0 ? r + kHomeColumns - 1 : s - 1; break;
        case kKeyRight: next = c == kHomeColumns - 1 ? r : s + 1; break;
        case kKeyUp: next = s < kHomeColumns ? c + kBottomRow : s - kHomeColumns; break;
        case kKeyDown: next = s >= kBottomRow ? c : s + kHomeColumns; break;
        default: return false;
    }
    Select(uint16_t(next));
    return true;
}

// The index must be below kHomeIconCount, because OnKeyUp later reads the table with it unchecked.
void HomeApp::Select(uint16_t index) {
    selected = index;
    Draw();
    if (!menu) return;
    // Clearing every bottom-row item first leaves at most one highlighted, and none when the
    // selection is in an upper row.
    for (int i = kBottomRow; i < kHomeIconCount; ++i)
        menu->ClearItemFlags(SoftKeyId(HomeIconTable[i]), kItemHighlighted);
    if (index >= kBottomRow && index < kHomeIconCount)
        menu->SetItemFlags(SoftKeyId(HomeIconTable[index]), kItemHighlighted);
    App().SetSoftKeyMenu(menu);
}

bool HomeApp::OnKeyUp(uint16_t key) {
    if (key != kKeyEnter) return false;
    // The switch releases this window: nothing of it is touched afterwards.
    App().SwitchToApp(HomeIconTable[selected].appType);
    return true;
}

// Right and bottom edges are exclusive: a cell at x 4 with width 72 takes 4 to 75. Gaps between
// cells give -1.
int HomeApp::CellAt(int x, int y) {
    for (int i = 0; i < kHomeIconCount; ++i) {
        const GuiRect& r = cells[i];
        if (HomeIconTable[i].bitmapId && x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return i;
    }
    return -1;
}

bool HomeApp::OnPointerDown(int16_t x, int16_t y, uint16_t) {
    if (const int i = CellAt(x, y); i >= 0) Select(uint16_t(i));
    return true;
}

// The cell under the release point decides, not the selection made on the press; a release outside
// the cells opens nothing.
bool HomeApp::OnPointerUp(int16_t x, int16_t y) {
    if (const int i = CellAt(x, y); i >= 0) App().SwitchToApp(HomeIconTable[i].appType);
    return true;
}

}  // namespace fw
