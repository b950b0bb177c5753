// Command tables and the update rule.
#include "platform/gui/cmdui.h"

namespace platform::gui {

// Keeps handlers in tables by command id and notice code and runs the first that fits: an exact
// entry before a range, ranges in the order they were added. CmdUI::DoUpdate asks a target through
// OnCmdMsg, which here looks only in the target's own tables.
CommandTarget::~CommandTarget() = default;

void CommandTarget::OnCommand(uint32_t id, CommandFn fn) {
    // Code 0 stands for the plain command; registering the same key again replaces the handler.
    commands_[Key(id, 0)] = [fn = std::move(fn)](Window*) { fn(); };
}
void CommandTarget::OnCommandRange(uint32_t first, uint32_t last, RangeFn fn) {
    commandRanges_.push_back({first, last, std::move(fn)});
}
void CommandTarget::OnNotice(uint32_t id, uint32_t code, NoticeFn fn) { commands_[Key(id, code)] = std::move(fn); }
void CommandTarget::OnUpdateCommand(uint32_t id, UpdateFn fn) { updates_[id] = std::move(fn); }
void CommandTarget::OnUpdateCommandRange(uint32_t first, uint32_t last, UpdateRangeFn fn) {
    updateRanges_.push_back({first, last, std::move(fn)});
}

bool CommandTarget::OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) {
    return HandleOwn(id, code, ui, sender);
}

bool CommandTarget::HandleOwn(uint32_t id, int code, CmdUI* ui, Window* sender) {
    if (code == CN_UPDATE_COMMAND_UI) {
        if (!ui) return false;
        if (auto it = updates_.find(id); it != updates_.end()) {
            it->second(*ui);
            return true;
        }
        for (auto& r : updateRanges_)
            if (id >= r.first && id <= r.last) {
                r.fn(*ui);
                return true;
            }
        return false;
    }
    // A probe looks up the plain command and reports whether it has a handler, without running it.
    uint32_t c = code == CN_PROBE ? 0 : uint32_t(code);
    if (auto it = commands_.find(Key(id, c)); it != commands_.end()) {
        if (code != CN_PROBE) {
            auto fn = it->second;  // the handler may change the table (or destroy this object)
            fn(sender);
        }
        return true;
    }
    // Ranges serve plain commands only, not notices with another code.
    if (c == 0)
        for (auto& r : commandRanges_)
            if (id >= r.first && id <= r.last) {
                if (code != CN_PROBE) {
                    // Copied because a handler that adds a range could move the entries.
                    auto fn = r.fn;
                    fn(id);
                }
                return true;
            }
    return false;
}

bool CmdUI::DoUpdate(CommandTarget* target, bool disableIfNoHandler) {
    enableChanged_ = false;
    if (!target) return false;
    if (target->OnCmdMsg(id_, CN_UPDATE_COMMAND_UI, this, nullptr)) return true;
    // With no update handler, the item is enabled exactly when a probe finds a command handler.
    if (disableIfNoHandler) {
        bool has = target->OnCmdMsg(id_, CN_PROBE, nullptr, nullptr);
        Enable(has);
    }
    return false;
}

}  // namespace platform::gui
