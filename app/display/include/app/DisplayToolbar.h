// Toolbar: a display item's own button strip (window 5000, a child of the page, 32767 x 30, hidden until
// the plug-in adds a button). It shows the plug-in's buttons in the shared button slots, turns their
// command numbers into the plug-in's keys (or opens the host's data-set menu), lays the buttons out for
// its width, leaves out the parts of the page's items that lie above its item, answers tips and passes
// keys and the mouse on to the page.
#pragma once
#include <memory>

#include "app/DisplayButtonSlots.h"
#include "display/IZarvoDisplayServices.h"
#include "platform/gui/tooltip.h"
#include "platform/gui/window.h"

class DisplayItem;

inline constexpr uint32_t kItemToolbarId = 5000;
inline constexpr int kItemToolbarHeight = 30;
inline constexpr int kItemToolbarWidth = 32767;

class Toolbar : public platform::gui::Window {
public:
    // Results of the bar's own operations (the services do not pass them on).
    static constexpr int kDone = 0, kNoCommands = 2, kFull = kToolBarFull, kNoKey = 801, kNoWindow = -1;

    // Hidden, at (x, y) of the page window; 2 when the window cannot be made.
    int Create(platform::gui::Window* page, int x, int y, DisplayItem* ownerItem);
    int AddButton(const ToolBarButtonRecord& record, const WString& name);
    void Clear();
    int SetButtonState(int key, int state, bool repaint);
    int EnableButton(int key, bool enable);
    int AddMenuItem(int key, const ToolBarMenuItemRecord& entry);
    int CheckMenuItem(int key, int itemId, int checked);
    int ShowButtonMenu(platform::Point screenPoint);
    void AppendButtonsToMenu(platform::gui::Menu& menu);
    // A command number of the bar (1044 to 1124, 2024 to 2174); false when it is not the bar's.
    bool HandleCommand(int command);
    // Shows each button while it fits into the width, from the left.
    void LayoutButtons();

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    DisplayButtonSlots buttons;
    std::unique_ptr<platform::gui::ToolTipCtrl> tooltip;
    DisplayItem* owner = nullptr;

private:
    void PaintBar();
    platform::gui::Window* Page() const;
};
