// Menus: bars and popups made from resources or built item by item, addressed by command or position,
// shown with TrackPopupMenu (a nested loop in which timers and watched descriptors keep running), and
// accelerator tables. A Menu is a shared handle: copies name the same menu; Handle() is the number that
// WM_INITMENUPOPUP carries.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/messages.h"
#include "platform/resources.h"

namespace platform::gui {

class Window;
struct Msg;

inline constexpr uint32_t MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400, MF_STRING = 0x0, MF_ENABLED = 0x0, MF_GRAYED = 0x1,
                          MF_DISABLED = 0x2, MF_UNCHECKED = 0x0, MF_CHECKED = 0x8, MF_POPUP = 0x10,
                          MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40, MF_OWNERDRAW = 0x100, MF_SEPARATOR = 0x800,
                          MF_HELP = 0x4000, MFT_RADIOCHECK = 0x200, MF_HILITE = 0x80;
inline constexpr uint32_t TPM_LEFTBUTTON = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_LEFTALIGN = 0x0, TPM_CENTERALIGN = 0x4,
                          TPM_RIGHTALIGN = 0x8, TPM_TOPALIGN = 0x0, TPM_VCENTERALIGN = 0x10, TPM_BOTTOMALIGN = 0x20,
                          TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;
// GetMenuState answers this for a missing item; GetMenuItemID answers it for a popup item.
inline constexpr uint32_t kMenuNoItem = 0xFFFFFFFFu;
// Room of GetMenuString's caller buffers in the system's code.
inline constexpr int kMenuStringRoom = 1024;

class Menu {
public:
    Menu() = default;               // null
    static Menu CreateMenu();       // an empty bar
    static Menu CreatePopupMenu();  // an empty popup
    static Menu FromTemplate(const modules::MenuTemplate& tpl, bool bar = true);
    // A menu resource of module; null when missing.
    static Menu Load(const modules::Module* module, uint32_t id);
    static Menu FromHandle(uint32_t handle);  // null once destroyed
    bool IsNull() const { return !d_; }
    explicit operator bool() const { return bool(d_); }
    uint32_t Handle() const;
    bool IsBar() const;
    bool operator==(const Menu& o) const { return d_ == o.d_; }
    // Frees the menu and its popups (handles stop answering).
    void Destroy();

    // ---- Items ----
    bool AppendMenu(uint32_t flags, uint32_t id = 0, std::u16string_view text = {});
    bool AppendPopup(uint32_t flags, const Menu& popup, std::u16string_view text);
    // Before the item at `item` (a command or, with MF_BYPOSITION, a position; -1/past the end appends).
    bool InsertMenu(uint32_t item, uint32_t flags, uint32_t id, std::u16string_view text);
    bool InsertPopup(uint32_t position, uint32_t flags, const Menu& popup, std::u16string_view text);
    bool ModifyMenu(uint32_t item, uint32_t flags, uint32_t newId, std::u16string_view text);
    // Deletes an item (its popup with it); RemoveMenu keeps the popup alive for other owners.
    bool DeleteMenu(uint32_t item, uint32_t flags);
    bool RemoveMenu(uint32_t item, uint32_t flags);
    // Previous state (MF_CHECKED / MF_GRAYED|MF_DISABLED), or kMenuNoItem when missing.
    uint32_t CheckMenuItem(uint32_t item, uint32_t flags);
    uint32_t EnableMenuItem(uint32_t item, uint32_t flags);
    bool CheckMenuRadioItem(uint32_t first, uint32_t last, uint32_t check, uint32_t flags);
    uint32_t GetMenuState(uint32_t item, uint32_t flags) const;
    int GetMenuItemCount() const;
    // The command at a position; kMenuNoItem for a popup item or a missing position, 0 for a separator.
    uint32_t GetMenuItemID(int position) const;
    // Copies at most room-1 characters and a closing 0; answers the characters copied.
    int GetMenuString(uint32_t item, char16_t* buffer, int room, uint32_t flags) const;
    std::u16string GetMenuString(uint32_t item, uint32_t flags) const;
    Menu GetSubMenu(int position) const;
    // Finds the menu that holds command id (this one or a popup below it) and its position there.
    bool FindCommand(uint32_t id, Menu* owner, int* position) const;

    struct Data;
    const std::shared_ptr<Data>& data() const { return d_; }
    explicit Menu(std::shared_ptr<Data> d) : d_(std::move(d)) {}

private:
    std::shared_ptr<Data> d_;
};

// The update object of a popup item (position index of menu).
class MenuCmdUI final : public CmdUI {
public:
    MenuCmdUI(Menu menu, int index, uint32_t id) : CmdUI(id), menu(std::move(menu)), index(index) {}
    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetRadio(bool on = true) override;
    void SetText(std::u16string_view text) override;
    Menu menu;
    int index;  // an update handler that inserts items moves it to the last item it handled
};

// Shows a popup at a screen point and runs a nested loop until an item is chosen or the menu is cancelled
// (Escape, a click elsewhere). The owner gets WM_INITMENUPOPUP for each popup before it opens. With
// TPM_RETURNCMD the chosen command is answered (0 when none) and no WM_COMMAND is sent; otherwise the owner
// is sent WM_COMMAND for the chosen item and the answer is non-zero when the menu was shown. Keys: arrows,
// Enter, Escape and the "&" mnemonics; TPM_RIGHTBUTTON lets the right button choose too.
uint32_t TrackPopupMenu(const Menu& menu, uint32_t flags, int x, int y, Window* owner, const Rect* exclude = nullptr);

// The menu being tracked, as a test hook sees it.
class MenuTracker {
public:
    virtual ~MenuTracker() = default;
    virtual Menu Current() const = 0;  // the innermost open popup
    virtual Window* PopupWindow() const = 0;
    virtual void Choose(uint32_t id) = 0;  // ends tracking with a command (it need not be visible)
    virtual void Cancel() = 0;
};
// Called once a tracked menu is up and its loop runs (including menus opened from a menu bar); the test
// answers there (Choose/Cancel, or injects keys and lets the loop run). nullptr removes it.
using TrackMenuHook = std::function<void(MenuTracker& tracker)>;
void SetTrackMenuHook(TrackMenuHook hook);
// Whether a menu is being tracked now.
bool IsTrackingMenu();

// ---- Accelerators ----
class AcceleratorTable {
public:
    AcceleratorTable() = default;
    static AcceleratorTable Load(const modules::Module* module, uint32_t id);
    explicit AcceleratorTable(std::vector<modules::Accelerator> entries) : entries_(std::move(entries)) {}
    bool IsEmpty() const { return entries_.empty(); }
    const std::vector<modules::Accelerator>& Entries() const { return entries_; }
    // The command for a key message (WM_KEYDOWN/WM_SYSKEYDOWN for virtual keys, WM_CHAR/WM_SYSCHAR for
    // characters) with the current Shift/Ctrl/Alt state; 0 when none.
    uint32_t Match(const Msg& m) const;

private:
    std::vector<modules::Accelerator> entries_;
};
// Sends WM_COMMAND(MAKEWPARAM(cmd, 1), 0) to target when the message matches; answers whether it did.
bool TranslateAccelerator(Window* target, const AcceleratorTable& table, const Msg& m);

}  // namespace platform::gui
