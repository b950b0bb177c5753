// The 20 button slots of a display's tool bar, shared by the display item's own strip and the child
// frame's display tool bar: each slot keeps the plug-in's key, the command number the button took
// (1044 to 1124), the button, its tip and its name for the menus of buttons. Drop-down entries with an
// item id above 0 take command numbers too.
#pragma once
#include <cstdint>
#include <memory>

#include "widgets/ToolBarButton.h"
#include "base/WString.h"
#include "platform/geometry.h"

struct ToolBarButtonRecord;
struct ToolBarMenuItemRecord;
namespace platform::gui {
class Menu;
class Window;
}  // namespace platform::gui

inline constexpr int kDisplayButtonSlots = 20;
inline constexpr int kFirstDisplayCommand = 1044;
inline constexpr int kLastDisplayCommand = 1124;
// The host's own buttons' codes when a command resolves to them.
inline constexpr int kDataButtonCode = -99;
inline constexpr int kCurveFitButtonCode = -98;

class DisplayButtonSlots {
public:
    // Results of the operations.
    static constexpr int kDone = 0, kNoCommands = 2, kFull = 800, kNoKey = 801, kNoWindow = -1;

    struct Slot {
        int key = -1;
        int command = -1;
        std::unique_ptr<ToolBarButton> button;
        WString tip;
        WString name;
    };

    // A button from the record as a child of `bar`, placed after the occupied slots before it.
    int AddButton(const ToolBarButtonRecord& record, const WString& name, platform::gui::Window* bar);
    // Every button destroyed, the slots emptied, command numbers from 1044 again.
    void Clear();
    int SetButtonState(int key, int state, bool repaint);
    int EnableButton(int key, bool enable);
    int AddMenuItem(int key, const ToolBarMenuItemRecord& entry);
    int CheckMenuItem(int key, int itemId, int checked);
    // A command number: the button's key (or the data/curve-fit code) or the entry's item id, with the
    // point below the button's lower left corner in the bar's client coordinates. False when nothing has it.
    bool ResolveCommand(int command, int* code, platform::Point* below) const;
    // One entry per occupied slot (command, name, checked when the state is not 0).
    void AppendButtonsToMenu(platform::gui::Menu& menu) const;
    // Shows or hides each button by whether it fits in the width, from the left.
    void LayoutForWidth(int width);
    // The slot of the visible button under the point (bar client coordinates), -1 when none.
    int SlotAt(platform::Point point) const;
    // The kept tip of the visible button under the point, at most 79 characters.
    WString TipAt(platform::Point point) const;
    int Count() const;

    int nextCommand = kFirstDisplayCommand;
    Slot slots[kDisplayButtonSlots];
};
