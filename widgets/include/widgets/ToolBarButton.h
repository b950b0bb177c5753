// The owner-drawn push button of Veltrix's bars: raised or sunken 3-D look, a bitmap at the left and a
// caption, toggle types that look pressed from `state`, and a drop-down menu of up to 20 items opened
// by a release in the arrow area at the right edge (its commands go to the parent bar). Mouse and key
// input is passed on to the parent so that the bar can drive tool tips and hot keys.
//
// Types: 1 and 2 draw their pressed look from `state`; 3 and 4 always show the drop-down arrow; others
// look pressed while the mouse holds them. A click toggles `state` once (any type), then the parent
// gets BN_CLICKED with the button's id.
#pragma once
#include <cstdint>
#include <memory>

#include "widgets/OwnerDrawButton.h"
#include "base/WString.h"
#include "platform/gui/gdi.h"

struct ToolBarMenuItem {
    WString text;
    int command = 0;  // sent to the parent when chosen
    int key = 0;      // negative: a separator
    bool checked = false;
};

inline constexpr int kToolBarMenuSlots = 20;
inline constexpr int kToolBarArrowWidth = 14;     // the drop-down area at the right edge
inline constexpr int kToolBarArrowHitWidth = 15;  // a release right of width - 15 opens the menu
inline constexpr unsigned kToolBarArrowIcon = 164;
inline constexpr platform::gui::COLORREF kToolBarTransparent = platform::gui::RGB(192, 192, 192);

class ToolBarButton : public OwnerDrawButton {
public:
    ToolBarButton();
    ~ToolBarButton() override;

    // Creates the window (style | BS_OWNERDRAW) as a child of parent; notifyId 0 means id.
    bool Create(const WString& caption, uint32_t style, const platform::Rect& rect, platform::gui::Window* parent,
                uint32_t id, int type, uint32_t notifyId);
    // Loads the non-zero numbers from the language module; true when every one asked for loaded.
    bool SetBitmaps(uint16_t normal, uint16_t pressed, uint16_t focused, uint16_t disabled);
    void SetBitmapHandles(const platform::gui::Bitmap& normal, const platform::gui::Bitmap& pressed,
                          const platform::gui::Bitmap& focused, const platform::gui::Bitmap& disabled);
    void SetToolTip(int textId);
    void GetToolTip(WString& out) const { out = toolTipText; }
    // A non-empty text replaces alternateText.
    void SetState(int state, const WString& text, bool repaint);
    // False when all 20 slots are taken. A key <= 0 is stored as the command too and is never checked.
    bool AddMenuItem(const WString& text, int command, int key, bool checked);
    bool CheckMenuItem(int key, bool checked);
    struct MenuItemPlace {
        int key;    // -1 when none
        int index;  // the slot of the item, or the first slot not looked at
    };
    MenuItemPlace FindMenuItem(int command) const;

    void DrawItem(const platform::gui::DrawItemStruct& item) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // Members, in the order the bars know them.
    WString alternateText;
    int type = 2;
    int state = 0;
    uint32_t notifyId = 0;
    bool menuOpen = false;
    std::unique_ptr<ToolBarMenuItem> menuItems[kToolBarMenuSlots];
    platform::gui::Brush faceBrush;
    platform::gui::COLORREF textColour = 0;
    platform::gui::Font font;
    bool outlined = false;
    bool keepCursor = true;
    WString toolTipText;
    platform::gui::COLORREF faceColour = 0;
    platform::gui::COLORREF normalTextColour = 0;
    platform::gui::Bitmap bitmaps[4];  // normal, pressed, focused, disabled

protected:
    void Clicked() override;

private:
    bool HasDropDown() const { return menuItems[0] || type == 3 || type == 4; }
    void ForwardToParent(uint32_t msg, platform::gui::WPARAM wParam, platform::gui::LPARAM lParam);
    void OpenMenu();
};
