// Commands: targets with handler tables for commands, control notices and command-update requests, the
// update object (CmdUI) that menus, tool bars, dialog bars and status panes share, and the framework's
// command numbers. Routing order is decided by each target's OnCmdMsg: a frame asks its active view (an
// MDI frame its active child first), a view its document, and the frame finally the application.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::gui {

class Window;

// ---- Framework command and window numbers ----
inline constexpr uint32_t ID_SEPARATOR = 0;
inline constexpr uint32_t ID_FILE_NEW = 0xE100, ID_FILE_OPEN = 0xE101, ID_FILE_CLOSE = 0xE102, ID_FILE_SAVE = 0xE103,
                          ID_FILE_SAVE_AS = 0xE104, ID_FILE_MRU_FILE1 = 0xE110, ID_FILE_MRU_LAST = 0xE11F,
                          ID_WINDOW_NEW = 0xE130, ID_WINDOW_ARRANGE = 0xE131, ID_WINDOW_CASCADE = 0xE132,
                          ID_WINDOW_TILE_HORZ = 0xE133, ID_WINDOW_TILE_VERT = 0xE134, ID_APP_ABOUT = 0xE140,
                          ID_APP_EXIT = 0xE141, ID_NEXT_PANE = 0xE150, ID_INDICATOR_CAPS = 0xE707,
                          ID_INDICATOR_NUM = 0xE708, ID_INDICATOR_SCRL = 0xE709, ID_VIEW_TOOLBAR = 0xE800,
                          ID_VIEW_STATUS_BAR = 0xE801;
inline constexpr uint32_t AFX_IDW_TOOLBAR = 0xE800, AFX_IDW_STATUS_BAR = 0xE801, AFX_IDW_DIALOGBAR = 0xE805,
                          AFX_IDW_PANE_FIRST = 0xE900, AFX_IDW_PANE_LAST = 0xE9FF;
// The status bar's idle text ("Ready" when the resource module has none).
inline constexpr uint32_t AFX_IDS_IDLEMESSAGE = 0xE001;
// Commands of the window's system menu (WM_SYSCOMMAND).
inline constexpr uint32_t SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                          SC_NEXTWINDOW = 0xF040, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;

// Codes for OnCmdMsg: a control notice code (0..0xFFFF; 0 is a plain command or BN_CLICKED), a
// command-update request, or a probe that only asks whether a command handler exists.
inline constexpr int CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = -1, CN_PROBE = -2;

// What an update handler sets. The kinds (menu item, tool-bar button, dialog-bar control, status pane)
// each apply it in their own way.
class CmdUI {
public:
    virtual ~CmdUI() = default;
    uint32_t Id() const { return id_; }
    virtual void Enable(bool on = true) = 0;
    // 0 unchecked, 1 checked, 2 indeterminate.
    virtual void SetCheck(int check = 1) = 0;
    virtual void SetRadio(bool on = true) { SetCheck(on ? 1 : 0); }
    virtual void SetText(std::u16string_view text) = 0;
    // Whether an update handler called Enable (the caller then leaves the enable rule alone).
    bool EnableChanged() const { return enableChanged_; }

    // Runs one update: the target's update handler if any; with none, the enable rule (enabled when a
    // command handler exists, disabled when not, if disableIfNoHandler). Answers whether a handler ran.
    bool DoUpdate(class CommandTarget* target, bool disableIfNoHandler);

protected:
    explicit CmdUI(uint32_t id) : id_(id) {}
    uint32_t id_;
    bool enableChanged_ = false;
};

// An object that handles commands. Handlers are registered per object (usually in the constructor).
class CommandTarget {
public:
    CommandTarget() = default;
    virtual ~CommandTarget();
    CommandTarget(const CommandTarget&) = delete;
    CommandTarget& operator=(const CommandTarget&) = delete;

    using CommandFn = std::function<void()>;
    using RangeFn = std::function<void(uint32_t id)>;
    using NoticeFn = std::function<void(Window* sender)>;
    using UpdateFn = std::function<void(CmdUI& ui)>;
    using UpdateRangeFn = std::function<void(CmdUI& ui)>;

    // A command (menu item, accelerator, tool-bar button, or a button's BN_CLICKED).
    void OnCommand(uint32_t id, CommandFn fn);
    void OnCommandRange(uint32_t first, uint32_t last, RangeFn fn);
    // A control notice (code in WM_COMMAND's high word) from control id; the sender is the control.
    void OnNotice(uint32_t id, uint32_t code, NoticeFn fn);
    void OnUpdateCommand(uint32_t id, UpdateFn fn);
    void OnUpdateCommandRange(uint32_t first, uint32_t last, UpdateRangeFn fn);

    // Routes one command, notice, update or probe. The base looks only at this object's tables;
    // frames, views and documents pass it on in their order. Answers whether it was handled.
    virtual bool OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender);

protected:
    // This object's own tables only.
    bool HandleOwn(uint32_t id, int code, CmdUI* ui, Window* sender);

private:
    static uint64_t Key(uint32_t id, uint32_t code) { return (uint64_t(code) << 32) | id; }
    std::unordered_map<uint64_t, NoticeFn> commands_;
    struct Range {
        uint32_t first, last;
        RangeFn fn;
    };
    std::vector<Range> commandRanges_;
    std::unordered_map<uint32_t, UpdateFn> updates_;
    struct URange {
        uint32_t first, last;
        UpdateRangeFn fn;
    };
    std::vector<URange> updateRanges_;
};

}  // namespace platform::gui
